// The start: builds the markup over the skeleton, wires every control once (the media keys among them), and
// paints the loaded state.
// Takes: $, all (dom); index, playing (state); sliders, buildPlayer, buildPanel, buildToast, startTick, paint (view); buildFrost (glass); choose, toggle, toggleMute, setVol, slideLayer, resetMix, saveMix, setTime, endFocus, onKey (actions); buildDialog (dialog).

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
  wireMediaKeys();
}

function refuseDrop(event) {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
}

// Media keys, headset buttons and the system's media overlay act as the play and scene buttons do.
function wireMediaKeys() {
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

buildPlayer();
buildPanel();
buildToast();
// The tick's end of a focus time pauses, which paints: the one tie back up the order, handed in here.
startTick(endFocus);
wire();
buildDialog();
paint();
buildFrost();
