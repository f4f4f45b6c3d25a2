// The browser fall-back in Firefox: Debian's firefox-esr, driven by puppeteer-core over WebDriver BiDi, opens the
// page file from its file URL and plays into a PulseAudio null sink, both started here in a temporary folder.
// Firefox's decoder keeps each recording's encoder delay in front of its own samples and part of the padding behind
// them, so these tests look at what the engine plays: where each loop starts, where it wraps, and the join; and at a
// file dragged onto the page, which the browser fall-back must refuse as the window does.
//
// Needs the Debian packages firefox-esr and pulseaudio (./tovu test installs them); TOVU_FIREFOX names another
// Firefox. Chromium (the page tests' browser) decodes the reference samples.
const { test, expect, pageUrl, guardPage, recordGraph } = require('./helpers');
const puppeteer = require('puppeteer-core');
const { installJoin } = require('./join');
const { recordHeard } = require('./heard');
const { dropFile, refused } = require('./drop');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
// Layer order, each with its recording's length in tenths of a second.
const { recordings: layers, defaultMixes } = require('./facts');

const failure = 'Ton konnte nicht geladen werden. Bitte erneut versuchen.';

// A 44.1 kHz output plays the buffer as decoded, so its samples can be held against Chromium's; at 48 kHz the
// engine resamples each buffer and the loop points fall between its samples.
for (const { rate, reference } of [{ rate: 44100, reference: true }, { rate: 48000 }]) {
  test.describe(`Firefox with a ${rate / 1000} kHz audio output`, () => {
    test.describe.configure({ mode: 'serial' });
    let firefox;

    test.beforeAll(async () => {
      firefox = await openFirefox({ output: rate });
    });

    test.afterAll(async () => {
      await firefox?.close();
    });

    test('the page loads from its file URL without error, and a click on play starts playback', async () => {
      const { page } = firefox;
      expect(await page.evaluate(() => [location.protocol, document.readyState, $('.play').getAttribute('aria-label'), window.__graph.contexts.length]))
        .toEqual(['file:', 'complete', 'Abspielen', 0]);
      await page.click('.play');
      await page.waitForFunction(() => $('.play').getAttribute('aria-label') === 'Pausieren', { timeout: 20_000 });
      expect(await page.evaluate(() => {
        const [context] = window.__graph.contexts;
        const { links } = window.__graph;
        const master = links.find(({ to }) => to instanceof AudioDestinationNode)?.from;
        // Each started source plays through a gain of its own into the master at the output.
        const heard = window.__started.filter(({ source }) => links.some(({ from, to }) => from === source &&
          links.some((next) => next.from === to && next.to === master)));
        return [context.state, context.sampleRate, $('.play').getAttribute('aria-label'), document.body.classList.contains('live'),
          heard.length, window.__started.length];
      })).toEqual(['running', rate, 'Pausieren', true, 6, 6]);
      const time = await page.evaluate(() => window.__graph.contexts[0].currentTime);
      await page.waitForFunction((t) => window.__graph.contexts[0].currentTime > t + 0.2, { timeout: 10_000 }, time);
      await firefox.expectClean();
    });

    test('each layer loops exactly its recording, and its end joins its start seamlessly', async () => {
      const { page } = firefox;
      await started(page);
      await installJoin(page);
      for (const [i, [id, tenths]] of layers.entries()) {
        const loop = await page.evaluate(examine, i);
        test.info().annotations.push({
          type: `join ${id}`,
          description: `plays [${loop.start}, ${loop.end}) of ${loop.length}; second difference ` +
            `${loop.click.toExponential(2)} (rest 99.9 % ${loop.p999.toExponential(2)}), 50 ms level step ${loop.step.toFixed(2)} dB`,
        });
        expect(loop.channels, id).toBe(2);
        // The source starts where it loops, and the loop holds exactly the recording.
        expect(loop.playedFrom, `${id}: where playback begins`).toBe(loop.start);
        expect(loop.end - loop.start, `${id}: samples in the loop`).toBe(tenths * rate / 10);
        expect(loop.start, `${id}: the encoder delay in front`).toBeCloseTo(576 * rate / 44100, 0);
        expect(loop.click, `${id}: click at the join`).toBeLessThanOrEqual(loop.p999);
        expect(loop.step, `${id}: level step across the join, dB`).toBeLessThanOrEqual(1);
      }
    });

    test('a pause suspends the context, and a resume plays on with the same loops', async () => {
      const { page } = firefox;
      await started(page);
      await page.click('.play');
      await page.waitForFunction(() => window.__graph.contexts[0].state === 'suspended', { timeout: 10_000 });
      const held = await page.evaluate(() => window.__graph.contexts[0].currentTime);
      await page.click('.play');
      await page.waitForFunction((t) => $('.play').getAttribute('aria-label') === 'Pausieren' && window.__graph.contexts[0].state === 'running' &&
        window.__graph.contexts[0].currentTime > t + 0.2, { timeout: 20_000 }, held);
      expect(await page.evaluate(() => [window.__started.length, $('.play').getAttribute('aria-label')])).toEqual([6, 'Pausieren']);
      await firefox.expectClean();
    });

    if (reference) {
      test('a file dragged onto the page is refused wherever it is dropped, and the mix plays on unchanged', async () => {
        const { page } = firefox;
        await started(page);
        const url = page.url();
        // Bergsee's mix at the default volume, once the fade-in is over.
        const mix = defaultMixes[0].map((level) => level / 100 * 65 * 0.009);
        const heard = (mix) => window.__heard().layers.every((level, i) => Math.abs(level - mix[i]) < 1e-4);
        await page.waitForFunction(heard, { timeout: 10_000 }, mix);
        const before = await page.evaluate(() => window.__heard());
        for (const target of ['body', '.player', 'input[aria-label="Wind"]']) {
          expect(await page.$eval(target, dropFile), target).toEqual(refused(expect));
        }
        expect(page.url()).toBe(url);
        await page.waitForFunction((t) => window.__heard().time > t + 0.5, { timeout: 10_000 }, before.time);
        const after = await page.evaluate(() => window.__heard());
        expect([after.state, await page.$eval('.play', (play) => play.getAttribute('aria-label'))]).toEqual(['running', 'Pausieren']);
        after.layers.forEach((level, i) => expect(level, `layer ${i}`).toBeCloseTo(mix[i], 4));
        await firefox.expectClean();
      });

      test('the loop holds the same samples as Chromium decodes, neither shifted nor cut', async ({ page: chromium }) => {
        const { page } = firefox;
        await started(page);
        await chromium.goto(pageUrl);
        for (const [i, [id]] of layers.entries()) {
          const edges = await chromium.evaluate(decodedEdges, { id, rate });
          const found = await page.evaluate(locate, { i, edges });
          expect(found.head, `${id}: where Chromium's first samples lie`).toEqual({ at: found.start, error: expect.any(Number) });
          expect(found.tail, `${id}: where Chromium's last samples lie`).toEqual({ at: found.end - edges.n, error: expect.any(Number) });
          expect(Math.max(found.head.error, found.tail.error), id).toBeLessThan(1e-3);
        }
      });
    }
  });
}

test.describe('Firefox without an audio output', () => {
  test('a start whose context never runs fails with its message instead of loading for good, and so does the next', async () => {
    const firefox = await openFirefox({ output: null });
    try {
      const { page } = firefox;
      for (const attempt of [1, 2]) {
        firefox.allowConsoleError(/audio output did not start/);
        await page.click('.play');
        expect(await page.evaluate(() => [$('.play').disabled, $('.play').getAttribute('aria-label')]), `attempt ${attempt}`).toEqual([true, 'Lädt …']);
        // Each failed start logs its error once and shows the message.
        await page.waitForFunction((n, text) => !$('.play').disabled && window.__errors.length === n && $('#toast').textContent === text &&
          $('#toast').classList.contains('show'), { timeout: 15_000 }, attempt, failure);
        expect(await page.evaluate(() => [document.body.classList.contains('live'), $('.play').getAttribute('aria-label'), $('.play').disabled,
          $('.now span').textContent])).toEqual([false, 'Abspielen', false, 'Klangwelt 01 / 03']);
      }
      await firefox.expectClean();
    } finally {
      await firefox.close();
    }
  });
});

// Starts Firefox on the page with a fresh profile in a temporary folder. output: the sample rate of a PulseAudio
// null sink that the test starts as Firefox's only audio output, or null for none at all. Every request that is not
// a file or data URL is refused and, like a page error or an unannounced console error, fails expectClean.
async function openFirefox({ output }) {
  const executablePath = firefoxPath();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovu-firefox-'));
  for (const sub of ['home', 'run', 'profile']) fs.mkdirSync(path.join(dir, sub), { mode: 0o700 });
  // PulseAudio keeps its state under HOME and XDG_RUNTIME_DIR; both point into the folder, so nothing of the
  // machine's own sound setup is used or touched.
  const env = { ...process.env, HOME: path.join(dir, 'home'), XDG_RUNTIME_DIR: path.join(dir, 'run'),
    PULSE_RUNTIME_PATH: path.join(dir, 'run'), PULSE_SERVER: `unix:${path.join(dir, 'pulse')}` };
  let pulse = null;
  let browser = null;
  const close = async () => {
    await browser?.close().catch(() => {});
    if (pulse) await stopPulse(pulse);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    if (output) pulse = await startPulse(dir, env, output);
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath, headless: true, userDataDir: path.join(dir, 'profile'), env,
      extraPrefsFirefox: {
        // The test's sink, or no output at all: never another device of the machine.
        'media.cubeb.backend': 'pulse',
        // Whatever Firefox itself might fetch goes to a closed port.
        'network.proxy.type': 1, 'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': 9,
        'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': 9,
      },
    });
    const page = await browser.newPage();
    const problems = [];
    const allowed = [];
    await guardPage(page, problems);
    // BiDi hands an error object over without its message, so the page keeps what its own console.error calls
    // said (recordSources); any console error beyond those comes from the engine.
    const engineErrors = [];
    page.on('console', (msg) => {
      if (msg.type() === 'error') engineErrors.push(msg.text());
    });
    await page.evaluateOnNewDocument(recordGraph);
    await page.evaluateOnNewDocument(recordSources);
    await page.evaluateOnNewDocument(recordHeard);
    await page.goto(pageUrl);
    return {
      page, close,
      allowConsoleError: (pattern) => allowed.push(pattern),
      expectClean: async () => {
        const logged = await page.evaluate(() => window.__errors);
        for (const text of logged) {
          const at = allowed.findIndex((pattern) => pattern.test(text));
          if (at >= 0) allowed.splice(at, 1);
          else problems.push(`console error: ${text}`);
        }
        if (engineErrors.length > logged.length) problems.push(`console errors: ${engineErrors.join(' | ')}`);
        expect(problems, 'unexpected requests or errors in Firefox').toEqual([]);
      },
    };
  } catch (error) {
    await close();
    throw error;
  }
}

// Starts playback unless an earlier test of the group did, and waits until it plays.
async function started(page) {
  await page.evaluate(() => {
    if ($('.play').getAttribute('aria-label') === 'Abspielen') $('.play').click();
  });
  await page.waitForFunction(() => $('.play').getAttribute('aria-label') === 'Pausieren', { timeout: 20_000 });
}

function firefoxPath() {
  if (process.env.TOVU_FIREFOX) return process.env.TOVU_FIREFOX;
  try {
    return execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('Firefox is not installed: these tests need the Debian package firefox-esr ' +
      '(./tovu test installs it), or TOVU_FIREFOX set to a Firefox executable');
  }
}

// A PulseAudio server of its own with one null sink, listening on a socket in dir; resolves once it accepts clients.
// Should the test be killed before it stops the server, the server ends by itself a minute after its last client.
async function startPulse(dir, env, rate) {
  const socket = path.join(dir, 'pulse');
  const child = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=60', '-n', '--use-pid-file=false',
    '--disable-shm=true', `--load=module-null-sink rate=${rate}`,
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const ended = new Promise((resolve) => {
    child.on('error', (error) => resolve(error.code === 'ENOENT'
      ? 'pulseaudio is not installed: these tests need the Debian package pulseaudio (./tovu test installs it)'
      : `pulseaudio could not be started: ${error.message}`));
    child.on('exit', (code, signal) => resolve(`pulseaudio ended (${signal ?? code}) before it took clients: ${log}`));
  });
  child.ended = ended;
  const deadline = Date.now() + 15_000;
  while (!fs.existsSync(socket)) {
    const early = await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 50, null))]);
    if (early) throw new Error(early);
    if (Date.now() > deadline) {
      await stopPulse(child);
      throw new Error(`pulseaudio did not open its socket within 15 s: ${log}`);
    }
  }
  return child;
}

async function stopPulse(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await child.ended;
  clearTimeout(killer);
}

// Init script: keeps each buffer source started on a real-time context with its start arguments, and the text of
// each console.error call.
function recordSources() {
  window.__started = [];
  window.__errors = [];
  const error = console.error;
  console.error = function (...args) {
    window.__errors.push(args.map((arg) => arg?.message ?? String(arg)).join(' '));
    return error.apply(this, args);
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    if (this.context instanceof AudioContext) window.__started.push({ source: this, args });
    return start.apply(this, args);
  };
}

// Runs in Firefox: what started source i plays, rendered offline through a source set up like it, found in its
// buffer sample by sample: where playback begins (playedFrom), where the loop wraps (end) and where to (start);
// then the join of that region with itself, measured like the recordings' own check.
async function examine(i) {
  const { source, args } = window.__started[i];
  const { buffer, loop, loopStart, loopEnd } = source;
  const rate = buffer.sampleRate;
  const m = 1024;
  const render = async (offset) => {
    const context = new OfflineAudioContext(buffer.numberOfChannels, 2 * m, rate);
    const copy = context.createBufferSource();
    Object.assign(copy, { buffer, loop, loopStart, loopEnd });
    copy.connect(context.destination);
    copy.start(0, offset);
    const out = await context.startRendering();
    return Array.from({ length: out.numberOfChannels }, (_, c) => out.getChannelData(c));
  };
  // Without loop points (both 0) a loop runs over the whole buffer.
  const wraps = loopEnd > loopStart ? loopEnd : buffer.duration;
  const fromStart = await render(args[1] ?? 0);
  const acrossEnd = await render(wraps - m / rate);
  // Taken after the renders: handing the buffer to a source detaches the arrays read before.
  const x = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  const same = (y, from, at) => x.every((xc, c) => xc[at] === y[c][from]);
  const run = (y, from, at) => {
    let k = 0;
    while (from + k < y[0].length && at + k < buffer.length && same(y, from + k, at + k)) k++;
    return k;
  };
  // The buffer index, near guess, from which y[from…] repeats the buffer for at least 64 samples.
  const find = (y, from, guess) => {
    for (let at = Math.max(0, Math.floor(guess) - 4); at <= guess + 4; at++) if (run(y, from, at) >= 64) return at;
    return -1;
  };
  const playedFrom = find(fromStart, 0, (args[1] ?? 0) * rate);
  const before = find(acrossEnd, 0, wraps * rate - m);
  const end = before + run(acrossEnd, 0, before);
  const start = find(acrossEnd, end - before, loopStart * rate);
  const wrapped = start >= 0 && run(acrossEnd, end - before, start) === 2 * m - (end - before);
  if (playedFrom < 0 || before < 0 || !wrapped) {
    return { playedFrom, start: wrapped ? start : -1, end, length: buffer.length, channels: x.length, click: Infinity, p999: 0, step: Infinity };
  }
  return { playedFrom, start, end, length: buffer.length, channels: x.length, ...window.joinOf(x.map((xc) => xc.subarray(start, end)), rate) };
}

// Runs in Chromium on the page: one recording decoded at rate, its first and last n samples per channel.
async function decodedEdges({ id, rate }) {
  const bytes = Uint8Array.from(atob(window.soundData[id]), (ch) => ch.charCodeAt(0));
  const buffer = await new OfflineAudioContext(2, 1, rate).decodeAudioData(bytes.buffer);
  const n = 2048;
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  return { n, head: channels.map((x) => [...x.subarray(0, n)]), tail: channels.map((x) => [...x.subarray(buffer.length - n)]) };
}

// Runs in Firefox: where started source i's buffer best matches Chromium's first and last samples (the least
// largest difference within 1,500 samples of the loop's ends), with that difference.
function locate({ i, edges }) {
  const { buffer, loopStart, loopEnd } = window.__started[i].source;
  const x = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  const best = (ref, guess) => {
    let found = { at: -1, error: Infinity };
    for (let at = Math.max(0, guess - 1500); at <= Math.min(buffer.length - edges.n, guess + 1500); at++) {
      let error = 0;
      for (let c = 0; c < x.length && error < found.error; c++) {
        for (let k = 0; k < edges.n && error < found.error; k++) error = Math.max(error, Math.abs(x[c][at + k] - ref[c][k]));
      }
      if (error < found.error) found = { at, error };
    }
    return found;
  };
  const start = Math.round(loopStart * buffer.sampleRate), end = Math.round(loopEnd * buffer.sampleRate);
  return { start, end, head: best(edges.head, start), tail: best(edges.tail, end - edges.n) };
}
