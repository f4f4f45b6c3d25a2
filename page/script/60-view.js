// The view: the player bar, the mixer panel and the toast, built once; paint, which renders the whole state into
// them, range and message.

let sliders = [];
let toast = null;
let msgTimer = 0;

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
  sliders.forEach((slider, i) => {
    paintRow(i);
    tracks[i]?.gain.setTargetAtTime(slider.value / 100, ctx.currentTime, 0.075);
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
