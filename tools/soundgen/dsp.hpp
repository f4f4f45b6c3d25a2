// Small DSP kit for the loop generator: seeded randomness, filters, periodic control signals, events on a circle,
// panning and a steady-state reverb. Every helper keeps a loop of n samples periodic: filters run over the loop
// twice and keep the second pass, events wrap modulo n, modulators use whole numbers of cycles per loop.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace dsp {

constexpr double fs = 44100.0;
constexpr double pi = std::numbers::pi;

using Buffer = std::vector<double>;

struct Stereo {
    Buffer l, r;
    explicit Stereo(std::size_t n = 0) : l(n, 0.0), r(n, 0.0) {}
    std::size_t size() const { return l.size(); }
    void add(const Stereo& o, double g = 1.0);
    void scale(double g);
};

inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double gainToDb(double g) { return 20.0 * std::log10(g); }
inline std::size_t samples(double seconds) { return static_cast<std::size_t>(std::llround(seconds * fs)); }

// xoshiro256** seeded through splitmix64: fast, good and identical on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed);
    std::uint64_t next();
    double uniform();  // [0, 1)
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    double logUniform(double a, double b) { return a * std::pow(b / a, uniform()); }
    double normal();
    double exponential(double mean) { return -mean * std::log(1.0 - uniform()); }
    int poisson(double mean);
    bool chance(double p) { return uniform() < p; }
    // A child generator for one component, so adding draws to one component leaves the others unchanged.
    Rng fork() { return Rng(next()); }

private:
    std::uint64_t s_[4];
};

// RBJ cookbook biquad, transposed direct form II, double precision.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double operator()(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    static Biquad lowpass(double f, double q = std::numbers::sqrt2 / 2);
    static Biquad highpass(double f, double q = std::numbers::sqrt2 / 2);
    static Biquad bandpass(double f, double q);  // 0 dB at the centre
    static Biquad highShelf(double f, double db, double q = std::numbers::sqrt2 / 2);
    static Biquad lowShelf(double f, double db, double q = std::numbers::sqrt2 / 2);
    static Biquad peak(double f, double db, double q);
};

struct OnePole {
    double a = 0, y = 0;
    static OnePole lowpass(double f) { return {std::exp(-2 * pi * f / fs), 0}; }
    double operator()(double x) { return y = x + a * (y - x); }
};

// Trapezoidal state-variable filter: stays smooth while its cutoff moves every sample.
struct Svf {
    double ic1 = 0, ic2 = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
    void set(double f, double q) {
        const double g = std::tan(pi * std::fmin(f, 0.45 * fs) / fs);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    struct Out { double lp, bp, hp; };
    Out operator()(double v0) {
        const double v3 = v0 - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        return {v2, k * v1, v0 - k * v1 - v2};  // band-pass scaled to 0 dB at the centre
    }
};

// Runs a stateful per-sample process over the loop twice and keeps the second pass: the state at the loop start
// is then the state that the loop's end leaves behind.
template <class F>
Buffer circular(const Buffer& x, F f) {
    for (double v : x) f(v);
    Buffer y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
    return y;
}

// Same for processes that need the sample index (time-varying filters): step(i) returns the output sample.
template <class F>
Buffer circularIndexed(std::size_t n, F step) {
    for (std::size_t i = 0; i < n; ++i) step(i);
    Buffer y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = step(i);
    return y;
}

Buffer white(std::size_t n, Rng& rng);  // Gaussian, unit variance
Buffer pink(std::size_t n, Rng& rng);   // Kellet's filter over circular white noise, unit RMS
Buffer brown(std::size_t n, Rng& rng);  // leaky integrator (corner ~ 60 Hz), unit RMS

double rms(const Buffer& x);
double peak(const Buffer& x);
void normalise(Buffer& x, double targetRms = 1.0);

// Smooth random control signal, periodic in the loop: harmonics lo..hi of the loop frequency with random phases and
// amplitudes falling as m^(-beta/2), unit RMS. Computed on a coarse grid and interpolated.
Buffer harmonics(std::size_t n, int lo, int hi, double beta, Rng& rng);
// A sinusoid with k whole cycles per loop, phase from the index (no drift).
inline double cycle(std::size_t i, std::size_t n, int k, double phase = 0) {
    return std::sin(2 * pi * static_cast<double>(k) * static_cast<double>(i % n) / static_cast<double>(n) + phase);
}
// Circular read with delay d samples.
inline double delayed(const Buffer& x, std::size_t i, std::size_t d) { return x[(i + x.size() - d % x.size()) % x.size()]; }

inline std::size_t wrap(long long i, std::size_t n) {
    const long long m = static_cast<long long>(n);
    return static_cast<std::size_t>(((i % m) + m) % m);
}

// Constant-power pan, p in [-1, 1].
struct Pan {
    double l, r;
    explicit Pan(double p) {
        const double t = (std::fmax(-1.0, std::fmin(1.0, p)) + 1.0) * pi / 4;
        l = std::cos(t);
        r = std::sin(t);
    }
};

// A mono grain added to a stereo loop at a start sample, wrapping past the end.
void addGrain(Stereo& out, long long start, const Buffer& grain, double gainL, double gainR, std::size_t itdL = 0,
              std::size_t itdR = 0);

// An 8-line feedback delay network in steady state over the loop: returns the wet signal only.
struct ReverbSettings {
    double t60 = 1.2;         // s, at low frequencies
    double t60High = 0.6;     // s, at 8 kHz
    double preDelay = 0.012;  // s
    double highPass = 0;      // Hz on the send, 0 for none
    double width = 1.0;       // 0 mono .. 1 full
};
Stereo reverb(const Stereo& in, const ReverbSettings& s);

// Applies a filter factory to both channels circularly.
template <class Make>
void filterBoth(Stereo& x, Make make) {
    auto fl = make();
    auto fr = make();
    x.l = circular(x.l, [&](double v) { return fl(v); });
    x.r = circular(x.r, [&](double v) { return fr(v); });
}

}  // namespace dsp
