// The start: builds the markup over the skeleton, wires every control once, and paints the loaded state.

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
