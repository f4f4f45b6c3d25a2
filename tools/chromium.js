// Where Chromium is: the setting TOVU_CHROMIUM, else chromium on the PATH, else Debian's path; and the flags
// every Chromium of ours starts with. Shared by the page tests' configuration, the page tests that drive
// Chromium themselves, and the benchmarks.
const { execFileSync } = require('node:child_process');

function chromiumPath() {
  if (process.env.TOVU_CHROMIUM) return process.env.TOVU_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

// The machine's network is closed: keep Chromium from trying.
const chromiumArgs = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-quic'];

// Chromium's sandbox refuses to start as root; a user's machine keeps it. Playwright passes this itself.
const sandboxArgs = process.getuid?.() === 0 ? ['--no-sandbox'] : [];

module.exports = { chromiumPath, chromiumArgs, sandboxArgs };
