#pragma once
// Shared painting core: linear-light float canvas, colour conversions, hash noise, coverage helpers,
// and the finishing steps (2x downsample, highlight shoulder, grain and dither to 8-bit sRGB).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace paint {

struct RGB {
  float r = 0, g = 0, b = 0;
  RGB operator+(RGB o) const { return {r + o.r, g + o.g, b + o.b}; }
  RGB operator-(RGB o) const { return {r - o.r, g - o.g, b - o.b}; }
  RGB operator*(float k) const { return {r * k, g * k, b * k}; }
  RGB operator*(RGB o) const { return {r * o.r, g * o.g, b * o.b}; }
};

float toLinear(float srgb);  // 0..1 code value to linear light
float toSrgb(float linear);
RGB hex(std::uint32_t rrggbb);  // sRGB hex to linear light
inline RGB mix(RGB a, RGB b, float t) { return a + (b - a) * t; }
RGB mixOklab(RGB a, RGB b, float t);  // perceptually even blend, for gradients between hand-picked stops
float lightness(RGB c);                // OKLab L

// A gradient through (position, colour) stops, interpolated in OKLab; positions ascending.
struct Stop { float at; RGB colour; };
RGB gradient(const std::vector<Stop>& stops, float t);

float clamp01(float v);
float smoothstep(float e0, float e1, float x);

// Deterministic hashing and noise. Noise values are roughly in [-1, 1].
std::uint32_t hash(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);
float rand01(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);  // in (0, 1)
float noise1(float x, std::uint32_t seed);
float noise2(float x, float y, std::uint32_t seed);
float fbm1(float x, std::uint32_t seed, int octaves, float gain = 0.5f, float lacunarity = 2.03f);
float fbm2(float x, float y, std::uint32_t seed, int octaves, float gain = 0.5f, float lacunarity = 2.03f);

// Sequential generator for placing things (trees, glints); seeded, the same on every machine.
struct Rng {
  std::uint64_t state;
  explicit Rng(std::uint64_t seed) : state(seed) {}
  std::uint64_t next();
  float uniform();                    // in (0, 1)
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
  float gauss();
};

// Coverage of a pixel by a shape from its signed distance in pixels (positive outside).
inline float cover(float d) { return clamp01(0.5f - d); }
float sdTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy);
float sdSegment(float px, float py, float ax, float ay, float bx, float by);

// The render buffer, linear light.
struct Canvas {
  int w, h;
  std::vector<RGB> px;
  Canvas(int w, int h) : w(w), h(h), px(size_t(w) * h) {}
  RGB& at(int x, int y) { return px[size_t(y) * w + x]; }
  RGB at(int x, int y) const { return px[size_t(y) * w + x]; }
  void over(int x, int y, RGB c, float a) {
    if (a <= 0 || x < 0 || y < 0 || x >= w || y >= h) return;
    RGB& p = at(x, y);
    p = p + (c - p) * std::min(a, 1.0f);
  }
  void add(int x, int y, RGB c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    at(x, y) = at(x, y) + c;
  }
};

// A coverage mask the size of the canvas, for shapes that are unions of many parts (tree rows).
struct Mask {
  int w, h;
  std::vector<float> a;
  Mask(int w, int h) : w(w), h(h), a(size_t(w) * h, 0.0f) {}
  float& at(int x, int y) { return a[size_t(y) * w + x]; }
  void clear() { std::fill(a.begin(), a.end(), 0.0f); }
  void unite(int x, int y, float c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float& m = at(x, y);
    m = std::max(m, c);
  }
};

// Runs fn(y) for every row in [y0, y1) on a few threads; fn must touch only its own row.
void forRows(int y0, int y1, const std::function<void(int)>& fn);

// Composites colour(x, y) through the mask onto the canvas, rows y0..y1.
void paintMask(Canvas& c, const Mask& m, int y0, int y1, const std::function<RGB(int, int)>& colour);

// A silhouette edge given as one y per column (a ridge line): fills everything below it down to the
// canvas bottom (or to limit) with colour(x, y, depth below the edge), antialiased along the slope.
void fillBelow(Canvas& c, const std::vector<float>& edge, const std::function<RGB(int, int, float)>& colour,
               float limit = 1e9f);

// One fBm ridge line across the canvas, normalised to span [yBase, yPeak] (canvas pixels, yPeak above).
struct Ridge {
  std::uint32_t seed = 1;
  float wavelength = 0.2f;  // of the canvas width
  int octaves = 8;
  float gain = 0.5f;
  float ridged = 0.4f;  // share of the sharp ridged component
  float yBase = 0, yPeak = 0;
  float peakAt = -1, peakWidth = 0.15f, peakGain = 0;  // optional Gaussian envelope
  float tilt = 0, tilt2 = 0;                            // + tilt*u + tilt2*u^2
  float warp = 0.04f;
};
std::vector<float> ridgeLine(int w, const Ridge& r);

// The finished picture: 2x box downsample in linear light, shoulder above 0.8, sRGB, grain, dither.
struct Grain {
  float luma = 2.5f;    // LSB, shared by the three channels
  float chroma = 1.2f;  // LSB, per channel
  std::uint32_t seed = 7;
};
std::vector<std::uint8_t> finish(const Canvas& c, const Grain& g);  // RGB8, w/2 x h/2

}  // namespace paint
