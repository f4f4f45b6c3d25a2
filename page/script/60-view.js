// The view: the player bar, the mixer panel and the toast, built once; paint, which renders the whole state into
// them; tick, the writer of the clock and the status line, on its 250 ms interval; markTime, range and message.
// Takes: $, all, icon, setText, setAttr, setClass, setStyle, setProp, setMarkup (dom); artwork (tables); scenes, layers, mixes, index, volume, playing, busy, deadline, remaining, preset, twoDigits, sceneLabel (state); aimLayer (audio); paintSession (session).

let sliders = [];
let toast = null;
let msgTimer = 0;
// What ends a focus time that has run out: it pauses, and pausing paints, so it comes from a piece after this
// one, and the start hands it in (startTick).
let timeUp = null;
// The loading look's text, on the play button and in the status line.
const loadingText = 'Lädt \u2026';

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

function range(input, value) {
  setProp(input, 'value', String(value));
  setStyle(input, '--pos', value + '%');
}

// Layer row i from the current mix: the slider, its fill and its figure.
function paintRow(i) {
  const slider = sliders[i];
  range(slider, mixes[index][i]);
  setText(slider.nextElementSibling, slider.value + '%');
}

function paint() {
  const scene = scenes[index];
  // The data URL is large; hand it over only when the scene's picture changes.
  setAttr($('.now img'), 'src', artwork[scene.art]);
  setText($('.now strong'), scene.name);
  all('.landscape img').forEach((img, k) => setClass(img, 'selected', k === index));
  all('[data-scene]').forEach((button, k) => setAttr(button, 'aria-pressed', String(k === index)));
  sliders.forEach((_, i) => {
    paintRow(i);
    aimLayer(i, 0.075);
  });
  range($('#volume'), volume);
  const mute = $('#mute');
  setMarkup(mute, icon(volume !== 0 ? 'Volume2' : 'VolumeX'));
  setAttr(mute, 'aria-label', volume !== 0 ? 'Stummschalten' : 'Ton einschalten');
  const play = $('.play');
  setMarkup(play, icon(playing ? 'pause' : 'play'));
  setProp(play, 'disabled', busy);
  setAttr(play, 'aria-label', busy ? loadingText : playing ? 'Pausieren' : 'Abspielen');
  setClass(document.body, 'live', playing);
  markTime();
  paintSession();
  tick();
}

// The time buttons: the one of the preset is pressed.
function markTime() {
  for (const button of all('[data-time]')) {
    setAttr(button, 'aria-pressed', String(Number(button.dataset.time) === preset));
  }
}

// The tick runs every 250 ms for the life of the page; end is what ends a focus time that has run out.
function startTick(end) {
  timeUp = end;
  setInterval(tick, 250);
}

// Notices the end of a focus time; else renders the clock and the status line.
function tick() {
  const time = deadline ? deadline - Date.now() : remaining;
  if (deadline && time <= 0) {
    timeUp();
    return;
  }
  const seconds = Math.ceil(time / 1000);
  const label = twoDigits(Math.floor(seconds / 60)) + ':' + twoDigits(seconds % 60);
  setText($('#clock'), seconds ? label : 'Aus');
  setText($('.now span'), busy ? loadingText : seconds ? 'Fokus · ' + label : sceneLabel(index));
}

function message(text) {
  document.body.append(toast);
  clearTimeout(msgTimer);
  toast.textContent = text;
  toast.classList.add('show');
  msgTimer = setTimeout(() => toast.classList.remove('show'), 2500);
}
