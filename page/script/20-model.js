// The model and its store: scenes, layers, one mix per scene, the master volume, and the settings kept in
// local storage; the operations of the scene, volume and mixer controls.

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

// The state, read from the store once, at load.
let mixes = scenes.map((_, i) => saved(i));
const storedScene = read('scene');
let index = Number.isInteger(storedScene) && storedScene > 0 && storedScene < scenes.length ? storedScene : defaults.scene;
// Everything that reads the volume expects a level, so anything else stored counts as nothing stored.
const storedVolume = read('vol');
let volume = isLevel(storedVolume) ? storedVolume : defaults.volume;
let previous = volume === 0 ? defaults.volume : volume;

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

function choose(i) {
  index = (i + scenes.length) % scenes.length;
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

// A layer slider renders its own row and steers its own layer, without a paint.
function slideLayer(i) {
  const value = Number(sliders[i].value);
  mixes[index][i] = value;
  paintRow(i);
  tracks[i]?.gain.setTargetAtTime(value / 100, ctx.currentTime, 0.05);
}

function saveMix() {
  message(save(mixItem(index), mixes[index]) ? `Mix für ${scenes[index].name} gespeichert` : 'Speicher nicht verfügbar');
}

function resetMix() {
  mixes[index] = defaultMix(index);
  paint();
  message('Originalmix wiederhergestellt');
}
