/*
 * Turns seeded random draws into noise and control curves, computes filter coefficients, and mixes
 * grains and room sound into stereo loops. Noise starts as Gaussian samples, passes through a
 * filter whose state survives both passes of circular, and is then scaled to a set RMS. Each draw
 * advances the caller's Rng, so adding, dropping or reordering calls changes what later calls on
 * that generator produce. The reverb runs its own two passes, because its delay lines, damping and
 * send filters must all carry over from the loop's end to its start.
 */
#include "dsp.hpp"

#include <algorithm>
#include <array>

namespace dsp {

// The loop length comes from this object alone, so o must be at least as long in both channels.
void Stereo::add(const Stereo& o, double g) {
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] += g * o.l[i];
        r[i] += g * o.r[i];
    }
}

void Stereo::scale(double g) {
    for (auto& v : l) v *= g;
    for (auto& v : r) v *= g;
}

static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

Rng::Rng(std::uint64_t seed) {
    // Each call advances seed, so the four words come from different counter values and differ.
    // They can't all be zero, a state that next() could never leave.
    for (auto& s : s_) s = splitmix(seed);
}

std::uint64_t Rng::next() {
    const auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    // The result and t both use s_[1] before it is updated, and each xor below relies on the ones
    // before it; reordering them gives another sequence for the same seed.
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// Keeps the top 53 bits, as many as a double holds exactly, so the largest value is 1 - 2^-53 and
// never rounds up to 1.
double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Rng::normal() {
    // Box-Muller: flipping [0, 1) to (0, 1] keeps log away from zero. Each call takes exactly two
    // draws, as the sine partner is not kept.
    const double u = 1.0 - uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * pi * v);
}

int Rng::poisson(double mean) {
    // Knuth's method, whose exp(-mean) underflows past a mean of about 745 and then stops there whatever the mean:
    // a large mean is drawn as a sum of smaller ones, as a sum of Poisson counts is a Poisson count.
    int k = 0;
    // A mean of 1000 becomes 400 + 400 + 200. The inner call gets exactly 400, which fails the >
    // 400 test, so it recurses no further.
    for (; mean > 400; mean -= 400) k += poisson(400);
    const double limit = std::exp(-mean);
    // Uses one draw more than the count it returns, so the generator's position afterwards depends
    // on the result. A mean of 0 gives limit 1 and a count of 0.
    for (double p = uniform(); p > limit; p *= uniform()) ++k;
    return k;
}

namespace {
// Divides through by a0 because Biquad's difference equation has no a0 term; the filter's state
// stays at its zero defaults.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}
struct Omega {
    double c, s;
    Omega(double f) : c(std::cos(2 * pi * f / fs)), s(std::sin(2 * pi * f / fs)) {}
};
}  // namespace

Biquad Biquad::lowpass(double f, double q) {
    const Omega w(f);
    const double al = w.s / (2 * q);
    return normalised((1 - w.c) / 2, 1 - w.c, (1 - w.c) / 2, 1 + al, -2 * w.c, 1 - al);
}

Biquad Biquad::highpass(double f, double q) {
    const Omega w(f);
    const double al = w.s / (2 * q);
    return normalised((1 + w.c) / 2, -(1 + w.c), (1 + w.c) / 2, 1 + al, -2 * w.c, 1 - al);
}

Biquad Biquad::bandpass(double f, double q) {
    const Omega w(f);
    const double al = w.s / (2 * q);
    return normalised(al, 0, -al, 1 + al, -2 * w.c, 1 - al);
}

Biquad Biquad::highShelf(double f, double db, double q) {
    const Omega w(f);
    // A is the square root of the linear gain: 12 dB gives A of about 2, and the response rises
    // from 1 at DC to A * A, about 4, at fs / 2.
    const double A = std::pow(10.0, db / 40), al = w.s / (2 * q), sa = 2 * std::sqrt(A) * al;
    return normalised(A * ((A + 1) + (A - 1) * w.c + sa), -2 * A * ((A - 1) + (A + 1) * w.c),
                      A * ((A + 1) + (A - 1) * w.c - sa), (A + 1) - (A - 1) * w.c + sa, 2 * ((A - 1) - (A + 1) * w.c),
                      (A + 1) - (A - 1) * w.c - sa);
}

Biquad Biquad::lowShelf(double f, double db, double q) {
    const Omega w(f);
    const double A = std::pow(10.0, db / 40), al = w.s / (2 * q), sa = 2 * std::sqrt(A) * al;
    return normalised(A * ((A + 1) - (A - 1) * w.c + sa), 2 * A * ((A - 1) - (A + 1) * w.c),
                      A * ((A + 1) - (A - 1) * w.c - sa), (A + 1) + (A - 1) * w.c + sa, -2 * ((A - 1) + (A + 1) * w.c),
                      (A + 1) + (A - 1) * w.c - sa);
}

Biquad Biquad::peak(double f, double db, double q) {
    const Omega w(f);
    const double A = std::pow(10.0, db / 40), al = w.s / (2 * q);
    return normalised(1 + al * A, -2 * w.c, 1 - al * A, 1 + al / A, -2 * w.c, 1 - al / A);
}

Buffer white(std::size_t n, Rng& rng) {
    Buffer x(n);
    for (auto& v : x) v = rng.normal();
    return x;
}

Buffer pink(std::size_t n, Rng& rng) {
    const Buffer w = white(n, rng);
    double b[7] = {};
    // b is captured by reference, so the first pass leaves its state for the second.
    Buffer y = circular(w, [&](double x) {
        b[0] = 0.99886 * b[0] + x * 0.0555179;
        b[1] = 0.99332 * b[1] + x * 0.0750759;
        b[2] = 0.96900 * b[2] + x * 0.1538520;
        b[3] = 0.86650 * b[3] + x * 0.3104856;
        b[4] = 0.55000 * b[4] + x * 0.5329522;
        b[5] = -0.7616 * b[5] - x * 0.0168980;
        const double out = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + x * 0.5362;
        // Set after out is summed, so this term reaches the output one sample late.
        b[6] = x * 0.115926;
        return out;
    });
    normalise(y);
    return y;
}

Buffer brown(std::size_t n, Rng& rng) {
    const Buffer w = white(n, rng);
    double s = 0;
    const double a = std::exp(-2 * pi * 60 / fs);
    Buffer y = circular(w, [&](double x) { return s = a * s + (1 - a) * x; });
    normalise(y);
    return y;
}

double rms(const Buffer& x) {
    double e = 0;
    for (double v : x) e += v * v;
    return x.empty() ? 0 : std::sqrt(e / static_cast<double>(x.size()));
}

double peak(const Buffer& x) {
    double p = 0;
    for (double v : x) p = std::fmax(p, std::fabs(v));
    return p;
}

void normalise(Buffer& x, double targetRms) {
    const double r = rms(x);
    // A silent or empty buffer has RMS 0 and is left as it is, which avoids dividing by zero.
    if (r > 0)
        for (auto& v : x) v *= targetRms / r;
}

Buffer harmonics(std::size_t n, int lo, int hi, double beta, Rng& rng) {
    // n is a whole number of tenths of a second, so a grid step of 49 samples (1.1 ms) divides it.
    constexpr std::size_t hop = 49;
    const std::size_t k = n / hop;
    Buffer grid(k, 0.0);
    for (int m = lo; m <= hi; ++m) {
        // Power falls as m^-beta: with beta 1, harmonic 4 has half the amplitude of harmonic 1.
        // One phase is drawn per harmonic, so the number of draws doesn't depend on n.
        const double a = std::pow(static_cast<double>(m), -beta / 2), ph = rng.uniform(0, 2 * pi);
        for (std::size_t j = 0; j < k; ++j)
            grid[j] += a * std::cos(2 * pi * m * static_cast<double>(j) / static_cast<double>(k) + ph);
    }
    normalise(grid);
    Buffer y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i / hop;
        const double f = static_cast<double>(i % hop) / hop;
        // The last segment runs back to grid[0], which closes the loop: for n = 44100, k is 900
        // and sample 44099 blends grid[899] with grid[0].
        y[i] = grid[j] + f * (grid[(j + 1) % k] - grid[j]);
    }
    return y;
}

void addGrain(Stereo& out, long long start, const Buffer& grain, double gainL, double gainR, std::size_t itdL,
              std::size_t itdR) {
    const std::size_t n = out.size();
    for (std::size_t j = 0; j < grain.size(); ++j) {
        // Adds rather than overwrites, so grains may overlap. With n = 44100 and start 44000,
        // sample 150 of the grain lands at 50; a negative start wraps too. The loop must not be
        // empty.
        out.l[wrap(start + static_cast<long long>(j + itdL), n)] += gainL * grain[j];
        out.r[wrap(start + static_cast<long long>(j + itdR), n)] += gainR * grain[j];
    }
}

namespace {
// Coefficient of a one-pole low-pass whose gain at frequency f is ratio (0 < ratio <= 1) of its gain at DC.
double dampingFor(double ratio, double f) {
    if (ratio >= 1) return 0;
    const double w = 2 * pi * f / fs;
    double lo = 0, hi = 0.999;
    // Bisection works because the gain at f falls steadily as b rises. For ratio 0.5 at 8 kHz the
    // first b, about 0.5, gives a gain near 0.55, so lo moves up.
    for (int it = 0; it < 60; ++it) {
        const double b = (lo + hi) / 2;
        const double g = (1 - b) / std::sqrt(1 - 2 * b * std::cos(w) + b * b);
        (g > ratio ? lo : hi) = b;
    }
    return (lo + hi) / 2;
}
}  // namespace

Stereo reverb(const Stereo& in, const ReverbSettings& s) {
    // The lengths share no common factor, so the lines' echoes seldom coincide; they span about 26
    // to 63 ms.
    constexpr std::array<std::size_t, 8> len = {1151, 1327, 1559, 1801, 2029, 2251, 2503, 2777};
    const std::size_t n = in.size();
    std::array<Buffer, 8> line;
    std::array<std::size_t, 8> pos{};
    std::array<double, 8> g{}, b{}, lp{};
    for (int k = 0; k < 8; ++k) {
        line[k].assign(len[k], 0.0);
        const double d = static_cast<double>(len[k]);
        // Loss per trip grows with line length so that all lines reach -60 dB at t60. At 1.2 s the
        // 1151-sample line gets about 0.86, and some 46 trips multiply to 0.001.
        g[k] = std::pow(10.0, -3 * d / (fs * s.t60));
        const double gh = std::pow(10.0, -3 * d / (fs * s.t60High));
        // g already applies the low-frequency loss, so the damping filter supplies just the extra
        // loss at 8 kHz. If t60High is not below t60, the coefficient is 0.
        b[k] = dampingFor(gh / g[k], 8000);
    }
    const std::size_t pre = samples(s.preDelay);
    // The 1 Hz floor keeps the coefficients valid when highPass is 0, where hp bypasses both
    // filters. hr is a copy so each channel has its own state.
    Biquad hl = Biquad::highpass(std::fmax(s.highPass, 1.0)), hr = hl;
    const bool hp = s.highPass > 0;
    Stereo out(n);
    auto step = [&](std::size_t i, bool keep) {
        double xl = in.l[wrap(static_cast<long long>(i) - static_cast<long long>(pre), n)];
        double xr = in.r[wrap(static_cast<long long>(i) - static_cast<long long>(pre), n)];
        if (hp) {
            xl = hl(xl);
            xr = hr(xr);
        }
        std::array<double, 8> o;
        // Each slot is read before it is overwritten below, which makes the delay exactly len[k]
        // samples.
        for (int k = 0; k < 8; ++k) o[k] = line[k][pos[k]];
        if (keep) {
            out.l[i] = (o[0] - o[2] + o[4] - o[6]) * 0.5;
            out.r[i] = (o[1] - o[3] + o[5] - o[7]) * 0.5;
        }
        // Fast Walsh–Hadamard transform, normalised: a lossless, dense mixing matrix.
        for (int h = 1; h < 8; h <<= 1)
            for (int a = 0; a < 8; a += 2 * h)
                for (int c = a; c < a + h; ++c) {
                    const double u = o[c], v = o[c + h];
                    o[c] = u + v;
                    o[c + h] = u - v;
                }
        for (int k = 0; k < 8; ++k) {
            const double fb = o[k] / std::sqrt(8.0);
            lp[k] = (1 - b[k]) * fb + b[k] * lp[k];
            // Even lines take the left input and odd ones the right, matching the outputs; the
            // mixing matrix carries sound between the sides.
            line[k][pos[k]] = g[k] * lp[k] + ((k & 1) ? xr : xl) * 0.5;
            pos[k] = (pos[k] + 1) % len[k];
        }
    };
    // The first pass only fills the state. A single warm-up suffices while the decay is short
    // against the loop, since input more than one loop before the kept pass is absent.
    for (std::size_t i = 0; i < n; ++i) step(i, false);
    for (std::size_t i = 0; i < n; ++i) step(i, true);
    if (s.width < 1) {
        for (std::size_t i = 0; i < n; ++i) {
            // Scales the side signal alone: at width 0.5, left 1 and right 0 become 0.75 and 0.25,
            // and the sum of the channels is unchanged.
            const double m = (out.l[i] + out.r[i]) / 2, d = (out.l[i] - out.r[i]) / 2 * s.width;
            out.l[i] = m + d;
            out.r[i] = m - d;
        }
    }
    return out;
}

}  // namespace dsp
