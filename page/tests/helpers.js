// Shared page test helpers. Use `test` and `expect` from here instead of @playwright/test: every test
// then fails on a request that is not a file: or data: URL, on any page error, and on a console error
// that it did not announce with allowConsoleError.
//
//   const { test, expect, openPage, allowConsoleError, recordAudio, scheduled, pageUrl } = require('./helpers');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const base = require('@playwright/test');
const { recordings, glyph } = require('./facts');

const pageUrl = pathToFileURL(path.resolve(__dirname, '../../dist/Tovu.html')).href;

const allowed = new WeakMap();

const test = base.test.extend({
  page: async ({ page }, use) => {
    const problems = [];
    allowed.set(page, []);
    // Nothing may leave the machine: anything but file: and data: is refused and reported.
    await page.context().route(/^(?!file:|data:)/, (route) => {
      problems.push(`request ${route.request().url()}`);
      return route.abort();
    });
    page.on('request', (request) => {
      if (!/^(file|data):/.test(request.url())) problems.push(`request ${request.url()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (msg) => {
      if (msg.type() !== 'error') return;
      const patterns = allowed.get(page);
      const at = patterns.findIndex((pattern) => pattern.test(msg.text()));
      if (at >= 0) patterns.splice(at, 1);
      else problems.push(`console error: ${msg.text()}`);
    });
    await use(page);
    base.expect(problems, 'unexpected requests or errors on the page').toEqual([]);
  },
});

// Announces one console error matching pattern (a RegExp) that the test expects.
function allowConsoleError(page, pattern) {
  allowed.get(page).push(pattern);
}

// The wall-clock time at which a held clock (openPage's clock option) stands once the page is open.
const clockStart = Date.parse('2026-03-02T09:00:00Z');

// Opens the page file from its file URL. stored: raw local storage texts by key (e.g. {'tovu1.vol': '0'}),
// written before the page's script runs (the page is loaded, seeded and reloaded). clock: true installs
// Playwright's clock and holds it at clockStart from before the page loads, so that only page.clock moves the
// page's timers and Date.now (runFor, fastForward, setSystemTime). The page's 250 ms tick then falls on every
// whole quarter second from clockStart, and so on the start of a countdown begun after runFor steps of whole
// quarter seconds: the tick alone shows its clock at each second.
async function openPage(page, { stored, clock } = {}) {
  if (clock) {
    await page.clock.install({ time: clockStart - 60_000 });
    await page.clock.pauseAt(clockStart);
  }
  await page.goto(pageUrl);
  if (stored) {
    await page.evaluate((items) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    }, stored);
    await page.reload();
  }
  return page;
}

// Init script (page.addInitScript(recordAudio)): records every AudioParam schedule in window.__audio.calls
// as {param, method, args, now} (now = the context's time at the call); counts decodeAudioData calls in
// __audio.decodes, suspend calls in __audio.suspends and started buffer sources in __audio.sources, with
// each started source's {length, sampleRate, channels, loop, loopStart, loopEnd, args} in __audio.started.
// It keeps every audio context made in __audio.contexts and every connection as {from, to} in __audio.links,
// and __audio.graph() gives what reaches the output: {context, master, layers}, where master is the gain
// node connected to the output and layers[i] the gain, connected to it, through which the recording of the
// mixer's slider i plays (empty until all six exist).
// A test sets __audio.failDecodes = n to make the next n decodes reject, and __audio.holdDecodes = true to
// hold every decode until it calls __audio.release().
const recordAudio = { content: `(${recordGraph})();\n(${recordCalls})(${JSON.stringify(recordings.map(([, tenths]) => tenths / 10))});` };

// Init script: keeps every audio context made in window.__graph.contexts and every connection between audio
// nodes as {from, to} in __graph.links.
function recordGraph() {
  const graph = (window.__graph = { contexts: [], links: [] });
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      graph.contexts.push(this);
    }
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (to, ...rest) {
    graph.links.push({ from: this, to });
    return connect.call(this, to, ...rest);
  };
}

// lengths: the recordings' lengths in seconds, in the order of the mixer's sliders; they tell the layers apart.
function recordCalls(lengths) {
  const audio = (window.__audio = { calls: [], decodes: 0, suspends: 0, failDecodes: 0, sources: 0, started: [],
    holdDecodes: false, waiting: [], contexts: window.__graph.contexts, links: window.__graph.links });
  audio.release = () => {
    audio.holdDecodes = false;
    for (const go of audio.waiting.splice(0)) go();
  };
  for (const method of ['setTargetAtTime', 'setValueAtTime', 'linearRampToValueAtTime', 'cancelScheduledValues']) {
    const original = AudioParam.prototype[method];
    AudioParam.prototype[method] = function (...args) {
      audio.calls.push({ param: this, method, args, now: audio.context?.currentTime });
      return original.apply(this, args);
    };
  }
  const decode = BaseAudioContext.prototype.decodeAudioData;
  BaseAudioContext.prototype.decodeAudioData = function (...args) {
    audio.context = this;
    audio.decodes++;
    if (audio.failDecodes > 0) {
      audio.failDecodes--;
      return Promise.reject(new DOMException('test decoder failure', 'EncodingError'));
    }
    if (audio.holdDecodes) return new Promise((go) => audio.waiting.push(go)).then(() => decode.apply(this, args));
    return decode.apply(this, args);
  };
  const suspend = AudioContext.prototype.suspend;
  AudioContext.prototype.suspend = function () {
    audio.suspends++;
    return suspend.call(this);
  };
  const resume = AudioContext.prototype.resume;
  AudioContext.prototype.resume = function () {
    audio.context = this;
    return resume.call(this);
  };
  audio.graph = () => {
    const master = audio.links.find(({ to }) => to instanceof AudioDestinationNode)?.from ?? null;
    const layers = lengths.map((seconds) => audio.links.find(({ from, to }) => from instanceof AudioBufferSourceNode &&
      Math.abs(from.buffer.duration - seconds) < 0.05 && audio.links.some((link) => link.from === to && link.to === master))?.to);
    return { context: audio.contexts[0] ?? null, master, layers: layers.every(Boolean) ? layers : [] };
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    audio.sources++;
    const { buffer, loop, loopStart, loopEnd } = this;
    audio.started.push({ length: buffer.length, sampleRate: buffer.sampleRate, channels: buffer.numberOfChannels,
      loop, loopStart, loopEnd, args });
    return start.apply(this, args);
  };
}

// The recorded schedules of the master gain ('master') or of layer gain i, from the (from)th recorded
// call on, as {method, args, now}, where now is the context's time when the call was made.
async function scheduled(page, which, from = 0) {
  return page.evaluate(([which, from]) => {
    const { master, layers } = window.__audio.graph();
    const param = which === 'master' ? master.gain : layers[which].gain;
    return window.__audio.calls.slice(from).filter((call) => call.param === param)
      .map(({ method, args, now }) => ({ method, args, now }));
  }, [which, from]);
}

// What reaches the output now: the master gain's value, then each layer gain's in slider order; [] before
// the first play, and only the master's while the layers do not exist.
async function audibleGains(page) {
  return page.evaluate(() => {
    const { master, layers } = window.__audio.graph();
    return master ? [master, ...layers].map((node) => node.gain.value) : [];
  });
}

// The audio context as the recorder sees it: {made (how many), state, time}; null before the first play.
async function audioContext(page) {
  return page.evaluate(() => {
    const { contexts } = window.__audio;
    return contexts.length ? { made: contexts.length, state: contexts[0].state, time: contexts[0].currentTime } : null;
  });
}

// The play button by each of its names: "Abspielen", "Lädt …" while loading, "Pausieren" while playing.
function playButton(page) {
  return page.getByRole('button', { name: /^(Abspielen|Lädt …|Pausieren)$/ });
}

// The mute toggle by both of its names.
function muteButton(page) {
  return page.getByRole('button', { name: /^(Stummschalten|Ton einschalten)$/ });
}

// The playback state as the play button tells it: 'paused', 'loading' or 'playing'.
async function playback(page) {
  const name = await playButton(page).getAttribute('aria-label');
  return { Abspielen: 'paused', 'Lädt …': 'loading', Pausieren: 'playing' }[name];
}

// Presses the play button and waits until playback is playing (the recordings are decoded on the first play).
async function play(page) {
  await playButton(page).click();
  await base.expect(playButton(page)).toHaveAccessibleName('Pausieren', { timeout: 20_000 });
}

const sceneNames = ['Bergsee', 'Nebelwald', 'Abendküste'];

// The mixer as the page shows it: the pressed scene button, the volume and the six layer levels, each level
// read from its slider's fill (--pos holds the level unrounded, where the slider's own value is whole).
async function shown(page) {
  const level = (slider) => slider.evaluate((input) => parseFloat(input.style.getPropertyValue('--pos')));
  const pressed = page.getByRole('button', { pressed: true, name: new RegExp(`^(${sceneNames.join('|')})$`) });
  const sliders = await page.getByRole('region', { name: 'Klangmixer' }).getByRole('slider').all();
  return { scene: sceneNames.indexOf(await pressed.textContent()), volume: await level(page.getByRole('slider', { name: 'Lautstärke' })),
    mix: await Promise.all(sliders.map(level)) };
}

// The three mixes as the page shows them, one scene button after the other, back on the scene shown before.
async function shownMixes(page) {
  const { scene } = await shown(page);
  const kept = await page.evaluate(() => { try { return localStorage.getItem('tovu1.scene'); } catch { return null; } });
  const mixes = [];
  for (const name of sceneNames) {
    await page.getByRole('button', { name, exact: true }).click();
    mixes.push((await shown(page)).mix);
  }
  await page.getByRole('button', { name: sceneNames[scene], exact: true }).click();
  // The store as it was: a test may look at the stored scene or reload after this.
  await page.evaluate((kept) => {
    try {
      if (kept === null) localStorage.removeItem('tovu1.scene');
      else localStorage.setItem('tovu1.scene', kept);
    } catch {}
  }, kept);
  return mixes;
}

// The volume to which the mute toggle returns, as the page shows it after the volume slider is set to 0 and
// the toggle pressed: this changes the volume and the store.
async function unmutedVolume(page) {
  await page.getByRole('slider', { name: 'Lautstärke' }).fill('0');
  await muteButton(page).click();
  return (await shown(page)).volume;
}

// The focus timer as the page shows it: the clock, the status line and the data-time of the pressed button.
async function timerTexts(page) {
  return page.evaluate(() => ({
    clock: document.querySelector('#clock').textContent,
    status: document.querySelector('.now span').textContent,
    pressed: [...document.querySelectorAll('[data-time]')].filter((b) => b.getAttribute('aria-pressed') === 'true')
      .map((b) => b.dataset.time).join(),
  }));
}

// While playing with the page's clock held (openPage's clock option): exactly label ("mm:ss") is left on the
// focus timer, to the millisecond. Its clock shows label now and 999 ms later, and the second below it 1 ms after
// that, as the page's own tick writes it; the countdown must have begun on a whole quarter second (openPage).
async function expectLeft(page, label) {
  const clock = () => page.locator('#clock').textContent();
  const [m, s] = label.split(':').map(Number);
  const next = m * 60 + s - 1;
  base.expect(await clock()).toBe(label);
  await page.clock.runFor(999);
  base.expect(await clock()).toBe(label);
  await page.clock.runFor(1);
  base.expect(await clock()).toBe(`${String(Math.floor(next / 60)).padStart(2, '0')}:${String(next % 60).padStart(2, '0')}`);
}

// Which of the named glyphs (facts.js) the element of a locator shows as its whole content; null for none.
async function glyphShown(locator, names) {
  const markups = Object.fromEntries(names.map((name) => [name, glyph(name)]));
  return locator.evaluate((element, markups) => {
    const parsed = (markup) => Object.assign(document.createElement('div'), { innerHTML: markup }).innerHTML;
    return Object.keys(markups).find((name) => parsed(markups[name]) === element.innerHTML) ?? null;
  }, markups);
}

// Everything in local storage, by key.
async function stored(page) {
  return page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)])));
}

// A page driven through puppeteer (the Firefox tests, a minimised Chromium) under the page fixture's guard:
// a request that is not a file or data URL is refused, and it and any page error land in problems.
async function guardPage(page, problems) {
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (/^(file|data):/.test(request.url())) return request.continue();
    problems.push(`request ${request.url()}`);
    return request.abort();
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
}

module.exports = { test, expect: base.expect, pageUrl, guardPage, clockStart, openPage, allowConsoleError, recordAudio, recordGraph, scheduled, play,
  audibleGains, audioContext, playButton, muteButton, playback, sceneNames, shown, shownMixes, unmutedVolume, timerTexts, expectLeft,
  glyphShown, stored };
