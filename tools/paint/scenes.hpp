#pragma once
// The three landscapes, each painted back to front into a linear-light canvas at twice the output size.
#include "canvas.hpp"

namespace paint {

constexpr int kWidth = 1774, kHeight = 887;  // output; the canvas is twice each

void paintLake(Canvas& c);  // Bergsee
void paintRain(Canvas& c);  // Nebelwald
void paintSea(Canvas& c);   // Abendküste

}  // namespace paint
