// Page tests: Debian's Chromium (WebView2 is Chromium too) against the built dist/Tovu.html, opened from its file URL.
const { defineConfig } = require('@playwright/test');
const { availableParallelism } = require('node:os');
const { chromiumPath, chromiumArgs } = require('./tools/chromium');

// Half the cores this process may run on, at most 4 on CI. Playwright's own default halves every core of the
// machine, even those the process's CPU affinity leaves out, and the tests' deadlines then pass.
const workers = Math.max(1, Math.floor(availableParallelism() / 2));

module.exports = defineConfig({
  testDir: 'page/tests',
  testMatch: '**/*.test.js',
  fullyParallel: true,
  workers: process.env.CI ? Math.min(4, workers) : workers,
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
