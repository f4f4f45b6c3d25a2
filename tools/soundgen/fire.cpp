// Kaminfeuer: a fireplace heard in a room. Under everything a soft roar below about 250 Hz that breathes over
// seconds, a flame body up to a kilohertz, grainy rather than smooth, and a faint airy sizzle above that swells
// little. Over that a bed of fine ticks across 2-16 kHz, each a tiny resonance of its own, most of them very small;
// in it the crackles a listener follows, several a second in irregular clusters, each a short sharp ring in a band
// of its own, so the bands do not jump as one block. How busy the fire is drifts over seconds (busier and calmer
// spells), and within them the crackle comes in bursts and lulls of a second or so. Now and then a larger pop,
// never far above the bed, some with boiling sap after; rarely a thin jet of escaping gas that spurts and stutters,
// or a log that settles with a soft thud and a rattle of embers. Every one of these differs in size, band and
// length, so none comes back as the same sound. Small room, narrow image, the top octave soft.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {
// Larger events keep this far from the loop point so the join never falls on one.
constexpr double seamGuard = 0.12;

// Rates per second of the streams, and how far each swings with its control (the rate is the mean times
// exp(swing * control), the control of unit RMS).
constexpr double tickRate = 50, tickSwing = 0.7;      // the bed's fine ticks
constexpr double speckleRate = 40, speckleSwing = 0.35;  // grains of the flame body
constexpr double clusterRate = 2.5, clusterSwing = 1.0;  // crackle clusters
constexpr double popRate = 0.2;
constexpr int hissCount = 3, logCount = 2;

// Crackle clusters: 1 + Poisson children at widening gaps; sizes a Pareto tail, capped so the largest is one of
// several of its size.
constexpr double clusterChildren = 1.8, clusterGap = 0.03;
constexpr double sizeAlpha = 1.8, sizeCapDb = 14;

// Levels. The events keep their drawn sizes against the bed's ticks (a busier spell is louder); the bed itself and
// the continuous parts are set against the roar.
constexpr double bedDb = -2.8, crackleDb = 3, popDb = 10, sizzleDb = 8;
constexpr double flameDb = -10, speckleDb = -5, airDb = -10, hissDb = -23, roomDb = -24;
// Real crackle is sharper than a loop at its loudness may peak: the tips of the event sum are rounded off softly
// at this many times its RMS, a few samples each.
constexpr double eventCeiling = 6;

// Event times of a point process with rate mean * exp(swing * c(t)) / <exp(swing * c)>: thinning of a uniform
// stream. Times in seconds, unordered; `guard` keeps them off the loop point.
std::vector<double> wanderingTimes(Rng& rng, const Buffer& c, double mean, double swing, double seconds,
                                   double guard) {
    const double top = std::exp(swing * peak(c));
    double avg = 0;
    for (double v : c) avg += std::exp(swing * v);
    avg /= static_cast<double>(c.size());
    std::vector<double> out;
    // A fixed count of candidates: the streams are far too dense for a Poisson draw by products of uniforms.
    const long candidates = std::lround(mean * seconds * top / avg);
    for (long k = 0; k < candidates; ++k) {
        const double t = rng.uniform(guard, seconds - guard);
        const double keep = rng.uniform();
        if (keep * top <= std::exp(swing * c[std::min(samples(t), c.size() - 1)])) out.push_back(t);
    }
    return out;
}

// A weighted sum of unit controls, back to unit RMS.
Buffer blend(const Buffer& a, double wa, const Buffer& b, double wb) {
    Buffer y(a.size());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = wa * a[i] + wb * b[i];
    normalise(y);
    return y;
}

// A burst of random signs: flat to the top of the band, little crest.
Buffer spark(Rng& rng, double hold) {
    Buffer g(samples(hold * 3) + 1);
    for (std::size_t j = 0; j < g.size(); ++j) {
        const double t = static_cast<double>(j) / fs;
        const bool up = rng.chance(0.5);
        g[j] = (up ? 1.0 : -1.0) * (t < hold ? 1.0 : std::exp(-(t - hold) / (0.3 * hold)));
    }
    return g;
}

void mixInto(Buffer& g, const Buffer& part, double gain) {
    if (part.size() > g.size()) g.resize(part.size(), 0.0);
    for (std::size_t j = 0; j < part.size(); ++j) g[j] += gain * part[j];
}

// A fine tick of the bed: one tiny resonance somewhere between 2 and 16 kHz, gone within a couple of ms.
Buffer tick(Rng& rng) {
    const double fc = rng.logUniform(2200, 16000);
    const double decay = rng.logUniform(0.15, 1.2) * 1e-3;
    const double q = rng.uniform(0.8, 3);
    return impact(rng, decay, fc, q);
}

// A grain of the flame body: a short low-mid resonance, dense enough to speckle rather than click.
Buffer flutterGrain(Rng& rng) {
    const double fc = rng.logUniform(250, 1400);
    const double decay = rng.logUniform(1.5, 6) * 1e-3;
    const double q = rng.uniform(1, 4);
    return impact(rng, decay, fc, q);
}

// A crackle: the ring of a splitting fibre in a band of its own (now and then a long one), the snap itself
// reaching up from the ring to the top of the band, not down into the roar; seldom a small wooden body.
Buffer crackle(Rng& rng, double bright) {
    const double fc = rng.logUniform(2400, 10000) * bright;
    const bool longRing = rng.chance(0.1);
    const double ringDecay = longRing ? rng.logUniform(6, 20) : rng.logUniform(1.2, 5);
    const double ringQ = rng.uniform(3, 10);
    Buffer g = impact(rng, ringDecay * 1e-3, std::fmin(fc, 17000), ringQ);
    const double hold = rng.uniform(0.05, 0.4) * 1e-3;
    const double snapGain = rng.uniform(0.1, 0.2);
    Buffer snap = spark(rng, hold);
    snap.resize(snap.size() + samples(0.002), 0.0);
    {
        const double corner = std::fmin(0.7 * fc, 12000);
        auto hp = Biquad::highpass(corner);
        auto hp2 = Biquad::highpass(corner);
        for (double& v : snap) v = hp2(hp(v));
    }
    mixInto(g, snap, snapGain);
    if (rng.chance(0.25)) {
        const double bodyDecay = rng.logUniform(1.5, 8) * 1e-3;
        const double bodyF = rng.logUniform(350, 2000);
        const double bodyQ = rng.uniform(1, 3);
        const double gain = rng.uniform(0.2, 0.8);
        mixInto(g, impact(rng, bodyDecay, bodyF, bodyQ), gain);
    }
    return g;
}

// A pop of resin or steam: a longer broadband spark with a bright ring and a small push of air.
Buffer pop(Rng& rng) {
    const double hold = rng.uniform(0.3, 1.2) * 1e-3;
    Buffer g = spark(rng, hold);
    const double ringDecay = rng.logUniform(2, 12) * 1e-3;
    const double ringF = rng.logUniform(1500, 6000);
    const double ringQ = rng.uniform(1, 3);
    const double ringGain = rng.uniform(0.4, 1.0);
    mixInto(g, impact(rng, ringDecay, ringF, ringQ), ringGain);
    const double thumpDecay = rng.logUniform(8, 30) * 1e-3;
    const double thumpF = rng.logUniform(150, 450);
    const double thumpQ = rng.uniform(1, 2.5);
    const double thumpGain = rng.uniform(0.3, 0.9);
    mixInto(g, impact(rng, thumpDecay, thumpF, thumpQ), thumpGain);
    return g;
}

// Sap boiling out after a pop: a short rush of tiny bright spurts that swells in 10 ms and dies within tenths.
Buffer sizzle(Rng& rng) {
    const double decay = rng.uniform(0.04, 0.2);
    const double density = rng.uniform(0.02, 0.08);
    const std::size_t len = samples(decay * 5);
    auto hp = Biquad::highpass(rng.uniform(2500, 5000), 0.9);
    Buffer g(len);
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs;
        const double fade = j + 400 >= len ? static_cast<double>(len - j) / 400 : 1.0;
        const bool spurt = rng.chance(density);
        const double pulse = spurt ? rng.normal() : 0.0;
        g[j] = hp(pulse) * std::fmin(1.0, t / 0.01) * std::exp(-t / decay) * fade;
    }
    return g;
}

// Gas venting from a crack in a log: a thin jet, a narrow band of noise that spurts and stutters for a second or
// less as the pressure pushes through; its band sinks a little as the pressure drops.
Buffer hiss(Rng& rng) {
    const double length = rng.uniform(0.3, 1.4);
    const double f0 = rng.logUniform(3000, 8000);
    const double q = rng.uniform(4, 9);
    const double fall = rng.uniform(0.75, 0.95);
    const double attack = rng.uniform(0.03, 0.2) * length;
    const double flutterRate = rng.uniform(12, 40);
    const std::size_t len = samples(length);
    Svf bp;
    Buffer g(len);
    double flutter = 0;
    const double fa = std::exp(-2 * pi * flutterRate / fs);
    const double flutterGain = std::sqrt(flutterRate / fs * 2);
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs;
        if (j % 16 == 0) bp.set(f0 * (1 + (fall - 1) * t / length), q);
        const double w = rng.normal();
        const double drive = rng.normal();
        flutter = drive + fa * (flutter - drive);
        const double env = t < attack ? t / attack : std::exp(-3 * (t - attack) / (length - attack));
        const double fade = j + 200 >= len ? static_cast<double>(len - j) / 200 : 1.0;
        // Spurts: the flutter squared, so the jet stutters between near silence and bursts.
        const double spurt = flutter * flutterGain;
        g[j] = bp(w).bp * env * fade * spurt * spurt;
    }
    normalise(g);
    return g;
}
}  // namespace

Stereo fire(std::size_t n) {
    Rng seed(0x4b61'6d69'6e00'0010ULL);
    const double seconds = static_cast<double>(n) / fs;
    Rng controlRng = seed.fork();
    Rng bedRng = seed.fork();
    Rng crackRng = seed.fork();
    Rng popRng = seed.fork();
    Rng hissRng = seed.fork();
    Rng logRng = seed.fork();
    Rng roarRng = seed.fork();
    Rng grainRng = seed.fork();  // the grains' own draws, so reshaping a grain moves no event

    // How busy the fire is: spells of several seconds (harmonics 2-6 of the loop, 0.08-0.23 Hz), so 10 s stretches
    // differ, and a faster unrest (0.7-6 Hz) that clumps the crackle into bursts and lulls. Each stream takes its own mix: they share the
    // spells but not the clumps.
    const Buffer spells = harmonics(n, 2, 6, 1.0, controlRng);
    const Buffer unrest = harmonics(n, 18, 160, 0.5, controlRng);
    const Buffer unrest2 = harmonics(n, 18, 160, 0.5, controlRng);
    const Buffer bedRate = blend(spells, 1.0, unrest, 0.4);
    const Buffer crackRate = blend(spells, 1.0, unrest2, 0.3);

    Stereo bed(n), speckle(n), crackles(n), pops(n), sizzles(n), hisses(n);
    const auto place = [&](Stereo& out, double t, const Buffer& g, double a, double pan) {
        const Pan p(std::clamp(pan, -0.45, 0.45));
        addGrain(out, static_cast<long long>(samples(t)), g, a * p.l, a * p.r);
    };

    // The bed: fine ticks everywhere, mostly tiny; they may cross the join, they are far below its tick test.
    for (double t : wanderingTimes(bedRng, bedRate, tickRate, tickSwing, seconds, 0)) {
        const double u = bedRng.uniform();
        const double a = u * u * u;
        const double pan = bedRng.uniform(-0.4, 0.4);
        place(bed, t, tick(grainRng), a, pan);
    }
    // The flame body's speckle, at the bed's wandering rate but swinging less.
    for (double t : wanderingTimes(bedRng, bedRate, speckleRate, speckleSwing, seconds, 0)) {
        const double u = bedRng.uniform();
        const double a = std::pow(u, 1.5);
        const double pan = bedRng.uniform(-0.3, 0.3);
        place(speckle, t, flutterGrain(grainRng), a, pan);
    }

    // Crackle clusters.
    const double sizeCap = dbToGain(sizeCapDb);
    for (double t0 : wanderingTimes(crackRng, crackRate, clusterRate, clusterSwing, seconds, seamGuard)) {
        const double u = crackRng.uniform();
        const double size = std::fmin(std::pow(1.0 - u, -1.0 / sizeAlpha), sizeCap);
        const double pan = crackRng.uniform(-0.3, 0.3);
        const int children = crackRng.poisson(clusterChildren);
        double t = t0, gap = clusterGap;
        for (int k = 0; k <= children && t < seconds - seamGuard; ++k) {
            const double v = crackRng.logUniform(0.25, 1.0);
            const double bright = crackRng.uniform(0.8, 1.25);
            const double spread = crackRng.uniform(-0.08, 0.08);
            place(crackles, t, crackle(grainRng, bright), size * v, pan + spread);
            const double step = crackRng.exponential(gap);
            t += step + 0.004;
            gap *= 1.2;
        }
    }

    // Pops: few, a little above the crackles, some followed by boiling sap.
    const int popCount = popRng.poisson(popRate * seconds);
    for (int k = 0; k < popCount; ++k) {
        const double t = popRng.uniform(seamGuard, seconds - seamGuard - 0.5);
        const double a = popRng.uniform(0.5, 1.0);
        const double pan = popRng.uniform(-0.3, 0.3);
        place(pops, t, pop(grainRng), a, pan);
        if (popRng.chance(0.35)) {
            const double delay = popRng.uniform(0.005, 0.04);
            const double sa = a * popRng.uniform(0.4, 1.0);
            place(sizzles, t + delay, sizzle(grainRng), sa, pan);
        }
    }

    // Gas hisses: a few per loop, of several lengths, bands and strengths.
    for (int k = 0; k < hissCount; ++k) {
        const double t = hissRng.uniform(seamGuard, seconds - seamGuard - 1.5);
        const double a = hissRng.logUniform(0.3, 1.0);
        const double pan = hissRng.uniform(-0.25, 0.25);
        place(hisses, t, hiss(grainRng), a, pan);
    }

    // Settling logs: a soft low thud, a rattle of small crackles as the embers shift, and the flame lifts a little.
    Buffer lift(n, 0.0);
    for (int k = 0; k < logCount; ++k) {
        const double t0 = logRng.uniform(seamGuard, seconds - seamGuard - 1.5);
        const double a = logRng.uniform(0.5, 1.0);
        const double pan = logRng.uniform(-0.2, 0.2);
        const double thudDecay = logRng.uniform(0.06, 0.16);
        const double thudF = logRng.logUniform(70, 180);
        Buffer thud = impact(grainRng, thudDecay, thudF, 1.5);
        addRing(thud, thudF * logRng.uniform(1.8, 2.6), 4, 0.4);
        place(pops, t0, thud, 0.2 * a, pan);
        const int rattle = 4 + logRng.poisson(6);
        double t = t0 + logRng.uniform(0.02, 0.08);
        for (int j = 0; j < rattle; ++j) {
            const double v = logRng.logUniform(0.2, 1.0);
            const double bright = logRng.uniform(0.6, 1.0);
            place(crackles, t, crackle(grainRng, bright), 1.4 * a * v, pan);
            const double step = logRng.exponential(0.06);
            t += step + 0.01;
        }
        const double depth = logRng.uniform(0.3, 0.6);
        const std::size_t len = samples(3.0);
        for (std::size_t j = 0; j < len; ++j) {
            const double tt = static_cast<double>(j) / fs;
            lift[wrap(static_cast<long long>(samples(t0)) + static_cast<long long>(j), n)] +=
                depth * std::fmin(1.0, tt / 0.3) * std::exp(-tt / 0.9);
        }
    }

    // Roar, flame body and air: noise per channel (partly shared for the roar and flame, a source just in front),
    // the roar breathing slowly and lapping a little, the flame flickering, the air swelling with the busy spells.
    const Buffer breath = harmonics(n, 2, 9, 1.0, roarRng);
    const Buffer flicker = harmonics(n, 13, 80, 0.8, roarRng);
    const Buffer lap = harmonics(n, 50, 200, 0.5, roarRng);
    const Buffer shared = white(n, roarRng);
    Stereo roar(n), flame(n), air(n);
    for (int c = 0; c < 2; ++c) {
        Buffer& ro = c == 0 ? roar.l : roar.r;
        Buffer& fl = c == 0 ? flame.l : flame.r;
        Buffer& ai = c == 0 ? air.l : air.r;
        const Buffer own = white(n, roarRng);
        Buffer w(n);
        for (std::size_t i = 0; i < n; ++i) w[i] = 0.8 * shared[i] + 0.6 * own[i];
        Buffer body = circular(w, [lp = Biquad::lowpass(280), lp2 = Biquad::lowpass(392),
                                   hp = Biquad::highpass(60)](double v) mutable { return hp(lp2(lp(v))); });
        normalise(body);
        Buffer mid = circular(w, [hp = Biquad::highpass(200), lp = Biquad::lowpass(1200)](double v) mutable {
            return lp(hp(v));
        });
        normalise(mid);
        const Buffer ownAir = white(n, roarRng);
        Buffer sheen = circular(ownAir, [hp = Biquad::highpass(2500), sh = Biquad::highShelf(6000, -6)](double v) mutable {
            return sh(hp(v));
        });
        normalise(sheen);
        for (std::size_t i = 0; i < n; ++i) {
            ro[i] = dbToGain(3.5 * breath[i] + 1.5 * lap[i]) * (1 + lift[i]) * body[i];
            fl[i] = dbToGain(1.5 * flicker[i] + 1.5 * breath[i]) * mid[i];
            ai[i] = dbToGain(1.5 * spells[i]) * sheen[i];
        }
    }

    Stereo out(n);
    out.add(roar, 1.0 / rms(roar.l));
    out.add(flame, dbToGain(flameDb) / rms(flame.l));
    out.add(speckle, dbToGain(speckleDb) / rms(speckle.l));
    out.add(air, dbToGain(airDb) / rms(air.l));
    out.add(hisses, dbToGain(hissDb) / rms(hisses.l));
    const double grain = dbToGain(bedDb) / rms(bed.l);
    Stereo events(n);
    events.add(bed, grain);
    events.add(crackles, dbToGain(crackleDb) * grain);
    events.add(pops, dbToGain(popDb) * grain);
    events.add(sizzles, dbToGain(sizzleDb) * grain);
    {
        const double ceiling = eventCeiling * rms(events.l);
        for (Buffer* ch : {&events.l, &events.r})
            for (double& v : *ch) v = ceiling * std::tanh(v / ceiling);
    }
    out.add(events);
    ReverbSettings room;
    room.t60 = 0.5;
    room.t60High = 0.3;
    room.preDelay = 0.006;
    room.width = 1.0;
    Stereo wet = reverb(out, room);
    out.add(wet, dbToGain(roomDb) * rms(out.l) / rms(wet.l));
    filterBoth(out, [] { return [hp = Biquad::highpass(35), lp = OnePole::lowpass(16000), top = Biquad::highShelf(12000, -4)](double v) mutable { return top(lp(hp(v))); }; });
    return out;
}

}  // namespace layers
