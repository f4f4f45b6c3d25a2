#pragma once
// Exact area coverage of convex shapes over pixel squares, for crisp antialiased marks without supersampling.
#include <vector>

namespace mark {

// One edge piece over [x0, x1]: y(x) = a + s * sqrt(r^2 - (x - c)^2), with s in {-1, 0, +1}
// (s = 0 is a straight horizontal edge at y = a).
struct Piece {
  double x0, x1, a, s, c, r;
  double at(double x) const;
  double integral(double p, double q) const;  // of y(x) dx over [p, q] within [x0, x1]
};

// A convex shape, y growing downwards: the edge with the smallest y (top) and the one with the largest
// (bottom), each a chain of pieces over the same x range.
struct Shape {
  std::vector<Piece> top, bottom;
};

Shape roundedRect(double x0, double y0, double x1, double y1, double radius);  // radius 0: a plain rectangle
Shape roundedSquare(double size, double radius);
Shape verticalCapsule(double x, double y0, double y1, double radius);  // segment (x, y0)-(x, y1), round caps

// Area of the shape inside the pixel [px, px + 1] x [py, py + 1]; 0..1.
double coverage(const Shape& shape, double px, double py);

}  // namespace mark
