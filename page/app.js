// Tovu, the mixer page. Runs once, when the parser reaches it, over the skeleton above it.
// The media and the publisher's texts are filled into the double-brace placeholders by tools/pagepack.
// Characters beyond Latin-1 are written as escapes: one of them would make the engine hold the whole
// 8 MB script as two-byte text.

const icons = {
  Waves: '<path d="M2 12q2.5 2 5 0t5 0 5 0 5 0" /><path d="M2 19q2.5 2 5 0t5 0 5 0 5 0" /><path d="M2 5q2.5 2 5 0t5 0 5 0 5 0" />',
  Wind: '<path d="M12.8 19.6A2 2 0 1 0 14 16H2" /><path d="M17.5 8a2.5 2.5 0 1 1 2 4H2" /><path d="M9.8 4.4A2 2 0 1 1 11 8H2" />',
  Bird: '<path d="M16 7h.01" /><path d="M3.4 18H12a8 8 0 0 0 8-8V7a4 4 0 0 0-7.28-2.3L2 20" /><path d="m20 7 2 .5-2 .5" /><path d="M10 18v3" /><path d="M14 17.75V21" /><path d="M7 18a6 6 0 0 0 3.84-10.61" />',
  CloudRain: '<path d="M4 14.899A7 7 0 1 1 15.71 8h1.79a4.5 4.5 0 0 1 2.5 8.242" /><path d="M16 14v6" /><path d="M8 14v6" /><path d="M12 16v6" />',
  Flame: '<path d="M12 3q1 4 4 6.5t3 5.5a1 1 0 0 1-14 0 5 5 0 0 1 1-3 1 1 0 0 0 5 0c0-2-1.5-3-1.5-5q0-2 2.5-4" />',
  Piano: '<path d="M10 13v4" /><path d="M14 13v4" /><path d="M18 13v4" /><path d="M2 13h20" /><path d="M22 11.5A3.5 3.5 0 0 0 18.5 8a3.52 3.52 0 0 1-3.173-2A7 7 0 0 0 2 9v10a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2z" /><path d="M6 13v4" />',
  Timer: '<line x1="10" x2="14" y1="2" y2="2" /><line x1="12" x2="15" y1="14" y2="11" /><circle cx="12" cy="14" r="8" />',
  RotateCcw: '<path d="M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8" /><path d="M3 3v5h5" />',
  Bookmark: '<path d="M17 3a2 2 0 0 1 2 2v15a1 1 0 0 1-1.496.868l-4.512-2.578a2 2 0 0 0-1.984 0l-4.512 2.578A1 1 0 0 1 5 20V5a2 2 0 0 1 2-2z" />',
  Volume2: '<path d="M11 4.702a.705.705 0 0 0-1.203-.498L6.413 7.587A1.4 1.4 0 0 1 5.416 8H3a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h2.416a1.4 1.4 0 0 1 .997.413l3.383 3.384A.705.705 0 0 0 11 19.298z" /><path d="M16 9a5 5 0 0 1 0 6" /><path d="M19.364 18.364a9 9 0 0 0 0-12.728" />',
  VolumeX: '<path d="M11 4.702a.7.7 0 0 0-1.203-.498L6.413 7.587A1.4 1.4 0 0 1 5.416 8H3a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h2.416a1.4 1.4 0 0 1 .997.413l3.383 3.384A.7.7 0 0 0 11 19.298z" /><path d="m16.5 14.5 5-5" /><path d="m16.5 9.5 5 5" />',
  X: '<path d="M18 6 6 18" /><path d="m6 6 12 12" />',
};

window.soundData = {
  wind: '{{sound:wind}}',
  keys: '{{sound:keys}}',
  bird: '{{sound:bird}}',
  rain: '{{sound:rain}}',
  wave: '{{sound:wave}}',
  fire: '{{sound:fire}}',
};

const artwork = {
  lake: 'data:image/webp;base64,{{picture:lake}}',
  rain: 'data:image/webp;base64,{{picture:rain}}',
  sea: 'data:image/webp;base64,{{picture:sea}}',
};

const $ = (selector) => document.querySelector(selector);
const all = (selector) => [...document.querySelectorAll(selector)];

// Glyphs the icon set lacks; they inherit the wrapper's stroke unless they set their own.
const shapes = {
  play: '<path d="M6.5 4.7Q6.5 2.7 8.3 3.7L21 11Q22.7 12 21 13L8.3 20.3Q6.5 21.3 6.5 19.3Z" fill="currentColor" stroke="none"/>',
  pause: '<path d="M8 5.5v13m8-13v13" stroke-width="5"/>',
  next: '<path d="M4.6 5.5v13L15.5 12z" fill="currentColor"/><path d="M19 5v14" stroke-width="3"/>',
};

function icon(name) {
  return '<svg aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.85" ' +
    `stroke-linecap="round" stroke-linejoin="round">${shapes[name] ?? icons[name]}</svg>`;
}

for (const brand of all('.brand')) {
  brand.insertAdjacentHTML('afterbegin', '<svg aria-hidden="true" viewBox="0 0 48 48"><path ' +
    'd="M3 31v-7m7 11V16m7 23V7m7 29V19m7 14V12m7 19V20m7 9v-4" stroke="currentColor" stroke-width="4.6" ' +
    'stroke-linecap="round"/></svg>');
}

// The model: scenes, layers, one mix per scene, the master volume, and the settings store.

const scenes = [
  { name: 'Bergsee', art: 'lake', mix: Object.freeze([56, 35, 46, 0, 0, 0]) },
  { name: 'Nebelwald', art: 'rain', mix: Object.freeze([0, 30, 0, 51, 43, 0]) },
  { name: 'Abendküste', art: 'sea', mix: Object.freeze([71, 33, 0, 0, 0, 35]) },
];

const layers = [
  { label: 'Wellen', sound: 'wave', icon: 'Waves' },
  { label: 'Wind', sound: 'wind', icon: 'Wind' },
  { label: 'Vögel', sound: 'bird', icon: 'Bird' },
  { label: 'Regen', sound: 'rain', icon: 'CloudRain' },
  { label: 'Kaminfeuer', sound: 'fire', icon: 'Flame' },
  { label: 'E-Piano', sound: 'keys', icon: 'Piano' },
];

function read(key) {
  try {
    return JSON.parse(localStorage.getItem('tovu1.' + key));
  } catch {
    return null;
  }
}

function save(key, value) {
  try {
    localStorage.setItem('tovu1.' + key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

const isLevel = (value) => Number.isFinite(value) && value >= 0 && value <= 100;

function saved(i) {
  const mix = read('mix' + i);
  return Array.isArray(mix) && mix.length === 6 && mix.every(isLevel) ? mix : [...scenes[i].mix];
}

let mixes = [saved(0), saved(1), saved(2)];
const storedScene = read('scene');
let index = storedScene === 1 || storedScene === 2 ? storedScene : 0;
// Everything that reads the volume expects a level, so anything else stored counts as nothing stored.
const storedVolume = read('vol');
let volume = isLevel(storedVolume) ? storedVolume : 65;
let previous = volume === 0 ? 65 : volume;

let ctx = null;
let master = null;
let tracks = [];
let playing = false;
let busy = false;
let fadeFrom = 0;
let fadeEnd = 0;

let deadline = 0;
let remaining = 0;
// The clock and status texts as last written by tick, its only writer.
let shownClock = '';
let shownStatus = '';

let sliders = [];
let toast = null;
let msgTimer = 0;

function choose(i) {
  index = (i + 3) % 3;
  save('scene', index);
  paint();
}

function setVol(v) {
  volume = v;
  save('vol', v);
  paint();
  adjustMaster();
}

function toggleMute() {
  if (volume !== 0) {
    previous = volume;
    setVol(0);
  } else {
    setVol(previous);
  }
}

function slideLayer(i) {
  const slider = sliders[i];
  const value = Number(slider.value);
  mixes[index][i] = value;
  range(slider, value);
  slider.nextElementSibling.textContent = value + '%';
  tracks[i]?.gain.setTargetAtTime(value / 100, ctx.currentTime, 0.05);
}

function saveMix() {
  message(save('mix' + index, mixes[index]) ? `Mix für ${scenes[index].name} gespeichert` : 'Speicher nicht verfügbar');
}

function resetMix() {
  mixes[index] = [...scenes[index].mix];
  paint();
  message('Originalmix wiederhergestellt');
}

// Player bar, mixer panel and messages.

function buildPlayer() {
  $('.player').innerHTML =
    '<div class="now"><img alt=""><div><strong></strong><span></span></div></div>' +
    `<div class="buttons"><button id="prev" aria-label="Vorherige Klangwelt">${icon('next')}</button>` +
    '<button class="play circle" aria-label="Abspielen"></button>' +
    `<button id="next" aria-label="Nächste Klangwelt">${icon('next')}</button></div>` +
    '<div class="signal" aria-hidden="true"></div>' +
    '<div class="volume"><button id="mute" aria-label="Stummschalten"></button>' +
    '<input type="range" id="volume" aria-label="Lautstärke"></div>';
  // Decoration only: each bar's height and phase depend on its position alone.
  let bars = '';
  for (let i = 0; i < 64; i++) {
    const height = 4 + 33 * (0.35 + 0.65 * Math.sin(0.22 * i) ** 2) * (0.27 + 0.73 * Math.sin(42.54 * i) ** 2);
    bars += `<b style="height:${Math.round(height)}px;animation-delay:${-((97 * i) % 43) * 52 / 1000}s"></b>`;
  }
  $('.signal').innerHTML = bars;
}

// Frosted glass. The engine redoes a live backdrop blur over the whole surface whenever anything on the page
// moves, and the level signal moves every frame while playing. Where the signal is shown, a blurred copy of
// the scene's picture under each surface, made once per size and scene, lies over the pictures under the
// surface and stands in for the live blur while playing. During a crossfade the live blur shows again: one
// copy per surface keeps the other pictures undecoded and the copies small.
const glass = [['#panel', 20], ['.player', 20], ['#scenes', 8]];
let frostTimer = 0;
let frostRun = 0;
let frostStale = true;
let frostScene = -1;
let frostAfter = 0;   // performance.now() at which a crossfade under way is over

function buildFrost() {
  $('.landscape').insertAdjacentHTML('beforeend', glass.map((_, g) => `<div class="frost" data-glass="${g}"><canvas></canvas></div>`).join(''));
  const resized = new ResizeObserver(() => {
    frostStale = true;
    unfrost();
    scheduleFrost();
  });
  for (const [selector] of glass) resized.observe($(selector));
  resized.observe($('.hero'));
  // Drawn only once playing (a first play is not kept waiting for them, and a page never played needs none),
  // and again for each scene.
  const changed = new MutationObserver(scheduleFrost);
  changed.observe(document.body, { attributes: true, attributeFilter: ['class'] });
  for (const img of all('.landscape img')) changed.observe(img, { attributes: true, attributeFilter: ['class'] });
}

function unfrost() {
  frostRun++;   // a drawing under way is for the old geometry or scene
  for (const element of all('.frosted')) element.classList.remove('frosted');
}

// Until the copies match the current geometry and scene the live blur shows, so the look never lags behind.
function scheduleFrost() {
  const scene = index;
  if (scene !== frostScene) {
    if (frostScene >= 0) {
      unfrost();
      frostAfter = performance.now() + 1000;
    }
    frostStale = true;
    frostScene = scene;
  }
  if (!frostStale || !document.body.classList.contains('live')) return;
  clearTimeout(frostTimer);
  const run = ++frostRun;
  // After a quiet spell, and after a scene change once its crossfade is over.
  frostTimer = setTimeout(() => {
    if (getComputedStyle($('.signal')).display === 'none') return;
    const img = all('.landscape img')[scene];
    img.decode().then(() => {
      // One copy per idle slice keeps input and playback responsive; a newer run stops this one.
      let g = 0;
      const next = () => {
        if (run !== frostRun) return;
        frost(g, img, scene);
        if (++g < glass.length) requestIdleCallback(next);
        else frostStale = false;
      };
      requestIdleCallback(next);
    }, () => {});
  }, Math.max(150, frostAfter - performance.now()));
}

// Draws one copy: the picture's blur as it lies under surface g, with the backdrop mirrored at the surface's
// edges before blurring, as the engine does for a backdrop blur; the surface shows it at once.
function frost(g, img, scene) {
  const [selector, radius] = glass[g];
  const surface = $(selector);
  const scale = devicePixelRatio;
  const box = surface.getBoundingClientRect();
  const origin = $('.landscape').getBoundingClientRect();
  const x = Math.round(box.left * scale), y = Math.round(box.top * scale);
  const w = Math.round(box.right * scale) - x, h = Math.round(box.bottom * scale) - y;
  const m = Math.min(3 * radius * scale, w, h);
  if (w <= 0 || h <= 0) return;
  const style = getComputedStyle(img);
  const area = img.getBoundingClientRect();
  let [dx, dy, dw, dh] = [area.left, area.top, area.width, area.height];
  if (style.objectFit === 'cover') {
    const fit = Math.max(area.width / img.naturalWidth, area.height / img.naturalHeight);
    const [px, py] = style.objectPosition.split(' ').map((v) => parseFloat(v) / 100);
    [dw, dh] = [img.naturalWidth * fit, img.naturalHeight * fit];
    [dx, dy] = [area.left + (area.width - dw) * px, area.top + (area.height - dh) * py];
  }
  const crop = new OffscreenCanvas(w, h).getContext('2d');
  crop.setTransform(scale, 0, 0, scale, -x, -y);
  crop.drawImage(img, dx, dy, dw, dh);
  const padded = new OffscreenCanvas(w + 2 * m, h + 2 * m).getContext('2d');
  for (const i of [-1, 0, 1]) {
    for (const j of [-1, 0, 1]) {
      padded.setTransform(i ? -1 : 1, 0, 0, j ? -1 : 1, m + i * w + (i ? w : 0), m + j * h + (j ? h : 0));
      padded.drawImage(crop.canvas, 0, 0);
    }
  }
  const clip = $(`.frost[data-glass="${g}"]`);
  const canvas = clip.querySelector('canvas');
  canvas.width = w;
  canvas.height = h;
  const out = canvas.getContext('2d');
  out.filter = `blur(${radius * scale}px)`;
  out.drawImage(padded.canvas, -m, -m);
  // The scratch pictures' memory goes now, not at the next collection.
  crop.canvas.width = padded.canvas.width = 0;
  // On the surface's own outline, so that the edges of the two match where they are antialiased.
  const place = { x: box.left - origin.left, y: box.top - origin.top, w: box.width, h: box.height,
    r: parseFloat(getComputedStyle(surface).borderTopLeftRadius) };
  for (const [key, value] of Object.entries(place)) clip.style.setProperty('--' + key, value);
  clip.dataset.picture = scene;
  for (const element of [surface, clip]) element.classList.add('frosted');
}

function buildPanel() {
  // An output is a live region by default; the slider already tells its value, so the figure stays quiet.
  const rows = layers.map((layer, i) => `<label>${icon(layer.icon)}${layer.label}` +
    `<input type="range" min="0" max="100" aria-label="${layer.label}" id="track${i}"><output for="track${i}" aria-live="off"></output></label>`);
  const times = [0, 15, 25, 45, 60].map((m) => `<button data-time="${m}">${m ? m + ' min' : 'Aus'}</button>`);
  $('#panel').innerHTML =
    '<div class="mixhead"><h2>Klangmixer</h2></div>' +
    `<div class="mixrows">${rows.join('')}</div>` +
    `<div class="mixactions"><button id="reset">${icon('RotateCcw')}Zurücksetzen</button>` +
    `<button id="save">${icon('Bookmark')}Mix speichern</button></div>` +
    `<div class="timehead">${icon('Timer')}Fokus-Timer<strong id="clock"></strong></div>` +
    `<div class="times">${times.join('')}</div>`;
  sliders = all('.mixrows input');
}

function buildToast() {
  toast = document.createElement('div');
  toast.id = 'toast';
  toast.setAttribute('role', 'status');
  document.body.append(toast);
}

function wire() {
  all('[data-scene]').forEach((button, k) => { button.onclick = () => choose(k); });
  $('#prev').onclick = () => choose(index - 1);
  $('#next').onclick = () => choose(index + 1);
  $('.play').onclick = () => toggle();
  $('#mute').onclick = toggleMute;
  $('#volume').oninput = (event) => setVol(Number(event.target.value));
  sliders.forEach((slider, i) => { slider.oninput = () => slideLayer(i); });
  $('#reset').onclick = resetMix;
  $('#save').onclick = saveMix;
  all('[data-time]').forEach((button) => { button.onclick = () => setTime(Number(button.dataset.time)); });
  document.addEventListener('keydown', onKey);
  // A file dropped on a page replaces it; the mixer is no drop target, in the window or in a browser.
  document.addEventListener('dragover', refuseDrop);
  document.addEventListener('drop', refuseDrop);
}

function refuseDrop(event) {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
}

function range(input, value) {
  input.value = value;
  input.style.setProperty('--pos', value + '%');
}

function paint() {
  const scene = scenes[index];
  const thumb = $('.now img');
  // The data URL is large; hand it over only when the scene's picture changes.
  if (thumb.getAttribute('src') !== artwork[scene.art]) thumb.src = artwork[scene.art];
  $('.now strong').textContent = scene.name;
  all('.landscape img').forEach((img, k) => img.classList.toggle('selected', k === index));
  all('[data-scene]').forEach((button, k) => button.setAttribute('aria-pressed', String(k === index)));
  sliders.forEach((slider, i) => {
    range(slider, mixes[index][i]);
    slider.nextElementSibling.textContent = slider.value + '%';
    tracks[i]?.gain.setTargetAtTime(slider.value / 100, ctx.currentTime, 0.075);
  });
  range($('#volume'), volume);
  const mute = $('#mute');
  mute.innerHTML = icon(volume !== 0 ? 'Volume2' : 'VolumeX');
  mute.setAttribute('aria-label', volume !== 0 ? 'Stummschalten' : 'Ton einschalten');
  const play = $('.play');
  const label = busy ? 'Lädt \u2026' : playing ? 'Pausieren' : 'Abspielen';
  play.innerHTML = icon(playing ? 'pause' : 'play');
  holdFocus(play, busy);
  play.setAttribute('aria-label', label);
  document.body.classList.toggle('live', playing);
  paintSession();
  tick();
}

function message(text) {
  document.body.append(toast);
  clearTimeout(msgTimer);
  toast.textContent = text;
  toast.classList.add('show');
  msgTimer = setTimeout(() => toast.classList.remove('show'), 2500);
}

// Audio engine and playback.

// Standard base64 to bytes. The engine's own decoder is a hundred times faster than a callback per byte.
function bytesOf(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Where a recording's own samples lie in the file, from the LAME tag of its Info frame: the sample rate, the
// encoder delay and the net length in samples; null without such a tag.
function ownSamples(bytes) {
  const at = bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33
    ? 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]) + (bytes[5] & 0x10 ? 10 : 0) : 0;
  // A Layer III frame header: 3 is MPEG-1, 2 MPEG-2, 0 MPEG-2.5; channel mode 3 is mono.
  if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe6) !== 0xe2) return null;
  const version = (bytes[at + 1] >> 3) & 3;
  const rate = [44100, 48000, 32000][(bytes[at + 2] >> 2) & 3] / [4, 1, 2, 1][version];
  const mono = bytes[at + 3] >> 6 === 3;
  const tag = at + 4 + (version === 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (from, n) => String.fromCharCode(...bytes.subarray(from, from + n));
  if (tag + 8 > bytes.length || !/^(Info|Xing)$/.test(text(tag, 4))) return null;
  const flags = view.getUint32(tag + 4);
  // The frame count, byte count, seek table and quality, each only when its flag is set, then the LAME tag.
  let lame = tag + 8;
  for (const [flag, size] of [[1, 4], [2, 4], [4, 100], [8, 4]]) if (flags & flag) lame += size;
  if (!(flags & 1) || lame + 24 > bytes.length || !/^(LAME|Lavf|Lavc)/.test(text(lame, 4))) return null;
  const delay = (bytes[lame + 21] << 4) | (bytes[lame + 22] >> 4);
  const padding = ((bytes[lame + 22] & 15) << 8) | bytes[lame + 23];
  return { rate, delay, length: view.getUint32(tag + 8) * (version === 3 ? 1152 : 576) - delay - padding };
}

// The loop region, in seconds, that holds exactly the recording's own samples, or null when the decoded buffer is
// just them. Chromium trims the encoder delay and the padding; Firefox keeps the delay in front (and part of the
// padding behind), and its loop would play them as a gap at every join.
function ownLoop(own, buffer) {
  if (!own || Math.abs(buffer.length - own.length * buffer.sampleRate / own.rate) <= 1) return null;
  const loop = [own.delay / own.rate, (own.delay + own.length) / own.rate];
  // A decoder that trimmed some other way: its layout is unknown, so the whole buffer it is.
  return loop[1] <= buffer.duration ? loop : null;
}

// Without an audio output some engines (Firefox) never settle a resume; such a start fails like any other.
const resumeWait = 5000;

function resumed() {
  let timer = 0;
  const stall = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the audio output did not start within ${resumeWait / 1000} s`)), resumeWait);
  });
  return Promise.race([ctx.resume(), stall]).finally(() => clearTimeout(timer));
}

async function initialize() {
  if (!ctx) {
    ctx = new AudioContext();
    master = ctx.createGain();
    master.gain.value = 0;
    master.connect(ctx.destination);
  }
  await resumed();
  if (tracks.length) return;
  const decodes = [];
  const owns = [];
  try {
    for (const layer of layers) {
      const bytes = bytesOf(window.soundData[layer.sound]);
      // Read before the decoder takes the bytes over.
      owns.push(ownSamples(bytes));
      decodes.push(ctx.decodeAudioData(bytes.buffer));
    }
  } catch (error) {
    // The decodes already handed over are dropped with this attempt; their outcome no longer matters.
    decodes.forEach((decode) => decode.catch(() => {}));
    throw error;
  }
  const buffers = await Promise.all(decodes);
  const gains = buffers.map((buffer, i) => {
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    const loop = ownLoop(owns[i], buffer);
    if (loop) [source.loopStart, source.loopEnd] = loop;
    const gain = ctx.createGain();
    gain.gain.value = 0;
    source.connect(gain).connect(master);
    return { source, gain, loop };
  });
  for (const { source, loop } of gains) {
    if (loop) source.start(0, loop[0]);
    else source.start();
  }
  tracks = gains.map(({ gain }) => gain);
}

async function toggle() {
  if (busy) return;
  if (!playing) {
    busy = true;
    paint();
    try {
      await initialize();
      playing = true;
      if (remaining) deadline = Date.now() + remaining;
    } catch (error) {
      console.error(error);
      message('Ton konnte nicht geladen werden. Bitte erneut versuchen.');
    }
    busy = false;
  } else {
    if (deadline) remaining = Math.max(0, deadline - Date.now());
    deadline = 0;
    playing = false;
    setTimeout(() => {
      if (!playing && !busy) ctx.suspend().catch(() => {});
    }, 450);
  }
  paint();
  adjustMaster();
}

function adjustMaster() {
  if (!master) return;
  const now = ctx.currentTime;
  const left = deadline ? Math.max(0, (deadline - Date.now()) / 1000) : Infinity;
  const level = playing ? volume * 0.009 * Math.min(1, left / 5) : 0;
  const gain = master.gain;
  gain.cancelScheduledValues(now);
  // Cancelling a fade under way drops its ramp, and the gain would leap back to where the ramp began:
  // hold it where it is, so that the glide starts from what is heard.
  if (now > fadeFrom && now < fadeEnd) gain.setValueAtTime(gain.value, now);
  gain.setTargetAtTime(level, now, 0.04);
  fadeFrom = fadeEnd = 0;
  if (playing && deadline) {
    fadeFrom = now + Math.max(0, left - 5);
    fadeEnd = now + left;
    gain.setValueAtTime(level, fadeFrom);
    gain.linearRampToValueAtTime(0, fadeEnd);
  }
}

// A button that is disabled drops the keyboard focus to the page; the play button takes it back when loading
// ends, unless the focus has moved on meanwhile.
let focusHeld = false;

function holdFocus(button, disabled) {
  if (disabled && document.activeElement === button) focusHeld = true;
  button.disabled = disabled;
  if (disabled || !focusHeld) return;
  focusHeld = false;
  if (document.activeElement === document.body) button.focus();
}

function onKey(event) {
  if (event.code !== 'Space' || event.repeat || event.target !== document.body) return;
  event.preventDefault();
  toggle();
}

// Focus timer.

function setTime(minutes) {
  remaining = minutes * 60000;
  deadline = remaining !== 0 && playing ? Date.now() + remaining : 0;
  markTime(minutes);
  tick();
  adjustMaster();
}

function markTime(minutes) {
  for (const button of all('[data-time]')) {
    button.setAttribute('aria-pressed', String(Number(button.dataset.time) === minutes));
  }
}

function tick() {
  const time = deadline ? deadline - Date.now() : remaining;
  if (deadline && time <= 0) {
    deadline = remaining = 0;
    markTime(0);
    toggle();
    message('Fokuszeit vorbei. Zeit für eine Pause.');
    return;
  }
  const seconds = Math.ceil(time / 1000);
  const label = String(Math.floor(seconds / 60)).padStart(2, '0') + ':' + String(seconds % 60).padStart(2, '0');
  const clock = seconds ? label : 'Aus';
  const status = busy ? 'Lädt \u2026' : seconds ? 'Fokus · ' + label : `Klangwelt 0${index + 1} / 03`;
  // Rewriting an unchanged text still repaints it, and each repaint re-runs the blur behind it.
  if (clock !== shownClock) $('#clock').textContent = shownClock = clock;
  if (status !== shownStatus) $('.now span').textContent = shownStatus = status;
}

// Media keys, headset buttons and the system's media overlay, through the engine's media session.
// Chromium shows a session only for a playing media element, not for Web Audio alone: a silent loop
// plays exactly while the mix does.

let carrier = null;
let sessionScene = -1;

function buildSession() {
  const session = navigator.mediaSession;
  if (!session) return;
  const actions = {
    play: () => { if (!playing) toggle(); },
    pause: () => { if (playing) toggle(); },
    stop: () => { if (playing) toggle(); },
    previoustrack: () => choose(index - 1),
    nexttrack: () => choose(index + 1),
  };
  for (const [action, handler] of Object.entries(actions)) {
    // An engine that does not know an action refuses it; the others still work.
    try { session.setActionHandler(action, handler); } catch {}
  }
}

function paintSession() {
  const session = navigator.mediaSession;
  if (!session) return;
  session.playbackState = playing ? 'playing' : 'paused';
  // Made at the first play only: nothing of the audio exists before it.
  if (playing && !carrier) {
    carrier = new Audio(silence(6));
    carrier.loop = true;
    // The mix has no end: without this the overlay would show the loop as a seekable 6 s track.
    try { session.setPositionState?.({ duration: Infinity }); } catch {}
  }
  if (!carrier) return;
  if (sessionScene !== index && window.MediaMetadata) {
    sessionScene = index;
    const scene = scenes[index];
    session.metadata = new MediaMetadata({
      title: scene.name,
      artist: 'Tovu',
      album: `Klangwelt 0${index + 1} / 03`,
      artwork: [{ src: artwork[scene.art], sizes: '1774x887', type: 'image/webp' }],
    });
  }
  if (carrier.paused !== playing) return;
  // A refused play leaves it paused; the next paint tries again.
  if (playing) carrier.play().catch(() => {});
  else carrier.pause();
}

// A WAV data URL of silence: 8 kHz, 8 bits, mono. A few seconds rather than a blip: an engine may leave
// short sounds out of its media controls.
function silence(seconds) {
  const samples = 8000 * seconds;
  const word = (n, bytes) => String.fromCharCode(...Array.from({ length: bytes }, (_, k) => (n >>> (8 * k)) & 255));
  const head = 'RIFF' + word(36 + samples, 4) + 'WAVEfmt ' + word(16, 4) + word(1, 2) + word(1, 2) +
    word(8000, 4) + word(8000, 4) + word(1, 2) + word(8, 2) + 'data' + word(samples, 4);
  return 'data:audio/wav;base64,' + btoa(head + '\x80'.repeat(samples));
}

// Info and data dialog. The credit line and the imprint are the publisher's, set when the page is built.

const about = { credit: {{credit}}, imprint: {{imprint}} };

function buildDialog() {
  const dialog = document.createElement('dialog');
  dialog.id = 'settings';
  dialog.setAttribute('aria-labelledby', 'info-title');
  dialog.innerHTML =
    `<div class="mixhead"><h2 id="info-title">Tovu 1.1</h2><button class="close" aria-label="Schließen">${icon('X')}</button></div>` +
    '<p class="credit"></p><p class="imprint"></p>' +
    '<h3>Offline und Datenschutz</h3>' +
    '<p>Klänge, Bilder und Schriften sind eingebettet. Tovu erfasst keine Nutzungsstatistik. WebView2 oder dein ' +
    'Browser kann eigene Profildaten anlegen und Microsoft-Dienste für Updates oder Diagnosen nutzen.</p>' +
    '<p>Tovu speichert die letzte Klangwelt, die Lautstärke und deine gespeicherten Mixe lokal im aktuellen Profil. ' +
    'Diese Daten bleiben auf dem Gerät, bis du sie überschreibst oder löschst.</p>' +
    '<p>Die Lizenzen findest du im Ordner \u201eLizenzen\u201c im Windows-Paket. Die Löschung betrifft nur die gespeicherten ' +
    'Tovu-Einstellungen in diesem Profil.</p>' +
    '<button id="erase" class="pill primary">Tovu-Daten löschen</button>' +
    '<p id="result" role="status"></p>';
  dialog.querySelector('.credit').textContent = about.credit;
  dialog.querySelector('.imprint').textContent = about.imprint;
  document.body.append(dialog);
  $('#info').onclick = () => {
    $('#result').textContent = '';
    dialog.showModal();
  };
  dialog.querySelector('.close').onclick = () => dialog.close();
  $('#erase').onclick = erase;
  // Tab stays within the open dialog: past its last button the engine would hand the focus to the page's
  // end or to the host window, where Space would reach the page behind it.
  dialog.onkeydown = (event) => {
    if (event.key !== 'Tab') return;
    const stops = [...dialog.querySelectorAll('button')];
    const from = document.activeElement;
    const edge = event.shiftKey ? from === stops[0] || from === dialog : from === stops[stops.length - 1];
    if (!edge) return;
    event.preventDefault();
    stops[event.shiftKey ? stops.length - 1 : 0].focus();
  };
}

function erase() {
  if (!confirm('Alle gespeicherten Tovu-Mixe und Einstellungen in diesem Profil löschen?')) return;
  try {
    for (const key of ['mix0', 'mix1', 'mix2', 'scene', 'vol']) localStorage.removeItem('tovu1.' + key);
    if (playing) toggle();
    mixes = scenes.map((scene) => [...scene.mix]);
    remaining = deadline = 0;
    volume = previous = 65;
    index = 0;
    markTime(0);
    paint();
    adjustMaster();
    $('#result').textContent = 'Die gespeicherten Tovu-Daten wurden gelöscht.';
  } catch {
    $('#result').textContent = 'Zugriff gesperrt. Bitte lösche die Websitedaten in den Browsereinstellungen.';
  }
}

buildPlayer();
buildPanel();
buildToast();
setInterval(tick, 250);
wire();
buildDialog();
buildSession();
markTime(0);
paint();
buildFrost();
