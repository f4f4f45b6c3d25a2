// Page tests: Debian's Chromium (WebView2 is Chromium too) against the built dist/Tovu.html, opened from its file URL.
const { defineConfig } = require('@playwright/test');
const { execFileSync } = require('node:child_process');

function chromium() {
  if (process.env.TOVU_CHROMIUM) return process.env.TOVU_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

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
      executablePath: chromium(),
      // The machine's network is closed: keep Chromium from trying.
      args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
             '--disable-quic', '--autoplay-policy=user-gesture-required'],
    },
  },
});
