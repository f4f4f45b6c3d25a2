// Page tests: Debian's Chromium (WebView2 is Chromium too) against the built dist/Tovu.html, opened from its file URL.
const { defineConfig } = require('@playwright/test');
const { chromiumPath, chromiumArgs } = require('./tools/chromium');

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
      args: [...chromiumArgs, '--autoplay-policy=user-gesture-required'],
    },
  },
});
