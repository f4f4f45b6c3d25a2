// Media keys, headset buttons and the system's media overlay: the media session's metadata, its playback
// state, its actions, and the silent element that makes the engine show the session.
const { test, expect, openPage, recordAudio, play, audioContext, playButton, playback } = require('./helpers');

const minute = 60_000;

test.beforeEach(async ({ page }) => {
  await page.addInitScript(recordAudio);
  await page.addInitScript(recordSession);
});

test.describe('the session follows playback', () => {
  test('playing shows the scene with its picture and a playing element; pause and play act like the button', async ({ page }) => {
    await openPage(page, { clock: true });
    expect(await session(page)).toEqual({ state: 'paused', actions: ['nexttrack', 'pause', 'play', 'previoustrack', 'stop'], elements: 0, playing: 0 });
    await play(page);
    expect(await session(page)).toEqual({
      title: 'Bergsee', artist: 'Tovu', album: 'Klangwelt 01 / 03', picture: true, sizes: '1774x887', type: 'image/webp',
      state: 'playing', elements: 1, playing: 1, actions: ['nexttrack', 'pause', 'play', 'previoustrack', 'stop'],
    });
    await expectElementRuns(page);

    await act(page, 'pause');
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', live: false, audible: false });
    expect(await session(page)).toMatchObject({ state: 'paused', playing: 0 });
    // The element changes nothing of the engine's own pause: the context is suspended after its delay.
    await page.clock.runFor(449);
    expect((await audioContext(page)).state).toBe('running');
    await page.clock.runFor(1);
    await expect.poll(async () => (await audioContext(page)).state).toBe('suspended');

    await act(page, 'play');
    await expect(playButton(page)).toHaveAccessibleName('Pausieren');
    await expect(look(page)).resolves.toEqual({ label: 'Pausieren', live: true, audible: true });
    expect(await session(page)).toMatchObject({ title: 'Bergsee', state: 'playing', elements: 1, playing: 1 });
    await expectElementRuns(page);
    // No decoding again, and one element for the life of the page.
    expect(await page.evaluate(() => window.__audio.decodes)).toBe(6);
  });

  test('a timer’s end leaves the session paused and the element paused', async ({ page }) => {
    await openPage(page, { clock: true });
    await play(page);
    await page.getByRole('button', { name: '15 min' }).click();
    await page.clock.runFor(15 * minute);
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', live: false, audible: false });
    expect(await page.evaluate(() => $('#toast').textContent)).toBe('Fokuszeit vorbei. Zeit für eine Pause.');
    expect(await session(page)).toMatchObject({ state: 'paused', elements: 1, playing: 0 });
  });

  test('an engine without a media session plays and pauses as before, with no element', async ({ page }) => {
    await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'mediaSession', { get: () => undefined }));
    await openPage(page);
    await play(page);
    await playButton(page).click();
    await expect(look(page)).resolves.toEqual({ label: 'Abspielen', live: false, audible: false });
    expect(await page.evaluate(() => window.__session.elements.length)).toBe(0);
  });
});

test.describe('the actions do what their buttons do', () => {
  test('next and previous step through the scenes, wrapping, and the metadata follows', async ({ page }) => {
    await openPage(page);
    await play(page);
    const steps = [
      ['nexttrack', 'Nebelwald', 'Klangwelt 02 / 03'],
      ['nexttrack', 'Abendküste', 'Klangwelt 03 / 03'],
      ['nexttrack', 'Bergsee', 'Klangwelt 01 / 03'],
      ['previoustrack', 'Abendküste', 'Klangwelt 03 / 03'],
      ['previoustrack', 'Nebelwald', 'Klangwelt 02 / 03'],
    ];
    for (const [k, [action, name, album]] of steps.entries()) {
      await act(page, action);
      // A paint that is no scene change: the metadata stays.
      await page.getByRole('slider', { name: 'Lautstärke' }).fill(String(40 + k));
      expect(await session(page), `${action} to ${name}`).toMatchObject({ title: name, album, picture: true, state: 'playing', playing: 1 });
      expect([...await page.evaluate(() => [$('.now strong').textContent, $('[aria-pressed="true"][data-scene]').textContent,
        localStorage.getItem('tovu1.scene')]), await playback(page)])
        .toEqual([name, name, String(['Bergsee', 'Nebelwald', 'Abendküste'].indexOf(name)), 'playing']);
    }
    // One metadata per scene shown, not one per paint.
    expect(await page.evaluate(() => window.__session.metadata.map((m) => m.title)))
      .toEqual(['Bergsee', ...steps.map(([, name]) => name)]);
  });

  test('while paused, next changes the scene and stays paused', async ({ page }) => {
    await openPage(page);
    await play(page);
    await playButton(page).click();
    await act(page, 'nexttrack');
    expect(await session(page)).toMatchObject({ title: 'Nebelwald', album: 'Klangwelt 02 / 03', state: 'paused', playing: 0 });
    expect(await playback(page)).toBe('paused');
  });

  // What play, pause and stop do in each playback state: what the play button does there, or nothing.
  const cases = [
    { from: 'paused', action: 'play', to: 'playing' },
    { from: 'paused', action: 'pause', to: 'paused' },
    { from: 'paused', action: 'stop', to: 'paused' },
    { from: 'loading', action: 'play', to: 'loading' },
    { from: 'loading', action: 'pause', to: 'loading' },
    { from: 'loading', action: 'stop', to: 'loading' },
    { from: 'playing', action: 'play', to: 'playing' },
    { from: 'playing', action: 'pause', to: 'paused' },
    { from: 'playing', action: 'stop', to: 'paused' },
  ];
  for (const { from, action, to } of cases) {
    test(`${action} while ${from} leaves it ${to}`, async ({ page }) => {
      await openPage(page);
      await play(page);
      if (from !== 'playing') await playButton(page).click();
      if (from === 'loading') {
        // A resume needs no decoding; hold the context's wake-up instead, as a slow engine would.
        await page.evaluate(() => {
          const [context] = window.__audio.contexts;
          const resume = context.resume.bind(context);
          window.__wake = null;
          context.resume = () => new Promise((go) => { window.__wake = () => resume().then(go); });
        });
        await playButton(page).click();
        expect(await playback(page)).toBe('loading');
      }
      const before = await page.evaluate(() => window.__session.states.length);
      await act(page, action);
      if (to === 'playing') await expect(playButton(page)).toHaveAccessibleName('Pausieren');
      expect(await playback(page)).toBe(to);
      if (to === from) expect(await page.evaluate(() => window.__session.states.length), 'nothing painted').toBe(before);
      expect(await session(page)).toMatchObject({ state: to === 'playing' ? 'playing' : 'paused', playing: to === 'playing' ? 1 : 0 });
      if (from === 'loading') {
        await page.evaluate(() => window.__wake());
        await expect(playButton(page)).toHaveAccessibleName('Pausieren');
        expect(await session(page)).toMatchObject({ state: 'playing', playing: 1 });
      }
    });
  }
});

// Init script: records each action handler in window.__session.handlers, each metadata set (its texts and
// artwork) and each playback state set, and every media element that was asked to play.
function recordSession() {
  const log = (window.__session = { handlers: {}, metadata: [], states: [], elements: [] });
  if (!window.MediaSession) return;
  const proto = MediaSession.prototype;
  const setActionHandler = proto.setActionHandler;
  proto.setActionHandler = function (action, handler) {
    log.handlers[action] = handler;
    return setActionHandler.call(this, action, handler);
  };
  const metadata = Object.getOwnPropertyDescriptor(proto, 'metadata');
  Object.defineProperty(proto, 'metadata', { ...metadata, set(value) {
    log.metadata.push(value && { title: value.title, artist: value.artist, album: value.album, artwork: value.artwork.map((a) => ({ ...a })) });
    metadata.set.call(this, value);
  } });
  const state = Object.getOwnPropertyDescriptor(proto, 'playbackState');
  Object.defineProperty(proto, 'playbackState', { ...state, set(value) {
    log.states.push(value);
    state.set.call(this, value);
  } });
  const playMedia = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    if (!log.elements.includes(this)) log.elements.push(this);
    return playMedia.call(this);
  };
}

// The session as the page left it: the last metadata (picture: whether its artwork is the current scene's
// picture), the playback state, the registered actions, and how many media elements exist and play.
async function session(page) {
  return page.evaluate(() => {
    const log = window.__session;
    const meta = navigator.mediaSession.metadata;
    const [art] = meta?.artwork ?? [];
    const shown = all('[data-scene]').findIndex((button) => button.getAttribute('aria-pressed') === 'true');
    return {
      ...(meta && { title: meta.title, artist: meta.artist, album: meta.album,
        picture: art?.src === artwork[scenes[shown].art], sizes: art?.sizes, type: art?.type }),
      state: navigator.mediaSession.playbackState,
      actions: Object.keys(log.handlers).sort(),
      elements: log.elements.length,
      playing: log.elements.filter((e) => !e.paused).length,
    };
  });
}

// Calls the page's handler for one action, as the engine does for a media key.
async function act(page, action) {
  await page.evaluate((action) => window.__session.handlers[action]({ action }), action);
}

// The playing element's time moves on: it is really playing, not only asked to.
async function expectElementRuns(page) {
  const at = await page.evaluate(() => window.__session.elements[0].currentTime);
  await expect.poll(() => page.evaluate(() => window.__session.elements[0].currentTime)).not.toBe(at);
}

// The play button's label, the moving level signal, and whether the output is heading for sound: the master
// gain's latest target above 0.
async function look(page) {
  return page.evaluate(() => {
    const { master } = window.__audio.graph();
    const targets = window.__audio.calls.filter((call) => call.param === master?.gain && call.method === 'setTargetAtTime');
    return { label: $('.play').getAttribute('aria-label'), live: document.body.classList.contains('live'),
      audible: targets.length > 0 && targets[targets.length - 1].args[0] > 0 };
  });
}
