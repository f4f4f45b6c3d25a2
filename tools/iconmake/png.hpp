#pragma once
// A small PNG encoder: 8-bit RGB or RGBA, no ancillary chunks, zlib at its strongest setting.
#include <cstdint>
#include <string>
#include <vector>

namespace png {

// pixels: rows top to bottom, channels (3 or 4) interleaved. Deterministic for a given zlib; empty on failure.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& pixels, int width, int height, int channels);

// Writes bytes to path; false when the file cannot be written completely.
bool save(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace png
