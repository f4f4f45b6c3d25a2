/*
 * Plays the loop twice in a row through a high-pass filter, so the join falls mid-stream at index
 * n with the filter already settled, and compares the waveform's bend there with the bends in the
 * rest of both passes.
 */
#include "join.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace join {

bool quiet(const dsp::Stereo& x) {
    const std::size_t n = x.size();
    const double w0 = 2 * dsp::pi * 4000 / dsp::fs, alpha = std::sin(w0) / std::numbers::sqrt2, cw = std::cos(w0);
    const double a0 = 1 + alpha, b0 = (1 + cw) / 2 / a0, b1 = -(1 + cw) / a0, a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    std::vector<double> d(2 * n, 0.0);
    for (const dsp::Buffer* c : {&x.l, &x.r}) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, p1 = 0, p2 = 0;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const double v = (*c)[i % n];
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            if (i >= 2) d[i - 1] = std::max(d[i - 1], std::fabs(y - 2 * p1 + p2));
            p2 = p1, p1 = y;
        }
    }
    double click = 0;
    // Six centres, n - 3 to n + 2, lie evenly about the join, which falls between samples n - 1
    // and n.
    for (std::size_t i = n - 3; i <= n + 2; ++i) click = std::max(click, d[i]);
    const std::size_t guard = dsp::samples(0.05), from = dsp::samples(0.1);
    std::vector<double> rest;
    // Stops before 2n - 1 because that centre has no sample after it and stays at zero.
    for (std::size_t i = from; i < 2 * n - 1; ++i)
        if (i + guard < n || i > n + guard) rest.push_back(d[i]);
    const std::size_t at = static_cast<std::size_t>(0.999 * static_cast<double>(rest.size() - 1));
    std::nth_element(rest.begin(), rest.begin() + static_cast<long>(at), rest.end());
    return click <= rest[at];
}

}  // namespace join
