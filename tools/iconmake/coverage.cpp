#include "coverage.hpp"

#include <algorithm>
#include <cmath>

namespace mark {
namespace {

double root(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

// Antiderivative of sqrt(r^2 - t^2).
double circleArea(double t, double r) {
  t = std::clamp(t, -r, r);
  return 0.5 * (t * root(r * r - t * t) + r * r * std::asin(t / r));
}

const Piece& pieceAt(const std::vector<Piece>& chain, double x) {
  for (const Piece& p : chain)
    if (x <= p.x1) return p;
  return chain.back();
}

// Where a piece meets the horizontal line y, inside its own range.
void crossings(const Piece& p, double y, std::vector<double>& out) {
  if (p.s == 0) return;
  double t = (y - p.a) / p.s;
  if (t < 0 || t > p.r) return;
  double d = root(p.r * p.r - t * t);
  for (double x : {p.c - d, p.c + d})
    if (x >= p.x0 && x <= p.x1) out.push_back(x);
}

}  // namespace

double Piece::at(double x) const { return s == 0 ? a : a + s * root(r * r - (x - c) * (x - c)); }

double Piece::integral(double p, double q) const {
  double area = a * (q - p);
  if (s != 0) area += s * (circleArea(q - c, r) - circleArea(p - c, r));
  return area;
}

Shape roundedRect(double x0, double y0, double x1, double y1, double r) {
  Shape s;
  // Corner arcs only where they have width, a straight middle only where the arcs leave room for one.
  if (r > 0) s.top.push_back({x0, x0 + r, y0 + r, -1, x0 + r, r}), s.bottom.push_back({x0, x0 + r, y1 - r, 1, x0 + r, r});
  if (x1 - r > x0 + r) s.top.push_back({x0 + r, x1 - r, y0, 0, 0, 0}), s.bottom.push_back({x0 + r, x1 - r, y1, 0, 0, 0});
  if (r > 0) s.top.push_back({x1 - r, x1, y0 + r, -1, x1 - r, r}), s.bottom.push_back({x1 - r, x1, y1 - r, 1, x1 - r, r});
  return s;
}

Shape roundedSquare(double n, double r) { return roundedRect(0, 0, n, n, r); }

Shape verticalCapsule(double x, double y0, double y1, double r) {
  Shape s;
  s.top = {{x - r, x + r, y0, -1, x, r}};
  s.bottom = {{x - r, x + r, y1, 1, x, r}};
  return s;
}

// Integrates the height of shape ∩ pixel over x. Between consecutive break points (piece ends and the
// places where an edge crosses the pixel's top or bottom line) the clipped top and bottom each follow
// one closed-form piece, so every sub-interval integrates exactly.
double coverage(const Shape& shape, double px, double py) {
  double lo = std::max(px, shape.top.front().x0), hi = std::min(px + 1, shape.top.back().x1);
  if (lo >= hi) return 0;
  double y0 = py, y1 = py + 1;
  std::vector<double> xs{lo, hi};
  for (const auto* chain : {&shape.top, &shape.bottom})
    for (const Piece& p : *chain) {
      xs.push_back(p.x0);
      xs.push_back(p.x1);
      crossings(p, y0, xs);
      crossings(p, y1, xs);
    }
  std::sort(xs.begin(), xs.end());
  double area = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    double p = std::max(xs[i], lo), q = std::min(xs[i + 1], hi);
    if (q <= p) continue;
    double m = 0.5 * (p + q);
    const Piece& t = pieceAt(shape.top, m);
    const Piece& b = pieceAt(shape.bottom, m);
    bool topInside = t.at(m) > y0, bottomInside = b.at(m) < y1;
    double upper = topInside ? t.at(m) : y0, lower = bottomInside ? b.at(m) : y1;
    if (lower <= upper) continue;
    double bottomArea = bottomInside ? b.integral(p, q) : y1 * (q - p);
    double topArea = topInside ? t.integral(p, q) : y0 * (q - p);
    area += bottomArea - topArea;
  }
  return std::clamp(area, 0.0, 1.0);
}

}  // namespace mark
