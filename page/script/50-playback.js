// Playback and the focus timer: the playback state with toggle, the one way to start and pause; the Space key;
// the timer's span and end, with tick, the writer of the clock and the status line, and markTime.

let playing = false;
let busy = false;
let deadline = 0;
let remaining = 0;
// The loading look's text, on the play button and in the status line.
const loadingText = 'Lädt \u2026';

async function toggle() {
  if (busy) return;
  if (!playing) {
    busy = true;
    holdFocus();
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
    if (playing) makeCarrier();
  } else {
    if (deadline) remaining = Math.max(0, deadline - Date.now());
    deadline = 0;
    playing = false;
    setTimeout(() => {
      if (!playing && !busy) ctx.suspend().catch(() => {});
    }, 450);
  }
  paint();
  returnFocus();
  followPlayback();
  adjustMaster();
}

function onKey(event) {
  if (event.code !== 'Space' || event.repeat || event.target !== document.body) return;
  event.preventDefault();
  toggle();
}

function setTime(minutes) {
  remaining = minutes * 60000;
  deadline = remaining !== 0 && playing ? Date.now() + remaining : 0;
  markTime(minutes);
  tick();
  adjustMaster();
}

function markTime(minutes) {
  for (const button of all('[data-time]')) {
    setAttr(button, 'aria-pressed', String(Number(button.dataset.time) === minutes));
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
  const label = twoDigits(Math.floor(seconds / 60)) + ':' + twoDigits(seconds % 60);
  setText($('#clock'), seconds ? label : 'Aus');
  setText($('.now span'), busy ? loadingText : seconds ? 'Fokus · ' + label : sceneLabel(index));
}
