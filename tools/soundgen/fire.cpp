// Kaminfeuer: a fireplace heard from the room. A soft, steady roar that only drifts over seconds, and over it what a
// listener follows: crackle, in irregular bursts. Each crackle is a broadband click (so all bands jump together, as in
// a real fire) with a thin bright ring and a small wooden body, the larger ones with a low thump. Bursts come at the
// times of a point process whose rate itself wanders (busy spells, quiet spells), so no rhythm of puffs emerges and
// 10 s stretches differ; each burst briefly flares the roar. Sizes are heavy-tailed but capped, so the loudest bursts
// are several of a kind and none marks the loop. Now and then sap sizzles after a burst. Small room, narrow image.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {
// Events keep this far from the loop point so the join never falls on a crackle.
constexpr double seamGuard = 0.12;

// Roar: dark noise with a thin floor above it, drifting over seconds (whole cycles per loop, 0.08-0.4 Hz): no
// flicker of its own, it moves only with the bursts.
constexpr double roarCorner = 160;   // Hz, low-pass of the body
constexpr double roarFloorDb = -14;  // the floor above 300 Hz against the body
constexpr double roarDriftDb = 1.2;  // RMS of the slow drift
constexpr int roarDriftLo = 2, roarDriftHi = 10;
// A burst flares the flame: the roar swells by flareDepth * size^0.5 and falls back within tenths of a second;
// overlapping flares saturate at flareMax.
constexpr double flareDepth = 2.0, flareMax = 2.5;

// Burst times: a point process whose rate is the mean times exp(rateSwing * c(t)), c a random control with harmonics
// rateLo..rateHi of the loop (0.3-2.3 Hz): busy spells and quiet ones of a second or two, never a rhythm.
constexpr double burstsPerSecond = 0.8;
constexpr double rateSwing = 1.25;
constexpr int rateLo = 8, rateHi = 60;
// Clicks per burst: 1 + Poisson(mean, more for larger bursts), gaps exponential and widening as a burst runs out.
constexpr double clicksPerBurst = 2.5;
constexpr double clickGap = 0.028;     // s, mean first gap inside a burst
constexpr double lonePerSecond = 1.0;  // isolated small ticks between bursts
// Burst size: Pareto tail over the smallest, capped so the largest burst is one of several of its size.
constexpr double sizeAlpha = 1.2;
constexpr double sizeCapDb = 18;
constexpr double thumpLevel = 0.8;      // of the low thump against the spark
constexpr double longRingChance = 0.12;  // crackles whose fibre rings for tens of milliseconds
constexpr double sizzleChance = 0.2;     // for a middling burst; larger ones sizzle more often
// The crackle sum is rounded off softly at this many times its RMS, so the layer keeps its loudness under the
// true-peak ceiling; the clipped tips last well under a millisecond.
constexpr double crackleCeiling = 3;

// Levels (RMS) against the roar, and of the room against the dry mix.
constexpr double crackleDb = 11, sizzleDb = -15, roomDb = -20;

double eventTime(Rng& rng, double seconds) { return rng.uniform(seamGuard, seconds - seamGuard - 0.1); }

// A burst of random signs without any filter: flat up to the top of the band, so the click reaches every band, and
// with little crest, so it carries its energy under the peak ceiling.
Buffer spark(Rng& rng, double hold) {
    Buffer g(samples(hold * 3));
    for (std::size_t j = 0; j < g.size(); ++j) {
        const double t = static_cast<double>(j) / fs;
        g[j] = (rng.chance(0.5) ? 1.0 : -1.0) * (t < hold ? 1.0 : std::exp(-(t - hold) / (0.3 * hold)));
    }
    return g;
}

// One crackle: a spark, the thin ring of a splitting fibre (now and then a long one) and a small wooden body; the
// larger ones also push the air, a short low thump.
Buffer crackle(Rng& rng, double rank) {
    Buffer g = spark(rng, rng.uniform(0.2, 0.8) * 1e-3);
    const double fc = 3000.0 * std::pow(2.5, rank) * rng.uniform(0.8, 1.25);
    const double ringDecay = rng.chance(longRingChance) ? rng.logUniform(15, 50) : rng.logUniform(1, 6);
    const double ringQ = rng.uniform(1.5, 5);
    const Buffer ring = impact(rng, ringDecay * 1e-3, fc, ringQ);
    const double bodyDecay = rng.logUniform(1, 5) * 1e-3, bodyF = rng.logUniform(450, 2500), bodyQ = rng.uniform(1, 3);
    const Buffer body = impact(rng, bodyDecay, bodyF, bodyQ);
    const double thumpDecay = rng.logUniform(6, 25) * 1e-3, thumpF = rng.logUniform(100, 260);
    const double thumpQ = rng.uniform(1, 2.5);
    const Buffer thump = impact(rng, thumpDecay, thumpF, thumpQ);
    const double gr = rng.uniform(0.2, 0.7) * (1 + rank), gb = rng.uniform(0.2, 0.8);
    const double gt = rng.chance(0.3 + 0.6 * rank) ? thumpLevel * rng.uniform(0.3, 1.0) : 0.0;
    g.resize(std::max({g.size(), ring.size(), body.size(), thump.size()}), 0.0);
    for (std::size_t j = 0; j < ring.size(); ++j) g[j] += gr * ring[j];
    for (std::size_t j = 0; j < body.size(); ++j) g[j] += gb * body[j];
    for (std::size_t j = 0; j < thump.size(); ++j) g[j] += gt * thump[j];
    return g;
}

// Sap boiling out after a burst: a short rush of tiny bright spurts (sparse random pulses, high-passed) that swells
// in 10 ms and dies within a tenth or two of a second.
Buffer sizzle(Rng& rng) {
    const double decay = rng.uniform(0.03, 0.12);
    const double density = rng.uniform(0.03, 0.1);  // share of samples that carry a spurt
    const std::size_t len = samples(decay * 5);
    auto hp = Biquad::highpass(rng.uniform(2500, 4500), 0.9);
    Buffer g(len);
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs;
        const double fade = j + 400 >= len ? static_cast<double>(len - j) / 400 : 1.0;
        const double pulse = rng.chance(density) ? rng.normal() : 0.0;
        g[j] = hp(pulse) * std::fmin(1.0, t / 0.01) * std::exp(-t / decay) * fade;
    }
    return g;
}
}  // namespace

Stereo fire(std::size_t n) {
    Rng seed(0x4b61'6d69'6e00'000aULL);
    const double seconds = static_cast<double>(n) / fs;
    Rng roarRng = seed.fork();
    Rng crackRng = seed.fork();
    Rng sizzleRng = seed.fork();
    Rng grainRng = seed.fork();  // the grains' own draws, so reshaping a grain moves no event

    // Crackle bursts at the times of a point process with a wandering rate (thinning of a uniform stream). Each
    // burst also flares the flame for a moment: the roar swells with it, which ties the low bands to the crackle.
    const Buffer rate = harmonics(n, rateLo, rateHi, 0.6, crackRng);
    const double rateMax = std::exp(rateSwing * peak(rate));
    const double rateMean = [&] {
        double s = 0;
        for (double v : rate) s += std::exp(rateSwing * v);
        return s / static_cast<double>(n);
    }();
    Stereo crackles(n), sizzles(n);
    Buffer flare(n, 0.0);
    const auto place = [&](Stereo& out, double t, const Buffer& g, double a, double pan) {
        const Pan p(std::clamp(pan, -0.4, 0.4));
        addGrain(out, samples(t), g, a * p.l, a * p.r);
    };
    const int candidates = crackRng.poisson(burstsPerSecond * seconds * rateMax / rateMean);
    for (int c = 0; c < candidates; ++c) {
        const double t0 = eventTime(crackRng, seconds);
        const double u = crackRng.uniform(), keep = crackRng.uniform();
        if (keep * rateMax > std::exp(rateSwing * rate[samples(t0)])) continue;
        const double size = std::fmin(std::pow(1.0 - u, -1.0 / sizeAlpha), dbToGain(sizeCapDb));
        const double rank = std::log(size) / std::log(dbToGain(sizeCapDb));
        const double pan = crackRng.uniform(-0.3, 0.3);
        const int clicks = 1 + crackRng.poisson(clicksPerBurst * (0.5 + rank));
        double t = t0, gap = clickGap;
        for (int k = 0; k < clicks && t < seconds - seamGuard; ++k) {
            const double a = size * crackRng.logUniform(0.15, 1.0) * (k == 0 ? 1.0 : 0.8);
            const double r = rank * crackRng.uniform(0.5, 1.0), spread = crackRng.uniform(-0.08, 0.08);
            place(crackles, t, crackle(grainRng, r), a, pan + spread);
            t += crackRng.exponential(gap) + 0.004;
            gap *= 1.15;
        }
        {
            const double depth = flareDepth * std::sqrt(size) * crackRng.uniform(0.5, 1.0);
            const double decay = crackRng.uniform(0.1, 0.3) + (t - t0);
            const std::size_t len = samples(decay * 6);
            const long long at = samples(t0) - static_cast<long long>(samples(0.01));
            for (std::size_t j = 0; j < len; ++j) {
                const double tt = static_cast<double>(j) / fs;
                flare[wrap(at + static_cast<long long>(j), n)] += depth * std::fmin(1.0, tt / 0.03) * std::exp(-tt / decay);
            }
        }
        if (sizzleRng.chance(sizzleChance * (0.5 + rank))) {
            const double a = size * sizzleRng.uniform(0.5, 1.0);
            place(sizzles, t, sizzle(sizzleRng), a, pan);
        }
    }
    const int lone = crackRng.poisson(lonePerSecond * seconds);
    for (int k = 0; k < lone; ++k) {
        const double t = eventTime(crackRng, seconds), a = 0.3 * crackRng.logUniform(0.2, 1.0);
        const double pan = crackRng.uniform(-0.35, 0.35);
        place(crackles, t, crackle(grainRng, 0.3), a, pan);
    }
    {
        const double ceiling = crackleCeiling * rms(crackles.l);
        for (Buffer* ch : {&crackles.l, &crackles.r})
            for (double& v : *ch) v = ceiling * std::tanh(v / ceiling);
    }

    // Roar: dark noise per channel, partly shared (a source just in front of the listener).
    const Buffer drift = harmonics(n, roarDriftLo, roarDriftHi, 1.0, roarRng);
    const Buffer shared = white(n, roarRng);
    Stereo roar(n);
    for (Buffer* ch : {&roar.l, &roar.r}) {
        const Buffer own = white(n, roarRng);
        Buffer w(n);
        for (std::size_t i = 0; i < n; ++i) w[i] = 0.8 * shared[i] + 0.6 * own[i];
        Buffer body = circular(w, [lp = Biquad::lowpass(roarCorner), lp2 = Biquad::lowpass(roarCorner * 1.5),
                                   hp = Biquad::highpass(40)](double v) mutable { return hp(lp2(lp(v))); });
        normalise(body);
        Buffer floor = circular(w, [hp = Biquad::highpass(300), lp = OnePole::lowpass(6000)](double v) mutable {
            return lp(hp(v));
        });
        normalise(floor, dbToGain(roarFloorDb));
        for (std::size_t i = 0; i < n; ++i) {
            // Flares that overlap saturate: the flame cannot grow without bound.
            const double f = flareMax * std::tanh(flare[i] / flareMax);
            (*ch)[i] = dbToGain(roarDriftDb * drift[i]) * ((1 + f) * body[i] + (1 + 0.5 * f) * floor[i]);
        }
    }

    const double base = rms(roar.l);
    Stereo out(n);
    out.add(roar, 1.0 / base);
    out.add(crackles, dbToGain(crackleDb) / rms(crackles.l));
    if (rms(sizzles.l) > 0) out.add(sizzles, dbToGain(sizzleDb) / rms(sizzles.l));
    ReverbSettings room;
    room.t60 = 0.5;
    room.t60High = 0.3;
    room.preDelay = 0.006;
    room.width = 1.0;
    Stereo wet = reverb(out, room);
    out.add(wet, dbToGain(roomDb) * rms(out.l) / rms(wet.l));
    filterBoth(out, [] { return [hp = Biquad::highpass(40), lp = OnePole::lowpass(12000)](double v) mutable { return lp(hp(v)); }; });
    return out;
}

}  // namespace layers
