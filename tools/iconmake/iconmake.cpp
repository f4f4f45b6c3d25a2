// iconmake: writes the app icon (launcher/tovu.ico) from the app mark, six cream bars on a dark green
// rounded square, drawn with exact area coverage at 256, 128, 64, 48, 32 and 16 pixels (the two smallest
// from bars fitted to the pixel grid). The 256 image is a PNG, the others 32-bit bitmaps with alpha and
// an AND mask, in that order; the launcher build (icosplit) gives them the resource ids 2..7 in the same
// order.
//   build/host/tools/iconmake/iconmake launcher/tovu.ico
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coverage.hpp"
#include "png.hpp"

namespace {

// The mark on its 48-unit grid.
constexpr double kGrid = 48, kRadius = 12, kBarWidth = 4.3;
struct Bar { double x, y0, y1; };
constexpr Bar kBars[] = {{9, 24, 29}, {15, 17, 32}, {21, 10, 35}, {27, 19, 33}, {33, 15, 31}, {39, 22, 29}};
constexpr double kGreen[] = {0x13, 0x3b, 0x31}, kCream[] = {0xff, 0xf4, 0xd9};

// At 32 and 16 pixels the scaled bars (2.9 and 1.4 px) and gaps (1.1 and 0.6 px) fall across pixel
// edges and blur into one another, so those two images are drawn from hand-fitted bars instead: whole
// columns with a whole column of green between them, ends on whole rows, and the mark's order of
// heights kept. At 32 the ends stay round; at 16 a one-pixel bar is square-ended. In pixels.
struct FittedBar { int x, y0, y1; };  // left column, top edge, bottom edge
struct Fitted { int size, width; double cap; FittedBar bars[6]; };
constexpr Fitted kFitted[] = {
    {32, 3, 1.5, {{5, 15, 21}, {9, 10, 23}, {13, 5, 25}, {17, 11, 23}, {21, 9, 22}, {25, 13, 21}}},
    {16, 1, 0, {{3, 7, 10}, {5, 5, 11}, {7, 3, 12}, {9, 6, 12}, {11, 4, 11}, {13, 6, 10}}},
};

std::vector<mark::Shape> barShapes(int n) {
  std::vector<mark::Shape> bars;
  for (const Fitted& f : kFitted)
    if (f.size == n) {
      for (const FittedBar& b : f.bars) bars.push_back(mark::roundedRect(b.x, b.y0, b.x + f.width, b.y1, f.cap));
      return bars;
    }
  double k = n / kGrid;
  for (const Bar& b : kBars) bars.push_back(mark::verticalCapsule(b.x * k, b.y0 * k, b.y1 * k, kBarWidth / 2 * k));
  return bars;
}

double toLinear(double v) {
  v /= 255;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t toCode(double v) {
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Straight-alpha RGBA, rows top to bottom. Bars lie inside the square and apart from each other, so their
// coverages add; colours mix in linear light.
std::vector<std::uint8_t> drawMark(int n) {
  mark::Shape square = mark::roundedSquare(n, kRadius * n / kGrid);
  std::vector<mark::Shape> bars = barShapes(n);
  std::vector<std::uint8_t> rgba(size_t(n) * n * 4, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double a = mark::coverage(square, x, y);
      std::uint8_t alpha = std::uint8_t(std::lround(a * 255));
      if (alpha == 0) continue;  // fully transparent pixels stay all zero
      double cream = 0;
      for (const mark::Shape& bar : bars) cream += mark::coverage(bar, x, y);
      double t = std::min(cream / a, 1.0);
      std::uint8_t* px = &rgba[(size_t(y) * n + x) * 4];
      for (int c = 0; c < 3; ++c) px[c] = toCode(toLinear(kGreen[c]) * (1 - t) + toLinear(kCream[c]) * t);
      px[3] = alpha;
    }
  return rgba;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) { put16(out, v & 0xffff), put16(out, v >> 16); }

// A bitmap icon image: the header says twice the height (colour plus mask), rows run bottom up, BGRA, then
// the 1-bit AND mask (set where the pixel is fully transparent), each mask row padded to 32 bits.
std::vector<std::uint8_t> bitmapImage(const std::vector<std::uint8_t>& rgba, int n) {
  size_t maskStride = size_t((n + 31) / 32) * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40), put32(out, n), put32(out, 2 * n), put16(out, 1), put16(out, 32);
  put32(out, 0), put32(out, std::uint32_t(n * n * 4 + maskStride * n));
  put32(out, 0), put32(out, 0), put32(out, 0), put32(out, 0);
  for (int y = n - 1; y >= 0; --y)
    for (int x = 0; x < n; ++x) {
      const std::uint8_t* p = &rgba[(size_t(y) * n + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < n; ++x)
      if (rgba[(size_t(y) * n + x) * 4 + 3] == 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: iconmake <output .ico>\n");
    return 2;
  }
  const int sizes[] = {256, 128, 64, 48, 32, 16};
  std::vector<std::vector<std::uint8_t>> images;
  for (int n : sizes) {
    std::vector<std::uint8_t> rgba = drawMark(n);
    images.push_back(n == 256 ? png::encode(rgba, n, n, 4) : bitmapImage(rgba, n));
    if (images.back().empty()) {
      std::fprintf(stderr, "iconmake: could not encode the %d pixel image\n", n);
      return 1;
    }
  }

  // Icon directory: header, one 16-byte entry per image, then the images.
  std::vector<std::uint8_t> ico;
  put16(ico, 0), put16(ico, 1), put16(ico, unsigned(images.size()));
  std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    std::uint8_t side = std::uint8_t(sizes[i] == 256 ? 0 : sizes[i]);
    ico.insert(ico.end(), {side, side, 0, 0});
    put16(ico, 1), put16(ico, 32);
    put32(ico, std::uint32_t(images[i].size())), put32(ico, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());

  if (!png::save(argv[1], ico)) {
    std::fprintf(stderr, "iconmake: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], ico.size());
  return 0;
}
