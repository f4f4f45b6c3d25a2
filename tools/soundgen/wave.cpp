// Wellen: surf on a shore. A low bed so the sea never goes silent; four breakers at irregular spacing, each with a
// slow build, a smeared crash that travels along the beach, a turbulent roll that darkens as it decays, a cloud of
// foam bubbles and a backwash running out.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {
struct Breaker {
    double onset;   // s
    double size;    // 0..1
    double build;   // s from onset to the crash
    double crashHz; // brightest cutoff of the crash
    double pan0;    // where the crash starts along the shore
    double drift;   // pan per second as it runs along
    double foam;    // peak bubbles per second
};

double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}
}  // namespace

Stereo wave(std::size_t n) {
    Rng seed(0x5765'6c6c'656e'0003ULL);
    const double seconds = static_cast<double>(n) / fs;

    Rng noiseRng = seed.fork();
    const Buffer pinkL = pink(n, noiseRng), pinkR = pink(n, noiseRng);
    const Buffer brownL = brown(n, noiseRng), brownR = brown(n, noiseRng);
    const Buffer whiteL = white(n, noiseRng), whiteR = white(n, noiseRng);

    Rng jitter = seed.fork();
    std::vector<Breaker> breakers = {
        {0.6, 0.85, 2.2, 5600, -0.35, +0.15, 1400},
        {7.7, 1.00, 2.6, 6000, +0.10, -0.18, 2000},
        {16.6, 0.70, 1.9, 5200, +0.45, -0.12, 1000},
        {24.2, 0.90, 2.3, 5700, -0.15, +0.20, 1600},
    };
    for (auto& b : breakers) {
        b.build += jitter.uniform(-0.4, 0.4);
        b.size *= dbToGain(jitter.uniform(-1.5, 1.5));
    }

    Stereo surf(n), foam(n), thump(n), back(n);
    Buffer swell(n, 0.0);  // the bed lifts for a few seconds after each crash
    for (const auto& b : breakers) {
        Rng rng = jitter.fork();
        const double crashT = b.onset + b.build;
        const double attack = rng.uniform(0.25, 0.5);
        const double span = b.build + 9.0;
        const std::size_t start = samples(b.onset), len = samples(span);
        const std::size_t offL = static_cast<std::size_t>(rng.uniform() * n), offR = static_cast<std::size_t>(rng.uniform() * n);
        Svf fl, fr;
        for (std::size_t j = 0; j < len; ++j) {
            const double tt = static_cast<double>(j) / fs;
            double cut, db, brownMix;
            if (tt < b.build) {
                const double x = tt / b.build;
                cut = 150 * std::pow(700.0 / 150, x) * (1 + 0.1 * std::sin(2 * pi * 0.2174 * tt));
                db = -30 + 22 * x * x;
                brownMix = 0.5;
            } else {
                const double u = tt - b.build;
                const double peakCut = b.crashHz * (0.8 + 0.2 * b.size);
                cut = u < 0.3 ? 700 + (peakCut - 700) * smooth(u / 0.3)
                              : 450 + (peakCut - 450) * std::exp(-(u - 0.3) / 1.5);
                db = u < attack ? -8 + 8 * smooth(u / attack) : gainToDb(std::exp(-(u - attack) / 2.0));
                brownMix = 0.5 - 0.3 * smooth(u / 0.3);
            }
            const double end = std::fmin(1.0, (span - tt) / 0.6);
            const double g = b.size * dbToGain(db) * end;
            fl.set(cut, 0.75);
            fr.set(cut * 1.03, 0.75);
            const std::size_t il = wrap(static_cast<long long>(j + offL), n), ir = wrap(static_cast<long long>(j + offR), n);
            const double yl = fl((1 - brownMix) * pinkL[il] + brownMix * 1.6 * brownL[il]).lp;
            const double yr = fr((1 - brownMix) * pinkR[ir] + brownMix * 1.6 * brownR[ir]).lp;
            const Pan p(std::clamp(b.pan0 + b.drift * (tt - b.build), -0.8, 0.8));
            const std::size_t at = wrap(static_cast<long long>(start + j), n);
            surf.l[at] += g * yl * p.l * std::numbers::sqrt2;
            surf.r[at] += g * yr * p.r * std::numbers::sqrt2;
            if (tt >= b.build) swell[at] += 0.6 * b.size * std::exp(-(tt - b.build) / 3.0) * smooth((tt - b.build) / 0.5);
        }

        // The thump of the lip landing: short and low.
        {
            const std::size_t tl = samples(1.2);
            Buffer g(tl);
            auto lp = Biquad::lowpass(120);
            const std::size_t off = static_cast<std::size_t>(rng.uniform() * n);
            for (std::size_t j = 0; j < tl; ++j) {
                const double tt = static_cast<double>(j) / fs;
                g[j] = lp(brownL[(j + off) % n]) * smooth(tt / 0.05) * std::exp(-tt / 0.25) * std::fmin(1.0, (tl - j) / 2000.0);
            }
            const Pan p(b.pan0);
            addGrain(thump, samples(crashT), g, b.size * p.l, b.size * p.r);
        }

        // Foam: a cloud of bubbles whose rate swells just after the crash and thins out over seconds.
        const double peakRate = b.foam;
        const auto rate = [&](double u) {
            return u < 0.1 ? 0.0 : peakRate * smooth((u - 0.1) / 0.25) * std::exp(-std::fmax(0.0, u - 0.35) / 1.8);
        };
        for (double u = 0.1; u < 7.0;) {
            u += rng.exponential(1.0 / peakRate);
            if (rng.uniform() * peakRate > rate(u)) continue;
            const double r = rng.logUniform(0.3, 2.5);
            const double depth = rng.uniform();
            Buffer g = bubbleGrain(r, rng.uniform(0.075, 0.1), depth > 0.7);
            const double a = std::pow(r, 1.5) * (0.3 + 0.7 * depth) * b.size;
            const Pan p(std::clamp(b.pan0 + b.drift * u + rng.uniform(-0.45, 0.45), -0.9, 0.9));
            addGrain(foam, samples(crashT + u), g, a * p.l, a * p.r);
        }

        // Fizz and backwash: bright noise thinning out, then the water running back down the sand.
        {
            const std::size_t fl0 = samples(crashT + 0.1), flen = samples(7.6);
            auto hl = Biquad::highpass(2500), hr = Biquad::highpass(2500);
            auto bl = Biquad::bandpass(2200, 0.6), br = Biquad::bandpass(2400, 0.6);
            const std::size_t off = static_cast<std::size_t>(rng.uniform() * n);
            for (std::size_t j = 0; j < flen; ++j) {
                const double u = 0.1 + static_cast<double>(j) / fs;
                const double density = 0.02 + 0.18 * std::exp(-(u - 0.1) / 1.2);
                const double fizzEnv = smooth((u - 0.1) / 0.2) * std::exp(-std::fmax(0.0, u - 0.3) / 1.8);
                const double washEnv = smooth((u - 3.3) / 0.8) * std::clamp((7.5 - u) / 3.2, 0.0, 1.0);
                const double wl = whiteL[(j + off) % n], wr = whiteR[(j + off) % n];
                // Sparse gate: only the largest noise samples pass, fewer as the foam settles.
                const double th = 3.0 - 1.6 * density / 0.2;
                const double gl = std::fabs(wl) > th ? wl : 0.15 * wl, gr = std::fabs(wr) > th ? wr : 0.15 * wr;
                const Pan p(std::clamp(b.pan0 + b.drift * (4.0 - 0.5 * std::fmax(0.0, u - 3.5)), -0.8, 0.8));
                const std::size_t at = wrap(static_cast<long long>(fl0 + j), n);
                const double fade = std::fmin(1.0, (flen - j) / 4000.0);
                back.l[at] += b.size * fade * (fizzEnv * hl(gl) + 0.45 * washEnv * bl(wl)) * p.l;
                back.r[at] += b.size * fade * (fizzEnv * hr(gr) + 0.45 * washEnv * br(wr)) * p.r;
            }
        }
    }

    // Bed: distant roar and distant foam, breathing slowly and lifted after each crash.
    Rng bedRng = seed.fork();
    const Buffer breathe = harmonics(n, 2, 5, 0.0, bedRng);
    const Buffer c1 = brown(n, bedRng), c2 = pink(n, bedRng);
    Stereo bed(n), bedHigh(n);
    for (std::size_t i = 0; i < n; ++i) {
        bed.l[i] = 0.6 * c1[i] + 0.8 * brownL[(i + n / 2) % n];
        bed.r[i] = 0.6 * c1[i] + 0.8 * brownR[(i + n / 3) % n];
        bedHigh.l[i] = 0.6 * c2[i] + 0.8 * pinkL[(i + n / 2) % n];
        bedHigh.r[i] = 0.6 * c2[i] + 0.8 * pinkR[(i + n / 3) % n];
    }
    filterBoth(bed, [] { return [lp = Biquad::lowpass(400), hp = Biquad::highpass(35)](double v) mutable { return hp(lp(v)); }; });
    filterBoth(bedHigh, [] { return [bp = Biquad::bandpass(1800, 0.7), lp = OnePole::lowpass(6000)](double v) mutable { return lp(bp(v)); }; });
    for (std::size_t i = 0; i < n; ++i) {
        const double g = dbToGain(1.6 * breathe[i] + 2.0 * swell[i]);
        const double gh = dbToGain(2.1 * breathe[i] + 2.6 * swell[i]);
        bed.l[i] *= g;
        bed.r[i] *= g;
        bedHigh.l[i] *= gh;
        bedHigh.r[i] *= gh;
    }

    const double ref = rms(surf.l);
    Stereo out(n);
    out.add(surf, 1.0 / ref);
    out.add(thump, dbToGain(-9) / rms(thump.l));
    out.add(foam, dbToGain(-13) / rms(foam.l));
    out.add(back, dbToGain(-12) / rms(back.l));
    out.add(bed, dbToGain(-8) / rms(bed.l));
    out.add(bedHigh, dbToGain(-17) / rms(bedHigh.l));
    // Standing some way up the beach: the air takes the top off.
    filterBoth(out, [] {
        return [lp = Biquad::lowpass(8500, 0.6), hp = Biquad::highpass(35)](double v) mutable { return hp(lp(v)); };
    });
    // Round off the rare crests of the biggest crashes (about 0.06 % of the samples) so the peak ceiling does not hold the whole layer down.
    const double knee = dbToGain(-6) * std::fmax(peak(out.l), peak(out.r));
    for (Buffer* ch : {&out.l, &out.r})
        for (auto& v : *ch)
            if (std::fabs(v) > knee) v = std::copysign(knee + 0.5 * knee * std::tanh((std::fabs(v) - knee) / (0.5 * knee)), v);
    (void)seconds;
    return out;
}

}  // namespace layers
