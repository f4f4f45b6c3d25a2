// Nebelwald: an overcast conifer forest in rain. Seven rows of firs, each paler and softer with distance,
// dissolve into valley fog; soft light shafts come in from the upper right and meet the brightest fog in
// a clearing; two huge dark firs frame the right edge.
#include "scenes.hpp"
#include "trees.hpp"

namespace paint {

void paintRain(Canvas& c) {
  const int W = c.w, H = c.h;
  const std::vector<Stop> sky = {{0.0f, hex(0xAAB7B4)}, {0.25f, hex(0xC2CDC9)}, {0.50f, hex(0xDCE3DF)},
                                 {0.58f, hex(0xE9EDE8)}, {1.0f, hex(0xD4DED8)}};
  const RGB shaft = hex(0xF4EEDA);
  auto fogAt = [&](float y) { return gradient(sky, y / H); };

  forRows(0, H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float u = float(x) / W, v = float(y) / H;
      RGB col = fogAt(float(y));
      // Slow cloud texture in the overcast, brightest toward the light.
      float cloud = 0.5f + 0.5f * fbm2(u * 3.0f, v * 9.0f, 5, 5);
      col = mix(col, hex(0xEEF0EA), 0.25f * cloud * (1 - smoothstep(0.1f, 0.5f, v)));
      col = mix(col, shaft, 0.25f * std::exp(-std::pow((u - 0.74f) / 0.18f, 2.0f) - std::pow((v - 0.50f) / 0.16f, 2.0f)));
      c.at(x, y) = col;
    }
  });

  // A far ridge, almost gone in the overcast.
  Ridge far{.seed = 55, .wavelength = 0.3f, .octaves = 7, .gain = 0.5f, .ridged = 0.3f, .yBase = 0.56f * H,
            .yPeak = 0.36f * H, .peakAt = 0.3f, .peakWidth = 0.2f, .peakGain = 0.5f, .tilt = -0.3f};
  fillBelow(c, ridgeLine(W, far), [&](int, int y, float depth) {
    return mix(hex(0xC6D0CC), fogAt(float(y)), 0.35f + 0.5f * smoothstep(0, 0.15f * H, depth));
  });

  struct Row {
    float height, base;  // mean tree height and ground line, shares of the picture height
    int tiers;
    float stepLo, stepHi;
    RGB colour;
    float fog;           // valley fog strength after the row
    float fromU;         // no trees left of this
    float amp;           // ground ridge amplitude
  };
  const Row rows[] = {
      {0.050f, 0.560f, 2, 0.12f, 0.34f, hex(0xC2CCC7), 0.40f, 0.00f, 0.030f},
      {0.070f, 0.600f, 3, 0.12f, 0.34f, hex(0xA8B3AE), 0.38f, 0.00f, 0.045f},
      {0.100f, 0.650f, 4, 0.12f, 0.36f, hex(0x8B9791), 0.36f, 0.10f, 0.040f},
      {0.140f, 0.715f, 5, 0.13f, 0.38f, hex(0x6B7872), 0.34f, 0.22f, 0.060f},
      {0.200f, 0.785f, 6, 0.15f, 0.42f, hex(0x4B5952), 0.30f, 0.36f, 0.050f},
      {0.300f, 0.875f, 8, 0.18f, 0.50f, hex(0x2C3B34), 0.24f, 0.46f, 0.070f},
  };
  Mask mask(W, H);
  for (int k = 0; k < 6; ++k) {
    const Row& r = rows[k];
    std::uint32_t seed = 300u + 17u * k;
    std::vector<float> ground(W);
    for (int x = 0; x < W; ++x) {
      float u = (x + 0.5f) / W;
      ground[x] = (r.base + r.amp * fbm1(u / 0.3f + k * 3.1f, seed, 5, 0.45f) - 0.02f * u) * H;
    }
    mask.clear();
    Rng rng(seed);
    float h0 = r.height * H, w0 = 0.36f * h0;
    for (float x = -w0; x < W + w0;) {
      float u = x / W;
      float cluster = fbm1(x / (0.12f * W), seed + 1, 3);
      bool clearing = (k == 3 || k == 4) && u > 0.63f && u < 0.73f;  // the focal gap
      float thin = u < 0.33f ? 0.15f + 0.45f * (1 - u / 0.33f) : 0.0f;
      if (u >= r.fromU - 0.1f && cluster > -0.62f + thin && !clearing) {
        float h = h0 * (0.6f + 0.55f * rng.uniform()) * (0.85f + 0.45f * cluster);
        if (u < r.fromU) h *= smoothstep(r.fromU - 0.1f, r.fromU, u) * 0.7f + 0.3f;
        int ix = std::clamp(int(x), 0, W - 1);
        drawConifer(mask, {.x = x, .base = ground[ix] + 0.22f * h, .height = h, .width = rng.range(0.3f, 0.42f),
                           .tiers = r.tiers, .lean = rng.range(-0.02f, 0.02f), .teeth = k >= 4 ? 1.2f : 0.0f,
                           .seed = seed * 977u + std::uint32_t(x + 1000)});
      } else {
        rng.uniform();
      }
      x += w0 * rng.range(r.stepLo, r.stepHi);
    }
    for (int x = 0; x < W; ++x)
      for (int y = std::max(0, int(ground[x]) - 1); y < H; ++y) mask.unite(x, y, clamp01(y + 1.0f - ground[x]));
    float top = (r.base - r.height * 1.4f - r.amp) * H;
    paintMask(c, mask, int(top), H, [&](int x, int) {
      float jitter = 0.03f * noise1(x / 200.0f, seed + 5);
      return r.colour * (1 + jitter);
    });
    // Valley fog: rises over the lower part of the row, so each row dissolves into the next.
    float span = r.height * H * 1.1f;
    forRows(std::max(0, int(top)), H, [&](int y) {
      for (int x = 0; x < W; ++x) {
        float s = clamp01((y - (ground[x] - span)) / span);
        if (s <= 0) continue;
        float n = 0.7f + 0.6f * (0.5f + 0.5f * fbm2(x / (0.35f * W), y / (0.045f * H), seed + 9, 4));
        float a = r.fog * s * s * n + (k < 3 ? 0.1f * s : 0.0f);
        c.over(x, y, fogAt(ground[x] - 0.3f * span), std::min(a, 0.92f));
      }
    });
    // Light shafts from the upper right, after the far rows so the near ones stand in front of them.
    if (k == 2) {
      const float lx = 0.86f * W, ly = -0.25f * H;
      forRows(0, H, [&](int y) {
        for (int x = 0; x < W; ++x) {
          float dx = x - lx, dy = y - ly;
          float ang = std::atan2(dx, dy), rad = std::sqrt(dx * dx + dy * dy);
          float n = fbm1(ang * 6.0f, 77, 2, 0.5f);
          float ray = smoothstep(-0.35f, 0.7f, n) * std::exp(-rad / (1.1f * H)) * smoothstep(0.1f * H, 0.5f * H, rad);
          c.add(x, y, shaft * (0.07f * ray));
        }
      });
    }
  }

  // Framing firs at the right edge: the darkest shapes, bases below the frame.
  mask.clear();
  struct Frame { float u, height, width; };
  for (const Frame& f : {Frame{0.80f, 0.70f, 0.30f}, Frame{0.905f, 0.88f, 0.32f}, Frame{0.99f, 0.62f, 0.30f}, Frame{0.745f, 0.40f, 0.32f}})
    drawConifer(mask, {.x = f.u * W, .base = 1.06f * H, .height = f.height * H, .width = f.width, .tiers = 9,
                       .lean = 0.01f, .teeth = 2.2f, .trunk = 0.0f, .seed = std::uint32_t(f.u * 1000)});
  // Ferns and moss along the bottom, under the player bar.
  for (int x = 0; x < W; ++x) {
    float g = (0.925f + 0.02f * fbm1(x / 140.0f, 91, 5) - 0.03f * smoothstep(0.6f, 1.0f, float(x) / W)) * H;
    for (int y = std::max(0, int(g) - 1); y < H; ++y) mask.unite(x, y, clamp01(y + 1.0f - g));
  }
  paintMask(c, mask, 0, H, [&](int x, int y) {
    return mix(hex(0x15271E), hex(0x22352C), 0.5f + 0.5f * noise2(x / 90.0f, y / 90.0f, 93));
  });
  // Thin mist in front of everything, so even the framing trees sit in the weather.
  forRows(0, H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float n = 0.5f + 0.5f * fbm2(x / (0.5f * W), y / (0.06f * H), 97, 4);
      c.over(x, y, fogAt(float(y)), 0.06f + 0.08f * n * smoothstep(0.5f, 0.9f, float(y) / H));
    }
  });

  // Rain: three depths of streaks at one wind angle, showing against dark and vanishing against bright.
  struct Layer { int count; float len0, len1, width, alpha; };
  const Layer layers[] = {{2400, 20, 28, 1.0f, 0.05f}, {1100, 40, 56, 2.0f, 0.075f}, {300, 90, 140, 3.5f, 0.11f}};
  const float angle = 8 * 3.14159265f / 180;
  const RGB drop = hex(0xDCE3E1);
  Rng rng(4242);
  for (const Layer& l : layers)
    for (int i = 0; i < l.count; ++i) {
      float x = rng.range(-50, W + 50), y = rng.range(-100, H), len = rng.range(l.len0, l.len1);
      float a = angle + rng.range(-0.026f, 0.026f);
      float x1 = x + std::sin(a) * len, y1 = y - std::cos(a) * len;  // top end leans right
      if (x > 0.80f * W && y < 0.9f * H && l.alpha > 0.06f) continue;  // keep the framing firs clean
      int bx0 = int(std::min(x, x1) - l.width - 2), bx1 = int(std::max(x, x1) + l.width + 2);
      int by0 = int(y1 - l.width - 2), by1 = int(y + l.width + 2);
      for (int py = std::max(0, by0); py <= std::min(H - 1, by1); ++py)
        for (int px = std::max(0, bx0); px <= std::min(W - 1, bx1); ++px) {
          float d = sdSegment(px + 0.5f, py + 0.5f, x, y, x1, y1) - l.width * 0.5f;
          float cov = cover(d);
          if (cov <= 0) continue;
          float along = clamp01((y - (py + 0.5f)) / std::max(len * std::cos(a), 1.0f));
          RGB bg = c.at(px, py);
          float Y = 0.2126f * bg.r + 0.7152f * bg.g + 0.0722f * bg.b;
          c.over(px, py, drop, cov * l.alpha * (0.5f + (1 - along)) * (1 - 0.8f * Y));
        }
    }
}

}  // namespace paint
