#pragma once
// Conifer silhouettes: overlapping drooping tiers around a trunk, ending in a spike, drawn into a mask.
#include "canvas.hpp"

namespace paint {

struct Conifer {
  float x = 0, base = 0;   // foot of the trunk, canvas pixels
  float height = 100;
  float width = 0.34f;     // crown width at the base, as a share of the height
  int tiers = 6;
  float lean = 0;          // horizontal shift of the tip, share of the height
  float teeth = 0;         // needle-edge roughness in pixels (near trees only)
  float trunk = 0.04f;     // visible trunk, share of the height
  std::uint32_t seed = 1;
};

void drawConifer(Mask& m, const Conifer& t);

}  // namespace paint
