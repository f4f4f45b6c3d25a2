// Page tests: Debian's Chromium (WebView2 is Chromium too) against the built dist/Tovu.html, opened from its file URL.
const { defineConfig } = require('@playwright/test');
const chromiumPath = require('./tools/chromium');

module.exports = defineConfig({
  testDir: 'page/tests',
  testMatch: '**/*.test.js',
  fullyParallel: true,
  workers: process.env.CI ? 4 : undefined,
  timeout: 60_000,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      executablePath: chromiumPath(),
      // The machine's network is closed: keep Chromium from trying.
      args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
             '--disable-quic', '--autoplay-policy=user-gesture-required'],
    },
  },
});
