// Where Chromium is: the setting TOVU_CHROMIUM, else chromium on the PATH, else Debian's path.
// Shared by the page tests' configuration and the benchmarks.
const { execFileSync } = require('node:child_process');

module.exports = function chromiumPath() {
  if (process.env.TOVU_CHROMIUM) return process.env.TOVU_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
};
