// Abendküste: a calm sea under a soft dusk sky, pale lavender overhead warming to peach at the horizon. The
// low sun right of centre, golden and reddened by the haze, lays a glitter path toward the viewer; headlands
// recede toward it, a sea stack and a near cliff of jointed, bedded sandstone stand against the light at the
// right, lit only on their sides toward the sea, and rounded dunes with marram grass fill the bottom.
#include <functional>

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
  const RGB glowCol = hex(0xFFB26B);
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

  // The sun, low in the haze: its light has crossed a long path of air, so the disc reddens toward its lower
  // limb and the glow is wide and warm, spreading most along the horizon, where the haze is thickest. Two thin
  // haze streaks cross the lower disc. All light is added in linear light; the finish rolls the highlights off.
  const RGB aureole = hex(0xFF9A5C), bloom = hex(0xFFC878);
  forRows(0, H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float dx = x + 0.5f - sunX, dy = y + 0.5f - sunY;
      float r = std::sqrt(dx * dx + dy * dy);
      float falloff = 1 - 0.5f * std::fabs(float(x) / W - 0.70f);
      float above = std::max(horizon - (y + 0.5f), 0.0f);
      float band = std::exp(-std::pow(above / (0.045f * H), 2.0f)) * std::exp(-std::fabs(dx) / (0.20f * W));
      RGB add = bloom * (0.5f * std::exp(-std::pow(r / (1.4f * sunR), 2.0f))) +
                glowCol * (0.35f * std::exp(-std::pow(r / (4.5f * sunR), 2.0f))) +
                aureole * (0.32f / (1 + std::pow(r / (9 * sunR), 2.0f)) * falloff) + aureole * (0.28f * band);
      if (y > horizon) add = add * 0.45f;
      c.add(x, y, add * 0.6f);
      float disc = cover(std::sqrt(dx * dx + dy * dy / 0.86f) - sunR);
      if (disc <= 0 || y >= horizon + 1) continue;
      // Down the disc: pale gold at the top limb, deepening to orange at the bottom; darker toward the rim.
      float s = clamp01(0.5f + 0.5f * dy / sunR), rr = std::min(r / sunR, 1.0f);
      RGB face = gradient({{0.0f, RGB{2.8f, 2.1f, 1.0f}}, {0.5f, RGB{2.4f, 1.45f, 0.52f}}, {1.0f, RGB{1.75f, 0.74f, 0.25f}}}, s);
      face = face * (0.9f + 0.1f * std::sqrt(1 - rr * rr));
      float streak = smoothstep(0.55f, 0.8f, 0.5f + 0.5f * fbm2(x / 160.0f, y / 5.0f, 91, 3)) * smoothstep(0.35f, 0.6f, s);
      face = mix(face, RGB{0.95f, 0.42f, 0.24f}, 0.45f * streak);
      c.over(x, y, face, disc * clamp01(horizon - y));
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
      // Slopes rising away from the sun face it and take a little of its light; the haze thickens toward the
      // water, so each headland pales at its foot.
      int xl = std::max(x - 60, 0), xr = std::min(x + 60, W - 1);
      float rising = smoothstep(0.1f, 0.6f, (edge[xl] - edge[xr]) / 120.0f) * smoothstep(0, 40, depth);
      RGB col = mix(colour, colour * 1.18f + hex(0xFFB07A) * 0.06f, rising);
      col = mix(col, hex(0xF3B58A), 0.3f * smoothstep(0, horizon - topV * H, depth));
      col = mix(col, hex(0xFFC08A), rim * smoothstep(4, 0, depth) * (0.4f + nearSun(float(x), float(y))));
      return col;
    }, horizon + 1);
  };
  headland(0.75f, 0.572f, 0.06f, hex(0xDDA283), 501, 0.3f);
  headland(0.835f, 0.53f, 0.05f, hex(0xB07C68), 502, 0.35f);

  // Rock lit by this evening: the low sun from the left and from beyond the rock (so it reaches only the planes
  // turned toward the sea), the lavender sky from above, warm light thrown back by the bright water from below
  // left, and a little dim fill from the sky behind the viewer. n is a unit normal, x right, y down, z toward
  // the viewer.
  auto rockLight = [&](float nx, float ny, float nz, float sunShare) {
    const float lx = -0.80f, ly = -0.12f, lz = -0.45f, ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    float sun = std::max(0.0f, (nx * lx + ny * ly + nz * lz) / ll) * sunShare;
    float skyLight = 0.55f - 0.45f * ny;
    float bounce = std::max(0.0f, (-0.6f * nx + 0.5f * ny + 0.6f * nz) / 0.985f);
    return hex(0xFFAE6E) * (2.4f * sun) + hex(0x9C8CC0) * (0.30f * skyLight) + hex(0xD99A86) * (0.22f * bounce) +
           hex(0x5E5288) * (0.10f * std::max(nz, 0.0f));
  };
  // A normal from a height field z (pixels toward the viewer) by central differences.
  auto normalOf = [](const std::function<float(float, float)>& z, float px, float py, float& nx, float& ny, float& nz) {
    float gx = (z(px + 1, py) - z(px - 1, py)) * 0.5f, gy = (z(px, py + 1) - z(px, py - 1)) * 0.5f;
    float len = std::sqrt(gx * gx + gy * gy + 1);
    nx = -gx / len, ny = -gy / len, nz = 1 / len;
  };

  // Sea stack beside the glitter: a weathered pillar in horizontal beds, rounded by the sea, its flank toward
  // the sun warm, the rest in haze-softened shade; far enough out that the air lightens it.
  {
    const float x0 = 0.805f * W, x1 = 0.823f * W, topV = 0.515f * H;
    auto edges = [&](float py, float& left, float& right) {
      float k = (py - topV) / (horizon - topV);
      left = x0 - 14 * k + 4 * fbm1(py / 30, 512, 3) + 5 * smoothstep(0.3f, 0.36f, k) - 5 * smoothstep(0.62f, 0.7f, k);
      right = x1 + 22 * k + 4 * fbm1(py / 30, 513, 3);
    };
    auto height = [&](float px, float py) {
      float left, right;
      edges(py, left, right);
      float across = clamp01((px - left) / std::max(right - left, 1.0f));
      float bed = py / 16 + 0.4f * fbm1(px / 60, 515, 2);
      return 14 * std::sqrt(std::max(0.0f, 1 - (2 * across - 1) * (2 * across - 1))) + 3 * (bed - std::floor(bed)) +
             1.5f * fbm2(px / 8, py / 8, 516, 3);
    };
    for (int y = int(0.50f * H); y < int(horizon) + 3; ++y)
      for (int x = int(x0) - 30; x < int(x1) + 30; ++x) {
        float py = y + 0.5f, px = x + 0.5f, left, right;
        edges(py, left, right);
        float d = std::max({left - px, px - right, topV + 3 * fbm1(px / 20, 514, 3) - py});
        float a = cover(d);
        if (a <= 0) continue;
        float nx, ny, nz;
        normalOf(height, px, py, nx, ny, nz);
        RGB albedo = mix(hex(0x8C6C66), hex(0x9E7C6C), 0.5f + 0.5f * noise1(py / 20, 517));
        RGB col = albedo * rockLight(nx, ny, nz, 1.0f);
        col = mix(col, hex(0xE7A98E), 0.32f);  // the air between
        c.over(x, y, col, a);
      }
  }

  // Near cliff at the right edge. Its top slopes up to the right under a cap of turf; its seaward face steps
  // out in two buttresses as it falls, is cut by vertical joints into angular columns and by bedding into
  // ledges, and stands in the sea with boulders at its foot. Shaded from a height field: the planes turned
  // toward the sea catch the sun, the rest lies in cool shade lifted by the sky and the water.
  {
    const float footY = 0.955f * H;
    auto topAt = [&](float px) {
      float u = px / W;
      return (0.435f - 0.07f * (u - 0.90f) / 0.10f + 0.006f * fbm1(u * 40, 521, 5)) * H;
    };
    auto faceAt = [&](float py) {
      return (0.905f + 0.01f * fbm1(py / H * 9, 522, 5) - 0.004f * smoothstep(0.44f * H, H, py) -
              0.008f * smoothstep(0.56f * H, 0.585f * H, py) - 0.009f * smoothstep(0.76f * H, 0.79f * H, py)) * W;
    };
    // Vertical joints split the face into blocks of uneven width; each block stands out or back a little and
    // its face is a plane turned a little toward or away from the sea.
    struct Block { float from, width, out, tilt; };
    std::vector<Block> blocks;
    {
      Rng rng(546);
      for (float at = -40; at < 0.16f * W;) {
        float w = rng.range(50, 190);
        blocks.push_back({at, w, rng.range(0, 36), rng.range(-0.5f, 0.7f)});
        at += w;
      }
    }
    struct Place { float t, fromJoint, height; };
    auto place = [&](float px, float py) {
      float xf = std::max(px - faceAt(py), 0.0f);
      float warped = xf + 45 * fbm1(py / 320, 531, 3) + 0.05f * (py - 0.3f * H);
      size_t k = 0;
      while (k + 1 < blocks.size() && warped > blocks[k + 1].from) ++k;
      const Block& b = blocks[k];
      float t = clamp01((warped - b.from) / b.width), along = t * b.width;
      float fromJoint = std::min(along, b.width - along);
      // The face turns from the sea-facing flank into the front; block corners are worn round.
      float turn = 150 * (1 - std::exp(-xf / 80));
      // Near the seaward edge the flank is one weathered surface: joints show only further in.
      float inner = smoothstep(12, 50, xf);
      fromJoint = fromJoint + (1 - inner) * 40;
      float block = (b.out + b.tilt * along - 6 * std::exp(-fromJoint / 5)) * inner;
      // Beds: some stand out as ledges, softly undercut.
      float g = py / 62 + 0.35f * fbm1(px / 420, 533, 3);
      float f = g - std::floor(g);
      float ledge = 5 * smoothstep(0.0f, 0.75f, f) * (1 - smoothstep(0.8f, 1.0f, f)) *
                    smoothstep(-0.1f, 0.4f, noise1(px / 140 + std::floor(g) * 3.1f, 547));
      return Place{t, fromJoint, turn + block + ledge + 4 * fbm2(px / 20, py / 20, 534, 4)};
    };
    auto height = [&](float px, float py) { return place(px, py).height; };
    for (int y = int(0.30f * H); y < int(footY) + 4; ++y)
      for (int x = int(0.85f * W); x < W; ++x) {
        float px = x + 0.5f, py = y + 0.5f;
        float topY = topAt(px), faceX = faceAt(py);
        // A rounded shoulder where the top meets the face.
        float shoulder = 0.03f * H * std::pow(1 - smoothstep(0, 0.03f * W, px - faceAt(topY)), 2.0f);
        float foot = footY + 0.004f * H * noise1(px / 30, 535);
        float d = std::max({topY + shoulder - py, faceX - px, py - foot});
        float a = cover(d);
        if (a <= 0) continue;
        float nx, ny, nz;
        normalOf(height, px, py, nx, ny, nz);
        Place here = place(px, py);
        // Sandstone, banded by bed, with darker lichen and weathering streaks running down.
        float band = 0.5f + 0.5f * noise1(py / 40 + 0.3f * fbm1(px / 300, 536, 2), 537);
        RGB albedo = mix(hex(0x54403F), hex(0x86625A), band * band);
        float lichen = smoothstep(0.2f, 0.6f, fbm2(px / 70, py / 45, 538, 4));
        albedo = mix(albedo, hex(0x4A4446), 0.4f * lichen);
        float streak = smoothstep(0.3f, 0.8f, fbm2(px / 14, py / 300, 539, 3));
        albedo = albedo * (1 - 0.22f * streak);
        RGB col = albedo * rockLight(nx, ny, nz, 0.7f);
        col = col * (0.45f + 0.55f * smoothstep(0.0f, 9.0f, here.fromJoint));  // the joints stay dark
        // Turf on top, hanging over the edge in tufts, its rim catching the sun.
        float turfDepth = 12 + 16 * (0.5f + 0.5f * fbm1(px / 40, 540, 4));
        float turf = smoothstep(turfDepth + 3, turfDepth - 3, py - topY - shoulder);
        col = mix(col, mix(hex(0x2C2624), hex(0x3E3428), 0.5f + 0.5f * noise1(px / 9, 541)), turf);
        float rim = std::max(smoothstep(7, 0, py - topY - shoulder), 0.5f * smoothstep(5, 0, px - faceX)) *
                    (0.6f + 0.4f * noise1(px / 60, 542));
        col = mix(col, hex(0xE8A874), 0.5f * rim);
        // The wet foot, darker and faintly reflecting the sky.
        float wet = smoothstep(foot - 0.035f * H, foot - 0.01f * H, py);
        col = mix(col, col * 0.5f + hex(0x6E5A7E) * 0.05f, wet);
        // A veil of the evening air, a little more toward the top.
        col = mix(col, hex(0xB98AA0), 0.04f + 0.08f * smoothstep(0.9f * H, 0.35f * H, py));
        c.over(x, y, col, a);
      }
    // Boulders at the foot, rounded, each lit like the face.
    const struct { float u, v, r; } boulders[] = {{0.873f, 0.952f, 0.012f}, {0.856f, 0.956f, 0.006f}, {0.888f, 0.958f, 0.007f}};
    for (const auto& b : boulders) {
      const float bx = b.u * W, by = b.v * H, br = b.r * W;
      for (int y = int(by - br); y < int(by + 0.2f * br) + 2; ++y)
        for (int x = int(bx - br) - 2; x < int(bx + br) + 2; ++x) {
          float px = x + 0.5f, py = y + 0.5f;
          float dx = (px - bx) / br, dy = (py - by) / (0.75f * br);
          float rr = std::sqrt(dx * dx + dy * dy) * (1 + 0.12f * noise1(std::atan2(dy, dx) * 2.5f, 548 + std::uint32_t(b.u * 1000)));
          float a = cover((rr - 1) * br * 0.75f) * cover(py - by - 0.15f * br);
          if (a <= 0) continue;
          float nz = std::sqrt(std::max(0.0f, 1 - std::min(rr, 1.0f) * std::min(rr, 1.0f)));
          RGB col = mix(hex(0x5A4446), hex(0x70564E), 0.5f + 0.5f * noise1(px / 6, 543)) *
                    rockLight(std::clamp(dx, -1.0f, 1.0f), std::clamp(dy, -1.0f, 1.0f), nz, 0.7f);
          col = col * (1 - 0.5f * smoothstep(-0.2f, 0.15f, (py - by) / br));
          c.over(x, y, col, a);
        }
    }
    // Below the foot the water shows the rock again, dark and broken by the swell; foam washes up the foot in
    // the rock's shade, greyed there, brighter where it reaches out into the open water.
    for (int y = int(footY) - 0.02f * H; y < H; ++y)
      for (int x = int(0.84f * W); x < W; ++x) {
        float px = x + 0.5f, py = y + 0.5f;
        float foot = footY + 0.004f * H * noise1(px / 30, 535);
        if (py >= foot) {
          float t = (py - foot) / (H - footY);
          float inRock = cover(faceAt(2 * foot - py) - px + 14 * noise2(px / 200, py / 6, 544));
          float broken = smoothstep(-0.5f, 0.3f, noise2(px / 120, py / 3, 550));
          c.over(x, y, hex(0x4A3444), 0.75f * inRock * broken * (1 - 0.5f * t));
        }
        float reach = 4 + 10 * (0.5f + 0.5f * fbm1(px / 90, 549, 3));
        float up = py < foot ? smoothstep(-reach * 1.2f, 0, py - foot) : smoothstep(reach, 0, py - foot);
        float patch = smoothstep(-0.2f, 0.5f, fbm2(px / 22, py / 7, 545, 4));
        float open = smoothstep(faceAt(py) + 30, faceAt(py) - 60, px);
        float lap = up * patch * smoothstep(0.83f * W, 0.86f * W, px);
        c.over(x, y, mix(hex(0xB8A4BC), hex(0xF6E2D2), open), (0.35f + 0.3f * open) * lap);
      }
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
