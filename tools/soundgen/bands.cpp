#include "bands.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "texture.hpp"

namespace bands {

const char* const names[count] = {"1-2k", "2-4k", "4-8k", "8-22k"};

namespace {

constexpr double edges[count + 1] = {1000, 2000, 4000, 8000, dsp::fs / 2};
constexpr std::size_t frame = 8192;  // a Hann window of 0.19 s
constexpr std::size_t hop = frame / 2;

double db(double p) { return 10 * std::log10(std::max(p, 1e-30)); }

double spanOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    return at(0.9) - at(0.1);
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) ma += a[i] / n, mb += b[i] / n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Frames are a hop (0.09 s) apart: five of them average the power over about half a second.
double lullShare(const std::vector<double>& levels, bool loop) {
    constexpr std::size_t span = 5;
    if (levels.size() < span) return 0;
    std::vector<double> smooth;
    const std::size_t n = levels.size(), last = loop ? n : n - span + 1;
    for (std::size_t i = 0; i < last; ++i) {
        double p = 0;
        for (std::size_t k = 0; k < span; ++k) p += std::pow(10.0, levels[(i + k) % n] / 10) / span;
        smooth.push_back(db(p));
    }
    std::vector<double> sorted = smooth;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    return static_cast<double>(std::count_if(smooth.begin(), smooth.end(), [&](double v) { return v < median - 6; })) /
           static_cast<double>(smooth.size());
}

}  // namespace

Figures measure(const dsp::Buffer& x, bool loop) {
    Figures f;
    if (x.size() < frame) return f;
    // Power per frame below 1 kHz, in each band, and from 1 kHz up.
    std::vector<std::array<double, count>> bandPower;
    std::vector<double> low, high;
    std::array<double, count> total{};
    double all = 0;
    std::vector<std::complex<double>> a(frame);
    const std::size_t last = loop ? x.size() : x.size() - frame + 1;
    for (std::size_t at = 0; at < last; at += hop) {
        for (std::size_t i = 0; i < frame; ++i)
            a[i] = x[(at + i) % x.size()] * (0.5 - 0.5 * std::cos(2 * dsp::pi * static_cast<double>(i) / frame));
        texture::fft(a, false);
        std::array<double, count> p{};
        double below = 0;
        for (std::size_t k = 1; k < frame / 2; ++k) {
            const double hz = static_cast<double>(k) * dsp::fs / frame, e = std::norm(a[k]);
            all += e;
            if (hz < edges[0]) below += e;
            for (int b = 0; b < count; ++b)
                if (hz >= edges[b] && hz < edges[b + 1]) p[b] += e;
        }
        double up = 0;
        for (int b = 0; b < count; ++b) total[b] += p[b], up += p[b];
        bandPower.push_back(p);
        low.push_back(db(below));
        high.push_back(db(up));
    }
    for (int b = 0; b < count; ++b) {
        f.level[b] = db(total[b] / all);
        std::vector<double> levels;
        for (const auto& p : bandPower) levels.push_back(db(p[b]));
        f.swing[b] = spanOf(levels);
    }
    f.hissSwing = spanOf(high);
    f.lulls = lullShare(high, loop);
    f.follow = correlation(high, low);
    return f;
}

}  // namespace bands
