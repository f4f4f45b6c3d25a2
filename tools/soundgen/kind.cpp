/*
 * Averages the distances within a set of recordings into a yard, then divides a sound's own
 * distances by it, so the ratios don't depend on the distance's scale. yardOf must return true
 * before its result goes to score, which divides by both fields. The level measure stands apart
 * and needs only one buffer.
 */
#include "kind.hpp"

#include <algorithm>
#include <cmath>

namespace kind {

bool yardOf(const std::vector<texture::Stats>& members, const texture::Spread& spread, Yard& out) {
    const std::size_t k = members.size();
    if (k < 2) return false;
    out = {};
    for (std::size_t i = 0; i < k; ++i) {
        double nearest = HUGE_VAL, sum = 0;
        for (std::size_t j = 0; j < k; ++j) {
            if (j == i) continue;
            const double d = texture::distance(members[i], members[j], spread);
            nearest = std::min(nearest, d);
            sum += d;
        }
        // With distances AB 1, AC 2 and BC 3, the nearest are 1, 1 and 2, averaging 4/3; the means
        // are 1.5, 2 and 2.5, averaging 2.
        out.nearest += nearest / static_cast<double>(k);
        out.mean += sum / static_cast<double>(k - 1) / static_cast<double>(k);
    }
    return true;
}

Score score(const texture::Stats& s, const std::vector<texture::Stats>& members, const texture::Spread& spread,
            const Yard& yard) {
    Score out;
    double nearest = HUGE_VAL, sum = 0;
    for (const auto& m : members) {
        out.distances.push_back(texture::distance(s, m, spread));
        nearest = std::min(nearest, out.distances.back());
        sum += out.distances.back();
    }
    out.nearest = nearest / yard.nearest;
    out.kind = sum / static_cast<double>(members.size()) / yard.mean;
    return out;
}

double loudestOverMedian(const dsp::Buffer& x, bool circular) {
    const std::size_t n = x.size(), w = dsp::samples(0.05), hop = dsp::samples(0.01);
    if (n < w) return 0;
    // Running sum of squares over a window that slides by whole hops; a loop's windows wrap around its end.
    std::vector<double> levels;
    // A loop starts windows right up to its end; otherwise the last possible start is n - w, where
    // a window still fits.
    const std::size_t last = circular ? n : n - w + 1;
    for (std::size_t from = 0; from < last; from += hop) {
        double e = 0;
        for (std::size_t i = 0; i < w; ++i) {
            const double v = x[circular ? (from + i) % n : from + i];
            e += v * v;
        }
        // The tiny floor puts digital silence at -300 dB, so the subtraction below stays finite.
        levels.push_back(10 * std::log10(e / static_cast<double>(w) + 1e-30));
    }
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    return *std::max_element(levels.begin(), levels.end()) - sorted[sorted.size() / 2];
}

}  // namespace kind
