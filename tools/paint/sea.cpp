// Abendküste: a calm sea under a soft dusk sky, pale lavender overhead warming to peach at the horizon. The
// low sun right of centre lays a glitter path toward the viewer; headlands recede toward it, a near cliff and
// a sea stack stand dark against the light at the right, and rounded dunes with marram grass fill the bottom.
#include "scenes.hpp"

namespace paint {

void paintSea(Canvas& c) {
  const int W = c.w, H = c.h;
  const float horizon = 0.62f * H;
  const float sunX = 0.70f * W, sunY = 0.555f * H, sunR = 0.028f * H;
  // A soft dusk: pale lavender overhead so dark header text reads on it, warming through rose to peach.
  const std::vector<Stop> sky = {{0.0f, hex(0xA99BC4)}, {0.16f, hex(0xB9A1C6)}, {0.30f, hex(0xD4A5B6)},
                                 {0.42f, hex(0xE9AC9E)}, {0.52f, hex(0xF3B58A)}, {0.58f, hex(0xF9C78C)},
                                 {0.62f, hex(0xFFDAA2)}};
  const RGB glowCol = hex(0xFFB26B), core = hex(0xFFF3D6);
  auto nearSun = [&](float x, float y) {
    float du = (x - sunX) / (0.25f * W), dv = (y - sunY) / (0.35f * H);
    return std::exp(-du * du - dv * dv);
  };

  // Sky: the gradient, cooled toward a muted pink away from the sun, long cloud bands lit from below.
  forRows(0, int(horizon) + 2, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float u = float(x) / W, v = float(y) / H;
      RGB col = gradient(sky, v);
      float away = smoothstep(0.65f, 0.0f, u) * smoothstep(0.42f, 0.60f, v);
      col = mixOklab(col, hex(0xE2A598), 0.55f * away);
      float band = 0.5f + 0.5f * fbm2(x / 1500.0f * 2, y / 55.0f, 71, 5, 0.5f);
      float cloud = smoothstep(0.45f, 0.65f, band) * smoothstep(0.22f, 0.29f, v) * (1 - smoothstep(0.46f, 0.53f, v));
      float lit = smoothstep(0.25f, 0.44f, v);
      RGB cloudCol = mixOklab(hex(0xBC93B6), hex(0xFFC69C), lit);
      cloudCol = mix(cloudCol, hex(0xFFD2A0), 0.5f * nearSun(float(x), float(y)));
      col = mix(col, cloudCol, 0.85f * cloud);
      c.at(x, y) = col;
    }
  });
  // A second, higher and thinner set of streaks, a little deeper than the sky but kept below the header.
  forRows(int(0.12f * H), int(0.3f * H), [&](int y) {
    for (int x = 0; x < W; ++x) {
      float band = 0.5f + 0.5f * fbm2(x / 2200.0f * 2, y / 30.0f, 73, 4, 0.5f);
      float a = smoothstep(0.58f, 0.72f, band) * smoothstep(0.14f, 0.19f, float(y) / H) * (1 - smoothstep(0.24f, 0.3f, float(y) / H));
      c.over(x, y, mixOklab(hex(0x9A86B6), hex(0xD99AA4), smoothstep(0.14f, 0.3f, float(y) / H)), 0.5f * a);
    }
  });
  // Pale wisps overhead, lighter than the sky around them, catching the last light.
  forRows(0, int(0.18f * H), [&](int y) {
    float v = float(y) / H;
    for (int x = 0; x < W; ++x) {
      float band = 0.5f + 0.5f * fbm2(x / 2600.0f * 2 + 0.3f * v * 40, y / 24.0f, 75, 4, 0.5f);
      float a = smoothstep(0.6f, 0.76f, band) * smoothstep(0.02f, 0.06f, v) * (1 - smoothstep(0.12f, 0.17f, v));
      c.over(x, y, hex(0xDCC6DC), 0.4f * a);
    }
  });

  // The sea: mirrored sky colours darkening toward the viewer, thin wave streaks, a soft column under the sun.
  const std::vector<Stop> sea = {{0.62f, hex(0xD99A86)}, {0.70f, hex(0xA87490)}, {0.80f, hex(0x5E4C7E)},
                                 {0.92f, hex(0x2C2B55)}, {1.0f, hex(0x1E1C3C)}};
  forRows(int(horizon), H, [&](int y) {
    float v = float(y) / H, t = (y - horizon) / (H - horizon);
    float spacing = 3 + 40 * t, thick = std::min(1 + 5 * t, 6.0f);
    float row = std::floor((y - horizon) / spacing);
    float phase = (y - horizon) - row * spacing;
    float inRow = smoothstep(0, 0.6f, phase) * smoothstep(thick, thick * 0.4f, phase);
    for (int x = 0; x < W; ++x) {
      RGB col = gradient(sea, v);
      float away = smoothstep(0.65f, 0.0f, float(x) / W);
      col = mixOklab(col, hex(0xB77F86), 0.25f * away * (1 - t));
      float column = std::exp(-std::pow((x - sunX) / (0.05f * W + 0.06f * W * t), 2.0f));
      col = col + glowCol * (0.35f * column * (1 - 0.6f * t));
      float streak = noise1(x / (0.06f * W * (0.4f + t)) + row * 7.3f, 81 + std::uint32_t(row));
      float light = smoothstep(0.35f, 0.6f, streak) * inRow, dark = smoothstep(-0.35f, -0.6f, streak) * inRow;
      col = mix(col, hex(0xF7B877), 0.16f * light * (1 - 0.6f * t));
      col = mix(col, hex(0x1E1C3C), 0.18f * dark);
      c.at(x, y) = col;
    }
  });

  // The sun: glow, halo and a slightly flattened disc just above the horizon.
  forRows(0, H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float dx = x + 0.5f - sunX, dy = y + 0.5f - sunY;
      float r = std::sqrt(dx * dx + dy * dy);
      float falloff = 1 - 0.5f * std::fabs(float(x) / W - 0.70f);
      RGB add = glowCol * (0.9f * std::exp(-std::pow(r / (2.2f * sunR), 2.0f)) + 0.4f / (1 + std::pow(r / (8 * sunR), 2.0f)) * falloff);
      if (y > horizon) add = add * 0.5f;
      c.add(x, y, add * 0.6f);
      float disc = cover(std::sqrt(dx * dx + dy * dy / 0.88f) - sunR);
      if (y < horizon + 1) c.over(x, y, core * 2.2f, disc * clamp01(horizon - y));
    }
  });

  // Glints along the path: many small bright dashes, denser toward the horizon, into HDR.
  Rng rng(2024);
  const RGB glint = hex(0xFFE6B0);
  for (int i = 0; i < 2600; ++i) {
    float t = std::pow(rng.uniform(), 1.6f);
    float y = horizon + 2 + t * (H - horizon - 2);
    float spread = (rng.uniform() + rng.uniform() + rng.uniform() - 1.5f);
    float half = 1.2f * sunR + 0.09f * W * t;
    float x = sunX + spread * half * 1.1f;
    float len = (3 + 30 * t) * (0.5f + rng.uniform()) * 2, thick = 1 + 2.5f * t;
    float across = std::exp(-std::pow((x - sunX) / half, 2.0f));
    float bright = rng.range(1.5f, 3.5f) * across;
    for (int py = int(y - thick); py <= int(y + thick); ++py)
      for (int px = int(x - len); px <= int(x + len); ++px) {
        float d = std::max(std::fabs(px + 0.5f - x) - len, 0.0f) * 0.3f + std::fabs(py + 0.5f - y) - thick * 0.5f;
        float a = cover(d) * (1 - std::fabs(px + 0.5f - x) / (len + 1));
        if (a > 0) c.add(px, py, glint * (bright * a * 0.35f));
      }
  }

  // Headlands receding toward the sun, each nearer one lighter-edged and darker, each cutting the one behind.
  auto headland = [&](float from, float topV, float slopeFoot, RGB colour, std::uint32_t seed, float rim) {
    std::vector<float> edge(W);
    for (int x = 0; x < W; ++x) {
      float u = (x + 0.5f) / W;
      float rise = smoothstep(from, from + slopeFoot, u);
      float top = topV * H + 0.008f * H * fbm1(u * 40, seed, 5) - 0.02f * H * (u - from);
      edge[x] = u < from ? 2.0f * H : horizon + (top - horizon) * std::pow(rise, 0.7f);
    }
    fillBelow(c, edge, [&](int x, int y, float depth) {
      RGB col = colour;
      col = mix(col, hex(0xFFC08A), rim * smoothstep(4, 0, depth) * (0.4f + nearSun(float(x), float(y))));
      return col;
    }, horizon + 1);
  };
  headland(0.75f, 0.572f, 0.06f, hex(0xDDA283), 501, 0.3f);
  headland(0.835f, 0.53f, 0.05f, hex(0xB07C68), 502, 0.35f);

  // Sea stack beside the glitter: a narrow pillar, flat topped, the thumbnail's dark accent.
  {
    const float x0 = 0.805f * W, x1 = 0.823f * W;
    for (int y = int(0.50f * H); y < int(horizon) + 3; ++y)
      for (int x = int(x0) - 30; x < int(x1) + 30; ++x) {
        float py = y + 0.5f, px = x + 0.5f;
        float k = (py - 0.515f * H) / (horizon - 0.515f * H);
        float left = x0 - 14 * k + 4 * fbm1(py / 30, 512, 3), right = x1 + 22 * k + 4 * fbm1(py / 30, 513, 3);
        float d = std::max({left - px, px - right, 0.515f * H + 3 * fbm1(px / 20, 514, 3) - py});
        float a = cover(d);
        if (a <= 0) continue;
        // The face toward the sun (left) keeps a warm edge.
        RGB col = mix(hex(0x5E3E44), hex(0x6F4A4B), 0.5f);
        col = mix(col, hex(0xC98A68), 0.5f * smoothstep(10, 0, px - left));
        c.over(x, y, col, a);
      }
  }

  // Near cliff at the right edge: top sloping up to the right, a near-vertical seaward face with strata,
  // a warm rim where the top meets the low sun, surf at its foot.
  for (int y = int(0.30f * H); y < H; ++y)
    for (int x = int(0.86f * W); x < W; ++x) {
      float px = x + 0.5f, py = y + 0.5f, u = px / W;
      float topY = (0.435f - 0.07f * (u - 0.90f) / 0.10f + 0.006f * fbm1(u * 40, 521, 5)) * H;
      float faceX = (0.905f + 0.01f * fbm1(py / H * 9, 522, 5) - 0.012f * smoothstep(topY, H, py)) * W;
      float d = std::max(topY - py, faceX - px);
      float a = cover(d);
      if (a <= 0) continue;
      float strata = 0.5f + 0.5f * noise1(py / 24 + 0.5f * fbm1(px / 300, 523, 3), 524);
      RGB col = px - faceX < 0.012f * W ? hex(0x40283A) : hex(0x4E3040);
      col = col * (0.86f + 0.26f * strata);
      float crack = noise1(px / 90.0f + 0.3f * fbm1(py / 200.0f, 525, 3), 526);
      col = col * (1 - 0.18f * smoothstep(0.75f, 0.9f, std::fabs(crack)));
      col = mix(col, hex(0x5A4A3E), 0.7f * smoothstep(10, 3, py - topY + 3 * noise1(px / 12.0f, 527)));
      col = mix(col, hex(0xC98A68), 0.6f * smoothstep(7, 0, py - topY) * smoothstep(0, 6, px - faceX));
      c.over(x, y, col, a);
    }
  // Surf: a broken pale line along the cliff foot and the stack.
  for (int x = int(0.79f * W); x < W; ++x)
    for (int k = 0; k < 6; ++k) {
      float u = float(x) / W;
      float gap = noise1(x / 40.0f, 531);
      if (gap < 0 || (u > 0.83f && u < 0.872f) || u > 0.897f) continue;
      c.over(x, int(horizon) + 1 + k, hex(0xF6E3D0), 0.45f * (1 - k / 6.0f) * smoothstep(0, 0.3f, gap));
    }

  // Dunes in the foreground, three rows back to front. Each dune is a smooth asymmetric mound: the broad
  // flank toward the sun lit warm, the steeper one in shade, the divide between them running down from the
  // rounded crest and softening with depth; faces toward the viewer darken (the sun is behind them), the
  // crests keep a warm rim, wind ripples and sand grain give the texture, marram grass stands on the crests.
  struct Dune { float u, v, left, right, lean; };  // crest (shares of W, H), half-widths (of W), divide lean
  struct Tuft { float u, size; };
  struct Row {
    std::vector<Dune> dunes;
    float base;
    RGB lit, shade, deep, grass;
    float deepFrom, deepTo;
    std::vector<Tuft> tufts;
    std::uint32_t seed;
  };
  const Row rows[] = {
      {{{0.08f, 0.855f, 0.13f, 0.21f, -0.6f}, {0.45f, 0.914f, 0.05f, 0.09f, -0.45f}}, 1.0f,
       hex(0x8E5A60), hex(0x4E344B), hex(0x422C44), hex(0x47304A), 0.004f, 0.045f, {{0.115f, 0.5f}, {0.15f, 0.4f}}, 551},
      {{{0.27f, 0.905f, 0.07f, 0.12f, -0.45f}, {0.61f, 0.953f, 0.05f, 0.10f, -0.4f}}, 1.04f,
       hex(0x74434F), hex(0x3A243A), hex(0x2E1C32), hex(0x2A192E), 0.004f, 0.045f, {{0.295f, 0.75f}, {0.625f, 0.6f}}, 561},
      {{{0.0f, 0.945f, 0.10f, 0.16f, -0.4f}, {0.45f, 0.975f, 0.09f, 0.20f, -0.35f}, {0.84f, 0.978f, 0.12f, 0.08f, 0.4f}},
       1.08f, hex(0x553142), hex(0x2A1B30), hex(0x201427), hex(0x1C1022), 0.004f, 0.05f, {{0.03f, 1.0f}, {0.47f, 1.0f}, {0.53f, 0.8f}}, 571},
  };
  for (const Row& row : rows) {
    const float baseY = row.base * H;
    auto profile = [&](const Dune& d, float x) {
      float cx = d.u * W, s = (x - cx) / ((x < cx ? d.left : d.right) * W);
      return baseY - (baseY - d.v * H) * std::exp(-s * s);
    };
    std::vector<float> edge(W);
    for (int x = 0; x < W; ++x) {
      float px = x + 0.5f, e = 1e9f;
      for (const Dune& d : row.dunes) {
        // Smooth union: saddles between neighbouring dunes round off instead of meeting in a notch.
        float y = profile(d, px), k = 0.02f * H, hk = std::max(k - std::fabs(e - y), 0.0f) / k;
        e = std::min(e, y) - hk * hk * k * 0.25f;
      }
      edge[x] = e + 0.0025f * H * fbm1(px / W * 24, row.seed, 4);
    }
    fillBelow(c, edge, [&](int x, int y, float depth) {
      float px = x + 0.5f, py = y + 0.5f;
      float lit = 0, sum = 0;
      for (const Dune& d : row.dunes) {
        float wt = std::exp(-(profile(d, px) - edge[x]) / (0.012f * H));
        float cx = d.u * W, cy = d.v * H, below = std::max(py - cy, 0.0f);
        float divide = cx + d.lean * below;
        float side = d.u * W < sunX ? 1.0f : -1.0f;
        float soft = 0.007f * W + 0.45f * below;
        float q = side * (px - divide) / soft;
        float far = std::fabs(px - divide) / (((px < divide) ? d.left : d.right) * W * (1 + below / (0.05f * H)));
        float l = smoothstep(-1, 1, q) * (1 - 0.35f * smoothstep(0.2f, 1.4f, far));
        lit += wt * l, sum += wt;
      }
      lit /= sum;
      RGB col = mix(row.shade, row.lit, lit);
      col = mix(col, row.deep, 0.8f * smoothstep(row.deepFrom * H, row.deepTo * H, depth));
      // Wind ripples follow the crest line, patchy, seen best in the raking light of the lit flank.
      float ripple = std::sin(6.2831853f * (depth / (11 + 0.02f * depth) + 1.5f * fbm1(px / 260, row.seed + 3, 3)));
      float patch = smoothstep(-0.1f, 0.4f, fbm2(px / 180, py / 60, row.seed + 5, 3));
      col = col * (1 + 0.10f * ripple * patch * (0.4f + 0.6f * lit) * smoothstep(3, 14, depth));
      // Sand grain: fine per-pixel speckle, a few brighter grains.
      float grain = rand01(std::uint32_t(x), std::uint32_t(y), row.seed) * 2 - 1;
      col = col * (1 + 0.06f * grain + 0.25f * smoothstep(0.985f, 1.0f, rand01(std::uint32_t(x), std::uint32_t(y), row.seed + 1)) * lit);
      // Warm rim where the crest catches the low sun, strongest on the sunward flank and near the sun.
      float along = 0.6f + 0.4f * noise1(px / 150, row.seed + 7);
      float rim = smoothstep(7, 0, depth) * (0.1f + 0.9f * lit) * along * (0.5f + 0.5f * nearSun(px, py));
      return mix(col, hex(0xF4B47E), 0.6f * rim);
    });
    // Marram grass on a few crests, in silhouette against the sea: blades curving downwind, tapering.
    Rng rng(row.seed + 9);
    Mask grass(W, H);
    int top = H;
    for (const Tuft& t : row.tufts) {
      float bx = t.u * W, sz = t.size;
      int blades = 18 + int(rng.uniform() * 12);
      for (int b = 0; b < blades; ++b) {
        float x0 = bx + rng.gauss() * 18 * sz;
        float y0 = edge[std::clamp(int(x0), 0, W - 1)] + 8 * sz;
        float len = rng.range(50, 140) * sz * (1 - 0.5f * std::min(std::fabs(x0 - bx) / (40 * sz), 1.0f));
        float ang = rng.range(-0.55f, 0.45f) + 0.15f, droop = rng.range(0.1f, 0.4f);
        float mx = x0 + std::sin(ang) * len * 0.5f, my = y0 - std::cos(ang) * len * 0.55f;
        float tx = x0 + std::sin(ang) * len + droop * len * 0.6f, ty = y0 - std::cos(ang) * len + droop * len * 0.3f;
        float width = rng.range(2.4f, 4.0f) * sz + 0.8f;
        int yA = int(std::min(ty, my) - 4), yB = int(y0 + 4);
        int xA = int(std::min({x0, tx, mx}) - 4), xB = int(std::max({x0, tx, mx}) + 4);
        top = std::min(top, yA);
        for (int y = yA; y <= yB; ++y)
          for (int x = xA; x <= xB; ++x) {
            const int steps = 10;
            float d = 1e9f, ax = x0, ay = y0;
            for (int k = 1; k <= steps; ++k) {
              float t1 = float(k) / steps, it = 1 - t1;
              float qx = it * it * x0 + 2 * it * t1 * mx + t1 * t1 * tx, qy = it * it * y0 + 2 * it * t1 * my + t1 * t1 * ty;
              float half = 0.5f * width * (1 - (t1 - 0.5f / steps)) + 0.25f;
              d = std::min(d, sdSegment(x + 0.5f, y + 0.5f, ax, ay, qx, qy) - half);
              ax = qx, ay = qy;
            }
            grass.unite(x, y, cover(d));
          }
      }
    }
    if (!row.tufts.empty()) paintMask(c, grass, top, H, [&](int, int) { return row.grass; });
  }
}

}  // namespace paint
