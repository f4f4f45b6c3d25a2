// Page benchmarks: load, first sound, resume, idle and playing CPU, memory, each against a reference
// measured in the same run in Debian's Chromium, and the one table that `./tovu bench` prints.
// Inputs: dist/Tovu.html and, when given, the launcher figures that bench/run measured under Wine.
// Run: node bench/page_bench.js [launcher-results.tsv]   (bench/run does this after the launcher part)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const chromiumPath = require('../tools/chromium');
const { chromium } = require(require.resolve('playwright-core', { paths: [path.resolve(__dirname, '..')] }));

const root = path.resolve(__dirname, '..');
const out = path.join(root, 'build', 'bench');
const pageFile = path.resolve(process.env.TOVU_BENCH_PAGE || path.join(root, 'dist', 'Tovu.html'));
const RUNS = Number(process.env.TOVU_BENCH_RUNS || 9);            // quick figures
const CPU_ROUNDS = Number(process.env.TOVU_BENCH_CPU_ROUNDS || 5); // 20 s windows
const CPU_SECONDS = Number(process.env.TOVU_BENCH_CPU_SECONDS || 20);
const RESUMES = Number(process.env.TOVU_BENCH_RESUMES || 9);
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const PLAY = 'button.play';

const rows = [];      // { figure, tovu, ref, unit, goal, note }
const samples = {};   // every run of every figure, written next to the table for a closer look
const loadAtStart = os.loadavg()[0].toFixed(1);

async function launch(extra = []) {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-quic', ...extra],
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

// The renderer behind one page: the renderer whose CPU time grows most, and clearly most, while the page spins.
async function rendererOf(cdp, page) {
  const pids = (await processes(cdp)).filter((p) => p.type === 'renderer').map((p) => p.id);
  const grew = pids.map(() => 0);
  // A spare renderer that starts up meanwhile also grows, but not for long and not as much.
  for (let spin = 1; spin <= 12; spin++) {
    const before = pids.map(cpuTicks);
    await page.evaluate(() => { const end = performance.now() + 250; while (performance.now() < end); });
    pids.forEach((p, i) => { grew[i] += cpuTicks(p) - before[i]; });
    const order = [...grew.keys()].sort((a, b) => grew[b] - grew[a]);
    const [first, second] = [grew[order[0]], order.length > 1 ? grew[order[1]] : 0];
    if (spin >= 3 && first >= 0.02 * spin * CLK_TCK && first > (spin >= 8 ? 1.5 : 2) * second) return pids[order[0]];
  }
  throw new Error(`could not tell which renderer shows the page: ${pids} grew ${grew} ticks`);
}

// CPU seconds of the page's renderer and of the audio service over a window of `secs`; the GPU process
// (where headless Chromium composites in software) is counted apart, outside the figure.
async function cpuWindow(cdp, renderer, secs) {
  const all = await processes(cdp);
  const audio = all.filter((p) => /audio/i.test(p.type)).map((p) => p.id);
  const gpu = all.filter((p) => p.type === 'GPU').map((p) => p.id);
  const pids = [renderer, ...audio, ...gpu];
  const before = pids.map(cpuNanos);
  await new Promise((r) => setTimeout(r, secs * 1000));   // the measured window itself, not a wait for a state
  const used = pids.map((p, i) => (cpuNanos(p) - before[i]) / 1e9);
  const sum = (xs) => xs.reduce((a, b) => a + b, 0);
  return { secs: sum(used.slice(0, 1 + audio.length)), gpu: sum(used.slice(1 + audio.length)) };
}

// ---- the files the references use ----

// The page file with everything after the three data tables cut from its script.
function tablesOnly(html) {
  const open = html.lastIndexOf('<script>');
  const close = html.indexOf('</script>', open);
  if (open < 0 || close < 0) return null;
  const script = html.slice(open + 8, close);
  const at = script.search(/\bconst\s+artwork\s*=/);
  if (at < 0) return null;
  const end = endOfLiteral(script, script.indexOf('{', at));
  if (end < 0) return null;
  const semi = script.slice(end).match(/^\s*;?/)[0].length;
  return html.slice(0, open + 8) + script.slice(0, end + semi) + '\n' + html.slice(close);
}

// Index just past the object literal that opens at `i`: braces counted outside strings and comments.
function endOfLiteral(s, i) {
  let depth = 0;
  for (; i < s.length; i++) {
    const c = s[i];
    if (c === '"' || c === "'" || c === '`') {
      for (i++; i < s.length && s[i] !== c; i++) if (s[i] === '\\') i++;
    } else if (c === '/' && s[i + 1] === '/') {
      i = s.indexOf('\n', i);
      if (i < 0) return -1;
    } else if (c === '/' && s[i + 1] === '*') {
      i = s.indexOf('*/', i) + 1;
      if (i <= 0) return -1;
    } else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return i + 1;
  }
  return -1;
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

async function pageReady(browser, tovuUrl, refUrl) {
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
  add('page ready: navigation to end of load script', median(t), median(r), 'ms', 1.10);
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

async function firstSoundAndResume(browser, tovuUrl, refUrl, sounds) {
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
    }, sounds);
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
  add('first sound: click on play to playing', median(t), median(r), 'ms', 1.15);
  add('resume: play after a pause to playing', median(resumes), null, 'ms', 30, 'goal in ms');
  return sampleBytes;
}

// One round of a CPU figure: Tovu's page and its references, each in its own browser, side by side in time.
async function cpuRound(...setups) {
  const sides = await Promise.all(setups.map((setup) => setup()));
  const used = await Promise.all(sides.map((s) => cpuWindow(s.cdp, s.renderer, CPU_SECONDS)));
  const extra = sides.map((s) => s.extra);
  await Promise.all(sides.map((s) => s.browser.close()));
  const errors = sides.flatMap((s) => s.errors);
  if (errors.length) throw new Error('page error while measuring CPU: ' + errors[0]);
  return { secs: used.map((u) => u.secs), gpu: used.map((u) => u.gpu), extra };
}

async function openIn(url, args = []) {
  const { browser, cdp } = await launch(args);
  const errors = [];
  const { page } = await newPage(browser, url, errors);
  return { browser, cdp, page, errors };
}

async function idleAndPlaying(tovuUrl, blankUrl, sounds, sampleBytes) {
  const idle = [[], [], []], play = [[], []], gpu = { idle: [[], [], []], play: [[], []] }, mem = [];
  const opened = async (url) => {
    const s = await openIn(url);
    return { ...s, renderer: await rendererOf(s.cdp, s.page) };
  };
  for (let round = 0; round < CPU_ROUNDS; round++) {
    // Idle: paused after one play, context suspended; against a blank page, and, to tell the audio's share
    // from the page's own, the same page never played.
    const a = await cpuRound(async () => {
      const s = await openIn(tovuUrl);
      await s.page.evaluate(installProbe);
      await clickToPlaying(s.page);
      await togglePause(s.page);
      return { ...s, renderer: await rendererOf(s.cdp, s.page) };
    }, () => opened(blankUrl), () => opened(tovuUrl));
    a.secs.forEach((x, i) => idle[i].push(x));
    a.gpu.forEach((x, i) => gpu.idle[i].push(x));

    // Playing the default mix; against six looping audio elements with the same files.
    const b = await cpuRound(async () => {
      const s = await openIn(tovuUrl);
      await s.page.evaluate(installProbe);
      await clickToPlaying(s.page);
      const renderer = await rendererOf(s.cdp, s.page);
      await until(s.page, () => ctx.currentTime > 1);   // the fade-in is over
      return { ...s, renderer, extra: rssBytes(renderer) };
    }, async () => {
      const s = await openIn(blankUrl, ['--autoplay-policy=no-user-gesture-required']);
      await s.page.evaluate(async (sounds) => {
        await Promise.all(Object.values(sounds).map((b64) => {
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
      await until(s.page, () => [...document.querySelectorAll('audio')].every((a) => a.currentTime > 1));
      return { ...s, renderer: await rendererOf(s.cdp, s.page) };
    });
    play[0].push(b.secs[0]); play[1].push(b.secs[1]);
    gpu.play[0].push(b.gpu[0]); gpu.play[1].push(b.gpu[1]);

    // A blank page's renderer, for the memory reference.
    const blank = await openIn(blankUrl);
    const br = await rendererOf(blank.cdp, blank.page);
    mem.push([b.extra[0], rssBytes(br)]);
    await blank.browser.close();
  }
  const pageBytes = fs.statSync(pageFile).size;
  Object.assign(samples, { idle, play, gpu, memory: mem, sampleBytes, pageBytes });
  const gpuNote = (g) => `; GPU process, not counted: ${(median(g[0]) * 1000).toFixed(0)} vs ${(median(g[1]) * 1000).toFixed(0)} ms`;
  add(`idle: renderer+audio CPU over ${CPU_SECONDS} s, paused`, median(idle[0]) * 1000, median(idle[1]) * 1000, 'ms', 1.5,
      `ref: blank page; the same page never played: ${(median(idle[2]) * 1000).toFixed(0)} ms` + gpuNote(gpu.idle));
  add(`playing: renderer+audio CPU over ${CPU_SECONDS} s`, median(play[0]) * 1000, median(play[1]) * 1000, 'ms', 1.0,
      'ref: six looping audio elements' + gpuNote(gpu.play));
  const blankRss = median(mem.map((m) => m[1]));
  add('memory after first play: renderer RSS', median(mem.map((m) => m[0])) / 2 ** 20,
      (blankRss + sampleBytes + 2 * pageBytes) / 2 ** 20, 'MiB', 1.3,
      `ref: blank ${(blankRss / 2 ** 20).toFixed(0)} + samples ${(sampleBytes / 2 ** 20).toFixed(0)} + 2 x page`);
}

// ---- the media session's cost: the silent element, and the mix routed through a media stream ----
// Every process of each browser (browser, renderer, audio and other utilities, GPU), from /proc: Tovu as
// built, against the same page with no media session (no element, as before it had one), and the other
// route that was weighed: the master gain into a MediaStreamAudioDestinationNode played by the element.
const SESSION_ROUNDS = Number(process.env.TOVU_BENCH_SESSION_ROUNDS || CPU_ROUNDS);

function treeNanos(root) {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try { parent.set(Number(name), Number(fs.readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1])); } catch {}
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) if (!tree.has(pid) && tree.has(ppid)) { tree.add(pid); grew = true; }
  }
  return [...tree].reduce((sum, pid) => sum + cpuNanos(pid), 0);
}

async function sessionSide(url, route, paused) {
  const { browser, cdp } = await launch();
  const context = await browser.newContext();
  if (route === 'none') await context.addInitScript(() => Object.defineProperty(Navigator.prototype, 'mediaSession', { get: () => undefined }));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(installProbe);
  await clickToPlaying(page);
  if (route === 'stream') {
    await page.evaluate(() => {
      const stream = ctx.createMediaStreamDestination();
      master.disconnect();
      master.connect(stream);
      carrier.pause();
      carrier.removeAttribute('src');
      carrier.srcObject = stream.stream;
      return carrier.play();
    });
  }
  if (route !== 'none') await until(page, () => !carrier.paused && navigator.mediaSession.playbackState === 'playing');
  await until(page, () => ctx.currentTime > 1);
  if (paused) await togglePause(page);
  const root = (await processes(cdp)).find((p) => p.type === 'browser').id;
  return { browser, root, errors };
}

async function sessionCost(tovuUrl) {
  const routes = ['none', 'element', 'stream'];
  const secs = { playing: routes.map(() => []), paused: routes.map(() => []) };
  for (let round = 0; round < SESSION_ROUNDS; round++) {
    for (const state of round % 2 ? ['paused', 'playing'] : ['playing', 'paused']) {
      const sides = await Promise.all(routes.map((route) => sessionSide(tovuUrl, route, state === 'paused')));
      const before = sides.map((s) => treeNanos(s.root));
      await new Promise((r) => setTimeout(r, CPU_SECONDS * 1000));   // the measured window itself
      sides.forEach((s, i) => secs[state][i].push((treeNanos(s.root) - before[i]) / 1e9));
      await Promise.all(sides.map((s) => s.browser.close()));
      const errors = sides.flatMap((s) => s.errors);
      if (errors.length) throw new Error('page error while measuring the media session: ' + errors[0]);
    }
  }
  samples.session = secs;
  const ms = (xs) => median(xs) * 1000;
  for (const [state, goal] of [['playing', 1.2], ['paused', 1.1]]) {
    const [none, element, stream] = secs[state].map(ms);
    add(`media session, ${state}: CPU of all processes over ${CPU_SECONDS} s`, element, none, 'ms', goal,
        `ref: no media session; the media-stream route: ${stream.toFixed(0)} ms`);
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

async function main() {
  readLauncherRows(process.argv[2]);
  const figures = [
    ['page ready: navigation to end of load script', 1.10],
    ['first sound: click on play to playing', 1.15],
    ['resume: play after a pause to playing', 30],
    [`idle: renderer+audio CPU over ${CPU_SECONDS} s, paused`, 1.5],
    [`playing: renderer+audio CPU over ${CPU_SECONDS} s`, 1.0],
    ['memory after first play: renderer RSS', 1.3],
    [`media session, playing: CPU of all processes over ${CPU_SECONDS} s`, 1.2],
    [`media session, paused: CPU of all processes over ${CPU_SECONDS} s`, 1.1],
  ];
  const rest = (from, why) => { for (const [f, g] of figures.slice(from)) na(f, why, g); };
  if (!fs.existsSync(pageFile)) { rest(0, 'n/a (not built yet: dist/Tovu.html)'); return; }

  fs.mkdirSync(out, { recursive: true });
  const html = fs.readFileSync(pageFile, 'utf8');
  const stripped = tablesOnly(html);
  if (!stripped) { rest(0, 'n/a (not built yet: the script tables of the page file)'); return; }
  const refTables = path.join(out, 'tables-only.html');
  const blank = path.join(out, 'blank.html');
  fs.writeFileSync(refTables, stripped);
  fs.writeFileSync(blank, '<!doctype html><html lang="de"><meta charset="utf-8"><title>blank</title><body></body></html>\n');
  const tovuUrl = fileUrl(pageFile);

  const { browser } = await launch();
  try {
    await pageReady(browser, tovuUrl, fileUrl(refTables));
    const errors = [];
    const { context, page } = await newPage(browser, tovuUrl, errors);
    const probe = await page.evaluate(() => ({
      audio: typeof toggle === 'function' && typeof initialize === 'function' && typeof playing === 'boolean',
      button: !!document.querySelector('button.play'),
      ids: Object.keys(window.soundData || {}),
    }));
    const sounds = await page.evaluate(() => window.soundData);
    await context.close();
    if (!probe.audio || !probe.button || probe.ids.length !== 6) {
      rest(1, `n/a (not built yet: ${!probe.audio ? 'the audio engine (toggle, initialize, playing)' :
        !probe.button ? 'the play button' : 'six recordings in soundData'})`);
      return;
    }
    const sampleBytes = await firstSoundAndResume(browser, tovuUrl, fileUrl(refTables), probe.ids);
    await browser.close();
    await idleAndPlaying(tovuUrl, fileUrl(blank), sounds, sampleBytes);
    await sessionCost(tovuUrl);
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
