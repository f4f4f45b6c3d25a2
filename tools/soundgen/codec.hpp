// MP3 encoding and decoding through ffmpeg (libmp3lame) run as a child process.
#pragma once

#include <optional>
#include <string>

#include "dsp.hpp"

namespace codec {

// Writes an MPEG-1 Layer III file, 44.1 kHz joint stereo CBR 128 kbit/s: a small ID3v2.4 tag holding the title,
// then the Info frame with the LAME tag (encoder delay and padding), then the audio frames. Returns an error text.
std::optional<std::string> encode(const dsp::Stereo& x, const std::string& title, const std::string& path);

// Decodes a file to 44.1 kHz stereo, net of encoder delay and padding. Returns an error text on failure.
std::optional<std::string> decode(const std::string& path, dsp::Stereo& out);

}  // namespace codec
