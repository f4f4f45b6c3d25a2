// The media session: media keys, headset buttons and the system's media overlay. Chromium shows a session
// only for a playing media element, not for Web Audio alone: a silent loop, the carrier, plays exactly while
// the mix does. The media keys' actions are wired with the other controls, at the start.
// Takes: artwork (tables); scenes, index, playing, sceneLabel (state).

let carrier = null;
let sessionScene = -1;

// Made where the first start succeeds: nothing of the audio exists before it.
function makeCarrier() {
  const session = navigator.mediaSession;
  if (!session || carrier) return;
  carrier = new Audio(silence(6));
  carrier.loop = true;
  // The mix has no end: without this the overlay would show the loop as a seekable 6 s track.
  try { session.setPositionState?.({ duration: Infinity }); } catch {}
}

// The session's state and the current scene, for paint; the overlay shows them once the carrier exists.
function paintSession() {
  const session = navigator.mediaSession;
  if (!session) return;
  session.playbackState = playing ? 'playing' : 'paused';
  if (!carrier || sessionScene === index || !window.MediaMetadata) return;
  sessionScene = index;
  const scene = scenes[index];
  session.metadata = new MediaMetadata({
    title: scene.name,
    artist: 'Tovu',
    album: sceneLabel(index),
    artwork: [{ src: artwork[scene.art], sizes: '1774x887', type: 'image/webp' }],
  });
}

// The carrier plays and pauses with the mix, after each start and pause.
function followPlayback() {
  if (!carrier || carrier.paused !== playing) return;
  // A refused play leaves it paused; the next start or pause tries again.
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
