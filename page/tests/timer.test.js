// The focus timer: its states, the clock and status texts, the end, and the fade on the audio timeline.
const { test, expect, openPage, allowConsoleError, recordAudio, scheduled, play, audibleGains, audioContext, playButton,
  playback, expectLeft, timerTexts } = require('./helpers');

const minute = 60_000;

test.beforeEach(async ({ page }) => {
  await page.addInitScript(recordAudio);
  await openPage(page, { clock: true });
});

test.describe('states', () => {
  test('a time button while paused shows the full span and counts nothing', async ({ page }) => {
    await page.getByRole('button', { name: '45 min' }).click();
    expect(await timerTexts(page)).toEqual({ clock: '45:00', status: 'Fokus · 45:00', pressed: '45' });
    await page.clock.runFor(2 * minute);
    expect(await timerTexts(page)).toMatchObject({ clock: '45:00', status: 'Fokus · 45:00' });
    await play(page);
    await expectLeft(page, '45:00');
  });

  test('a time button while loading starts counting when loading ends', async ({ page }) => {
    await page.evaluate(() => { window.__audio.holdDecodes = true; });
    await playButton(page).click();
    await page.getByRole('button', { name: '25 min' }).click();
    expect(await timerTexts(page)).toMatchObject({ clock: '25:00', status: 'Lädt …' });
    await page.clock.runFor(5000);
    expect(await timerTexts(page)).toMatchObject({ clock: '25:00', status: 'Lädt …' });
    await page.evaluate(() => window.__audio.release());
    await expect(playButton(page)).toHaveAccessibleName('Pausieren');
    await expectLeft(page, '25:00');
    expect(await timerTexts(page)).toMatchObject({ clock: '24:59', status: 'Fokus · 24:59' });
  });

  test('a pause freezes the time left and a resume counts on from there', async ({ page }) => {
    await play(page);
    await page.getByRole('button', { name: '15 min' }).click();
    await page.clock.runFor(5 * minute);
    expect(await timerTexts(page)).toMatchObject({ clock: '10:00', status: 'Fokus · 10:00' });
    await playButton(page).click();
    expect(await timerTexts(page)).toEqual({ clock: '10:00', status: 'Fokus · 10:00', pressed: '15' });
    await page.clock.runFor(minute);
    expect(await timerTexts(page)).toMatchObject({ clock: '10:00', status: 'Fokus · 10:00' });
    await play(page);
    await expectLeft(page, '10:00');
    expect(await timerTexts(page)).toMatchObject({ clock: '09:59', status: 'Fokus · 09:59' });
  });

  test('the running timer’s button restarts the full span; "Aus" turns it off and cancels the fade', async ({ page }) => {
    await play(page);
    await page.getByRole('button', { name: '15 min' }).click();
    await page.clock.runFor(minute);
    expect(await timerTexts(page)).toMatchObject({ clock: '14:00' });
    await page.getByRole('button', { name: '15 min' }).click();
    expect(await timerTexts(page)).toMatchObject({ clock: '15:00', status: 'Fokus · 15:00' });

    const from = await page.evaluate(() => window.__audio.calls.length);
    await page.getByRole('button', { name: 'Aus', exact: true }).click();
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
    expect((await scheduled(page, 'master', from)).map(({ method, args }) => [method, args[0]]))
      .toEqual([['cancelScheduledValues', expect.any(Number)], ['setTargetAtTime', 0.585]]);
  });

  test('a pause after the deadline, before the tick saw it, leaves the timer off', async ({ page }) => {
    await play(page);
    await page.clock.setSystemTime((await endAfter(page, '15 min')) + 100);
    await playButton(page).click();
    // "Aus" on the clock: no time is left to carry over, so nothing waits for the next start.
    expect(await timerTexts(page)).toMatchObject({ clock: 'Aus', status: 'Klangwelt 01 / 03' });
    await play(page);
    await page.clock.runFor(1000);
    expect(await timerTexts(page)).toMatchObject({ clock: 'Aus', status: 'Klangwelt 01 / 03' });
  });

  test('a failed start keeps a set timer set; the next successful start starts it', async ({ page }) => {
    allowConsoleError(page, /test decoder failure/);
    await page.getByRole('button', { name: '25 min' }).click();
    await page.evaluate(() => { window.__audio.failDecodes = 1; });
    await playButton(page).click();
    await expect(page.locator('#toast')).toHaveText('Ton konnte nicht geladen werden. Bitte erneut versuchen.');
    expect(await timerTexts(page)).toEqual({ clock: '25:00', status: 'Fokus · 25:00', pressed: '25' });
    await play(page);
    await expectLeft(page, '25:00');
  });
});

test.describe('clock', () => {
  test('rounds the time left up to whole seconds and never shows 00:00', async ({ page }) => {
    await page.getByRole('button', { name: '60 min' }).click();
    expect(await timerTexts(page)).toMatchObject({ clock: '60:00' });
    await page.getByRole('button', { name: '25 min' }).click();
    await play(page);
    const cases = [[0, '25:00'], [500, '25:00'], [500, '24:59'], [25 * minute - 2000, '00:01'], [999, '00:01']];
    // The page's own tick writes the clock: it falls on the start of the countdown and every 250 ms after.
    for (const [ms, clock] of cases) {
      await page.clock.runFor(ms);
      expect((await timerTexts(page)).clock).toBe(clock);
    }
    await page.clock.runFor(1);
    expect(await timerTexts(page)).toMatchObject({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
  });
});

test.describe('the end', () => {
  test('pauses, marks "Aus" and says so within one tick, with the sound already silent', async ({ page }) => {
    await play(page);
    // Bring the end near on the wall clock, then let the page's timers run on time.
    const end = await endAfter(page, '15 min');
    await page.clock.setSystemTime(end - 3000);
    await page.getByRole('slider', { name: 'Lautstärke' }).fill('64');
    await page.evaluate((end) => {
      new MutationObserver(() => {
        window.ended = window.ended ?? { late: Date.now() - end, gain: window.__audio.graph().master.gain.value,
          playing: document.querySelector('.play').getAttribute('aria-label') === 'Pausieren' };
      }).observe($('#toast'), { childList: true });
    }, end);
    await page.clock.resume();
    await expect.poll(() => page.evaluate(() => window.ended), { timeout: 10_000 }).toBeTruthy();
    const ended = await page.evaluate(() => window.ended);
    expect(ended.late).toBeGreaterThanOrEqual(0);
    expect(ended.late).toBeLessThanOrEqual(250);
    expect(ended.gain).toBeLessThan(0.01);
    expect(ended.playing).toBe(false);
    await expect(page.locator('#toast')).toHaveText('Fokuszeit vorbei. Zeit für eine Pause.');
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
    await expect(playButton(page)).toHaveAttribute('aria-label', 'Abspielen');
  });

  test('with the page’s timers held back, the fade still reaches silence at the end on the audio timeline', async ({ page }) => {
    await play(page);
    const wallEnd = await endAfter(page, '15 min');
    await page.clock.setSystemTime(wallEnd - 2000);
    await page.getByRole('slider', { name: 'Lautstärke' }).fill('70');
    const end = await page.evaluate((wallEnd) => window.__audio.contexts[0].currentTime + (wallEnd - Date.now()) / 1000, wallEnd);
    await expect.poll(async () => (await audioContext(page)).time, { timeout: 10_000 }).toBeGreaterThan(end + 0.05);
    expect([(await audibleGains(page))[0], await playback(page)]).toEqual([0, 'playing']);
    // The pause and the message come with the next tick that runs, however late.
    await page.clock.setSystemTime(wallEnd + 1500);
    await page.clock.runFor(250);
    expect([await playback(page), (await audibleGains(page))[0]]).toEqual(['paused', 0]);
    await expect(page.locator('#toast')).toHaveText('Fokuszeit vorbei. Zeit für eine Pause.');
  });
});

test.describe('the last five seconds', () => {
  test('a volume change moves the gain at once onto the fade line of the new volume', async ({ page }) => {
    await play(page);
    const end = await endAfter(page, '25 min');
    let fade = await scheduled(page, 'master');
    // The fade scheduled at the press: hold until 5 s before the end, then a straight line to 0.
    const [hold, ramp] = fade.slice(-2);
    expect([hold.method, hold.args[0], ramp.method, ramp.args[0]]).toEqual(['setValueAtTime', 0.585, 'linearRampToValueAtTime', 0]);
    expect(hold.args[1] - hold.now).toBeCloseTo(25 * 60 - 5, 1);
    expect(ramp.args[1] - ramp.now).toBeCloseTo(25 * 60, 1);

    await page.clock.setSystemTime(end - 4000);
    const from = await page.evaluate(() => window.__audio.calls.length);
    await page.getByRole('slider', { name: 'Lautstärke' }).fill('40');
    fade = await scheduled(page, 'master', from);
    const level = 40 * 0.009 * 4 / 5;
    expect(fade[0].method).toBe('cancelScheduledValues');
    const [target, set, line] = fade.slice(-3);
    expect([target.method, target.args[0]]).toEqual(['setTargetAtTime', expect.closeTo(level, 9)]);
    expect([set.method, set.args[0], set.args[1] - set.now]).toEqual(['setValueAtTime', expect.closeTo(level, 9), expect.closeTo(0, 1)]);
    expect([line.method, line.args[0]]).toEqual(['linearRampToValueAtTime', 0]);
    expect(line.args[1] - line.now).toBeCloseTo(4, 1);
    // Heard, once the audio thread has rendered past the change: on the line, and silent at the end.
    await expect.poll(async () => (await audioContext(page)).time > set.args[1] + 0.02).toBe(true);
    const [value, time] = await page.evaluate(() => {
      const { context, master } = window.__audio.graph();
      return [master.gain.value, context.currentTime];
    });
    expect(value).toBeLessThanOrEqual(level + 0.005);
    expect(Math.abs(value - level * (1 - (time - set.args[1]) / 4))).toBeLessThan(0.03);
    await expect.poll(async () => (await audioContext(page)).time, { timeout: 10_000 }).toBeGreaterThan(line.args[1] + 0.05);
    expect((await audibleGains(page))[0]).toBe(0);
  });

  test('a resume inside the last five seconds continues the same line', async ({ page }) => {
    await play(page);
    await page.clock.setSystemTime((await endAfter(page, '15 min')) - 3000);
    await playButton(page).click();
    expect(await timerTexts(page)).toMatchObject({ clock: '00:03' });
    const from = await page.evaluate(() => window.__audio.calls.length);
    await play(page);
    const [set, line] = (await scheduled(page, 'master', from)).slice(-2);
    expect([set.method, set.args[0], set.args[1] - set.now]).toEqual(['setValueAtTime', expect.closeTo(0.585 * 3 / 5, 9), expect.closeTo(0, 1)]);
    expect([line.method, line.args[0]]).toEqual(['linearRampToValueAtTime', 0]);
    expect(line.args[1] - line.now).toBeCloseTo(3, 1);
    // The pause kept exactly the 3000 ms left.
    await expectLeft(page, '00:03');
  });

  test('a pause or "Aus" during the fade glides from the level heard, never back up first', async ({ page }) => {
    await play(page);
    for (const action of ['pause', 'off']) {
      if (action === 'off') await play(page);
      await page.clock.setSystemTime((await endAfter(page, '15 min')) - 4000);
      await page.getByRole('slider', { name: 'Lautstärke' }).fill(action === 'pause' ? '66' : '65');
      await expect.poll(async () => (await audibleGains(page))[0], { timeout: 10_000 }).toBeLessThan(0.3);
      const heard = await page.evaluate(async (action) => {
        const { context, master } = window.__audio.graph();
        const before = master.gain.value;
        // Pressed from here, so that the sampling starts at once.
        document.querySelector(action === 'pause' ? '.play' : '[data-time="0"]').click();
        // Sample the gain for a fifth of a second of audio time.
        const until = context.currentTime + 0.2;
        let highest = 0;
        while (context.currentTime < until) {
          highest = Math.max(highest, master.gain.value);
          await new Promise((go) => { const channel = new MessageChannel(); channel.port1.onmessage = go; channel.port2.postMessage(0); });
        }
        return { before, highest, after: master.gain.value };
      }, action);
      expect(heard.highest, action).toBeLessThanOrEqual(action === 'pause' ? heard.before + 0.01 : 0.586);
      if (action === 'pause') expect(heard.after).toBeLessThan(heard.before / 10);
      else expect(heard.after).toBeGreaterThan(heard.before);
    }
  });
});

// Helpers

// Presses a time button while the page's clock is held and gives the wall-clock time of the timer's end: the
// press is now, and the clock shows the full span.
async function endAfter(page, name) {
  await page.getByRole('button', { name }).click();
  const span = parseInt(name, 10) * minute;
  expect((await timerTexts(page)).clock).toBe(`${name.slice(0, 2)}:00`);
  return (await page.evaluate(() => Date.now())) + span;
}
