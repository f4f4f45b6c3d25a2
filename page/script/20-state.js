// The page's state and its store: the scene and layer tables, one mix per scene, the master volume, the
// playback flags and the focus timer, with the settings kept in local storage. Every change of this state is
// one of the operations below; the pieces after this one render it and act on it.
// Takes: nothing.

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

// What the page starts with where nothing usable is stored, and what the erase brings back.
const defaults = { scene: 0, volume: 65 };
const defaultMix = (i) => [...scenes[i].mix];

// The store's items, each under "tovu1." and its name: read and save take no others, and the erase removes
// exactly these, in this order.
const mixItem = (i) => 'mix' + i;
const storeItems = [...scenes.map((_, i) => mixItem(i)), 'scene', 'vol'];

function storeKey(item) {
  if (!storeItems.includes(item)) throw new Error(`no store item ${item}`);
  return 'tovu1.' + item;
}

const isLevel = (value) => Number.isFinite(value) && value >= 0 && value <= 100;

const twoDigits = (n) => String(n).padStart(2, '0');
// The scene's number as the status line and the media overlay show it: "Klangwelt 02 / 03".
const sceneLabel = (i) => `Klangwelt ${twoDigits(i + 1)} / ${twoDigits(scenes.length)}`;

// The model, read from the store once, at load.
let mixes = scenes.map((_, i) => saved(i));
const storedScene = read('scene');
let index = Number.isInteger(storedScene) && storedScene > 0 && storedScene < scenes.length ? storedScene : defaults.scene;
// Everything that reads the volume expects a level, so anything else stored counts as nothing stored.
const storedVolume = read('vol');
let volume = isLevel(storedVolume) ? storedVolume : defaults.volume;
let previous = volume === 0 ? defaults.volume : volume;

// Playback: paused, loading (busy) or playing; never both flags.
let playing = false;
let busy = false;

// The focus timer: its end on the wall clock while it runs during playback, else 0; the time it holds for a
// later start (0: no timer); and the span of the time button pressed last, in minutes (0: "Aus").
let deadline = 0;
let remaining = 0;
let preset = 0;

function read(key) {
  try {
    return JSON.parse(localStorage.getItem(storeKey(key)));
  } catch {
    return null;
  }
}

function save(key, value) {
  try {
    localStorage.setItem(storeKey(key), JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

function saved(i) {
  const mix = read(mixItem(i));
  return Array.isArray(mix) && mix.length === layers.length && mix.every(isLevel) ? mix : defaultMix(i);
}

// Removes the store's items in order. Storage that refuses throws; the items removed before stay removed.
function forget() {
  for (const item of storeItems) localStorage.removeItem(storeKey(item));
}

// The scene, wrapping around, stored (a failed write is ignored).
function pickScene(i) {
  index = (i + scenes.length) % scenes.length;
  save('scene', index);
}

function pickVolume(v) {
  volume = v;
  save('vol', v);
}

// The volume the mute toggle goes to: 0, remembering the volume it leaves, or back to that one.
function muteLevel() {
  if (volume === 0) return previous;
  previous = volume;
  return 0;
}

function setLevel(i, value) {
  mixes[index][i] = value;
}

function restoreMix() {
  mixes[index] = defaultMix(index);
}

// The model as the erase leaves it: every default mix, the default volume, the first scene.
function resetState() {
  mixes = scenes.map((_, i) => defaultMix(i));
  volume = previous = defaults.volume;
  index = defaults.scene;
}

function startLoading() {
  busy = true;
}

// The end of loading; a start that succeeded plays, and a timer set meanwhile begins to count.
function loaded(started) {
  busy = false;
  if (!started) return;
  playing = true;
  if (remaining) deadline = Date.now() + remaining;
}

// A pause: a running timer keeps the time it has left for the next start.
function stopPlaying() {
  if (deadline) remaining = Math.max(0, deadline - Date.now());
  deadline = 0;
  playing = false;
}

// A time button's span, in minutes: it counts at once while playing, else from the next start. 0 is "Aus".
function setSpan(minutes) {
  preset = minutes;
  remaining = minutes * 60000;
  deadline = remaining !== 0 && playing ? Date.now() + remaining : 0;
}
