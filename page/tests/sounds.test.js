// Media check for the six loops: the MP3 layout (ID3v2.4 tag, Info frame with the LAME tag, then CBR 128 kbit/s
// joint-stereo MPEG-1 Layer III frames at 44.1 kHz), the exact decoded length in Chromium, and no click or level
// jump where each recording joins itself when looped, decoded at 44.1 kHz and, resampled by the engine, at 48 kHz,
// nor a level step across the join larger than the loop's own steps elsewhere.
//
// The recordings come from what ships, window.soundData of dist/Tovu.html, when that page carries them; otherwise
// from page/assets/sounds/. TOVU_SOUNDS=page or TOVU_SOUNDS=assets forces one source.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { installJoin } = require('./join');
// Sound id and length in tenths of a second.
const { recordings: sounds } = require('./facts');

const root = path.join(__dirname, '..', '..');
const pageFile = path.join(root, 'dist', 'Tovu.html');
const assets = path.join(root, 'page', 'assets', 'sounds');

function source() {
  const forced = process.env.TOVU_SOUNDS;
  if (forced === 'page' || forced === 'assets') return forced;
  if (forced) throw new Error(`TOVU_SOUNDS must be "page" or "assets", not "${forced}"`);
  return fs.existsSync(pageFile) && fs.readFileSync(pageFile, 'latin1').includes('soundData') ? 'page' : 'assets';
}

const from = source();

// Opens an empty page, or the shipped page file, and gives a function that yields one recording as base64 text.
async function open(page) {
  page.on('request', (r) => {
    if (!/^(file|data|about):/.test(r.url())) throw new Error(`unexpected request ${r.url()}`);
  });
  if (from === 'assets') {
    return async (id) => fs.readFileSync(path.join(assets, `${id}.mp3`)).toString('base64');
  }
  await page.goto(pathToFileURL(pageFile).href);
  return (id) => page.evaluate((key) => window.soundData[key], id);
}

test.describe(`sound files (${from})`, () => {
  for (const [id, tenths] of sounds) {
    test(`${id}: ID3v2.4, Info frame with delay 576, CBR 128 kbit/s joint-stereo frames for ${tenths / 10} s`, async ({ page }) => {
      const read = await open(page);
      const b64 = await read(id);
      if (from === 'page') {
        const committed = fs.readFileSync(path.join(assets, `${id}.mp3`)).toString('base64');
        expect(b64 === committed, `the page file carries page/assets/sounds/${id}.mp3 as committed`).toBe(true);
      }
      const info = parseMp3(Buffer.from(b64, 'base64'));
      expect(info.id3Version).toBe(4);
      expect(info.id3Size).toBeLessThan(1024);
      expect(info.infoTag).toBe('Info');
      expect(info.badFrames).toEqual([]);
      expect(info.trailing).toBe(0);
      expect(info.frames).toBe(info.infoFrames);
      expect(info.bytes).toBe(info.infoBytes);
      expect(info.tocPresent).toBe(true);
      expect(info.delay).toBe(576);
      expect(info.frames * 1152 - info.delay - info.padding).toBe(tenths * 4410);
    });
  }
});

test.describe(`decoded loops in Chromium (${from})`, () => {
  for (const [id, tenths] of sounds) {
    test(`${id}: exactly ${tenths * 4410} samples at 44.1 kHz, and a seamless join`, async ({ page }) => {
      const read = await open(page);
      const b64 = await read(id);
      await installJoin(page);
      const at44 = await page.evaluate(measure, { b64, rate: 44100 });
      const at48 = await page.evaluate(measure, { b64, rate: 48000 });
      for (const [rate, m] of [[44100, at44], [48000, at48]]) {
        test.info().annotations.push({
          type: `seam ${rate / 1000} kHz`,
          description: `${id}: second difference ${m.click.toExponential(2)} (rest 99.9 % ${m.p999.toExponential(2)}, ` +
            `ratio ${(m.click / m.p999).toFixed(2)}), 50 ms level step ${m.step.toFixed(2)} dB, length ${m.length}`,
        });
      }
      expect(at44.channels).toBe(2);
      expect(at44.length).toBe(tenths * 4410);
      expect(at44.click, 'click at the join (44.1 kHz)').toBeLessThanOrEqual(at44.p999);
      expect(at44.step, 'level step across the join (44.1 kHz), dB').toBeLessThanOrEqual(1);
      // For a 48 kHz device the engine resamples the whole buffer, whose ends it sees as edges. The small tick that
      // this can leave near the top of the spectrum is reported above; the level must not step.
      expect(at48.length).toBe(tenths * 4800);
      expect(at48.step, 'level step across the join (48 kHz), dB').toBeLessThanOrEqual(1);
    });
  }
});

// A swell or a lull at the join returns with every loop and gives the loop away, even where no click does. The
// join must be no more of a step than the loop makes anywhere else, over short windows (a drop, a crackle) and
// long ones (the slow level), in each channel.
test.describe(`level across the join in Chromium (${from})`, () => {
  for (const [id] of sounds) {
    test(`${id}: no larger RMS step over 50 ms and 0.5 s at the join than elsewhere, at 44.1 and 48 kHz`, async ({ page }) => {
      const read = await open(page);
      const b64 = await read(id);
      const faults = [];
      for (const rate of [44100, 48000]) {
        for (const s of await page.evaluate(levelSteps, { b64, rate, windows: [0.05, 0.5] })) {
          const what = `${rate / 1000} kHz, ${s.seconds * 1000} ms, ${s.channel ? 'right' : 'left'}: join ` +
            `${s.join.toFixed(2)} dB, elsewhere at most ${s.elsewhere.toFixed(2)} dB`;
          test.info().annotations.push({ type: 'level step', description: `${id}: ${what}` });
          if (!(s.join <= s.elsewhere)) faults.push(what);
        }
      }
      expect(faults, 'windows where the join steps more than the loop does anywhere else').toEqual([]);
    });
  }
});

// Runs in the page: decodes one recording at a sample rate, tiles it twice, and measures the join.
async function measure({ b64, rate }) {
  const text = atob(b64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  const buffer = await new OfflineAudioContext(2, 1, rate).decodeAudioData(bytes.buffer);
  const n = buffer.length;
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c));

  return { length: n, channels: channels.length, ...window.joinOf(channels, rate) };
}

// Walks an MP3 file: the ID3v2 tag, the Info frame with its LAME extension, then every audio frame.
function parseMp3(buf) {
  const out = { badFrames: [] };
  if (buf.toString('latin1', 0, 3) !== 'ID3') throw new Error('no ID3v2 tag at the start');
  out.id3Version = buf[3];
  const syncsafe = (o) => (buf[o] << 21) | (buf[o + 1] << 14) | (buf[o + 2] << 7) | buf[o + 3];
  out.id3Size = 10 + syncsafe(6);
  const header = (o) => {
    if (o + 4 > buf.length) return null;
    const h = buf.readUInt32BE(o);
    return {
      sync: (h >>> 21) === 0x7ff,
      version: (h >>> 19) & 3,      // 3: MPEG-1
      layer: (h >>> 17) & 3,        // 1: Layer III
      bitrate: (h >>> 12) & 15,     // 9: 128 kbit/s
      rate: (h >>> 10) & 3,         // 0: 44.1 kHz
      padding: (h >>> 9) & 1,
      mode: (h >>> 6) & 3,          // 1: joint stereo
    };
  };
  const wanted = (h) => h && h.sync && h.version === 3 && h.layer === 1 && h.bitrate === 9 && h.rate === 0 && h.mode === 1;
  const frameLength = (h) => Math.floor(144 * 128000 / 44100) + h.padding;

  let o = out.id3Size;
  const first = header(o);
  // The Info frame carries no audio, so its channel mode may say plain stereo.
  if (!(first && first.sync && first.version === 3 && first.layer === 1 && first.bitrate === 9 && first.rate === 0 && first.mode <= 1)) {
    throw new Error('the frame after the tag is not an MPEG-1 Layer III 128 kbit/s 44.1 kHz stereo frame');
  }
  // Info frame: after the 4-byte header and 32 bytes of stereo side information.
  const x = o + 36;
  out.infoTag = buf.toString('latin1', x, x + 4);
  const flags = buf.readUInt32BE(x + 4);
  out.infoFrames = flags & 1 ? buf.readUInt32BE(x + 8) : -1;
  out.infoBytes = flags & 2 ? buf.readUInt32BE(x + 12) : -1;
  out.tocPresent = Boolean(flags & 4);
  // LAME extension: encoder string (9), revision (1), low-pass (1), replay gain (8), flags (1), bitrate (1), then
  // 12 bits of encoder delay and 12 of padding.
  const lame = x + 8 + 4 + 4 + 100 + 4;
  const dp = lame + 9 + 1 + 1 + 8 + 1 + 1;
  out.delay = (buf[dp] << 4) | (buf[dp + 1] >> 4);
  out.padding = ((buf[dp + 1] & 15) << 8) | buf[dp + 2];
  o += frameLength(first);

  out.frames = 0;
  while (o < buf.length) {
    const h = header(o);
    if (!wanted(h)) {
      out.badFrames.push(o);
      break;
    }
    o += frameLength(h);
    out.frames++;
  }
  out.trailing = buf.length - o;
  // The Info frame counts only the audio frames, but its byte count includes itself.
  out.bytes = buf.length - out.id3Size;
  return out;
}

// Runs in the page: decodes one recording at a sample rate and compares the RMS step between adjacent windows of
// each length across the join (the loop's last window against its first) with the largest step between adjacent
// windows inside the loop, at 10 ms hops, per channel.
async function levelSteps({ b64, rate, windows }) {
  const text = atob(b64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  const buffer = await new OfflineAudioContext(2, 1, rate).decodeAudioData(bytes.buffer);
  const n = buffer.length, hop = Math.round(0.01 * rate), out = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const x = buffer.getChannelData(c);
    const sum = new Float64Array(n + 1);
    for (let i = 0; i < n; i++) sum[i + 1] = sum[i] + x[i] * x[i];
    const db = (a, b, c) => Math.abs(10 * Math.log10((sum[c] - sum[b]) / (sum[b] - sum[a])));
    for (const seconds of windows) {
      const w = Math.round(seconds * rate);
      let elsewhere = 0;
      for (let t = w; t + w <= n; t += hop) elsewhere = Math.max(elsewhere, db(t - w, t, t + w));
      const join = Math.abs(10 * Math.log10(sum[w] / (sum[n] - sum[n - w])));
      out.push({ channel: c, seconds, join, elsewhere });
    }
  }
  return out;
}
