// The audio engine: the context, the master gain and the six layer gains over their looping recordings,
// made at the first play; adjustMaster, which schedules the master gain, aimLayer, the one writer of the layer
// gains, and the delayed suspend.
// Takes: layers, mixes, index, volume, playing, busy, deadline (state); ownSamples, ownLoop (loop).

let ctx = null;
let master = null;
let tracks = [];
// The timer fade as last scheduled, in the context's seconds: where its hold ends and where it reaches silence.
let fadeFrom = 0;
let fadeEnd = 0;
// Without an audio output some engines (Firefox) never settle a resume; such a start fails like any other.
const resumeWait = 5000;

// Standard base64 to bytes. The engine's own decoder is a hundred times faster than a callback per byte.
function bytesOf(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function resumed() {
  let timer = 0;
  const stall = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the audio output did not start within ${resumeWait / 1000} s`)), resumeWait);
  });
  return Promise.race([ctx.resume(), stall]).finally(() => clearTimeout(timer));
}

async function initialize() {
  if (!ctx) {
    // Loops need no short output latency; the longer buffers of 'playback' cost the audio service less, and
    // that service is most of what a Tovu left playing minimised uses.
    ctx = new AudioContext({ latencyHint: 'playback' });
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

// Layer gain i glides, with time constant tau, to its level in the current mix at the slider's whole step (halves
// go up, as the slider rounds), so that what is heard is what the slider shows.
function aimLayer(i, tau) {
  tracks[i]?.gain.setTargetAtTime(Math.round(mixes[index][i]) / 100, ctx.currentTime, tau);
}

// After a pause the loops run on silently for 450 ms, then the context sleeps, unless playback started again
// (or is starting) by then.
function suspendLater() {
  setTimeout(() => {
    if (!playing && !busy) ctx.suspend().catch(() => {});
  }, 450);
}
