// The page while its window is minimised: the launcher hides the web view, which tells the page it
// is hidden and holds its timers back. The sound plays on, and the focus timer fades and ends on time.
const { test, expect, openPage, recordAudio, scheduled, play } = require('./helpers');

test.beforeEach(async ({ page }) => {
  await page.addInitScript(recordAudio);
  await openPage(page, { clock: true });
});

test('hidden, the sound plays on at its level with nothing suspended', async ({ page }) => {
  await play(page);
  const level = await page.evaluate(() => master.gain.value);
  expect(level).toBeGreaterThan(0);
  const from = await page.evaluate(() => window.__audio.calls.length);
  await hide(page);
  // A second of audio, then the page's held-back timers all at once, as a hidden page gets them.
  const start = await page.evaluate(() => ctx.currentTime);
  await expect.poll(() => page.evaluate(() => ctx.currentTime), { timeout: 10_000 }).toBeGreaterThan(start + 1);
  await page.clock.runFor(60_000);
  expect(await page.evaluate(() => [ctx.state, playing, window.__audio.suspends])).toEqual(['running', true, 0]);
  expect(await page.evaluate(() => master.gain.value)).toBeCloseTo(level, 3);
  expect(await scheduled(page, 'master', from)).toEqual([]);
  await expect(page.locator('.play')).toHaveAttribute('aria-label', 'Pausieren');
});

test('hidden through the end of the focus time, the fade reaches silence on the audio timeline and the end comes with the next tick', async ({ page }) => {
  await play(page);
  await page.getByRole('button', { name: '15 min' }).click();
  // Bring the end near: on the wall clock, and through a volume change onto the audio timeline.
  const wallEnd = await page.evaluate(() => deadline);
  await page.clock.setSystemTime(wallEnd - 2000);
  await page.locator('#volume').fill('70');
  const end = await page.evaluate(() => ctx.currentTime + (deadline - Date.now()) / 1000);
  await hide(page);
  // Still sounding on the way down, silent at the end, with no timer of the page having run.
  expect(await page.evaluate(() => master.gain.value)).toBeGreaterThan(0);
  await expect.poll(() => page.evaluate(() => ctx.currentTime), { timeout: 10_000 }).toBeGreaterThan(end + 0.05);
  expect(await page.evaluate(() => [master.gain.value, playing])).toEqual([0, true]);
  // A hidden page's timers run at most once a second: the first tick after the end pauses and says so.
  await page.clock.setSystemTime(wallEnd + 1000);
  await page.clock.runFor(250);
  expect(await page.evaluate(() => [playing, master.gain.value])).toEqual([false, 0]);
  await expect(page.locator('#toast')).toHaveText('Fokuszeit vorbei. Zeit für eine Pause.');
});

// Helpers

// What a hidden web view tells the page. Set by hand: headless Chromium never hides a page.
async function hide(page) {
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}
