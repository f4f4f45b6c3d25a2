// Bergsee: a cool morning over a mountain lake. One snow peak right of centre, ranges fading into haze
// on the left, a dark conifer point at the right edge, everything mirrored in still water.
#include "scenes.hpp"
#include "trees.hpp"

namespace paint {
namespace {

struct Point { float u, v; };

// A ridge line through designed key points, roughened by midpoint displacement (halving the spread each
// level gives smooth crags); one y per canvas column.
std::vector<float> roughLine(int w, int h, const std::vector<Point>& keys, float rough, std::uint32_t seed) {
  std::vector<Point> pts = keys;
  float spread = rough;
  Rng rng(seed);
  for (int level = 0; level < 9; ++level) {
    std::vector<Point> next{pts.front()};
    for (size_t i = 1; i < pts.size(); ++i) {
      Point a = pts[i - 1], b = pts[i];
      float len = std::hypot(b.u - a.u, (b.v - a.v) * 0.5f);
      next.push_back({(a.u + b.u) / 2 + rng.range(-0.15f, 0.15f) * len * spread,
                      (a.v + b.v) / 2 + rng.range(-1.0f, 1.0f) * len * spread * 2});
      next.push_back(b);
    }
    pts = next;
    spread *= level < 2 ? 0.9f : 0.62f;
  }
  std::vector<float> y(w, float(h));
  size_t j = 1;
  for (int x = 0; x < w; ++x) {
    float u = (x + 0.5f) / w;
    while (j + 1 < pts.size() && pts[j].u < u) ++j;
    Point a = pts[j - 1], b = pts[j];
    if (u < pts.front().u || u > pts.back().u) y[x] = float(h) * 2;
    else y[x] = (a.v + (b.v - a.v) * clamp01((u - a.u) / std::max(b.u - a.u, 1e-6f))) * h;
  }
  return y;
}

}  // namespace

void paintLake(Canvas& c) {
  const int W = c.w, H = c.h;
  const float waterline = 0.60f * H;
  auto U = [&](float u) { return u * W; };

  const RGB glow = hex(0xF8DDBE), fog = hex(0xD3E0EA);
  const std::vector<Stop> sky = {{0.0f, hex(0x4A78A8)}, {0.30f, hex(0x7FA6CC)}, {0.50f, hex(0xB9D0E3)}, {0.60f, hex(0xE4EBEE)}};
  const float glowU = 0.80f, glowV = 0.36f;
  auto sunlight = [&](float x, float y) {
    float du = (x / W - glowU) / 0.25f, dv = (y / H - glowV) / 0.35f;
    return std::exp(-du * du - dv * dv);
  };

  // Sky with a warm halo behind the right shoulder and a few stretched stratus bands.
  forRows(0, int(waterline) + 4, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float u = float(x) / W, v = float(y) / H;
      RGB col = gradient(sky, v);
      float du = (u - glowU) * 1.9f, dv = (v - glowV);
      float r2 = du * du + dv * dv;
      col = mix(col, glow, 0.55f / (1 + r2 / 0.02f) * (1 - 0.5f * std::fabs(u - glowU)));
      float band = fbm2(u * 2.2f, v * 14.0f, 41, 5) * 0.5f + 0.5f;
      float cloud = smoothstep(0.56f, 0.78f, band) * smoothstep(0.36f, 0.55f, u) * smoothstep(0.02f, 0.12f, v) *
                    (1 - smoothstep(0.30f, 0.42f, v));
      RGB cloudCol = mix(hex(0xEEF2F4), glow, 0.5f * sunlight(x, y));
      c.at(x, y) = mix(col, cloudCol, 0.45f * cloud);
    }
  });

  // Far range: small jagged peaks, heavily fogged, a touch of snow on the tops.
  Ridge far{.seed = 3, .wavelength = 0.085f, .octaves = 8, .gain = 0.55f, .ridged = 0.5f, .yBase = 0.585f * H,
            .yPeak = 0.45f * H, .peakAt = 0.42f, .peakWidth = 0.25f, .peakGain = 0.35f, .tilt = 0.1f};
  auto farLine = ridgeLine(W, far);
  fillBelow(c, farLine, [&](int x, int y, float depth) {
    RGB col = mix(hex(0xA6BBCF), glow, 0.25f * sunlight(x, y));
    float snow = smoothstep(0.49f * H, 0.48f * H, y + 6 * noise1(x / 30.0f, 5)) * smoothstep(0, 6, depth);
    col = mix(col, hex(0xC4D2DF), 0.3f * snow);
    return mix(col, fog, 0.45f * smoothstep(0, 0.12f * H, depth));
  }, waterline + 3);

  // Main massif: a designed silhouette (summit at 70 % across, a lower peak and shoulders) roughened by
  // midpoint displacement. Each peak's spur runs down leaning left; right of it the face catches the
  // warm light, left of it lies in blue shade, up to the gully that falls from the next col.
  const std::vector<Point> outline = {{0.36f, 0.63f}, {0.47f, 0.50f}, {0.53f, 0.43f}, {0.575f, 0.315f}, {0.60f, 0.35f},
                                      {0.625f, 0.31f}, {0.655f, 0.245f}, {0.70f, 0.155f}, {0.735f, 0.235f},
                                      {0.755f, 0.25f}, {0.79f, 0.33f}, {0.83f, 0.38f}, {0.87f, 0.46f}, {0.95f, 0.63f}};
  auto massifLine = roughLine(W, H, outline, 0.075f, 88);
  struct Spur { float x, y, lean; };
  const std::vector<Spur> spurs = {{0.575f, 0.315f, 0.45f}, {0.70f, 0.155f, 0.30f}, {0.755f, 0.25f, 0.55f}};
  const std::vector<Spur> gullies = {{0.60f, 0.35f, 0.25f}, {0.735f, 0.235f, 0.12f}};
  // Which face a point lies on (k: the spur whose face it is) and how far it is turned to the light. The
  // divides wander and flare as they fall, as real spurs and gullies do.
  struct Face { size_t k; float side; };
  auto faceAt = [&](float x, float y) {
    size_t k = 0;
    while (k < gullies.size()) {
      float below = std::max(y - gullies[k].y * H, 0.0f);
      float g = U(gullies[k].x) + below * gullies[k].lean * (1 - 0.35f * below / (0.4f * H)) +
                0.008f * H * fbm1(y / 40.0f, 70 + k, 4) + 0.02f * H * fbm1(y / 260.0f, 80 + k, 3) * smoothstep(0, 0.1f * H, below);
      if (x <= g) break;
      ++k;
    }
    const Spur& p = spurs[k];
    float below = std::max(y - p.y * H, 0.0f);
    float spur = U(p.x) - below * p.lean * (1 + 0.5f * below / (0.4f * H)) + 0.012f * H * fbm1(y / 45.0f, 17 + k, 4) +
                 0.025f * H * fbm1(y / 300.0f, 90 + k, 3) * smoothstep(0, 0.08f * H, below);
    return Face{k, smoothstep(-1.2f, 1.2f, x - spur)};
  };
  // Ribs and couloirs running down each face along its fall lines, which spread out from the peak above:
  // a height across the face as a function of the angle seen from the peak. Gives the rib's lit side
  // (0..1, toward the light at the right) and how deep in a couloir the point lies (0..1).
  struct Rib { float light, couloir; };
  auto ribAt = [&](float x, float y, size_t k) {
    const Spur& p = spurs[k];
    float dx = x - U(p.x), dy = std::max(y - p.y * H, 2.0f);
    float wobble = 0.09f * fbm1(dy / 200.0f, 100 + k, 3) * smoothstep(0, 0.1f * H, dy);
    auto h = [&](float a) { return fbm1((a + wobble) * 6.0f, 110 + k, 2); };
    float a = std::atan2(dx, dy), e = 0.006f;
    float slope = (h(a + e) - h(a - e)) / (2 * e) / 6.0f;
    // The fall lines meet at the summit, so keep it calm there; lower down some ribs fade into scree.
    float fade = smoothstep(0, 0.04f * H, dy) * (0.55f + 0.45f * smoothstep(-0.4f, 0.3f, noise2(x / 220.0f, y / 160.0f, 120 + k)));
    return Rib{0.5f + 0.5f * std::tanh(-2.2f * slope) * fade, smoothstep(-0.1f, -0.5f, h(a)) * fade};
  };
  fillBelow(c, massifLine, [&](int x, int y, float depth) {
    float px = x + 0.5f, py = y + 0.5f;
    Face f = faceAt(px, py);
    float sun = sunlight(x, y), side = f.side;
    Rib rib = ribAt(px, py, f.k);
    float strata = 0.5f + 0.5f * fbm2(x / 300.0f, y / 36.0f, 25, 3);
    RGB shade = mix(hex(0x7C90A6), hex(0x879AAE), strata), litRock = mix(hex(0x9FB0C1), hex(0xAEBDCB), strata);
    // Ribs: on the sunny face their shaded sides cut into it; in the shade their sides toward the light lift.
    litRock = litRock * (0.88f + 0.18f * rib.light);
    shade = shade * (0.94f + 0.12f * rib.light);
    // Shade lightens toward the gully, where the sunny face opposite throws light back into it.
    float below = std::max(py - spurs[f.k].y * H, 0.0f);
    shade = mix(shade, hex(0x98A8BC), 0.25f * smoothstep(0.05f * H, 0.3f * H, below));
    RGB rock = mix(shade, litRock, side);
    rock = mix(rock, glow, 0.25f * side * sun);
    // Snow: on the heights, reaching further down in the couloirs, thinner on the shaded faces.
    float snowline = 0.30f * H + 0.03f * H * (0.5f + 0.5f * noise1(x / 50.0f, 21)) * (0.5f + 0.5f * noise1(x / 400.0f, 22));
    float reach = 0.085f * H * rib.couloir + 0.01f * H * fbm2(x / 30.0f, y / 30.0f, 23, 3);
    float snow = smoothstep(snowline + 5, snowline - 5, y - reach + 0.02f * H * (1 - side)) * smoothstep(-2, 2.5f, depth);
    RGB snowCol = mix(hex(0xB9CADC), mix(hex(0xF4F7FA), hex(0xFFF3E3), 0.6f * sun), side);
    snowCol = snowCol * (0.9f + 0.1f * rib.light);
    RGB col = mix(rock, snowCol, snow);
    if (side > 0.5f) col = mix(col, glow, 0.45f * sun * smoothstep(5, 0, depth));  // rim light on the crest
    return mix(col, fog, 0.62f * smoothstep(0.40f * H, 0.60f * H, float(y)));
  }, waterline + 3);

  // Valley haze in front of the massif's foot.
  forRows(int(0.44f * H), int(waterline) + 3, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float v = float(y) / H, t = (v - 0.56f) / 0.045f;
      float a = 0.75f * std::exp(-t * t) * (0.45f + 0.55f * (0.5f + 0.5f * fbm2(x / (0.3f * W), y / (0.03f * H), 31, 4)));
      c.over(x, y, mix(fog, glow, 0.3f * sunlight(x, y)), a);
    }
  });

  // Mid ridges, then two wooded hill lines rising toward the right.
  Ridge mid{.seed = 12, .wavelength = 0.26f, .octaves = 7, .gain = 0.5f, .ridged = 0.3f, .yBase = 0.605f * H,
            .yPeak = 0.475f * H, .peakAt = 0.52f, .peakWidth = 0.12f, .peakGain = 0.4f, .tilt = -0.3f};
  auto midLine = ridgeLine(W, mid);
  fillBelow(c, midLine, [&](int x, int y, float depth) {
    RGB col = mix(hex(0x8A9DB0), glow, 0.12f * sunlight(x, y));
    return mix(col, fog, 0.5f * smoothstep(0, 0.09f * H, depth));
  }, waterline + 3);

  Mask trees(W, H);
  auto hillWithTrees = [&](const Ridge& r, RGB colour, float fogAmount, float treeMin, float treeMax, float from,
                           std::uint32_t seed, int tiers) {
    auto line = ridgeLine(W, r);
    trees.clear();
    Rng rng(seed);
    for (float x = U(from); x < W + 20;) {
      float h = rng.range(treeMin, treeMax) * H;
      float cluster = fbm1(x / (0.10f * W), seed, 3);
      if (cluster > -0.25f) {
        int ix = std::clamp(int(x), 0, W - 1);
        drawConifer(trees, {.x = x, .base = line[ix] + h * 0.25f, .height = h * (0.85f + 0.4f * cluster),
                            .width = rng.range(0.3f, 0.42f), .tiers = tiers, .lean = rng.range(-0.02f, 0.02f),
                            .seed = seed * 131u + std::uint32_t(x)});
      }
      x += h * rng.range(0.1f, 0.22f);
    }
    paintMask(c, trees, int(r.yPeak - treeMax * H * 1.3f), int(waterline) + 3, [&](int x, int y) {
      float depth = y - line[x];
      return mix(colour, fog, fogAmount * smoothstep(-0.02f * H, 0.05f * H, depth));
    });
    fillBelow(c, line, [&](int x, int y, float depth) {
      (void)x, (void)y;
      return mix(colour, fog, fogAmount * smoothstep(-0.01f * H, 0.05f * H, depth));
    }, waterline + 3);
  };
  hillWithTrees({.seed = 19, .wavelength = 0.35f, .octaves = 6, .gain = 0.45f, .ridged = 0.1f, .yBase = 0.603f * H,
                 .yPeak = 0.55f * H, .tilt = 1.0f},
                hex(0x6F8497), 0.35f, 0.018f, 0.03f, 0.22f, 191, 3);
  hillWithTrees({.seed = 27, .wavelength = 0.45f, .octaves = 6, .gain = 0.42f, .ridged = 0.0f, .yBase = 0.606f * H,
                 .yPeak = 0.535f * H, .tilt = 0.2f, .tilt2 = 2.4f},
                hex(0x4A5F74), 0.2f, 0.03f, 0.06f, 0.5f, 277, 5);

  // The conifer point at the right edge: the darkest values, growing toward the frame.
  trees.clear();
  std::vector<float> shore(W);
  for (int x = 0; x < W; ++x) {
    float u = float(x) / W;
    shore[x] = u < 0.80f ? 1e6f : waterline - (0.006f + 0.012f * smoothstep(0.80f, 0.95f, u)) * H + 0.003f * H * noise1(x / 40.0f, 5);
  }
  Rng rng(551);
  for (float u = 0.815f; u < 1.02f;) {
    float g = smoothstep(0.80f, 1.0f, u);
    float h = (0.07f + 0.14f * g) * H * rng.range(0.75f, 1.15f);
    float x = U(u);
    int ix = std::clamp(int(x), 0, W - 1);
    drawConifer(trees, {.x = x, .base = std::min(shore[ix], waterline) + 2, .height = h, .width = rng.range(0.26f, 0.34f),
                        .tiers = 7, .lean = rng.range(-0.015f, 0.015f), .teeth = 1.5f, .seed = 9000u + std::uint32_t(x)});
    u += (h / W) * rng.range(0.16f, 0.32f);
  }
  for (int x = 0; x < W; ++x)
    if (shore[x] < waterline)
      for (int y = int(shore[x]) - 1; y < int(waterline) + 2; ++y) trees.unite(x, y, clamp01(y + 0.5f - shore[x] + 0.5f));
  paintMask(c, trees, 0, int(waterline) + 3, [&](int, int y) {
    return mix(hex(0x1B2D3A), hex(0x2F4457), 0.25f * smoothstep(waterline - 0.05f * H, waterline, float(y)));
  });

  // The lake: the scene above, mirrored, wobbling and blurring more toward the viewer, darkened and mixed
  // with the water's own colour as the view steepens, with ripple lines and one calm wind band.
  const RGB water = hex(0x22405A), absorb = {0.85f, 0.88f, 0.92f};
  const float depthSpan = H - waterline;
  forRows(int(waterline), H, [&](int y) {
    float t = (y + 0.5f - waterline) / depthSpan;
    float blur = 1 + 9 * t;
    float amp = 4 + 12 * t;
    for (int x = 0; x < W; ++x) {
      float wob = amp * noise2(x / 900.0f, (y - waterline) / (3 + 20 * t), 61);
      int sx = std::clamp(int(x + wob), 0, W - 1);
      RGB sum;
      for (int k = -2; k <= 2; ++k) {
        int sy = std::clamp(int(2 * waterline - y - 1 + k * blur * 0.5f), 0, int(waterline) - 1);
        sum = sum + c.at(sx, sy);
      }
      RGB refl = sum * 0.2f * absorb;
      float share = 0.84f - 0.40f * t;
      RGB col = mix(water, refl, share);
      float u = float(x) / W;
      float calm = std::exp(-std::pow((t - 0.22f) / 0.05f, 2.0f)) * (1 - smoothstep(0.38f, 0.56f, u));
      col = mix(col, hex(0xB9D0E3), 0.22f * calm * (0.6f + 0.4f * noise1(x / 300.0f, 63)));
      float spacing = 4 + 30 * t, thick = 1.2f + 3.5f * t;
      float phase = std::fmod((y - waterline) / spacing + 100, 1.0f) * spacing;
      float streak = smoothstep(thick, 0, phase) * smoothstep(0.55f, 0.75f, noise1(x / (420 * (1.1f - t)), 67 + int((y - waterline) / spacing)) * 0.5f + 0.5f);
      col = mix(col, hex(0xE4EBEE), 0.16f * (1 - t) * streak);
      c.at(x, y) = col;
    }
  });
  // A thin bright rim where water meets land.
  for (int x = 0; x < W; ++x)
    for (int k = 0; k < 2; ++k) c.over(x, int(waterline) + k, hex(0xC9D6E0), 0.35f - 0.15f * k);
}

}  // namespace paint
