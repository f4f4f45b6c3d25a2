/*
 * Filters each channel through two biquads, gathers the energy of both in 100 ms hops, and
 * averages overlapping blocks of hops that pass two gates in turn. The peak measure is separate:
 * it interpolates between samples with a polyphase filter and keeps the largest magnitude.
 */
#include "loudness.hpp"

#include <algorithm>
#include <cmath>

namespace loudness {

namespace {
// The two K-weighting stages derived from their analogue prototypes, so any sample rate works.
dsp::Biquad shelf(double rate) {
    const double f0 = 1681.974450955533, G = 3.999843853973347, Q = 0.7071752369554196;
    const double K = std::tan(dsp::pi * f0 / rate), Vh = std::pow(10.0, G / 20), Vb = std::pow(Vh, 0.4996667741545416);
    const double a0 = 1 + K / Q + K * K;
    dsp::Biquad q;
    // Gain is 1 at DC, where numerator and denominator both sum to 4K^2/a0, and rises to Vh, about
    // 1.58, at Nyquist.
    q.b0 = (Vh + Vb * K / Q + K * K) / a0;
    q.b1 = 2 * (K * K - Vh) / a0;
    q.b2 = (Vh - Vb * K / Q + K * K) / a0;
    q.a1 = 2 * (K * K - 1) / a0;
    q.a2 = (1 - K / Q + K * K) / a0;
    return q;
}

dsp::Biquad rlb(double rate) {
    const double f0 = 38.13547087602444, Q = 0.5003270373238773;
    const double K = std::tan(dsp::pi * f0 / rate), a0 = 1 + K / Q + K * K;
    dsp::Biquad q;
    // These sum to zero, so a constant offset in the signal adds nothing to the loudness.
    q.b0 = 1;
    q.b1 = -2;
    q.b2 = 1;
    q.a1 = 2 * (K * K - 1) / a0;
    q.a2 = (1 - K / Q + K * K) / a0;
    return q;
}
}  // namespace

double integrated(const dsp::Stereo& x, double rate) {
    const std::size_t n = x.size(), hop = static_cast<std::size_t>(std::llround(rate / 10));
    const std::size_t hops = n / hop;
    std::vector<double> energy(hops, 0.0);
    for (const dsp::Buffer* ch : {&x.l, &x.r}) {
        auto s = shelf(rate);
        auto h = rlb(rate);
        const dsp::Buffer y = dsp::circular(*ch, [&](double v) { return h(s(v)); });
        for (std::size_t j = 0; j < hops; ++j)
            for (std::size_t i = j * hop; i < (j + 1) * hop; ++i) energy[j] += y[i] * y[i];
    }
    std::vector<double> z(hops);
    // A block of four hops starts at each hop, so neighbours share three quarters; with 5 hops,
    // block 3 takes hops 3, 4, 0 and 1.
    for (std::size_t j = 0; j < hops; ++j)
        z[j] = (energy[j] + energy[(j + 1) % hops] + energy[(j + 2) % hops] + energy[(j + 3) % hops]) /
               static_cast<double>(4 * hop);
    const auto lufs = [](double e) { return -0.691 + 10 * std::log10(e); };
    const auto gatedMean = [&](double threshold) {
        double sum = 0;
        std::size_t count = 0;
        for (double e : z)
            if (e > 0 && lufs(e) > threshold) {
                sum += e;
                ++count;
            }
        return count ? sum / static_cast<double>(count) : 0.0;
    };
    const double ungated = gatedMean(-70);
    // Silence, or a loop with no block above -70, has no mean to take a logarithm of.
    if (ungated <= 0) return -HUGE_VAL;
    // The second gate sits 10 below the first mean but never under -70: a mean of -20 gates at
    // -30, one of -65 at -70.
    return lufs(gatedMean(std::max(-70.0, lufs(ungated) - 10)));
}

double truePeak(const dsp::Stereo& x) {
    // 49-tap Hann-windowed sinc, cut off at the original Nyquist, in four phases.
    constexpr int taps = 49, factor = 4;
    double h[taps];
    for (int j = 0; j < taps; ++j) {
        const double t = (j - 24) / static_cast<double>(factor);
        const double sinc = t == 0 ? 1 : std::sin(dsp::pi * t) / (dsp::pi * t);
        h[j] = sinc * (0.5 - 0.5 * std::cos(2 * dsp::pi * (j + 1) / (taps + 1)));
    }
    // Each phase is scaled to sum to 1, so a steady input keeps its level at the interpolated
    // points too.
    for (int p = 0; p < factor; ++p) {
        double sum = 0;
        for (int j = p; j < taps; j += factor) sum += h[j];
        for (int j = p; j < taps; j += factor) h[j] /= sum;
    }
    const std::size_t n = x.size();
    double peak = 0;
    for (const dsp::Buffer* ch : {&x.l, &x.r}) {
        const dsp::Buffer& v = *ch;
        for (std::size_t i = 0; i < n; ++i) {
            for (int p = 0; p < factor; ++p) {
                double acc = 0;
                // Output sample at input position i + p/4: taps j with (j - 24) = 4*(i + p/4 - m) ... i.e. m = i - (j - 24 - p)/4.
                for (int j = (24 + p) % factor; j < taps; j += factor) {
                    // The division is exact, since j - 24 - p is a multiple of 4 here: for p = 1,
                    // j = 1 reads sample i + 6 and j = 45 reads i - 5.
                    const long long m = static_cast<long long>(i) - (j - 24 - p) / factor;
                    acc += h[j] * v[dsp::wrap(m, n)];
                }
                peak = std::max(peak, std::fabs(acc));
            }
        }
    }
    return 20 * std::log10(peak);
}

}  // namespace loudness
