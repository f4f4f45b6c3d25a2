// The MP3 loop region: where a recording's own samples lie, so that a loop joins them without the encoder's gap.
// Takes: nothing.

// Where a recording's own samples lie in the file, from the LAME tag of its Info frame: the sample rate, the
// encoder delay and the net length in samples; null without such a tag.
function ownSamples(bytes) {
  const at = bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33
    ? 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]) + (bytes[5] & 0x10 ? 10 : 0) : 0;
  // A Layer III frame header: 3 is MPEG-1, 2 MPEG-2, 0 MPEG-2.5; channel mode 3 is mono.
  if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe6) !== 0xe2) return null;
  const version = (bytes[at + 1] >> 3) & 3;
  const rate = [44100, 48000, 32000][(bytes[at + 2] >> 2) & 3] / [4, 1, 2, 1][version];
  const mono = bytes[at + 3] >> 6 === 3;
  const tag = at + 4 + (version === 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (from, n) => String.fromCharCode(...bytes.subarray(from, from + n));
  if (tag + 8 > bytes.length || !/^(Info|Xing)$/.test(text(tag, 4))) return null;
  const flags = view.getUint32(tag + 4);
  // The frame count, byte count, seek table and quality, each only when its flag is set, then the LAME tag.
  let lame = tag + 8;
  for (const [flag, size] of [[1, 4], [2, 4], [4, 100], [8, 4]]) if (flags & flag) lame += size;
  if (!(flags & 1) || lame + 24 > bytes.length || !/^(LAME|Lavf|Lavc)/.test(text(lame, 4))) return null;
  const delay = (bytes[lame + 21] << 4) | (bytes[lame + 22] >> 4);
  const padding = ((bytes[lame + 22] & 15) << 8) | bytes[lame + 23];
  return { rate, delay, length: view.getUint32(tag + 8) * (version === 3 ? 1152 : 576) - delay - padding };
}

// The loop region, in seconds, that holds exactly the recording's own samples, or null when the decoded buffer is
// just them. Chromium trims the encoder delay and the padding; Firefox keeps the delay in front (and part of the
// padding behind), and its loop would play them as a gap at every join.
function ownLoop(own, buffer) {
  if (!own || Math.abs(buffer.length - own.length * buffer.sampleRate / own.rate) <= 1) return null;
  const loop = [own.delay / own.rate, (own.delay + own.length) / own.rate];
  // A decoder that trimmed some other way: its layout is unknown, so the whole buffer it is.
  return loop[1] <= buffer.duration ? loop : null;
}
