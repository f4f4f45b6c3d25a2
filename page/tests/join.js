// How a loop's join sounds, shared by the recordings' check and the Firefox check. `joinOf` runs in the
// page: install it there with installJoin(page) (Playwright or puppeteer), then call window.joinOf.
//
// joinOf(channels, rate): the loop (one Float32Array per channel) tiled twice. `click` is the high-passed
// (4 kHz) second difference at the join, the larger of the channels per sample; `p999` its 99.9th
// percentile elsewhere (the filter's start and 50 ms either side of the join left out); `step` the level
// change in dB between the 50 ms before and after the join.
function joinOf(channels, rate) {
  const n = channels[0].length;
  const w0 = 2 * Math.PI * 4000 / rate, alpha = Math.sin(w0) / Math.SQRT2, cw = Math.cos(w0), a0 = 1 + alpha;
  const b = [(1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0], a = [-2 * cw / a0, (1 - alpha) / a0];
  const d = new Float32Array(2 * n);
  for (const x of channels) {
    let x1 = 0, x2 = 0, y1 = 0, y2 = 0, p1 = 0, p2 = 0;
    for (let i = 0; i < 2 * n; i++) {
      const v = x[i % n];
      const y = b[0] * v + b[1] * x1 + b[2] * x2 - a[0] * y1 - a[1] * y2;
      x2 = x1; x1 = v; y2 = y1; y1 = y;
      // Second difference centred on sample i - 1.
      if (i >= 2) d[i - 1] = Math.max(d[i - 1], Math.abs(y - 2 * p1 + p2));
      p2 = p1; p1 = y;
    }
  }
  // The join is between samples n - 1 and n.
  let click = 0;
  for (let i = n - 3; i <= n + 2; i++) click = Math.max(click, d[i]);
  const guard = Math.round(0.05 * rate), start = Math.round(0.1 * rate);
  const rest = new Float32Array(2 * n - 1 - start - 2 * guard);
  let k = 0;
  for (let i = start; i < 2 * n - 1; i++) if (Math.abs(i - n) > guard) rest[k++] = d[i];
  rest.subarray(0, k).sort();
  const p999 = rest[Math.floor(0.999 * (k - 1))];
  const energy = (from, to) => {
    let e = 0;
    for (const x of channels) for (let i = from; i < to; i++) e += x[i] * x[i];
    return e;
  };
  const step = Math.abs(10 * Math.log10(energy(0, guard) / energy(n - guard, n)));
  return { click, p999, step };
}

const installJoin = (page) => page.evaluate(`window.joinOf = ${joinOf}`);

module.exports = { installJoin };
