// The page as a desktop window treats it: files dragged onto it, and the window minimised while it plays.
//
// Minimised: WebView2 hides the page while its window is minimised; Chromium does the same for a page whose
// window is minimised through the DevTools protocol (Browser.setWindowBounds, windowState "minimized"), also
// headless, and runs its timers at most once a second then. Playwright keeps every page it drives visible (its
// focus emulation holds each page as captured), so that test drives Chromium through puppeteer-core, without the
// flags that switch off the throttling of hidden pages.
const { test, expect, openPage, pageUrl, guardPage } = require('./helpers');
const { recordHeard } = require('./heard');
const { dropFile, refused } = require('./drop');
const { chromiumPath, chromiumArgs, sandboxArgs } = require('../../tools/chromium');
const puppeteer = require('puppeteer-core');
const { defaultMixes } = require('./facts');

// Bergsee's mix and the level of the default volume 65.
const mix = defaultMixes[0];
const master = 65 * 0.009;
const ended = 'Fokuszeit vorbei. Zeit für eine Pause.';

test.describe('a file dragged onto the page', () => {
  test('is refused wherever it is dropped, and the mix plays on unchanged', async ({ page }) => {
    await page.addInitScript(recordHeard);
    await openPage(page);
    await page.getByRole('button', { name: 'Abspielen' }).click();
    await expect(page.getByRole('button', { name: 'Pausieren' })).toBeVisible({ timeout: 20_000 });
    const before = await settled(page);
    const url = page.url();
    const targets = { body: 'body', 'player bar': '.player', 'the slider Wind': page.getByRole('slider', { name: 'Wind' }) };
    for (const [name, target] of Object.entries(targets)) {
      const locator = typeof target === 'string' ? page.locator(target) : target;
      const events = await locator.evaluate(dropFile);
      expect(events, name).toEqual(refused(expect));
    }
    expect(page.url()).toBe(url);
    await expect(page.getByRole('button', { name: 'Pausieren' })).toBeVisible();
    await expect.poll(() => page.evaluate(() => window.__heard().time), { timeout: 10_000 }).toBeGreaterThan(before.time + 0.5);
    const after = await page.evaluate(() => window.__heard());
    expect(after.state).toBe('running');
    after.layers.forEach((level, i) => expect(level, `layer ${i}`).toBeCloseTo(before.layers[i], 4));
  });
});

test.describe('the window minimised while playing', () => {
  test('the mix plays on hidden, and a focus timer still fades to silence at its end and then pauses', async () => {
    test.setTimeout(90_000);
    const chromium = await openChromium();
    try {
      const { page, cdp } = chromium;
      await page.click('::-p-aria(Abspielen)');
      await until(page, () => document.querySelector('[aria-label="Pausieren"]'), 20_000);
      const playing = await settled(page);
      playing.layers.forEach((level, i) => expect(level, `layer ${i}`).toBeCloseTo(mix[i] / 100 * master, 3));

      // A 15 minute timer, brought to 12 s before its end on the wall clock; the volume step reschedules the fade
      // from there, as any volume change does. Its end on the audio timeline, from the wall clock alone.
      await page.evaluate(() => addEventListener('click', (event) => {
        if (event.target.closest('button')?.textContent === '15 min') window.__pressed = Date.now();
      }, true));
      await page.click('::-p-aria(15 min)');
      await page.evaluate(() => window.__advance(15 * 60_000 - 12_000));
      await page.focus('::-p-aria(Lautstärke)');
      await page.keyboard.press('ArrowRight');
      const { fadeEnd } = await settled(page);
      const end = await page.evaluate(() => window.__heard().time + (window.__pressed + 15 * 60_000 - Date.now()) / 1000);
      const level = 66 * 0.009;

      const { windowId } = await cdp.send('Browser.getWindowForTarget');
      await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
      await until(page, () => document.visibilityState === 'hidden');
      const hidden = await page.evaluate(() => window.__heard());
      expect(hidden.time).toBeLessThan(end - 5);
      hidden.layers.forEach((heard, i) => expect(heard, `layer ${i}`).toBeCloseTo(mix[i] / 100 * level, 3));

      // While hidden: the end, the pause and the message come; the page never showed meanwhile.
      await until(page, (text) => document.querySelector('#toast').textContent === text &&
        document.querySelector('[aria-label="Abspielen"]'), 30_000, ended);
      // The tap's reports come from the audio thread and may trail the end; the context sounds on for at least
      // the 450 ms before its suspend, so the reports reach past the end.
      await until(page, (from) => window.__levels.some(([start]) => start >= from), 10_000, end + 0.3);
      const [shown, clock, levels] = await page.evaluate(() => [window.__shown, document.querySelector('#clock').textContent, window.__levels]);
      expect(shown).toEqual(['hidden']);
      expect(clock).toBe('Aus');
      // Heard at the destination, on the audio timeline: the full mix until the fade, silence from its end on.
      const during = (from, to) => levels.filter(([start, end]) => start >= from && end <= to).map(([, , peak]) => peak);
      const full = during(hidden.time, end - 5);
      const tail = during(end - 1, end - 0.1);
      const after = during(end + 0.1, end + 0.3);
      expect(full.length, 'stretches heard before the fade').toBeGreaterThan(20);
      expect(Math.min(...full), 'the mix before the fade').toBeGreaterThan(0.02);
      // Medians, since the loops swell and fall: a loud breaker late in the fade may outdo a lull before it. In its
      // last second a linear fade is at most a fifth of the way up, about a tenth on the median.
      expect(median(tail), 'the last second of the fade').toBeLessThan(median(full) / 4);
      expect(after.length, 'stretches heard after the end').toBeGreaterThan(0);
      expect(Math.max(...after), 'after the end').toBeLessThan(1e-4);
      expect(fadeEnd, 'the end of the fade as scheduled').toBeCloseTo(end, 1);
      chromium.expectClean();
    } finally {
      await chromium.close();
    }
  });
});

// Helpers

// Waits until the fade-in is over: the layers' levels at the destination no longer change.
async function settled(page) {
  let last = null;
  for (const end = Date.now() + 20_000; Date.now() < end;) {
    const now = await page.evaluate(() => window.__heard());
    if (last && now.time > last.time + 0.3 && now.layers.every((level, i) => Math.abs(level - last.layers[i]) < 1e-4)) return now;
    if (!last || now.time > last.time + 0.3) last = now;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the layers did not settle within 20 s');
}

// A condition in the page, asked from here: a hidden page runs neither animation frames nor timely timers.
async function until(page, condition, timeout = 10_000, arg) {
  for (const end = Date.now() + timeout; ;) {
    if (await page.evaluate(condition, arg)) return;
    if (Date.now() > end) throw new Error(`not met within ${timeout / 1000} s: ${condition}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Init script: the page's wall clock, which the test moves on (as Playwright's clock would), and each visibility
// the page is shown in after the first.
function moveClock() {
  const now = Date.now;
  let shift = 0;
  Date.now = () => now.call(Date) + shift;
  window.__advance = (ms) => { shift += ms; };
  window.__shown = [];
  document.addEventListener('visibilitychange', () => window.__shown.push(document.visibilityState));
}

// Chromium through puppeteer, headless, on the page; as the page fixture of ./helpers does, every request that is
// not a file or data URL is refused and, like a page error or a console error, fails expectClean.
async function openChromium() {
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true,
    args: [...chromiumArgs, ...sandboxArgs, '--autoplay-policy=user-gesture-required'],
    // Hidden as in the window: timers throttled and the renderer in the background.
    ignoreDefaultArgs: ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows'],
  });
  try {
    const [page] = await browser.pages();
    const problems = [];
    await guardPage(page, problems);
    page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`); });
    await page.evaluateOnNewDocument(recordHeard, { tap: true });
    await page.evaluateOnNewDocument(moveClock);
    await page.goto(pageUrl);
    return {
      page, cdp: await page.createCDPSession(),
      close: () => browser.close(),
      expectClean: () => expect(problems, 'unexpected requests or errors in Chromium').toEqual([]),
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
