#include "trees.hpp"

namespace paint {

void drawConifer(Mask& m, const Conifer& t) {
  struct Tier { float ax, ay, lx, ly, rx, ry, nx, ny; };
  std::vector<Tier> tiers;
  Rng rng(t.seed * 2654435761ull + 17);
  float h = t.height, top = t.base - h;
  float tip = 0.06f * h, trunk = t.trunk * h;
  int n = std::max(1, t.tiers);
  float spacing = (h - trunk - tip) / (n + 0.6f);
  float tierH = (n <= 2 ? 2.1f : 1.75f) * spacing;
  float halfBase = 0.5f * t.width * h;
  for (int i = 0; i < n; ++i) {
    float y = top + tip * 0.6f + i * spacing;
    float frac = float(i + 1) / n;
    float hw = halfBase * std::pow(frac, 0.9f) * rng.range(0.9f, 1.1f);
    float cx = t.x + t.lean * h * (1 - (y - top) / h);
    float lw = hw * rng.range(0.88f, 1.12f), rw = hw * rng.range(0.88f, 1.12f);
    float bottom = y + tierH;
    tiers.push_back({cx, y, cx - lw, bottom + rng.range(-0.08f, 0.08f) * tierH, cx + rw,
                     bottom + rng.range(-0.08f, 0.08f) * tierH, cx, bottom - 0.22f * tierH});
  }
  float tipX = t.x + t.lean * h;
  float x0 = t.x - halfBase * 1.3f - 4 - t.teeth * 2 - std::fabs(t.lean) * h, x1 = t.x + halfBase * 1.3f + 4 + t.teeth * 2 + std::fabs(t.lean) * h;
  int ix0 = std::max(0, int(x0)), ix1 = std::min(m.w - 1, int(x1));
  int iy0 = std::max(0, int(top - 2)), iy1 = std::min(m.h - 1, int(t.base + 2));
  float trunkW = std::max(0.035f * h, 1.0f) * 0.5f;
  for (int y = iy0; y <= iy1; ++y)
    for (int x = ix0; x <= ix1; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      float d = sdTriangle(px, py, tipX, top, tipX - 0.02f * h, top + tip * 1.8f, tipX + 0.02f * h, top + tip * 1.8f);
      for (const Tier& k : tiers) {
        float tri = sdTriangle(px, py, k.ax, k.ay, k.lx, k.ly, k.rx, k.ry);
        if (tri > d + 2) continue;
        // The notch's sides run through the tier's tips and on past them, so its base lies below the tier's
        // and no sliver of the tier's bottom edge survives between the tips.
        float notch = sdTriangle(px, py, k.lx + (k.lx - k.nx) * 0.15f, k.ly + (k.ly - k.ny) * 0.15f, k.nx, k.ny,
                                 k.rx + (k.rx - k.nx) * 0.15f, k.ry + (k.ry - k.ny) * 0.15f);
        d = std::min(d, std::max(tri, -notch));
      }
      float trunkD = std::max(std::fabs(px - t.x) - trunkW, std::max(py - (t.base + 2), (t.base - trunk - spacing) - py));
      d = std::min(d, trunkD);
      if (t.teeth > 0) d += t.teeth * noise2(px / 3.5f, py / 3.5f, t.seed);
      m.unite(x, y, cover(d));
    }
}

}  // namespace paint
