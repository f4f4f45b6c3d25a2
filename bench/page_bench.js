// Page benchmarks: load, first sound, resume, idle, playing and hidden CPU, memory, each against a reference
// measured in the same run in Debian's Chromium, and the one table that `./tovu bench` prints.
// Inputs: dist/Tovu.html, the reference page that pagepack --reference writes, and, when given, the launcher
// figures that bench/run measured under Wine. TOVU_BENCH_CASES=ready,sound,... runs only those cases.
// Run: node bench/page_bench.js [launcher-results.tsv]   (bench/run does this after the launcher part)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromiumPath, chromiumArgs, sandboxArgs } = require('../tools/chromium');
const { defaultMixes } = require('../page/tests/facts');
const { chromium } = require(require.resolve('playwright-core', { paths: [path.resolve(__dirname, '..')] }));
// Playwright keeps every page it drives visible; a page hidden as in a minimised window needs a browser without it.
const puppeteer = require(require.resolve('puppeteer-core', { paths: [path.resolve(__dirname, '..')] }));

const root = path.resolve(__dirname, '..');
const out = path.join(root, 'build', 'bench');
const pageFile = path.resolve(process.env.TOVU_BENCH_PAGE || path.join(root, 'dist', 'Tovu.html'));
const RUNS = Number(process.env.TOVU_BENCH_RUNS || 9);            // quick figures
const CPU_ROUNDS = Number(process.env.TOVU_BENCH_CPU_ROUNDS || 5); // 20 s windows
const CPU_SECONDS = Number(process.env.TOVU_BENCH_CPU_SECONDS || 20);
const RESUMES = Number(process.env.TOVU_BENCH_RESUMES || 9);
const CASES = process.env.TOVU_BENCH_CASES ? process.env.TOVU_BENCH_CASES.split(',') : null;
const pagepack = path.join(root, 'build', 'host', 'tools', 'pagepack', 'pagepack');
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const PLAY = 'button.play';

const rows = [];      // { figure, tovu, ref, unit, goal, note }
const samples = {};   // every run of every figure, written next to the table for a closer look
const loadAtStart = os.loadavg()[0].toFixed(1);

async function launch(extra = []) {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [...chromiumArgs, ...extra],
  });
  const cdp = await browser.newBrowserCDPSession();
  return { browser, cdp };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Waits for a condition in the page, with a deadline, never a bare sleep.
const until = (page, fn, arg, timeout = 30_000) => page.waitForFunction(fn, arg, { timeout, polling: 10 });

// ---- processes: CPU time and resident memory from /proc ----

function cpuTicks(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(f[11]) + Number(f[12]);   // utime + stime
  } catch {
    return 0;   // gone: counts nothing more
  }
}

// CPU seconds of one process in nanosecond steps: the sum over its threads' run time. An idle page uses
// less than the clock ticks of /proc/<pid>/stat can show; a thread that ends within a window loses its share.
function cpuNanos(pid) {
  let sum = 0;
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      try { sum += Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch {}
    }
  } catch {}
  return sum;
}

function rssBytes(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) * 1024;
}

async function processes(cdp) {
  return (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
}

async function browserPid(cdp) {
  return (await processes(cdp)).find((p) => p.type === 'browser').id;
}

// Every process of one browser: its descendants under /proc, each with the kind its --type= flag gives
// (none for the browser itself), the utility's service and whether it renders the browser's own UI.
function processTree(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const ppid = Number(fs.readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {}   // gone meanwhile
  }
  const found = [];
  const visit = (pid) => {
    let args;
    // Processes forked from the zygote rewrite their command line as one text with blanks between the flags.
    try { args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/); } catch { return; }
    const flag = (name) => args.find((a) => a.startsWith(name + '='))?.slice(name.length + 1);
    found.push({ pid, type: flag('--type') ?? 'browser', service: flag('--utility-sub-type') ?? '',
                 ui: args.includes('--top-chrome-webui') });
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  return found;
}

// The renderer behind one page: the renderer whose CPU time grows most, and clearly most, while the page spins.
async function rendererOf(side) {
  const pids = processTree(side.browserPid).filter((p) => p.type === 'renderer' && !p.ui).map((p) => p.pid);
  const grew = pids.map(() => 0);
  // A spare renderer that starts up meanwhile also grows, but not for long and not as much.
  for (let spin = 1; spin <= 12; spin++) {
    const before = pids.map(cpuTicks);
    await side.page.evaluate(() => { const end = performance.now() + 250; while (performance.now() < end); });
    pids.forEach((p, i) => { grew[i] += cpuTicks(p) - before[i]; });
    const order = [...grew.keys()].sort((a, b) => grew[b] - grew[a]);
    const [first, second] = [grew[order[0]], order.length > 1 ? grew[order[1]] : 0];
    if (spin >= 3 && first >= 0.02 * spin * CLK_TCK && first > (spin >= 8 ? 1.5 : 2) * second) return pids[order[0]];
  }
  throw new Error(`could not tell which renderer shows the page: ${pids} grew ${grew} ticks`);
}

// CPU seconds over a window of `secs` of every process that works for the page: its renderer, the GPU
// process (where Chromium composites, in software when there is no GPU) and the utility processes (the
// audio service among them). Other renderers are not the page's. The browser process is kept apart: it
// also carries this benchmark's own DevTools traffic.
async function cpuWindow(side, secs) {
  const counted = (p) => p.pid === side.renderer || p.type === 'gpu-process' || p.type === 'utility';
  const before = new Map(processTree(side.browserPid).map((p) => [p.pid, cpuNanos(p.pid)]));
  await new Promise((r) => setTimeout(r, secs * 1000));   // the measured window itself, not a wait for a state
  const used = { all: 0, gpu: 0, browser: 0, kinds: {} };
  // A process that started within the window counts from its start.
  for (const p of processTree(side.browserPid)) {
    const s = (cpuNanos(p.pid) - (before.get(p.pid) ?? 0)) / 1e9;
    const kind = p.pid === side.renderer ? 'renderer' : p.service || p.type;
    if (counted(p)) {
      used.all += s;
      used.kinds[kind] = (used.kinds[kind] ?? 0) + s;
      if (p.type === 'gpu-process') used.gpu += s;
    } else if (p.type === 'browser') {
      used.browser += s;
    }
  }
  return used;
}

// ---- the files the references use ----

// The reference for loading: the same page file with a script of the media tables alone, from pagepack.
function referencePage(file) {
  if (!fs.existsSync(pagepack)) return false;
  execFileSync(pagepack, ['--reference', path.join(root, 'page'), file], { stdio: ['ignore', 'ignore', 'inherit'] });
  return true;
}

const fileUrl = (p) => 'file://' + p.split('/').map(encodeURIComponent).join('/');

// ---- figures ----

function add(figure, tovu, ref, unit, goal, note = '') {
  rows.push({ figure, tovu, ref, unit, goal, note });
}

function na(figure, why, goal) {
  rows.push({ figure, na: why, goal });
}

async function newPage(browser, url, errors) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  return { context, page };
}

async function pageReady({ browser, tovuUrl, refUrl }) {
  const t = [], r = [];
  const errors = [];
  const once = async (url) => {
    const { context, page } = await newPage(browser, url, errors);
    const { ms, code, tables } = await page.evaluate(() => ({
      ms: performance.getEntriesByType('navigation')[0].domInteractive,
      code: typeof window.paint === 'function',
      tables: Object.keys(window.soundData || {}).length === 6,
    }));
    await context.close();
    // The reference must hold the tables and nothing of the code; Tovu's load script must have run.
    if (!tables || code !== (url === tovuUrl)) throw new Error(`unexpected page: ${url} (code ${code}, tables ${tables})`);
    return ms;
  };
  await once(tovuUrl); await once(refUrl);   // warm the file cache for both alike
  for (let i = 0; i < RUNS; i++) {
    // Alternate which goes first, so that drift in the machine's load hits both alike.
    if (i % 2) { r.push(await once(refUrl)); t.push(await once(tovuUrl)); }
    else { t.push(await once(tovuUrl)); r.push(await once(refUrl)); }
  }
  if (errors.length) throw new Error('page error while loading: ' + errors[0]);
  samples.pageReady = { tovu: t, ref: r };
  add(FIG.ready, median(t), median(r), 'ms', 1.10, 'ref: the page file with the media tables and no code');
}

// Records the click on the play button and the first paint that shows `playing`, both on the page's clock.
const installProbe = () => {
  window.__bench = { click: 0, playing: 0 };
  addEventListener('click', (e) => {
    if (e.target.closest && e.target.closest('button.play')) { __bench.click = e.timeStamp; __bench.playing = 0; }
  }, true);
  const seen = () => { if (!__bench.playing && __bench.click && playing) __bench.playing = performance.now(); };
  const inner = window.paint;
  window.paint = function () { const r = inner.apply(this, arguments); seen(); return r; };
  if (window.paint !== inner) return;
  // paint cannot be wrapped: look at the flag after every task from the click until playing.
  const ch = new MessageChannel();
  ch.port1.onmessage = () => { seen(); if (!__bench.playing) ch.port2.postMessage(0); };
  addEventListener('click', () => ch.port2.postMessage(0), true);
};

async function clickToPlaying(page) {
  await page.click(PLAY);
  await until(page, () => window.__bench.playing > 0);
  return page.evaluate(() => __bench.playing - __bench.click);
}

async function togglePause(page) {
  await page.click(PLAY);
  await until(page, () => !playing && !busy);
  await until(page, () => ctx.state === 'suspended', undefined, 5000);
}

async function firstSoundAndResume(env) {
  const { browser, tovuUrl, refUrl, ids } = env;
  const t = [], r = [], resumes = [];
  const errors = [];
  const tovu = async () => {
    const { context, page } = await newPage(browser, tovuUrl, errors);
    await page.evaluate(installProbe);
    t.push(await clickToPlaying(page));
    if (t.length === 1) {
      for (let i = 0; i < RESUMES; i++) {
        await togglePause(page);
        resumes.push(await clickToPlaying(page));
      }
    }
    await context.close();
  };
  const ref = async () => {
    const { context, page } = await newPage(browser, refUrl, errors);
    const res = await page.evaluate(async (ids) => {
      const bytes = ids.map((id) => {
        const text = atob(window.soundData[id]);
        const b = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) b[i] = text.charCodeAt(i);
        return b.buffer;
      });
      const ac = new AudioContext();
      const t0 = performance.now();
      const decoded = await Promise.all(bytes.map((b) => ac.decodeAudioData(b)));
      const ms = performance.now() - t0;
      const sampleBytes = decoded.reduce((s, d) => s + d.length * d.numberOfChannels * 4, 0);
      await ac.close();
      return { ms, sampleBytes };
    }, ids);
    r.push(res.ms);
    await context.close();
    return res.sampleBytes;
  };
  await ref();   // warm-up: the decoder's first use
  let sampleBytes = 0;
  for (let i = 0; i < RUNS; i++) {
    if (i % 2) { sampleBytes = await ref(); await tovu(); }
    else { await tovu(); sampleBytes = await ref(); }
  }
  if (errors.length) throw new Error('page error while playing: ' + errors[0]);
  samples.firstSound = { tovu: t, ref: r, resumes };
  add(FIG.sound, median(t), median(r), 'ms', 1.10, 'ref: decoding the six recordings');
  add(FIG.resume, median(resumes), null, 'ms', 30, 'goal in ms');
  env.sampleBytes = sampleBytes;
}

// One round of a CPU figure: Tovu's page and its references, each in its own browser, side by side in time.
async function cpuRound(...setups) {
  const sides = await Promise.all(setups.map((setup) => setup()));
  const used = await Promise.all(sides.map((s) => cpuWindow(s, CPU_SECONDS)));
  await Promise.all(sides.map((s) => s.browser.close()));
  const errors = sides.flatMap((s) => s.errors);
  if (errors.length) throw new Error('page error while measuring CPU: ' + errors[0]);
  return used;
}

// A browser of its own with one page open at url; `renderer` once the page's renderer is known.
async function openIn(url, args = []) {
  const { browser, cdp } = await launch(args);
  const errors = [];
  const { page } = await newPage(browser, url, errors);
  const side = { browser, cdp, page, errors, browserPid: await browserPid(cdp) };
  side.renderer = await rendererOf(side);
  return side;
}

async function playedIn(url) {
  const side = await openIn(url);
  await side.page.evaluate(installProbe);
  await clickToPlaying(side.page);
  await until(side.page, () => ctx.currentTime > 1);   // the fade-in is over
  return side;
}

// Six looping audio elements with the same recordings: what playing them costs with no page around them.
async function audioElements(url, sounds) {
  const side = await openIn(url, ['--autoplay-policy=no-user-gesture-required']);
  await side.page.evaluate(async (data) => {
    await Promise.all(Object.values(data).map((b64) => {
      const text = atob(b64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      const a = new Audio(URL.createObjectURL(new Blob([bytes], { type: 'audio/mpeg' })));
      a.loop = true;
      a.volume = 0.5;
      document.body.append(a);
      return a.play();
    }));
  }, sounds);
  await until(side.page, () => [...document.querySelectorAll('audio')].every((a) => a.currentTime > 1));
  return side;
}

const ms = (xs) => (median(xs) * 1000).toFixed(0);
const sideNote = (runs, label) => `${label} GPU ${ms(runs.map((u) => u.gpu))} of ${ms(runs.map((u) => u.all))} ms`;

async function idle({ tovuUrl, blankUrl }) {
  const runs = [[], [], []];
  for (let round = 0; round < CPU_ROUNDS; round++) {
    // Paused after one play, context suspended; against a blank page, and, to tell the audio's share from
    // the page's own, the same page never played.
    const used = await cpuRound(async () => {
      const side = await playedIn(tovuUrl);
      await togglePause(side.page);
      return side;
    }, () => openIn(blankUrl), () => openIn(tovuUrl));
    used.forEach((u, i) => runs[i].push(u));
  }
  samples.idle = { tovu: runs[0], blank: runs[1], neverPlayed: runs[2] };
  const all = runs.map((r) => median(r.map((u) => u.all)) * 1000);
  add(FIG.idle, all[0], all[1], 'ms', 1.2,
      `ref: blank page; ${sideNote(runs[0], 'Tovu:')}, ${sideNote(runs[1], 'blank:')}; ` +
      `never played: ${all[2].toFixed(0)} ms`);
}

// Playing, against six looping audio elements with the same recordings in a visible page: Tovu's page as
// opened (playing visible, or hidden), the figure under `key` of the samples, with its goal and its note.
async function againstElements({ blankUrl, sounds }, { opened, key, figure, goal, note }) {
  const runs = [[], []];
  for (let round = 0; round < CPU_ROUNDS; round++) {
    const used = await cpuRound(opened, () => audioElements(blankUrl, sounds));
    used.forEach((u, i) => runs[i].push(u));
  }
  samples[key] = { tovu: runs[0], elements: runs[1] };
  add(figure, median(runs[0].map((u) => u.all)) * 1000, median(runs[1].map((u) => u.all)) * 1000, 'ms', goal,
      `ref: ${note}; ${sideNote(runs[0], 'Tovu:')}, ${sideNote(runs[1], 'ref:')}`);
}

const playingCost = (env) => againstElements(env, { opened: () => playedIn(env.tovuUrl), key: 'playing', figure: FIG.playing,
  goal: 2.0, note: 'six looping audio elements' });

// The decoded recordings' size at the engine's default rate, which the memory reference counts.
async function decodedBytes(env) {
  if (env.sampleBytes) return env.sampleBytes;
  const { context, page } = await newPage(env.browser, env.refUrl, []);
  env.sampleBytes = await page.evaluate(async (ids) => {
    const ac = new AudioContext();
    const decoded = await Promise.all(ids.map((id) => ac.decodeAudioData(Uint8Array.fromBase64(window.soundData[id]).buffer)));
    await ac.close();
    return decoded.reduce((s, d) => s + d.length * d.numberOfChannels * 4, 0);
  }, env.ids);
  await context.close();
  return env.sampleBytes;
}

async function memory(env) {
  const sampleBytes = await decodedBytes(env);
  const runs = [];
  for (let round = 0; round < CPU_ROUNDS; round++) {
    const tovu = await playedIn(env.tovuUrl);
    const tovuRss = rssBytes(tovu.renderer);
    await tovu.browser.close();
    if (tovu.errors.length) throw new Error('page error while playing: ' + tovu.errors[0]);
    const blank = await openIn(env.blankUrl);
    const blankRss = rssBytes(blank.renderer);
    await blank.browser.close();
    // Not the reference, but where the rest goes: the load reference with its six recordings decoded and held.
    const media = await openIn(env.refUrl);
    await media.page.evaluate(async (ids) => {
      const ac = new AudioContext();
      window.held = await Promise.all(ids.map((id) => ac.decodeAudioData(Uint8Array.fromBase64(window.soundData[id]).buffer)));
    }, env.ids);
    runs.push([tovuRss, blankRss, rssBytes(media.renderer)]);
    await media.browser.close();
  }
  const pageBytes = fs.statSync(pageFile).size;
  Object.assign(samples, { memory: runs, sampleBytes, pageBytes });
  const mib = (i) => median(runs.map((m) => m[i])) / 2 ** 20;
  add(FIG.memory, mib(0), mib(1) + (sampleBytes + 2 * pageBytes) / 2 ** 20, 'MiB', 1.25,
      `ref: blank ${mib(1).toFixed(0)} + samples ${(sampleBytes / 2 ** 20).toFixed(0)} + 2 x page; ` +
      `the media alone, decoded, in the load reference: ${mib(2).toFixed(0)} MiB`);
}

// ---- hidden, and the floors of the look and of the paused page ----

// Hidden as WebView2 hides the page while its window is minimised: played, then the window minimised, in a
// Chromium that throttles hidden pages as a window does (the automation flags that stop it left out).
async function hiddenIn(url) {
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args: [...chromiumArgs, ...sandboxArgs],
    ignoreDefaultArgs: ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows'],
  });
  const cdp = await browser.target().createCDPSession();
  const [page] = await browser.pages();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  const side = { browser, cdp, page, errors, browserPid: await browserPid(cdp) };
  side.renderer = await rendererOf(side);
  await page.click(PLAY);
  await poll(page, () => playing && ctx.currentTime > 1);
  const own = await page.createCDPSession();
  const { windowId } = await own.send('Browser.getWindowForTarget');
  await own.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
  await poll(page, () => document.visibilityState === 'hidden' && ctx.state === 'running');
  return side;
}

// Asked from here: a hidden page runs no animation frames and its timers late.
async function poll(page, fn, timeout = 30_000) {
  for (const end = Date.now() + timeout; !(await page.evaluate(fn));) {
    if (Date.now() > end) throw new Error(`not met within ${timeout / 1000} s: ${fn}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const hiddenCost = (env) => againstElements(env, { opened: () => hiddenIn(env.tovuUrl), key: 'hidden', figure: FIG.hidden,
  goal: 0.6, note: 'six looping audio elements, visible' });

// The floors: pages with nothing but what the look and the paused page prescribe. Playing: the 64 bars as the
// level signal draws them (heights, delays, keyframes, the strip's mask and width) and six Web Audio loops of the
// real recordings, each through its gain at Bergsee's mix, into one master gain. Paused: the 250 ms tick writing
// the two texts it prescribes, and an audio context suspended after one play of the same loops.
function floorPage(file, { bars, width, recordings }) {
  const strip = Array.from({ length: 64 }, (_, i) => {
    const height = 4 + 33 * (0.35 + 0.65 * Math.sin(0.22 * i) ** 2) * (0.27 + 0.73 * Math.sin(42.54 * i) ** 2);
    return `<b style="height:${Math.round(height)}px;animation-delay:${-((97 * i) % 43) * 52 / 1000}s"></b>`;
  }).join('');
  const style = `button { position: fixed; right: 0; bottom: 0; }
.signal { display: flex; width: ${width}px; height: 44px; align-items: center; justify-content: space-between; overflow: hidden;
  mask-image: linear-gradient(90deg, transparent, #000 7%, #000 93%, transparent); }
.signal b { width: 2px; flex-shrink: 0; border-radius: 3px; background: #ffab69;
  animation: wave 1.15s ease-in-out infinite alternate; animation-play-state: paused; }
.live .signal b { animation-play-state: running; }
@keyframes wave { from { transform: scaleY(.35); } to { transform: scaleY(1.09); } }`;
  const script = `const recordings = ${JSON.stringify(recordings)};
const mix = ${JSON.stringify(defaultMixes[0])};
let ctx = null;
let playing = false;
async function play() {
  ctx = new AudioContext();
  const master = ctx.createGain();
  master.gain.value = 0.585;
  master.connect(ctx.destination);
  const buffers = await Promise.all(recordings.map((b64) => ctx.decodeAudioData(Uint8Array.fromBase64(b64).buffer)));
  buffers.forEach((buffer, i) => {
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    const gain = ctx.createGain();
    gain.gain.value = mix[i] / 100;
    source.connect(gain).connect(master);
    source.start();
  });
  playing = true;
  document.body.classList.toggle('live', ${bars});
}
function pause() {
  playing = false;
  document.body.classList.remove('live');
  return ctx.suspend();
}
document.querySelector('.play').onclick = () => (playing ? pause() : play());
${bars ? '' : `setInterval(() => {
  document.querySelector('#clock').textContent = 'Aus';
  document.querySelector('#status').textContent = 'Klangwelt 01 / 03';
}, 250);`}`;
  const body = bars ? `<div class="signal">${strip}</div>` : '<strong id="clock"></strong><span id="status"></span>';
  fs.writeFileSync(file, `<!doctype html><html lang="de"><meta charset="utf-8"><title>floor</title><style>${style}</style>` +
    `<body>${body}<button class="play">play</button><script>${script}</script></body></html>\n`);
}

async function floorSide(url, paused) {
  const side = await openIn(url);
  await side.page.click(PLAY);
  await until(side.page, () => playing && ctx.currentTime > 1);
  if (paused) {
    await side.page.click(PLAY);
    await until(side.page, () => ctx.state === 'suspended');
  }
  return side;
}

async function floorCost(env) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovu-bench-floor-'));
  try {
    const recordings = env.ids.map((id) => env.sounds[id]);
    const look = path.join(dir, 'look.html'), still = path.join(dir, 'paused.html');
    floorPage(look, { bars: true, width: env.signalWidth, recordings });
    floorPage(still, { bars: false, width: env.signalWidth, recordings });
    const runs = { playing: [[], []], paused: [[], []] };
    for (let round = 0; round < CPU_ROUNDS; round++) {
      for (const state of round % 2 ? ['paused', 'playing'] : ['playing', 'paused']) {
        const used = state === 'playing'
          ? await cpuRound(() => playedIn(env.tovuUrl), () => floorSide(fileUrl(look), false))
          : await cpuRound(async () => {
            const side = await playedIn(env.tovuUrl);
            await togglePause(side.page);
            return side;
          }, () => floorSide(fileUrl(still), true));
        used.forEach((u, i) => runs[state][i].push(u));
      }
    }
    samples.floors = runs;
    const all = (r) => median(r.map((u) => u.all)) * 1000;
    add(FIG.floorPlaying, all(runs.playing[0]), all(runs.playing[1]), 'ms', 1.2,
        `ref: the 64 bars animated and six Web Audio loops with their gains; ${sideNote(runs.playing[0], 'Tovu:')}, ` +
        `${sideNote(runs.playing[1], 'floor:')}`);
    add(FIG.floorPaused, all(runs.paused[0]), all(runs.paused[1]), 'ms', 1.2,
        `ref: the 250 ms tick and a context suspended after one play; ${sideNote(runs.paused[0], 'Tovu:')}, ` +
        `${sideNote(runs.paused[1], 'floor:')}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// ---- the media session's cost: the silent element, and the mix routed through a media stream ----
// Tovu as built, against the same page with no media session (no element, as before it had one), and the
// other route that was weighed: the master gain into a MediaStreamAudioDestinationNode played by the element.
const SESSION_ROUNDS = Number(process.env.TOVU_BENCH_SESSION_ROUNDS || CPU_ROUNDS);

async function sessionSide(url, route, paused) {
  const side = await openIn(url);
  if (route === 'none') {
    await side.page.evaluate(() => Object.defineProperty(Navigator.prototype, 'mediaSession', { get: () => undefined }));
  }
  await side.page.evaluate(installProbe);
  await clickToPlaying(side.page);
  if (route === 'stream') {
    await side.page.evaluate(() => {
      const stream = ctx.createMediaStreamDestination();
      master.disconnect();
      master.connect(stream);
      carrier.pause();
      carrier.removeAttribute('src');
      carrier.srcObject = stream.stream;
      return carrier.play();
    });
  }
  if (route !== 'none') await until(side.page, () => !carrier.paused && navigator.mediaSession.playbackState === 'playing');
  await until(side.page, () => ctx.currentTime > 1);
  if (paused) await togglePause(side.page);
  return side;
}

async function sessionCost({ tovuUrl }) {
  const routes = ['none', 'element', 'stream'];
  const runs = { playing: routes.map(() => []), paused: routes.map(() => []) };
  for (let round = 0; round < SESSION_ROUNDS; round++) {
    for (const state of round % 2 ? ['paused', 'playing'] : ['playing', 'paused']) {
      const used = await cpuRound(...routes.map((route) => () => sessionSide(tovuUrl, route, state === 'paused')));
      used.forEach((u, i) => runs[state][i].push(u));
    }
  }
  samples.session = runs;
  for (const [state, figure, goal] of [['playing', FIG.sessionPlaying, 1.2], ['paused', FIG.sessionPaused, 1.1]]) {
    const [none, element, stream] = runs[state].map((r) => median(r.map((u) => u.all)) * 1000);
    add(figure, element, none, 'ms', goal, `ref: no media session; the media-stream route: ${stream.toFixed(0)} ms`);
  }
}

// ---- the table ----

function readLauncherRows(file) {
  if (!file || !fs.existsSync(file)) return;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const [figure, tovu, ref, unit, goal, note = ''] = line.split('\t');
    if (tovu === 'n/a') rows.push({ figure, na: ref, goal: Number(goal) });
    else add(figure, Number(tovu), Number(ref), unit, Number(goal), note);
  }
}

function printTable() {
  const fmt = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2));
  const lines = rows.map((r) => {
    if (r.na) return [r.figure, 'n/a', '', '', `<= ${r.goal}`, r.na];
    if (r.ref === null) {
      return [r.figure, `${fmt(r.tovu)} ${r.unit}`, '-', '-', `< ${r.goal} ms`, r.tovu < r.goal ? 'met' : 'MISSED'];
    }
    const ratio = r.ref > 0 ? r.tovu / r.ref : r.tovu > 0 ? Infinity : 1;   // nothing against nothing is even
    return [r.figure, `${fmt(r.tovu)} ${r.unit}`, `${fmt(r.ref)} ${r.unit}`, ratio.toFixed(2), `<= ${r.goal}`,
            (ratio <= r.goal ? 'met' : 'MISSED') + (r.note ? `  (${r.note})` : '')];
  });
  const head = ['figure', 'Tovu', 'reference', 'ratio', 'goal', ''];
  const w = head.map((h, i) => Math.max(h.length, ...lines.map((l) => l[i].length)));
  const row = (l) => l.map((c, i) => (i === l.length - 1 ? c : c.padEnd(w[i]))).join('  ').trimEnd();
  console.log(`\nTovu benchmarks on ${os.cpus().length} cores (${os.cpus()[0].model.trim()}), medians; ` +
              `${RUNS} runs, CPU ${CPU_ROUNDS} x ${CPU_SECONDS} s; load average ${loadAtStart} at the start, ` +
              `${os.loadavg()[0].toFixed(1)} at the end`);
  console.log(row(head));
  console.log(w.map((n) => '-'.repeat(n)).join('  '));
  for (const l of lines) console.log(row(l));
}

// ---- the cases ----

const FIG = {
  ready: 'page ready: navigation to end of load script',
  sound: 'first sound: click on play to playing',
  resume: 'resume: play after a pause to playing',
  idle: `paused: CPU of all the page's processes over ${CPU_SECONDS} s`,
  playing: `playing: CPU of all the page's processes over ${CPU_SECONDS} s`,
  memory: 'memory after first play: renderer RSS',
  sessionPlaying: `media session, playing: CPU of all the page's processes over ${CPU_SECONDS} s`,
  sessionPaused: `media session, paused: CPU of all the page's processes over ${CPU_SECONDS} s`,
  hidden: `playing, hidden (window minimised): CPU of all the page's processes over ${CPU_SECONDS} s`,
  floorPlaying: `playing, visible, against the look's floor: CPU over ${CPU_SECONDS} s`,
  floorPaused: `paused after one play, against the paused floor: CPU over ${CPU_SECONDS} s`,
};

// The page cases in the order of the table. Each names its figures and goals (shown as n/a when it cannot
// run) and what it needs: `audio` for the audio engine, the play button and six recordings. A new case is
// one more entry.
const cases = [
  { id: 'ready', figures: [[FIG.ready, 1.10]], run: pageReady },
  { id: 'sound', figures: [[FIG.sound, 1.10], [FIG.resume, 30]], audio: true, run: firstSoundAndResume },
  { id: 'idle', figures: [[FIG.idle, 1.2]], audio: true, run: idle },
  { id: 'playing', figures: [[FIG.playing, 2.0]], audio: true, run: playingCost },
  { id: 'memory', figures: [[FIG.memory, 1.25]], audio: true, run: memory },
  { id: 'session', figures: [[FIG.sessionPlaying, 1.2], [FIG.sessionPaused, 1.1]], audio: true, run: sessionCost },
  { id: 'hidden', figures: [[FIG.hidden, 0.6]], audio: true, run: hiddenCost },
  { id: 'floors', figures: [[FIG.floorPlaying, 1.2], [FIG.floorPaused, 1.2]], audio: true, run: floorCost },
];

async function main() {
  readLauncherRows(process.argv[2]);
  const chosen = cases.filter((c) => !CASES || CASES.includes(c.id));
  const skip = (list, why) => { for (const c of list) for (const [f, g] of c.figures) na(f, why, g); };
  if (!fs.existsSync(pageFile)) { skip(chosen, 'n/a (not built yet: dist/Tovu.html)'); return; }

  fs.mkdirSync(out, { recursive: true });
  const reference = path.join(out, 'reference.html');
  if (!referencePage(reference)) { skip(chosen, 'n/a (not built yet: pagepack, ./tovu build)'); return; }
  const blank = path.join(out, 'blank.html');
  fs.writeFileSync(blank, '<!doctype html><html lang="de"><meta charset="utf-8"><title>blank</title><body></body></html>\n');
  const env = { tovuUrl: fileUrl(pageFile), refUrl: fileUrl(reference), blankUrl: fileUrl(blank) };

  const { browser } = await launch();
  env.browser = browser;
  try {
    const { context, page } = await newPage(browser, env.tovuUrl, []);
    const probe = await page.evaluate(() => ({
      audio: typeof toggle === 'function' && typeof initialize === 'function' && typeof playing === 'boolean',
      button: !!document.querySelector('button.play'),
      ids: Object.keys(window.soundData || {}),
      signalWidth: document.querySelector('.signal')?.getBoundingClientRect().width ?? 0,
    }));
    env.signalWidth = Math.round(probe.signalWidth);
    env.sounds = await page.evaluate(() => window.soundData);
    env.ids = probe.ids;
    await context.close();
    const missing = !probe.audio ? 'the audio engine (toggle, initialize, playing)' : !probe.button ? 'the play button'
      : probe.ids.length !== 6 ? 'six recordings in soundData' : '';
    for (const c of chosen) {
      if (c.audio && missing) skip([c], `n/a (not built yet: ${missing})`);
      else await c.run(env);
    }
  } finally {
    await browser.close().catch(() => {});
  }
}
function finish() {
  printTable();
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, 'page-samples.json'), JSON.stringify(samples, null, 1) + '\n');
}

main().then(finish, (e) => { console.error(e); finish(); process.exit(1); });
