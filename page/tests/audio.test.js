// The audio engine: the graph, the gain schedules, the playback states, the delayed suspend, failures.
const { test, expect, openPage, allowConsoleError, recordAudio, scheduled, play, audibleGains, audioContext, playButton, muteButton,
  playback, shown } = require('./helpers');
const { recordingSeconds: lengths, defaultMixes, glyph } = require('./facts');

const failure = 'Ton konnte nicht geladen werden. Bitte erneut versuchen.';

test.beforeEach(async ({ page }) => {
  await page.addInitScript(recordAudio);
});

test.describe('schedules', () => {
  test('nothing of the audio exists before the first play; a start aims layers and master at their levels', async ({ page }) => {
    await openPage(page);
    expect([await audioContext(page), await audibleGains(page), ...await page.evaluate(() => [window.__audio.decodes, window.__audio.calls.length])])
      .toEqual([null, [], 0, 0]);
    await play(page);
    const master = await scheduled(page, 'master');
    expect(master.map(({ method, args }) => [method, ...args.slice(0, 1), args[2]])).toEqual([
      ['cancelScheduledValues', expect.any(Number), undefined],
      ['setTargetAtTime', 0.585, 0.04],
    ]);
    for (const { args, now } of master) expect(args[args.length === 1 ? 0 : 1]).toBeCloseTo(now, 1);
    const mix = defaultMixes[0];
    for (let i = 0; i < 6; i++) {
      const calls = await scheduled(page, i);
      expect(calls.map(({ method, args }) => [method, args[0], args[2]]), `layer ${i}`).toEqual([['setTargetAtTime', mix[i] / 100, 0.075]]);
      expect(calls[0].args[1]).toBeCloseTo(calls[0].now, 1);
    }
    // The running context carries the schedules out by itself.
    await expect.poll(async () => (await audibleGains(page)).map((v) => Math.round(v * 1000))).toEqual([585, 560, 350, 460, 0, 0, 0]);
  });

  test('a slider aims its layer with 0.05 s; scene change and reset re-aim every layer and leave the master', async ({ page }) => {
    await openPage(page);
    await play(page);
    let from = await calls(page);
    await page.getByRole('slider', { name: 'Regen' }).fill('80');
    expect(await targets(page, 3, from)).toEqual([[0.8, 0.05]]);
    for (const i of [0, 1, 2, 4, 5]) expect(await targets(page, i, from)).toEqual([]);
    await expect.poll(async () => Math.round((await audibleGains(page))[1 + 3] * 100)).toBe(80);

    from = await calls(page);
    await page.getByRole('button', { name: 'Nächste Klangwelt' }).click();
    const nebelwald = defaultMixes[1];
    for (let i = 0; i < 6; i++) expect(await targets(page, i, from)).toEqual([[nebelwald[i] / 100, 0.075]]);
    expect(await scheduled(page, 'master', from)).toEqual([]);

    await page.getByRole('slider', { name: 'Wellen' }).fill('90');
    from = await calls(page);
    await page.getByRole('button', { name: 'Zurücksetzen' }).click();
    for (let i = 0; i < 6; i++) expect(await targets(page, i, from)).toEqual([[nebelwald[i] / 100, 0.075]]);
    expect(await scheduled(page, 'master', from)).toEqual([]);
    await expect.poll(async () => (await audibleGains(page)).slice(1).map((v) => Math.round(v * 100))).toEqual(nebelwald);
  });

  test('a stored fraction of a level is heard at the slider\'s whole step, a half going up', async ({ page }) => {
    await openPage(page, { stored: { 'tovu1.mix0': '[12.5,0,0,0,0,99.4]' } });
    await play(page);
    expect([await targets(page, 0, 0), await targets(page, 5, 0)]).toEqual([[[0.13, 0.075]], [[0.99, 0.075]]]);
    await expect(page.getByRole('slider', { name: 'Wellen' })).toHaveValue('13');
  });

  test('a pause cancels the master from now and aims it at 0; layers keep their levels', async ({ page }) => {
    await openPage(page);
    await play(page);
    const from = await calls(page);
    await playButton(page).click();
    const master = await scheduled(page, 'master', from);
    expect(master.map(({ method, args }) => [method, args[0]])).toEqual([['cancelScheduledValues', expect.closeTo(master[0].now, 1)], ['setTargetAtTime', 0]]);
    expect(master[1].args.slice(1)).toEqual([expect.closeTo(master[1].now, 1), 0.04]);
    for (let i = 0; i < 6; i++) expect((await targets(page, i, from)).map(([, tau]) => tau)).toEqual([0.075]);
    await expect.poll(async () => (await audibleGains(page))[0]).toBeLessThan(0.001);
    expect((await audibleGains(page)).slice(1).map((v) => Math.round(v * 100))).toEqual(defaultMixes[0]);
  });

  test('volume moves the master while playing and the new level waits while paused', async ({ page }) => {
    await openPage(page);
    await play(page);
    const volume = page.getByRole('slider', { name: 'Lautstärke' });
    let from = await calls(page);
    await volume.fill('100');
    expect((await scheduled(page, 'master', from)).map(({ method, args }) => [method, args[0]]).slice(1)).toEqual([['setTargetAtTime', expect.closeTo(0.9, 9)]]);
    await expect.poll(async () => Math.round((await audibleGains(page))[0] * 1000)).toBe(900);
    await muteButton(page).click();
    await expect.poll(async () => (await audibleGains(page))[0]).toBeLessThan(0.001);
    expect([await playback(page), await page.evaluate(() => document.body.classList.contains('live'))]).toEqual(['playing', true]);
    await playButton(page).click();
    await volume.fill('50');
    from = await calls(page);
    await volume.fill('40');
    expect((await scheduled(page, 'master', from)).map(({ method, args }) => [method, args[0]]).slice(1)).toEqual([['setTargetAtTime', 0]]);
    await play(page);
    await expect.poll(async () => Math.round((await audibleGains(page))[0] * 1000)).toBe(360);
  });
});

test.describe('playback states', () => {
  test('paused, loading, playing, paused, each with its look; play and Space do nothing while loading', async ({ page }) => {
    await page.addInitScript(recordMediaKeys);
    await openPage(page);
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', disabled: false, glyph: 'play', live: false, status: 'Klangwelt 01 / 03' });
    await page.evaluate(() => { window.__audio.holdDecodes = true; });
    await playButton(page).click();
    await expect.poll(() => page.evaluate(() => window.__audio.waiting.length)).toBe(6);
    await expect(look(page)).resolves.toEqual({ label: 'Lädt …', disabled: true, glyph: 'play', live: false, status: 'Lädt …' });
    expect(await playback(page)).toBe('loading');
    // The button is disabled while loading: a media key still reaches play.
    await page.evaluate(() => window.__mediaKeys.play({ action: 'play' }));
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    expect([await playback(page), await page.evaluate(() => window.__audio.decodes)]).toEqual(['loading', 6]);
    await page.evaluate(() => window.__audio.release());
    await expect(playButton(page)).toHaveAccessibleName('Pausieren');
    await expect(look(page)).resolves.toEqual({ label: 'Pausieren', disabled: false, glyph: 'pause', live: true, status: 'Klangwelt 01 / 03' });
    await playButton(page).click();
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', disabled: false, glyph: 'play', live: false, status: 'Klangwelt 01 / 03' });
    expect(await playback(page)).toBe('paused');
  });

  test('Space on the body toggles without scrolling; on a control, or repeated, it is left alone', async ({ page }) => {
    await page.setViewportSize({ width: 800, height: 420 });
    await openPage(page);
    expect(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight)).toBe(true);
    // The window listener runs after the page's own, so it sees whether the page kept the key from scrolling.
    await page.evaluate(() => window.addEventListener('keydown', (event) => { window.prevented = event.defaultPrevented; }));
    await page.keyboard.press('Space');
    await expect(playButton(page)).toHaveAccessibleName('Pausieren', { timeout: 20_000 });
    expect(await page.evaluate(() => [window.prevented, scrollY])).toEqual([true, 0]);
    // An automatic repeat of the key does nothing.
    await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', repeat: true, bubbles: true, cancelable: true })));
    expect([await playback(page), await page.evaluate(() => window.prevented)]).toEqual(['playing', false]);

    await page.getByRole('slider', { name: 'Wind' }).focus();
    await page.keyboard.press('Space');
    expect([await playback(page), await page.evaluate(() => window.prevented)]).toEqual(['playing', false]);
    // A focused button keeps its own Space: it presses that button, not play.
    await page.getByRole('button', { name: 'Nächste Klangwelt' }).focus();
    await page.keyboard.press('Space');
    expect([await playback(page), (await shown(page)).scene]).toEqual(['playing', 1]);

    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    expect([await playback(page), await page.evaluate(() => window.prevented)]).toEqual(['paused', true]);
  });

  test('the loops start once, together, looping whole recordings, and never restart', async ({ page }) => {
    await openPage(page);
    await play(page);
    await playButton(page).click();
    await play(page);
    await page.getByRole('button', { name: 'Nächste Klangwelt' }).click();
    await page.getByRole('button', { name: 'Zurücksetzen' }).click();
    await playButton(page).click();
    await play(page);
    const audio = await page.evaluate(() => ({ sources: window.__audio.sources, decodes: window.__audio.decodes, started: window.__audio.started }));
    expect([audio.sources, audio.decodes]).toEqual([6, 6]);
    for (const source of audio.started) {
      expect(source).toMatchObject({ loop: true, loopStart: 0, loopEnd: 0, args: [], channels: 2 });
    }
    // Layer order: Wellen, Wind, Vögel, Regen, Kaminfeuer, E-Piano, each its exact decoded length.
    const expected = Object.values(lengths).map((seconds) => Math.round(seconds * audio.started[0].sampleRate));
    expect(audio.started.map((s) => s.length)).toEqual(expected);
  });
});

test.describe('delayed suspend', () => {
  // After the first play: the steps (a press of pause or play, or so many ms on the held clock), how long after
  // them nothing is suspended yet, and how long after them, in all, one suspend has happened (null: none).
  const cases = [
    ['suspends 450 ms after a pause; a resume needs no decoding', ['pause'], 449, 450],
    ['pause and play within 450 ms does not suspend', ['pause', 200, 'play'], 2000, null],
    ['pause, play, pause within 450 ms suspends 450 ms after the first pause', ['pause', 100, 'play', 100, 'pause'], 249, 250],
  ];
  for (const [what, steps, quiet, suspended] of cases) {
    test(what, async ({ page }) => {
      await openPage(page, { clock: true });
      await play(page);
      for (const step of steps) {
        if (step === 'pause') await playButton(page).click();
        else if (step === 'play') await play(page);
        else await page.clock.runFor(step);
      }
      await page.clock.runFor(quiet);
      expect([await suspends(page), (await audioContext(page)).state]).toEqual([0, 'running']);
      if (suspended === null) return;
      await page.clock.runFor(suspended - quiet);
      expect(await suspends(page)).toBe(1);
      await expect.poll(async () => (await audioContext(page)).state).toBe('suspended');
      await play(page);
      expect([(await audioContext(page)).state, await page.evaluate(() => window.__audio.decodes)]).toEqual(['running', 6]);
    });
  }
});

test.describe('a failed start', () => {
  test('reports, returns to paused without a suspend, keeps the context and decodes all six again next time', async ({ page }) => {
    await openPage(page, { clock: true });
    allowConsoleError(page, /test decoder failure/);
    await page.evaluate(() => { window.__audio.failDecodes = 1; });
    await playButton(page).click();
    await expect(page.locator('#toast')).toHaveText(failure);
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', disabled: false, glyph: 'play', live: false, status: 'Klangwelt 01 / 03' });
    // The master alone reaches the output, silent: no layer survived.
    expect([await playback(page), await audibleGains(page), await page.evaluate(() => window.__audio.decodes)]).toEqual(['paused', [0], 6]);
    await page.clock.runFor(1000);
    expect(await suspends(page)).toBe(0);
    await play(page);
    expect([(await audioContext(page)).made, await page.evaluate(() => [window.__audio.decodes, window.__audio.sources]), (await audibleGains(page)).length])
      .toEqual([1, [12, 6], 7]);
  });

  test('a context that never resumes ends its start after 5 s like any failure, and the next start plays', async ({ page }) => {
    await page.addInitScript(stallFirstResume);
    await openPage(page, { clock: true });
    allowConsoleError(page, /audio output did not start/);
    await playButton(page).click();
    await page.clock.runFor(4999);
    await expect(look(page)).resolves.toEqual({ label: 'Lädt …', disabled: true, glyph: 'play', live: false, status: 'Lädt …' });
    await page.clock.runFor(1);
    await expect(page.locator('#toast')).toHaveText(failure);
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', disabled: false, glyph: 'play', live: false, status: 'Klangwelt 01 / 03' });
    expect([await playback(page), await audibleGains(page), await page.evaluate(() => window.__audio.decodes)]).toEqual(['paused', [0], 0]);
    await play(page);
    expect([(await audioContext(page)).state, await page.evaluate(() => window.__audio.decodes), (await audibleGains(page)).length])
      .toEqual(['running', 6, 7]);
  });

  test('a recording that cannot be converted fails the start the same way', async ({ page }) => {
    await openPage(page);
    allowConsoleError(page, /InvalidCharacterError|not correctly encoded|valid base64/);
    await page.evaluate(() => { window.kept = window.soundData.rain; window.soundData.rain = '%%%'; });
    await playButton(page).click();
    await expect(page.locator('#toast')).toHaveText(failure);
    expect([await playback(page), await audibleGains(page)]).toEqual(['paused', [0]]);
    await page.evaluate(() => { window.soundData.rain = window.kept; });
    await play(page);
  });
});

test.describe('recordings', () => {
  test('each decodes to its exact length and its end joins its start without a jump', async ({ page }) => {
    await openPage(page);
    await play(page);
    const seams = await page.evaluate(async (ids) => {
      const result = {};
      for (const id of ids) {
        const bytes = Uint8Array.from(atob(window.soundData[id]), (c) => c.charCodeAt(0));
        const buffer = await window.__audio.contexts[0].decodeAudioData(bytes.buffer);
        let step = 0;
        let seam = 0;
        for (let c = 0; c < buffer.numberOfChannels; c++) {
          const x = buffer.getChannelData(c);
          for (let i = 1; i < x.length; i++) step = Math.max(step, Math.abs(x[i] - x[i - 1]));
          seam = Math.max(seam, Math.abs(x[0] - x[x.length - 1]));
        }
        result[id] = { seconds: buffer.length / buffer.sampleRate, seam, step };
      }
      return result;
    }, Object.keys(lengths));
    for (const [id, seconds] of Object.entries(lengths)) {
      expect(seams[id].seconds, id).toBeCloseTo(seconds, 6);
      // The jump from the last sample to the first is no larger than the largest step inside the recording.
      expect(seams[id].seam, `${id}: the loop seam against the largest step ${seams[id].step}`).toBeLessThanOrEqual(seams[id].step);
    }
  });
});

// Helpers

async function calls(page) {
  return page.evaluate(() => window.__audio.calls.length);
}

async function suspends(page) {
  return page.evaluate(() => window.__audio.suspends);
}

// The setTargetAtTime schedules of layer i since call number from, as [target, time constant], each started now
// (the recorder reads the context's time just after the page did, so it may be a render quantum or two later).
async function targets(page, i, from) {
  const list = await scheduled(page, i, from);
  for (const { method, args, now } of list) {
    expect(method).toBe('setTargetAtTime');
    expect(args[1]).toBeCloseTo(now, 1);
  }
  return list.map(({ args }) => [args[0], args[2]]);
}

// Init script: the first resume of an audio context never settles, as in an engine without an audio output.
function stallFirstResume() {
  const resume = AudioContext.prototype.resume;
  let stalls = 1;
  AudioContext.prototype.resume = function () {
    return stalls-- > 0 ? new Promise(() => {}) : resume.call(this);
  };
}

// Init script: keeps the page's media session action handlers in window.__mediaKeys, to press a media key.
function recordMediaKeys() {
  const keys = (window.__mediaKeys = {});
  const setActionHandler = MediaSession.prototype.setActionHandler;
  MediaSession.prototype.setActionHandler = function (action, handler) {
    keys[action] = handler;
    return setActionHandler.call(this, action, handler);
  };
}

// The play button's look and the status line; glyph: which of the play and pause glyphs it shows, or 'other'.
async function look(page) {
  const markups = { play: glyph('play'), pause: glyph('pause') };
  return page.evaluate((markups) => {
    const button = document.querySelector('.play');
    const parsed = (markup) => Object.assign(document.createElement('div'), { innerHTML: markup }).innerHTML;
    return { label: button.getAttribute('aria-label'), disabled: button.disabled,
      glyph: Object.keys(markups).find((name) => parsed(markups[name]) === button.innerHTML) ?? 'other',
      live: document.body.classList.contains('live'), status: document.querySelector('.now span').textContent };
  }, markups);
}
