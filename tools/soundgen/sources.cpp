/*
 * Builds short mono grains sample by sample, which the layers then scale and pan into place. Noise
 * bursts are normalised to peak 1, a bubble keeps the level of its decaying sine, and an added
 * ring is levelled against the grain it joins. Lengths follow from the decay times, so each grain
 * ends in a short fade that hides the cut.
 */
#include "sources.hpp"

#include <algorithm>

namespace layers {

using namespace dsp;

Buffer impact(Rng& rng, double decay, double fc, double q) {
    // Seven time constants bring the decay down to about 0.1 % before the cut.
    const std::size_t len = samples(decay * 7 + 0.004);
    auto bp = Biquad::bandpass(fc, q);
    Buffer g(len);
    const double attack = 0.0003 * fs;
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs;
        const double a = std::fmin(1.0, static_cast<double>(j) / attack);
        g[j] = bp(rng.normal() * a * std::exp(-t / decay));
    }
    // Let the resonance finish without a step: fade the last 2 ms.
    const std::size_t fade = std::min<std::size_t>(len, samples(0.002));
    for (std::size_t j = 0; j < fade; ++j) g[len - 1 - j] *= static_cast<double>(j) / static_cast<double>(fade);
    const double p = peak(g);
    if (p > 0)
        for (auto& v : g) v /= p;
    return g;
}

void addRing(Buffer& grain, double f, double q, double level) {
    const double ring = q / (pi * f);  // time constant of the resonance
    // The grain may grow but never shrinks: f = 1000 and q = 10 give a time constant of 3.2 ms, so
    // at least 22 ms.
    const std::size_t len = std::max(grain.size(), samples(ring * 7));
    Buffer in = grain;
    in.resize(len, 0.0);
    auto bp = Biquad::bandpass(f, q);
    double peakIn = 0, peakOut = 0;
    Buffer out(len);
    for (std::size_t j = 0; j < len; ++j) {
        out[j] = bp(in[j]);
        peakIn = std::fmax(peakIn, std::fabs(in[j]));
        peakOut = std::fmax(peakOut, std::fabs(out[j]));
    }
    // Brings the ring's peak to `level` times the grain's own; a silent grain gets none.
    const double g = peakOut > 0 ? level * peakIn / peakOut : 0;
    const std::size_t fade = samples(0.003);
    for (std::size_t j = 0; j < len; ++j) {
        const double tail = j + fade >= len ? static_cast<double>(len - j) / fade : 1.0;
        in[j] += g * out[j] * tail;
    }
    grain = std::move(in);
}

Buffer bubbleGrain(double rMm, double xi, bool rise) {
    const double f0 = 3000.0 / rMm;
    const double d = 0.043 * f0 + 0.0014 * std::pow(f0, 1.5);
    const std::size_t len = samples(5.0 / d);
    Buffer g(len);
    double phase = 0;
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs;
        const double f = f0 * (1 + (rise ? xi * d * t : 0));
        // The phase is summed step by step because the pitch moves; the cap keeps tiny bubbles
        // below the Nyquist limit.
        phase += 2 * pi * std::fmin(f, 0.45 * fs) / fs;
        const double fadeOut = j + 64 >= len ? static_cast<double>(len - j) / 64 : 1.0;
        g[j] = std::sin(phase) * std::exp(-d * t) * fadeOut;
    }
    return g;
}

}  // namespace layers
