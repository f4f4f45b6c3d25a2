// Abendküste: a calm sea under a banded sunset sky. The low sun right of centre lays a glitter path toward
// the viewer; headlands recede toward it, a near cliff and a sea stack stand dark against the light at the
// right, and low dunes fill the bottom left.
#include "scenes.hpp"

namespace paint {

void paintSea(Canvas& c) {
  const int W = c.w, H = c.h;
  const float horizon = 0.62f * H;
  const float sunX = 0.70f * W, sunY = 0.555f * H, sunR = 0.028f * H;
  const std::vector<Stop> sky = {{0.0f, hex(0x2B2F5E)}, {0.22f, hex(0x5A4D86)}, {0.40f, hex(0xB0668A)},
                                 {0.52f, hex(0xE98A6C)}, {0.58f, hex(0xF7B877)}, {0.62f, hex(0xFFD9A0)}};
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
      col = mixOklab(col, hex(0xE0A08E), 0.55f * away);
      float band = 0.5f + 0.5f * fbm2(x / 1500.0f * 2, y / 55.0f, 71, 5, 0.5f);
      float cloud = smoothstep(0.45f, 0.65f, band) * smoothstep(0.24f, 0.30f, v) * (1 - smoothstep(0.44f, 0.52f, v));
      float lit = smoothstep(0.28f, 0.50f, v);
      RGB cloudCol = mixOklab(hex(0x8E5E86), hex(0xF5B58A), lit);
      cloudCol = mix(cloudCol, hex(0xFFD2A0), 0.5f * nearSun(float(x), float(y)));
      col = mix(col, cloudCol, 0.85f * cloud);
      c.at(x, y) = col;
    }
  });
  // A second, higher and thinner set of streaks, darker, against the violet.
  forRows(int(0.08f * H), int(0.3f * H), [&](int y) {
    for (int x = 0; x < W; ++x) {
      float band = 0.5f + 0.5f * fbm2(x / 2200.0f * 2, y / 30.0f, 73, 4, 0.5f);
      float a = smoothstep(0.58f, 0.72f, band) * smoothstep(0.1f, 0.16f, float(y) / H) * (1 - smoothstep(0.24f, 0.3f, float(y) / H));
      c.over(x, y, mixOklab(hex(0x6A4E80), hex(0xC77F8A), smoothstep(0.1f, 0.3f, float(y) / H)), 0.6f * a);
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

  // Dunes in the foreground: gentle windward slopes lit by the sun on the right, steep slip faces in shade.
  {
    // Asymmetric bumps: a long gentle windward slope on the left, a short steep lee face on the right.
    struct Dune { float u, v, width; };
    const Dune dunes[] = {{0.10f, 0.868f, 0.16f}, {0.33f, 0.893f, 0.17f}, {0.55f, 0.925f, 0.15f}, {0.78f, 0.955f, 0.14f}};
    const float ground = 1.0f * H;
    std::vector<float> edge(W, ground);
    std::vector<float> litSide(W, 0.0f);
    for (int x = 0; x < W; ++x) {
      float u = (x + 0.5f) / W;
      for (const Dune& d : dunes) {
        float s = (u - d.u) / d.width;
        float f = s < 0 ? std::exp(-s * s * 1.2f) : std::exp(-s * s * 9.0f);
        float y = ground - (ground - d.v * H) * f;
        if (y < edge[x]) edge[x] = y, litSide[x] = s > 0 ? 1.0f : 0.0f;
      }
      edge[x] += 0.003f * H * fbm1(u * 30, 541, 4);
    }
    fillBelow(c, edge, [&](int x, int y, float depth) {
      // Backlit: the slopes facing the viewer lie in shade, the crests catch a warm rim.
      RGB lit = mix(hex(0xA86A66), hex(0x7A4C58), smoothstep(0, 0.04f * H, depth));
      RGB shade = mix(hex(0x6A4252), hex(0x4A2F42), smoothstep(0, 0.04f * H, depth));
      RGB col = mix(shade, lit, litSide[x]);
      col = mix(col, hex(0xF2B27C), 0.75f * smoothstep(5, 0, depth) * (0.5f + 0.5f * litSide[x]));
      (void)y;
      return mix(col, hex(0x33213A), smoothstep(0.02f * H, 0.09f * H, depth));
    });
  }
}

}  // namespace paint
