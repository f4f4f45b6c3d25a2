// Kaminfeuer: a fireplace. A soft roar with flicker, hiss in rare bursts, small crackles in irregular clusters with
// heavy-tailed sizes (louder ones brighter and shorter), woody cracks, resin pops with sizzle, a log settling now and
// then, all in a small room and a narrow image.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {
// Events keep this far from the loop point so the join never falls on a crackle.
constexpr double seamGuard = 0.12;

double eventTime(Rng& rng, double seconds) { return rng.uniform(seamGuard, seconds - seamGuard - 0.1); }
}  // namespace

Stereo fire(std::size_t n) {
    Rng seed(0x4b61'6d69'6e00'0002ULL);
    const double seconds = static_cast<double>(n) / fs;

    // Roar: a 30 Hz band of noise driven into clipping gives the soft "woof" of the flames, over low hiss.
    Rng roarRng = seed.fork();
    Rng flickRng = seed.fork();
    const Buffer flicker = harmonics(n, 13, 52, 1.0, flickRng);
    Stereo roar(n);
    const Buffer lapSrc = white(n, roarRng);
    Buffer lap = circular(lapSrc, [bp = Biquad::bandpass(30, 5), d1 = Biquad::highpass(12, 0.6),
                                   d2 = Biquad::highpass(12, 0.6)](double v) mutable {
        return d2(d1(std::clamp(bp(v) * 50.0, -0.9, 0.9))) * 0.5;
    });
    normalise(lap);
    for (Buffer* ch : {&roar.l, &roar.r}) {
        const Buffer w = white(n, roarRng);
        Buffer low = circular(w, [lp = Biquad::lowpass(500), lp2 = Biquad::lowpass(700), hp = Biquad::highpass(70)](
                                     double v) mutable { return hp(lp2(lp(v))); });
        normalise(low);
        Buffer body = circular(w, [bp = Biquad::bandpass(900, 0.6)](double v) mutable { return bp(v); });
        normalise(body);
        for (std::size_t i = 0; i < n; ++i) {
            const double g = dbToGain(3.5 * flicker[i]);
            (*ch)[i] = g * (0.9 * lap[i] + 0.55 * low[i] + 0.12 * body[i]);
        }
    }

    // Hiss: high noise raised to bursts by the fourth power of a slow random control.
    Rng hissRng = seed.fork();
    const Buffer hissCtl = harmonics(n, 4, 26, 0.5, hissRng);
    Stereo hiss(n);
    for (Buffer* ch : {&hiss.l, &hiss.r}) {
        Buffer h = circular(white(n, hissRng), [hp = Biquad::highpass(2200), lp = OnePole::lowpass(9000)](double v) mutable {
            return lp(hp(v));
        });
        normalise(h);
        for (std::size_t i = 0; i < n; ++i) {
            const double m = std::clamp(0.32 + 0.3 * hissCtl[i], 0.0, 1.0);
            (*ch)[i] = h[i] * m * m * m * m;
        }
    }

    // Crackles: clusters at Poisson times, each a few ticks with exponential gaps; sizes from a Pareto tail.
    Rng crackRng = seed.fork();
    Stereo crackles(n);
    const auto tick = [&](double t, double a, double rank, double panCentre) {
        const double fc = 1500.0 * std::pow(8.0 / 1.5, rank) * crackRng.uniform(0.8, 1.25);
        const double decay = (5.0 - 4.0 * rank) * 1e-3 * crackRng.uniform(0.6, 1.6);
        Buffer g = impact(crackRng, decay, fc, crackRng.uniform(1, 3));
        if (crackRng.chance(0.25)) addRing(g, crackRng.logUniform(600, 3000), crackRng.uniform(4, 12), 0.35);
        const Pan p(std::clamp(panCentre + crackRng.uniform(-0.08, 0.08), -0.4, 0.4));
        addGrain(crackles, samples(t), g, a * p.l, a * p.r);
    };
    const int clusters = crackRng.poisson(1.3 * seconds);
    for (int c = 0; c < clusters; ++c) {
        double t = eventTime(crackRng, seconds);
        const double u = crackRng.uniform();
        const double parent = std::fmin(0.5 * std::pow(1.0 - u, -1.0 / 1.5), 0.5 * dbToGain(12));
        const double rank = std::clamp(1.0 - std::pow(0.5 / parent, 1.5), 0.0, 1.0);
        const double panCentre = crackRng.uniform(-0.3, 0.3);
        const int kids = std::min(6, 1 + crackRng.poisson(2.0));
        for (int k = 0; k < kids && t < seconds - seamGuard; ++k) {
            tick(t, parent * crackRng.uniform(0.3, 1.0), rank, panCentre);
            t += crackRng.exponential(0.035) + 0.006;
        }
    }
    const int ticks = crackRng.poisson(5.0 * seconds);
    for (int k = 0; k < ticks; ++k) {
        const double t = eventTime(crackRng, seconds);
        const double fc = crackRng.logUniform(3000, 7000);
        Buffer g = impact(crackRng, crackRng.uniform(0.0008, 0.002), fc, 1.5);
        const double a = 0.25 * crackRng.uniform(0.3, 1.0);
        const Pan p(crackRng.uniform(-0.35, 0.35));
        addGrain(crackles, samples(t), g, a * p.l, a * p.r);
    }

    // Woody cracks: longer bursts with a low resonance of the wood.
    Rng woodRng = seed.fork();
    Stereo wood(n);
    const int cracks = woodRng.poisson(1.6 * seconds);
    for (int k = 0; k < cracks; ++k) {
        const double t = eventTime(woodRng, seconds);
        const double f = std::fmin(1000.0, 100.0 + woodRng.exponential(300));
        Buffer g = impact(woodRng, woodRng.uniform(0.012, 0.028), f, woodRng.uniform(1.5, 4));
        const Buffer snap = impact(woodRng, 0.002, woodRng.logUniform(1500, 4000), 1.2);
        for (std::size_t j = 0; j < snap.size() && j < g.size(); ++j) g[j] += 0.6 * snap[j];
        const double a = dbToGain(woodRng.uniform(-8, 0));
        const Pan p(woodRng.uniform(-0.3, 0.3));
        addGrain(wood, samples(t), g, a * p.l, a * p.r);
    }

    // Pops of resin or steam, some followed by a sizzle; and a log settling once or twice.
    Rng popRng = seed.fork();
    Stereo pops(n);
    const int popCount = std::max(3, popRng.poisson(0.22 * seconds));
    for (int k = 0; k < popCount; ++k) {
        const double t = eventTime(popRng, seconds - 1.0);
        Buffer g = impact(popRng, popRng.uniform(0.003, 0.008), popRng.logUniform(700, 1800), 0.8);
        const Buffer crack = impact(popRng, 0.0015, popRng.logUniform(2500, 5000), 1.0);
        for (std::size_t j = 0; j < crack.size() && j < g.size(); ++j) g[j] += 0.8 * crack[j];
        if (popRng.chance(0.35)) {
            const double decay = popRng.uniform(0.1, 0.25);
            const std::size_t len = samples(decay * 4);
            auto hp = Biquad::highpass(4500);
            const std::size_t start = g.size() / 2;
            g.resize(std::max(g.size(), start + len), 0.0);
            for (std::size_t j = 0; j < len; ++j) {
                const double tt = static_cast<double>(j) / fs;
                const double env = std::fmin(1.0, tt / 0.02) * std::exp(-tt / decay) * (j + 200 >= len ? (len - j) / 200.0 : 1.0);
                g[start + j] += 0.06 * hp(popRng.normal()) * env;
            }
        }
        const double a = dbToGain(popRng.uniform(-2, 2));
        const Pan p(popRng.uniform(-0.3, 0.3));
        addGrain(pops, samples(t), g, a * p.l, a * p.r);
    }
    Stereo settle(n);
    for (int k = 0; k < 2; ++k) {
        const double t = k == 0 ? popRng.uniform(4, 9) : popRng.uniform(15, 21);
        Buffer g(samples(0.6), 0.0);
        for (int m = 0; m < 3; ++m) {
            const double f = popRng.logUniform(150, 600), decay = popRng.uniform(0.08, 0.2);
            const double ph = popRng.uniform(0, 2 * pi);
            for (std::size_t j = 0; j < g.size(); ++j) {
                const double tt = static_cast<double>(j) / fs;
                g[j] += std::fmin(1.0, tt / 0.004) * std::exp(-tt / decay) * std::sin(2 * pi * f * tt + ph) / 3;
            }
        }
        for (std::size_t j = g.size() - 300; j < g.size(); ++j) g[j] *= (g.size() - j) / 300.0;
        const Buffer rub = impact(popRng, 0.05, 400, 0.7);
        for (std::size_t j = 0; j < rub.size() && j < g.size(); ++j) g[j] += 0.5 * rub[j];
        const Pan p(popRng.uniform(-0.2, 0.2));
        addGrain(settle, samples(t), g, p.l, p.r);
        // The settled log sets off a burst of crackles.
        double tc = t + 0.15;
        for (int c = 0; c < 8; ++c, tc += popRng.exponential(0.05) + 0.01) tick(tc, 0.9 * popRng.uniform(0.3, 1), 0.6, 0);
    }

    const double base = rms(roar.l);

    // Events are set by their peaks against the roar's level: sparse crackles carry little energy but must stay
    // within the true-peak ceiling.
    const auto byPeak = [&](const Stereo& st, double db) {
        return dbToGain(db) / std::fmax(peak(st.l), peak(st.r));
    };
    Stereo out(n);
    out.add(roar, 1.0 / base);
    out.add(hiss, dbToGain(-16) / rms(hiss.l));
    out.add(crackles, byPeak(crackles, 15));
    out.add(wood, byPeak(wood, 9));
    out.add(pops, byPeak(pops, 15));
    out.add(settle, byPeak(settle, 6));
    ReverbSettings room;
    room.t60 = 0.55;
    room.t60High = 0.3;
    room.preDelay = 0.006;
    room.width = 1.0;
    Stereo wet = reverb(out, room);
    out.add(wet, dbToGain(-12) * rms(out.l) / rms(wet.l));
    filterBoth(out, [] { return [hp = Biquad::highpass(40), lp = OnePole::lowpass(10000)](double v) mutable { return lp(hp(v)); }; });
    return out;
}

}  // namespace layers
