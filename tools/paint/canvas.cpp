#include "canvas.hpp"

#include <thread>

namespace paint {

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

float toLinear(float s) { return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f); }
float toSrgb(float l) {
  l = std::max(l, 0.0f);
  return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
}

RGB hex(std::uint32_t v) {
  return {toLinear(((v >> 16) & 255) / 255.0f), toLinear(((v >> 8) & 255) / 255.0f), toLinear((v & 255) / 255.0f)};
}

namespace {
struct Lab { float L, a, b; };

Lab toLab(RGB c) {
  float l = std::cbrt(0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b);
  float m = std::cbrt(0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b);
  float s = std::cbrt(0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

RGB fromLab(Lab c) {
  float l = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
  float m = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
  float s = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;
  l = l * l * l, m = m * m * m, s = s * s * s;
  return {std::max(0.0f, 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s),
          std::max(0.0f, -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s),
          std::max(0.0f, -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s)};
}
}  // namespace

RGB mixOklab(RGB a, RGB b, float t) {
  Lab p = toLab(a), q = toLab(b);
  return fromLab({p.L + (q.L - p.L) * t, p.a + (q.a - p.a) * t, p.b + (q.b - p.b) * t});
}

float lightness(RGB c) { return toLab(c).L; }

RGB gradient(const std::vector<Stop>& stops, float t) {
  if (t <= stops.front().at) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].at) {
      float k = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
      return mixOklab(stops[i - 1].colour, stops[i].colour, smoothstep(0, 1, k) * 0.35f + k * 0.65f);
    }
  return stops.back().colour;
}

std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 16, h *= 0x7FEB352Du, h ^= h >> 15, h *= 0x846CA68Bu, h ^= h >> 16;
  return h;
}

float rand01(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return (float(hash(a, b, c) >> 8) + 0.5f) / 16777216.0f; }

namespace {
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
float grad1(std::int32_t i, std::uint32_t seed) { return rand01(std::uint32_t(i), seed, 11) * 2 - 1; }
}  // namespace

float noise1(float x, std::uint32_t seed) {
  float f = std::floor(x);
  std::int32_t i = std::int32_t(f);
  float t = x - f;
  float a = grad1(i, seed) * t, b = grad1(i + 1, seed) * (t - 1);
  return 2.0f * (a + (b - a) * fade(t));
}

float noise2(float x, float y, std::uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  std::int32_t ix = std::int32_t(fx), iy = std::int32_t(fy);
  float tx = x - fx, ty = y - fy;
  auto corner = [&](int dx, int dy) {
    float ang = rand01(std::uint32_t(ix + dx), std::uint32_t(iy + dy), seed) * 6.2831853f;
    return std::cos(ang) * (tx - dx) + std::sin(ang) * (ty - dy);
  };
  float u = fade(tx), v = fade(ty);
  float a = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
  float b = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
  return 1.41f * (a + (b - a) * v);
}

float fbm1(float x, std::uint32_t seed, int octaves, float gain, float lacunarity) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise1(x, seed + 101u * o);
    norm += amp;
    x *= lacunarity;
    amp *= gain;
  }
  return sum / norm;
}

float fbm2(float x, float y, std::uint32_t seed, int octaves, float gain, float lacunarity) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise2(x, y, seed + 101u * o);
    norm += amp;
    // Rotate each octave a little so the lattices do not line up.
    float nx = 0.8f * x - 0.6f * y, ny = 0.6f * x + 0.8f * y;
    x = nx * lacunarity, y = ny * lacunarity;
    amp *= gain;
  }
  return sum / norm;
}

std::uint64_t Rng::next() {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
float Rng::uniform() { return (float(next() >> 40) + 0.5f) / 16777216.0f; }
float Rng::gauss() {
  float u = uniform(), v = uniform();  // both in (0, 1): the log never sees 0
  return std::sqrt(-2 * std::log(u)) * std::cos(6.2831853f * v);
}

float sdSegment(float px, float py, float ax, float ay, float bx, float by) {
  float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
  float t = clamp01((pax * bax + pay * bay) / (bax * bax + bay * bay));
  float dx = pax - bax * t, dy = pay - bay * t;
  return std::sqrt(dx * dx + dy * dy);
}

// Exact distance to a triangle, negative inside (after Quilez's 2D distance functions).
float sdTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
  float e0x = bx - ax, e0y = by - ay, e1x = cx - bx, e1y = cy - by, e2x = ax - cx, e2y = ay - cy;
  float v0x = px - ax, v0y = py - ay, v1x = px - bx, v1y = py - by, v2x = px - cx, v2y = py - cy;
  auto proj = [](float vx, float vy, float ex, float ey, float& qx, float& qy) {
    float t = clamp01((vx * ex + vy * ey) / (ex * ex + ey * ey));
    qx = vx - ex * t, qy = vy - ey * t;
  };
  float q0x, q0y, q1x, q1y, q2x, q2y;
  proj(v0x, v0y, e0x, e0y, q0x, q0y);
  proj(v1x, v1y, e1x, e1y, q1x, q1y);
  proj(v2x, v2y, e2x, e2y, q2x, q2y);
  float s = e0x * e2y - e0y * e2x > 0 ? 1.0f : -1.0f;
  float d0 = q0x * q0x + q0y * q0y, s0 = s * (v0x * e0y - v0y * e0x);
  float d1 = q1x * q1x + q1y * q1y, s1 = s * (v1x * e1y - v1y * e1x);
  float d2 = q2x * q2x + q2y * q2y, s2 = s * (v2x * e2y - v2y * e2x);
  float d = std::min({d0, d1, d2});
  float side = std::min({s0, s1, s2});
  return side > 0 ? -std::sqrt(d) : std::sqrt(d);
}

void forRows(int y0, int y1, const std::function<void(int)>& fn) {
  const int workers = 4;
  std::vector<std::thread> pool;
  for (int k = 0; k < workers; ++k)
    pool.emplace_back([&, k] {
      for (int y = y0 + k; y < y1; y += workers) fn(y);
    });
  for (auto& t : pool) t.join();
}

void paintMask(Canvas& c, const Mask& m, int y0, int y1, const std::function<RGB(int, int)>& colour) {
  y0 = std::max(y0, 0), y1 = std::min(y1, c.h);
  forRows(y0, y1, [&](int y) {
    for (int x = 0; x < c.w; ++x) {
      float a = m.a[size_t(y) * m.w + x];
      if (a > 0) c.over(x, y, colour(x, y), a);
    }
  });
}

void fillBelow(Canvas& c, const std::vector<float>& edge, const std::function<RGB(int, int, float)>& colour,
               float limit) {
  int top = c.h;
  for (float e : edge) top = std::min(top, int(std::floor(e)) - 2);
  top = std::max(top, 0);
  int bottom = std::min(c.h, int(std::ceil(limit)));
  forRows(top, bottom, [&](int y) {
    for (int x = 0; x < c.w; ++x) {
      float e = edge[x];
      if (y + 1 < e - 1.5f) continue;
      float slope = 0.5f * (edge[std::min(x + 1, c.w - 1)] - edge[std::max(x - 1, 0)]);
      float d = (y + 0.5f - e) / std::sqrt(1 + slope * slope);
      float a = clamp01(d + 0.5f);
      if (a > 0) c.over(x, y, colour(x, y, y + 0.5f - e), a);
    }
  });
}

std::vector<float> ridgeLine(int w, const Ridge& r) {
  std::vector<float> h(w);
  float lo = 1e9f, hi = -1e9f;
  for (int x = 0; x < w; ++x) {
    float u = (x + 0.5f) / w;
    float uw = u + r.warp * fbm1(u * 3, r.seed + 7, 3);
    float n = fbm1(uw / r.wavelength, r.seed, r.octaves, r.gain);
    float ridged = 1 - std::fabs(fbm1(uw / r.wavelength * 0.8f, r.seed + 3, r.octaves, r.gain));
    float v = (1 - r.ridged) * n + r.ridged * ridged * ridged * ridged;
    if (r.peakAt >= 0) v += r.peakGain * std::exp(-std::pow((u - r.peakAt) / r.peakWidth, 2.0f));
    v += r.tilt * u + r.tilt2 * u * u;
    h[x] = v;
    lo = std::min(lo, v), hi = std::max(hi, v);
  }
  for (float& v : h) v = r.yBase - (v - lo) / (hi - lo) * (r.yBase - r.yPeak);
  return h;
}

std::vector<std::uint8_t> finish(const Canvas& c, const Grain& g) {
  int w = c.w / 2, h = c.h / 2;
  std::vector<std::uint8_t> out(size_t(w) * h * 3);
  auto shoulder = [](float v) { return v <= 0.8f ? v : 0.8f + 0.2f * (1 - std::exp(-(v - 0.8f) / 0.2f)); };
  forRows(0, h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      RGB s = (c.at(2 * x, 2 * y) + c.at(2 * x + 1, 2 * y) + c.at(2 * x, 2 * y + 1) + c.at(2 * x + 1, 2 * y + 1)) * 0.25f;
      float ch[3] = {shoulder(s.r), shoulder(s.g), shoulder(s.b)};
      float L = lightness({ch[0], ch[1], ch[2]});
      float weight = std::clamp(4 * L * (1 - L), 0.5f, 1.0f);
      std::uint32_t i = std::uint32_t(y * w + x);
      auto gauss = [&](std::uint32_t k) {
        float u = rand01(i, g.seed, k), v = rand01(i, g.seed, k + 1);
        return std::sqrt(-2 * std::log(u)) * std::cos(6.2831853f * v);
      };
      float luma = gauss(0) * g.luma * weight;
      for (int k = 0; k < 3; ++k) {
        float tpdf = rand01(i, g.seed, 10 + k) + rand01(i, g.seed, 20 + k) - 1;
        float code = toSrgb(ch[k]) * 255 + luma + gauss(30 + 2 * k) * g.chroma * weight + tpdf;
        out[(size_t(y) * w + x) * 3 + k] = std::uint8_t(std::clamp(std::lround(code), 1L, 255L));
      }
    }
  });
  return out;
}

}  // namespace paint
