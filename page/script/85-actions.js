// The user's actions: choose, the volume and mute, a layer slider, save and reset, the time buttons, the end of
// a focus time, and toggle, the one way to start and pause, with the Space key. Each changes the state through
// its operations, then renders and steers the sound.
// Takes: scenes, mixes, index, playing, busy, save, mixItem, pickScene, pickVolume, muteLevel, setLevel, restoreMix, startLoading, loaded, stopPlaying, setSpan (state); initialize, adjustMaster, aimLayer, suspendLater (audio); makeCarrier, followPlayback (session); sliders, paint, paintRow, markTime, tick, message (view); holdFocus, returnFocus (focus).

function choose(i) {
  pickScene(i);
  paint();
}

function setVol(v) {
  pickVolume(v);
  paint();
  adjustMaster();
}

function toggleMute() {
  setVol(muteLevel());
}

// A layer slider renders its own row and steers its own layer, without a paint.
function slideLayer(i) {
  setLevel(i, Number(sliders[i].value));
  paintRow(i);
  aimLayer(i, 0.05);
}

function saveMix() {
  message(save(mixItem(index), mixes[index]) ? `Mix für ${scenes[index].name} gespeichert` : 'Speicher nicht verfügbar');
}

function resetMix() {
  restoreMix();
  paint();
  message('Originalmix wiederhergestellt');
}

function setTime(minutes) {
  setSpan(minutes);
  markTime();
  tick();
  adjustMaster();
}

// The focus time has run out (tick saw it): the timer goes off, playback pauses, and the message says so.
function endFocus() {
  setSpan(0);
  toggle();
  message('Fokuszeit vorbei. Zeit für eine Pause.');
}

async function toggle() {
  if (busy) return;
  if (!playing) {
    startLoading();
    holdFocus();
    paint();
    let started = false;
    try {
      await initialize();
      started = true;
    } catch (error) {
      console.error(error);
      message('Ton konnte nicht geladen werden. Bitte erneut versuchen.');
    }
    loaded(started);
    if (playing) makeCarrier();
  } else {
    stopPlaying();
    suspendLater();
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
