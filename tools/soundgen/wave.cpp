// Wellen: surf on a shore. A far roar in the low mids (surf has little deep rumble) that churns and breathes and
// sinks between waves, and far foam, so the sea never goes silent; over it five breakers of about one size and two
// small shore-breaks, at irregular spacing and different places along the shore. Each swells as a low roar kept well
// under its break, then breaks within a few hundredths of a second, in pieces that peel along the beach: a burst of
// roar (sharper for a plunging lip than a spilling one) and white water that opens into bright fizz within a few
// tenths, rolls on for a second or two and drains, darkening as it goes; foam bubbles and a backwash over the sand
// follow. Roar and white water churn independently, so the bands do not all move as one.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {

struct Breaker {
    double crash;   // s on the loop where the lip first lands
    double size;    // 0..1
    double build;   // s the swell rises before the crash
    double pan;     // centre of the break along the shore
    double spread;  // how much of the shore it breaks along, in pan units
    double peel;    // s the break takes to run along its length
    double first;   // where along its length it breaks first, 0 (left end) .. 1 (right end)
    double foam;    // peak bubbles per second
    double plunge;  // 0 spills (white water tumbling down the face), 1 plunges (the lip lands all at once)
};

// Five breakers of about the same size, 5.7 to 7.1 s apart, with two small shore-breaks in two of the gaps, and of
// different kinds (plunging, spilling): no one wave stands out and no two spacings match (the one across the join
// included), so the loop's period does not show.
constexpr Breaker breakers[] = {
    {1.6, 0.82, 1.6, +0.45, 0.45, 0.50, 0.0, 1500, 0.9},
    {7.4, 0.92, 2.0, -0.10, 0.90, 0.80, 0.6, 1800, 0.4},
    {11.3, 0.42, 0.9, +0.65, 0.20, 0.25, 1.0, 700, 1.0},
    {14.5, 0.76, 1.5, -0.50, 0.50, 0.55, 1.0, 1400, 0.2},
    {20.2, 0.88, 1.8, +0.25, 0.70, 0.70, 0.3, 1700, 1.0},
    {23.6, 0.38, 0.8, -0.70, 0.20, 0.25, 0.0, 600, 0.6},
    {26.9, 0.80, 1.7, -0.20, 0.60, 0.60, 0.8, 1500, 0.6},
};

// Far-off breakers that only lift the bed a little, in the lulls between the near ones.
constexpr double distant[] = {4.5, 17.6, 30.2};

// Design values of the breakers' sound.
constexpr double roarLow = 140;        // Hz: the water's roar has little below this; the deep rumble is the far bed's
constexpr double swellFade = 0.4;      // s the swell takes to hand over to the crash
constexpr double swellFloorDb = -32;   // swell level when it starts to rise, re. the crash
constexpr double swellTopDb = -14;     // and just before the lip lands
constexpr double whiteMix = 0.35;      // white against pink in the crash: the hiss of the white water
constexpr double roarTop = 1500;       // Hz: top of the breaker's roar
constexpr double whiteBottom = 650;    // Hz: bottom of its white water (the two overlap: no notch between them)
constexpr double roarTime = 0.5;       // s the roar of the landing lip takes to fall away
constexpr double roarSpike = 2.0;      // how far a plunging lip's roar jumps over that in the first tenth of a second
constexpr double drainCut = 1400;      // Hz the white water's top darkens to as it drains
constexpr double drainTime = 1.1;      // s for that

constexpr double bedBottom = 150, bedTop = 650;  // Hz: the far roar's band
constexpr double bedDb = -12;                     // its level re. the breakers
constexpr double foamBedDb = -13.5;               // the far foam's, which keeps the top from going dark between waves
constexpr double lowLift = 1.6;                   // how far the far roar follows the breakers (times the foam's lift)
constexpr double churnStep = 0.35, churnDb = 5;   // its rolling: a knot every so many s, up to so many dB
constexpr double bodyHz = 500, bodyDb = 4;        // the low-mid body of surf
constexpr double airHz = 4500, airDb = -1;        // and the top the air takes off

double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// A circular read of a noise loop from a random place, so every event hears its own stretch of noise.
struct Tap {
    const Buffer* x;
    std::size_t off;
    Tap(const Buffer& b, Rng& rng) : x(&b), off(static_cast<std::size_t>(rng.uniform() * static_cast<double>(b.size()))) {}
    double operator()(std::size_t j) const { return (*x)[(j + off) % x->size()]; }
};

// Turbulence inside one event: a gain that wanders around 1 between random knots a fraction of a second apart.
class Flutter {
public:
    Flutter(Rng& rng, double seconds, double step, double depthDb) : step_(step) {
        for (double t = 0; t <= seconds + 2 * step; t += step) knots_.push_back(dbToGain(rng.uniform(-depthDb, depthDb)));
    }
    double operator()(double t) const {
        const double p = std::fmax(0.0, t) / step_;
        const std::size_t i = std::min(static_cast<std::size_t>(p), knots_.size() - 2);
        const double f = (1 - std::cos(pi * std::fmin(1.0, p - static_cast<double>(i)))) / 2;
        return knots_[i] + (knots_[i + 1] - knots_[i]) * f;
    }

private:
    double step_;
    std::vector<double> knots_;
};

// The far water's churn: a gain in dB that wanders between random knots `step` s apart, on a circle of whole
// knots round the loop so it joins itself.
Buffer churn(std::size_t n, double step, double depthDb, Rng& rng) {
    const std::size_t k = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(static_cast<double>(n) / fs / step)));
    Buffer knots(k), y(n);
    for (auto& v : knots) v = rng.uniform(-depthDb, depthDb);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i) * static_cast<double>(k) / static_cast<double>(n);
        const std::size_t j = static_cast<std::size_t>(p);
        const double f = (1 - std::cos(pi * (p - static_cast<double>(j)))) / 2;
        y[i] = knots[j % k] + (knots[(j + 1) % k] - knots[j % k]) * f;
    }
    return y;
}

// A source at pan p with some width: the mid signal is placed, the side signal spreads it.
void place(Stereo& out, long long at, double mid, double side, double p, double width) {
    const Pan pan(p);
    const std::size_t i = wrap(at, out.size());
    out.l[i] += pan.l * std::numbers::sqrt2 * (mid + width * side);
    out.r[i] += pan.r * std::numbers::sqrt2 * (mid - width * side);
}

struct Noises {
    Buffer pinkL, pinkR, brownL, brownR, whiteL, whiteR;
};

// The swell: water heaping up before it breaks, a low-mid roar that grows and brightens a little, then hands over
// to the crash. Kept well under the crash so the break itself is the onset.
void swell(Stereo& out, const Breaker& b, const Noises& z, Rng& rng) {
    const long long start = static_cast<long long>(samples(b.crash - b.build));
    const std::size_t len = samples(b.build + swellFade);
    const Tap pm(z.pinkL, rng), bm(z.brownL, rng), ps(z.pinkR, rng), bs(z.brownR, rng);
    const Flutter flutter(rng, b.build + swellFade, 0.35, 1.5);
    Svf midLp, sideLp;
    auto midHp = Biquad::highpass(roarLow), sideHp = Biquad::highpass(roarLow);
    for (std::size_t j = 0; j < len; ++j) {
        const double tt = static_cast<double>(j) / fs, u = tt - b.build;
        double db, cut;
        if (u < 0) {
            const double x = tt / b.build;
            db = swellFloorDb + (swellTopDb - swellFloorDb) * std::pow(x, 1.6);
            cut = 220 * std::pow(900.0 / 220, x);
        } else {
            db = swellTopDb + gainToDb(1 - 0.999 * smooth(u / swellFade));
            cut = 900;
        }
        const double g = b.size * dbToGain(db) * smooth(tt / 0.4) * flutter(tt);
        midLp.set(cut, 0.8);
        sideLp.set(cut * 1.05, 0.8);
        const double mid = midLp(midHp(pm(j) + 0.3 * bm(j))).lp, side = sideLp(sideHp(ps(j) + 0.3 * bs(j))).lp;
        place(out, start + static_cast<long long>(j), g * mid, g * side, b.pan, 0.5 + 0.3 * b.spread);
    }
}

// The crash and the white water behind it, in pieces peeling along the shore one after another. In each piece the
// roar of the lip landing starts within a few hundredths of a second; the white water it throws up opens into
// bright fizz within a few tenths, rolls on, then drains: the level falls and the top darkens as it spreads and
// thins.
void crash(Stereo& out, Stereo& thump, const Breaker& b, const Noises& z, Rng& rng) {
    const int pieces = 3 + static_cast<int>(std::lround(3 * b.spread)) + (b.size > 0.8 ? 1 : 0);
    for (int s = 0; s < pieces; ++s) {
        const double q = pieces > 1 ? static_cast<double>(s) / (pieces - 1) : 0.5;
        // The wave is highest where it breaks first and smaller along the shoulder it peels down.
        const double along = std::fabs(q - b.first) / std::fmax(b.first, 1 - b.first);
        const double delay = b.peel * along * rng.uniform(0.8, 1.2);
        const double p = std::clamp(b.pan + b.spread * (q - 0.5), -0.85, 0.85);
        const double a = b.size * (1 - 0.5 * along) * rng.uniform(0.75, 1.0) / std::sqrt(static_cast<double>(pieces));
        const double attack = rng.uniform(0.025, 0.07) * (1.8 - b.plunge) + 0.05 * along, hold = rng.uniform(0.1, 0.25);
        const double whiteAttack = rng.uniform(0.18, 0.35) + 0.3 * (1 - b.plunge);
        const double spike = roarSpike * b.plunge * (1 - 0.5 * along);
        // The roar of the landing lip falls away within a second; the white water rolls on longer under it.
        const double tau = (1.3 + 1.0 * b.size) * rng.uniform(0.85, 1.15);
        const double bright = (5000 + 3000 * b.size) * rng.uniform(0.85, 1.1);
        const double roll = (0.8 + 1.2 * b.size) * rng.uniform(0.8, 1.2), rollEnd = 1.0;
        const double span = std::fmin(8.0, attack + hold + 3.5 * tau);
        const long long start = static_cast<long long>(samples(b.crash + delay));
        const std::size_t len = samples(span);
        const Tap pm(z.pinkL, rng), wm(z.whiteL, rng), ps(z.pinkR, rng), ws(z.whiteR, rng);
        // The roar and the white water churn on their own: one shared turbulence would move every band as one.
        const Flutter roarFlutter(rng, span, 0.25, 2.5), whiteFlutter(rng, span, 0.06, 1.5), surge(rng, span, 0.6, 1.5);
        auto roarMid = Biquad::lowpass(roarTop), roarSide = Biquad::lowpass(roarTop * 1.05);
        auto hpMid = Biquad::highpass(roarLow), hpSide = Biquad::highpass(roarLow);
        auto whiteHpMid = Biquad::highpass(whiteBottom), whiteHpSide = Biquad::highpass(whiteBottom);
        Svf midLp, sideLp, midLp2, sideLp2;
        for (std::size_t j = 0; j < len; ++j) {
            const double u = static_cast<double>(j) / fs;
            double roarEnv, whiteEnv, cut;
            // The lip lands at once; the white water it throws up takes a little longer to spread.
            const double whiteRise = smooth(u / whiteAttack);
            if (u < attack) {
                roarEnv = smooth(u / attack);
                whiteEnv = whiteRise;
                cut = 1500 * std::pow(0.6 * bright / 1500, smooth(u / attack));
            } else {
                const double v = u - attack, w = std::fmax(0.0, v - hold);
                roarEnv = (1 + spike * std::exp(-v / 0.12)) * (0.8 * std::exp(-v / roarTime) + 0.2 * std::exp(-v / tau));
                // The white water rolls on, then runs out: its level falls away once the roll is over.
                whiteEnv = whiteRise * (v < hold ? 1.0 : 0.5 * std::exp(-w / 0.9) + 0.5 * std::exp(-w / tau)) *
                           (1 - smooth((v - roll) / rollEnd));
                // Its fizz opens to the top within a tenth or two of a second, then darkens as it drains.
                cut = drainCut + (bright - drainCut) * (1 - 0.4 * std::exp(-v / 0.12)) * std::exp(-v / drainTime);
            }
            const double tail = a * surge(u) * std::fmin(1.0, (span - u) / 0.5);
            const double gr = tail * roarEnv * roarFlutter(u), gw = tail * whiteEnv * whiteFlutter(u);
            // Four poles above the cutoff: the fizz fades into the top instead of standing there as a wall.
            midLp.set(cut, 0.6);
            sideLp.set(cut * 1.04, 0.6);
            midLp2.set(cut * 1.6, 0.6);
            sideLp2.set(cut * 1.66, 0.6);
            const double xm = hpMid(pm(j) + whiteMix * wm(j)), xs = hpSide(ps(j) + whiteMix * ws(j));
            const double mid = gr * roarMid(xm) + gw * midLp2(midLp(whiteHpMid(xm)).lp).lp;
            const double side = gr * roarSide(xs) + gw * sideLp2(sideLp(whiteHpSide(xs)).lp).lp;
            place(out, start + static_cast<long long>(j), mid, side, p, 0.35);
        }
    }

    // The lip landing: a short thud where the break starts.
    const std::size_t tl = samples(0.8);
    Buffer g(tl);
    auto lp = Biquad::lowpass(320), hp = Biquad::highpass(70);
    const Tap src(z.pinkL, rng);
    for (std::size_t j = 0; j < tl; ++j) {
        const double tt = static_cast<double>(j) / fs;
        g[j] = hp(lp(src(j))) * smooth(tt / 0.02) * std::exp(-tt / 0.18) * std::fmin(1.0, static_cast<double>(tl - j) / 2000.0);
    }
    const Pan p(std::clamp(b.pan + b.spread * (b.first - 0.5), -0.85, 0.85));
    const double a = std::pow(b.size, 1.5);
    addGrain(thump, static_cast<long long>(samples(b.crash)), g, a * p.l, a * p.r);
}

// Foam: a cloud of small bubbles along the broken line, dense just after the crash and thinning out over seconds.
void foam(Stereo& out, const Breaker& b, Rng& rng) {
    const double peakRate = b.foam;
    const auto rate = [&](double u) {
        return u < 0.2 ? 0.0 : peakRate * smooth((u - 0.2) / 0.6) * std::exp(-std::fmax(0.0, u - 0.8) / 1.3);
    };
    for (double u = 0.2; u < 8.0;) {
        u += rng.exponential(1.0 / peakRate);
        if (rng.uniform() * peakRate > rate(u)) continue;
        const double q = rng.uniform();
        const double r = rng.logUniform(0.2, 2.0);
        const double depth = rng.uniform();
        const Buffer g = bubbleGrain(r, rng.uniform(0.075, 0.1), depth > 0.7);
        // Big bubbles ring loudest and longest; few of them in fine foam, so fade them out smoothly rather than stop
        // at a radius, which would leave a tone at that radius's pitch.
        const double a = std::pow(r, 1.5) * std::exp(-(r / 0.8) * (r / 0.8)) * (0.3 + 0.7 * depth) * b.size;
        const Pan p(std::clamp(b.pan + b.spread * (q - 0.5) + rng.uniform(-0.3, 0.3), -0.9, 0.9));
        addGrain(out, static_cast<long long>(samples(b.crash + b.peel * q + u)), g, a * p.l, a * p.r);
    }
}

// Fizz and backwash: bright crackle of foam popping, thinning out; then the water running back down the sand.
void wash(Stereo& out, Stereo& grit, const Breaker& b, const Noises& z, Rng& rng) {
    const double t0 = 0.2, rise = 1.2;
    const double backFrom = 2.2 + 0.8 * b.size, backTo = 5.0 + 3.0 * b.size;
    const long long start = static_cast<long long>(samples(b.crash + t0));
    const std::size_t len = samples(backTo - t0);
    const Tap wl(z.whiteL, rng), wr(z.whiteR, rng);
    auto hl = Biquad::highpass(2500), hr = Biquad::highpass(2500);
    Svf bl, br;
    const Flutter flutter(rng, backTo, 0.25, 2.5);
    const double drift = rng.uniform(-0.3, 0.3);
    for (std::size_t j = 0; j < len; ++j) {
        const double u = t0 + static_cast<double>(j) / fs;
        const double fizzEnv = smooth((u - t0) / 0.4) * std::exp(-std::fmax(0.0, u - 0.7) / 1.5);
        const double x = std::clamp((u - backFrom) / (backTo - backFrom), 0.0, 1.0);
        const double washEnv = smooth((u - backFrom) / rise) * (1 - smooth(x)) * flutter(u);
        // Sparse gate: only the largest noise samples pass, fewer as the foam settles.
        const double th = 2.4 + 1.0 * std::fmin(1.0, (u - t0) / 4.0);
        const double a = wl(j), c = wr(j);
        const double gl = std::fabs(a) > th ? a : 0.06 * a, gr = std::fabs(c) > th ? c : 0.06 * c;
        // The draining water's hiss darkens as the sheet thins.
        const double centre = 2400 * std::pow(1100.0 / 2400, x);
        bl.set(centre, 0.6);
        br.set(centre * 1.07, 0.6);
        const double fade = std::fmin(1.0, static_cast<double>(len - j) / 4000.0);
        const double p = std::clamp(b.pan + drift * x, -0.8, 0.8);
        const Pan pf(p);
        const std::size_t at = wrap(start + static_cast<long long>(j), out.size());
        out.l[at] += b.size * fade * (fizzEnv * hl(gl) * pf.l + 0.5 * washEnv * bl(a).bp);
        out.r[at] += b.size * fade * (fizzEnv * hr(gr) * pf.r + 0.5 * washEnv * br(c).bp);
    }

    // Sand and shell grit tumbling in the backwash: sparse tiny clicks.
    const double peakRate = 45 * b.size;
    for (double u = backFrom; u < backTo - 0.2;) {
        u += rng.exponential(1.0 / peakRate);
        const double x = (u - backFrom) / (backTo - backFrom);
        if (rng.uniform() > smooth((u - backFrom) / rise) * (1 - x)) continue;
        const Buffer g = impact(rng, rng.uniform(0.002, 0.006), rng.uniform(2500, 6000), rng.uniform(2, 5));
        const double a = b.size * rng.logUniform(0.2, 1.0);
        const Pan p(std::clamp(b.pan + drift * x + rng.uniform(-0.5, 0.5), -0.9, 0.9));
        addGrain(grit, static_cast<long long>(samples(b.crash + u)), g, a * p.l, a * p.r);
    }
}

}  // namespace

Stereo wave(std::size_t n) {
    Rng seed(0x5765'6c6c'656e'0004ULL);

    Rng noiseRng = seed.fork();
    Noises z;
    z.pinkL = pink(n, noiseRng);
    z.pinkR = pink(n, noiseRng);
    z.brownL = brown(n, noiseRng);
    z.brownR = brown(n, noiseRng);
    z.whiteL = white(n, noiseRng);
    z.whiteR = white(n, noiseRng);

    Stereo surf(n), thump(n), bubbles(n), back(n), grit(n);
    Buffer lift(n, 0.0);  // the bed rises for a few seconds after each crash, and a little with each far-off one
    Rng events = seed.fork();
    for (const auto& b : breakers) {
        Rng rng = events.fork();
        swell(surf, b, z, rng);
        crash(surf, thump, b, z, rng);
        foam(bubbles, b, rng);
        wash(back, grit, b, z, rng);
        const long long at = static_cast<long long>(samples(b.crash));
        for (std::size_t j = 0; j < samples(8.0); ++j) {
            const double u = static_cast<double>(j) / fs;
            lift[wrap(at + static_cast<long long>(j), n)] += 2.2 * b.size * smooth(u / 0.8) * std::exp(-u / 1.8);
        }
    }
    for (double t : distant) {
        const long long at = static_cast<long long>(samples(t - 2.0));
        for (std::size_t j = 0; j < samples(8.0); ++j) {
            const double u = static_cast<double>(j) / fs;
            lift[wrap(at + static_cast<long long>(j), n)] += 1.8 * smooth(u / 2.0) * smooth((8.0 - u) / 5.5);
        }
    }

    // Bed: distant roar and distant foam, breathing slowly, decorrelated between the ears. The roar is a low-mid
    // band, not a rumble: surf carries little below 100 Hz, and a deep bed would not fall quiet between waves.
    Rng bedRng = seed.fork();
    const Buffer breathe = harmonics(n, 2, 7, 1.0, bedRng);
    // The far foam breathes on its own: sharing the roar's swell would tie the top of the bed to its bottom.
    const Buffer breatheHigh = harmonics(n, 3, 11, 1.0, bedRng);
    const Buffer c1 = pink(n, bedRng), c2 = pink(n, bedRng);
    const Buffer churnL = churn(n, churnStep, churnDb, bedRng), churnR = churn(n, churnStep, churnDb, bedRng);
    Stereo bed(n), bedHigh(n);
    for (std::size_t i = 0; i < n; ++i) {
        bed.l[i] = 0.6 * c1[i] + 0.8 * z.pinkL[(i + n / 5) % n];
        bed.r[i] = 0.6 * c1[i] + 0.8 * z.pinkR[(i + n / 7) % n];
        bedHigh.l[i] = 0.6 * c2[i] + 0.8 * z.pinkL[(i + n / 2) % n];
        bedHigh.r[i] = 0.6 * c2[i] + 0.8 * z.pinkR[(i + n / 3) % n];
    }
    filterBoth(bed, [] { return [lp = Biquad::lowpass(bedTop), hp = Biquad::highpass(bedBottom)](double v) mutable { return hp(lp(v)); }; });
    filterBoth(bedHigh, [] { return [bp = Biquad::bandpass(1800, 0.5), lp = OnePole::lowpass(6000)](double v) mutable { return lp(bp(v)); }; });
    for (std::size_t i = 0; i < n; ++i) {
        const double g = 1.2 * breathe[i] + lowLift * lift[i];
        const double gh = dbToGain(1.6 * breatheHigh[i] + 1.3 * lift[i]);
        bed.l[i] *= dbToGain(g + churnL[i]);
        bed.r[i] *= dbToGain(g + churnR[i]);
        bedHigh.l[i] *= gh;
        bedHigh.r[i] *= gh;
    }

    const double ref = rms(surf.l);
    Stereo out(n);
    out.add(surf, 1.0 / ref);
    out.add(thump, dbToGain(-17) / rms(thump.l));
    out.add(bubbles, dbToGain(-14) / rms(bubbles.l));
    out.add(back, dbToGain(-15) / rms(back.l));
    out.add(grit, dbToGain(-20) / rms(grit.l));
    out.add(bed, dbToGain(bedDb) / rms(bed.l));
    out.add(bedHigh, dbToGain(foamBedDb) / rms(bedHigh.l));
    // Standing some way up the beach: the air takes the top off; the body of surf sits in the low mids.
    filterBoth(out, [] {
        return [lp = Biquad::lowpass(11000, 0.6), hp = Biquad::highpass(40), body = Biquad::peak(bodyHz, bodyDb, 0.8),
                air = Biquad::highShelf(airHz, airDb)](double v) mutable { return air(body(hp(lp(v)))); };
    });
    // Round off the rare crests of the biggest crashes so the peak ceiling does not hold the whole layer down.
    const double knee = dbToGain(-9) * std::fmax(peak(out.l), peak(out.r));
    for (Buffer* ch : {&out.l, &out.r})
        for (auto& v : *ch)
            if (std::fabs(v) > knee) v = std::copysign(knee + 0.5 * knee * std::tanh((std::fabs(v) - knee) / (0.5 * knee)), v);
    return out;
}

}  // namespace layers
