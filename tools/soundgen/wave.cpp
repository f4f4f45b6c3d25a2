// Wellen: surf on a shore. Under everything the far sea's roar, low and broad, in bands from the deep rumble to the
// low mids that each swell slowly on their own, apart from the near waves, and far foam above it that rises with
// the breakers and sinks in the lulls. Over it six breakers in two sets, of unequal size and spacing. Each swells,
// its crest feathers into a hiss, then the lip lands in pieces that peel along the beach: a short deep thump and a
// short roar, then the crash of white water, a broadband burst whose bright part opens within a few tenths and falls
// away over a second or two, a few sheets of spray slapping down in it, while the low roar of the falling water
// surges and dies away. The wash then runs up the beach, a long hiss that swells and recedes, darkening as it
// drains, with foam fizzing and crackling on it, a pebble struck now and then and sand and shingle rattling in the
// drain. Between the sets the sea goes quiet for a moment: the energy comes and goes with the breakers instead of
// gushing on steadily like a stream.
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
    double run;     // s the wash runs up the beach
    double drain;   // s it takes to drain back
};

// Two sets of breakers: one of three with the biggest of the loop in the middle, a long lull, then three more
// that come closer together. Sizes and spacing all differ, the spacing across the join included, so no two 10 s stretches
// sound alike; between the sets the wash has drained and the sea is quiet for a moment.
constexpr Breaker breakers[] = {
    {1.0, 0.80, 1.5, +0.35, 0.60, 0.45, 0.0, 900, 0.8, 1.3, 3.0},
    {7.4, 1.00, 1.9, -0.10, 0.80, 0.55, 0.7, 1100, 0.7, 1.7, 3.8},
    {11.6, 0.55, 1.0, +0.50, 0.30, 0.25, 1.0, 600, 0.3, 1.0, 2.2},
    {18.9, 0.90, 1.7, -0.35, 0.70, 0.60, 1.0, 1000, 0.4, 1.5, 3.4},
    {22.4, 0.45, 0.9, +0.20, 0.30, 0.20, 0.3, 500, 0.9, 0.9, 2.0},
    {27.3, 0.75, 1.4, +0.05, 0.60, 0.40, 0.4, 800, 0.6, 1.3, 2.8},
};

// Far-off breakers that only lift the far foam a little, in the lull between the sets.
constexpr double distant[] = {15.9};

// Design values of the breakers' sound.
constexpr double roarLow = 250;        // Hz: a near wave's roar has little below this; the low roar is the far sea's
constexpr double swellFade = 0.4;      // s the swell takes to hand over to the crash
constexpr double swellFloorDb = -24;   // swell level when it starts to rise, re. the crash
constexpr double swellTopDb = -6;      // and just before the lip lands: the body rises ahead of the hiss
constexpr double whiteMix = 0.5;       // white against pink in the crash: the hiss of the white water
constexpr double roarTop = 1200;       // Hz: top of the breaker's roar
constexpr double whiteBottom = 350;    // Hz: bottom of its white water (the two overlap: no notch between them)
constexpr double underLow = 230;       // Hz: the breaker's own low roar, above the far sea's deepest bands
constexpr double underFade = 0.6;      // s, about, it takes to die away after the lip
constexpr double roarSpike = 1.6;      // how far a plunging lip's roar jumps in the first tenth of a second
constexpr double roarRest = 0.1;       // what is left of the roar while the white water rolls on
constexpr double brightLow = 4000, brightHigh = 4500;  // Hz: the crash's top, for a small and (plus) a big wave
constexpr double drainCut = 1300;      // Hz its top darkens to as it rolls on
constexpr double topLag = 0.35;        // s the crash's top opens after its body
constexpr double crashFall = 1.2;      // s, about, the crash's bright part takes to fall away
constexpr double tumbleStep = 0.22, tumbleDb = 2;  // the roar tumbling: a lump every so many s, up to so many dB
constexpr double fizzDb = 1.5;         // the white water's, a little less
constexpr double splashDb = -22;       // the splashes in the white water, re. the breakers
constexpr double hushDb = -12;         // how far the far foam sinks once a big wave's wash has drained
constexpr double washFrom = 0.35;      // s after the crash the wash sets off up the beach
constexpr double washBottom = 1000;    // Hz: the wash's sheet has little roar under it: the body does not swell with it
constexpr double washTopLow = 3000, washTopHigh = 3500;  // Hz: its top while it runs up, small and (plus) big wave
constexpr double washDark = 1200;      // Hz: its top as the last of it drains
constexpr double crackleRate = 500;    // clicks per second of the sheet's fine crackle, for a big wave
constexpr double rattleRate = 110;     // clicks per second of sand and shingle in the drain of a big wave
// Levels of the parts, re. the breakers' roar and white water.
constexpr double thumpDb = -17, underDb = -12, streakDb = -14, crackleDb = -12, washDb = -4, foamFizzDb = -12;
constexpr double rattleDb = -12, bubblesDb = -26;

struct Band {
    double lo, hi;     // Hz
    double step;       // s between the knots of its churn
    double churnDb;    // how far it churns, up to so many dB
    double swellDb;    // how far it swells and sinks over many seconds, on its own
    double levelDb;    // its level in the far roar
};
// The far roar: the sea breaking all along the shore and further out, low and broad, in bands that each move
// slowly on their own, apart from the near breakers. A fast churn here would be a stream's.
constexpr Band bedBands[] = {
    {40, 100, 1.4, 2.0, 3.0, -2},
    {100, 180, 1.1, 2.5, 3.0, 0},
    {180, 300, 0.9, 3.0, 3.0, 0},
    {300, 480, 0.7, 3.0, 3.0, -1},
    {480, 800, 0.6, 3.0, 3.0, -4},
};
constexpr double bedDb = -8;                      // its level re. the breakers
constexpr double foamBedDb = -6;                  // the far foam's, which keeps the top from going dark between waves
constexpr double bodyHz = 400, bodyDb = 1;        // the low-mid body of surf
constexpr double airHz = 7000, airDb = -3;        // and the top the air takes off,
constexpr double airTop = 12000;                  // Hz: above which little of the fizz carries up the beach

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
// to the crash. The body rises ahead of the hiss, so the bright bands do not simply follow the low ones; still under
// the crash, so the break itself is the onset.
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

// The breaker's own low roar: the weight of water falling and rolling over, in the low mids above the far sea's
// rumble. It swells with the lip and is gone again within a second or two, so the low bands surge with each
// breaker and sink back in the lulls instead of standing evenly bright under them.
void under(Stereo& out, const Breaker& b, const Noises& z, Rng& rng) {
    const double before = 0.3 + 0.2 * b.build, hold = 0.2 + 0.3 * b.size;
    const double fade = underFade * (0.7 + 0.6 * b.size) * rng.uniform(0.85, 1.15);
    const double span = before + hold + 5 * fade;
    const long long start = static_cast<long long>(samples(b.crash - before));
    const std::size_t len = samples(span);
    const Tap bm(z.brownL, rng), bs(z.brownR, rng), pm(z.pinkL, rng), ps(z.pinkR, rng);
    const Flutter flutter(rng, span, 0.3, 2.0);
    const double top = rng.uniform(450, 600);
    auto lpMid = Biquad::lowpass(top), lpSide = Biquad::lowpass(top * 1.05);
    auto hpMid = Biquad::highpass(underLow), hpSide = Biquad::highpass(underLow);
    auto hpMid2 = Biquad::highpass(underLow), hpSide2 = Biquad::highpass(underLow);
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs, v = t - before - hold;
        const double env = smooth(t / before) * (v < 0 ? 1.0 : std::exp(-v / fade)) *
                           std::fmin(1.0, static_cast<double>(len - j) / 4000.0);
        const double g = b.size * b.size * env * flutter(t);
        const double mid = lpMid(hpMid2(hpMid(bm(j) + 0.5 * pm(j)))), side = lpSide(hpSide2(hpSide(bs(j) + 0.5 * ps(j))));
        place(out, start + static_cast<long long>(j), g * mid, g * side, b.pan, 0.6);
    }
}

// The crash and the white water behind it, in pieces peeling along the shore one after another. In each piece the
// roar of the lip landing rises within a tenth of a second (a spilling wave takes a few tenths) and is short; the
// white water it throws up is broadband, its bright part opening within a few tenths and falling away over a second
// or two while the white water rolls on darker and hands over to the wash.
void crash(Stereo& out, Stereo& thump, const Breaker& b, const Noises& z, Rng& rng) {
    const int pieces = 2 + static_cast<int>(std::lround(3 * b.spread)) + (b.size > 0.8 ? 1 : 0);
    for (int s = 0; s < pieces; ++s) {
        const double q = pieces > 1 ? static_cast<double>(s) / (pieces - 1) : 0.5;
        // The wave is highest where it breaks first and smaller along the shoulder it peels down.
        const double along = std::fabs(q - b.first) / std::fmax(b.first, 1 - b.first);
        const double delay = b.peel * along * rng.uniform(0.8, 1.2);
        const double p = std::clamp(b.pan + b.spread * (q - 0.5), -0.85, 0.85);
        const double a = b.size * (1 - 0.5 * along) * rng.uniform(0.75, 1.0) / std::sqrt(static_cast<double>(pieces));
        const double attack = (0.09 + 0.3 * (1 - b.plunge)) * rng.uniform(0.8, 1.25) + 0.06 * along;
        const double open = attack + rng.uniform(0.08, 0.2);
        // The crest feathers before the lip lands: its hiss comes up most of a second ahead of the roar.
        const double lead = rng.uniform(0.65, 1.2) * (0.5 + 0.5 * b.size);
        const double spike = roarSpike * b.plunge * (1 - 0.5 * along);
        const double roarTime = (0.25 + 0.25 * (1 - b.plunge)) * rng.uniform(0.8, 1.2);
        const double rest = roarRest + 0.3 * b.size * b.size * (1 - b.plunge);
        // How long the bright part takes to fall away, and the white water to hand over to the wash.
        const double fall = crashFall * (0.6 + 0.6 * b.size) * rng.uniform(0.8, 1.2) * (1 - 0.3 * along);
        const double bright = (brightLow + brightHigh * b.size) * rng.uniform(0.85, 1.15);
        const double span = lead + attack + 3.5 * fall + 0.5;
        const long long start = static_cast<long long>(samples(b.crash + delay - lead));
        const std::size_t len = samples(span);
        const Tap pm(z.pinkL, rng), wm(z.whiteL, rng), ps(z.pinkR, rng), ws(z.whiteR, rng);
        // The roar and the white water each tumble on their own: one shared turbulence would move every band as one.
        const Flutter tumble(rng, span, tumbleStep * rng.uniform(0.8, 1.3), tumbleDb);
        const Flutter churning(rng, span, 1.5 * tumbleStep * rng.uniform(0.8, 1.2), fizzDb);
        auto roarMid = Biquad::lowpass(roarTop), roarSide = Biquad::lowpass(roarTop * 1.05);
        auto hpMid = Biquad::highpass(roarLow), hpSide = Biquad::highpass(roarLow);
        auto hpMid2 = Biquad::highpass(roarLow), hpSide2 = Biquad::highpass(roarLow);
        auto whiteHpMid = Biquad::highpass(whiteBottom), whiteHpSide = Biquad::highpass(whiteBottom);
        Svf midLp, sideLp, midLp2, sideLp2;
        for (std::size_t j = 0; j < len; ++j) {
            const double t = static_cast<double>(j) / fs, u = std::fmax(0.0, t - lead), v = std::fmax(0.0, u - attack);
            const double roarEnv = smooth(u / attack) * (1 + spike * std::exp(-v / 0.1)) * (rest + (1 - rest) * std::exp(-v / roarTime)) *
                                   (1 - smooth((v - fall) / (2 * fall)));
            const double feather = 0.5 * smooth(t / lead) * smooth(t / lead);
            const double whiteEnv = (feather + (1 - feather) * smooth(u / open)) * (0.3 + 0.7 * std::exp(-v / fall)) *
                                    (1 - smooth((v - 1.5 * fall) / (1.8 * fall)));
            // The top opens as the white water goes up and falls away faster than its level: it rolls on darker.
            // The top opens a little after the body, so the crash spreads upwards rather than landing as a wall.
            const double lift = std::fmax(0.5 * smooth(t / lead), smooth(u / (open + topLag))) * std::exp(-v / (0.8 * fall));
            const double cut = drainCut * std::pow(bright / drainCut, lift);
            const double tail = a * std::fmin(1.0, (span - t) / 0.3);
            const double gr = tail * roarEnv * tumble(t), gw = tail * whiteEnv * churning(t);
            // Four poles above the cutoff: the top fades instead of standing there as a wall.
            midLp.set(cut, 0.6);
            sideLp.set(cut * 1.04, 0.6);
            midLp2.set(cut * 1.5, 0.6);
            sideLp2.set(cut * 1.56, 0.6);
            const double xm = hpMid2(hpMid(pm(j) + whiteMix * wm(j))), xs = hpSide2(hpSide(ps(j) + whiteMix * ws(j)));
            const double mid = gr * roarMid(xm) + gw * midLp2(midLp(whiteHpMid(xm)).lp).lp;
            const double side = gr * roarSide(xs) + gw * sideLp2(sideLp(whiteHpSide(xs)).lp).lp;
            place(out, start + static_cast<long long>(j), mid, side, p, 0.35);
        }
    }

    // The lip landing: a short deep thump where the break starts, and for a plunging wave the collapse after it, a
    // blow or two more within half a second. Short, so the low bands hear a knock, not a swell.
    const int blows = 1 + (b.plunge > 0.5 ? 1 + static_cast<int>(rng.uniform() < b.plunge * b.size) : 0);
    double at = b.crash;
    for (int k = 0; k < blows; ++k) {
        const std::size_t tl = samples(0.6);
        Buffer g(tl);
        auto lp = Biquad::lowpass(rng.uniform(130, 220)), lp2 = Biquad::lowpass(rng.uniform(350, 500)), hp = Biquad::highpass(45);
        const Tap src(z.brownL, rng), knock(z.pinkL, rng);
        const double decay = rng.uniform(0.09, 0.16) * (0.7 + 0.3 * b.size), knockDecay = rng.uniform(0.03, 0.06);
        for (std::size_t j = 0; j < tl; ++j) {
            const double tt = static_cast<double>(j) / fs;
            const double deep = hp(lp(src(j))) * std::exp(-tt / decay), upper = 0.5 * lp2(knock(j)) * std::exp(-tt / knockDecay);
            g[j] = (deep + upper) * smooth(tt / 0.015) * std::fmin(1.0, static_cast<double>(tl - j) / 2000.0);
        }
        const Pan p(std::clamp(b.pan + b.spread * (b.first - 0.5) + rng.uniform(-0.2, 0.2), -0.85, 0.85));
        const double a = std::pow(b.size, 1.5) * (k == 0 ? 1.0 : rng.uniform(0.4, 0.75));
        addGrain(thump, static_cast<long long>(samples(at)), g, a * p.l, a * p.r);
        at += rng.uniform(0.15, 0.35);
    }
}

// Foam: a cloud of small bubbles along the broken line, dense while the white water rolls and runs up, thinning
// out as it drains. Kept low: ringing bubbles heard plainly are a brook's.
void foam(Stereo& out, const Breaker& b, Rng& rng) {
    const double peakRate = b.foam, fade = 0.4 + 0.4 * b.drain;
    const auto rate = [&](double u) {
        return u < 0.2 ? 0.0 : peakRate * smooth((u - 0.2) / 0.5) * std::exp(-std::fmax(0.0, u - 0.3 - b.run) / fade);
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

// The wash: the white water runs on up the beach as a sheet, a long hiss that swells while it runs up and recedes
// as it drains back, darkening as the sheet thins. Foam fizzes on it, thinning as it drains, and in the drain the
// sand and shingle rattle, their clicks duller as the water runs off.
void wash(Stereo& out, Stereo& fizz, Stereo& grit, const Breaker& b, const Noises& z, Rng& rng) {
    const double from = washFrom + 0.4 * b.peel, run = b.run * rng.uniform(0.85, 1.15), drain = b.drain * rng.uniform(0.85, 1.15);
    const double peakAt = from + run, end = peakAt + drain;
    const long long start = static_cast<long long>(samples(b.crash + from));
    const std::size_t len = samples(end - from);
    const Tap wl(z.whiteL, rng), wr(z.whiteR, rng), pl(z.pinkL, rng), pr(z.pinkR, rng);
    auto hl = Biquad::highpass(washBottom), hr = Biquad::highpass(washBottom);
    auto fl = Biquad::highpass(2500), fr = Biquad::highpass(2500);
    Svf ll, lr, ll2, lr2;
    const Flutter flutter(rng, end, 0.3, 2.0), flutterR(rng, end, 0.3, 2.0);
    const double drift = rng.uniform(-0.35, 0.35), top = (washTopLow + washTopHigh * b.size) * rng.uniform(0.9, 1.1);
    for (std::size_t j = 0; j < len; ++j) {
        const double u = from + static_cast<double>(j) / fs;
        const double up = smooth((u - from) / run), y = std::clamp((u - peakAt) / drain, 0.0, 1.0);
        // Swells while it runs up, then the long recession: most of it gone by half the drain, a thin tail after.
        const double env = up * std::pow(1 - smooth(y), 1.6) * std::fmin(1.0, static_cast<double>(len - j) / 2000.0);
        const double cut = washDark * std::pow(top / washDark, (0.7 + 0.3 * up) * (1 - y));
        ll.set(cut, 0.6);
        lr.set(cut * 1.04, 0.6);
        ll2.set(cut * 1.5, 0.6);
        lr2.set(cut * 1.56, 0.6);
        const double xl = hl(0.7 * wl(j) + pl(j)), xr = hr(0.7 * wr(j) + pr(j));
        const double p = std::clamp(b.pan + drift * (u - from) / (end - from), -0.8, 0.8);
        const Pan pan(p);
        const std::size_t at = wrap(start + static_cast<long long>(j), out.size());
        const double g = b.size * env;
        out.l[at] += g * flutter(u) * pan.l * std::numbers::sqrt2 * ll2(ll(xl).lp).lp;
        out.r[at] += g * flutterR(u) * pan.r * std::numbers::sqrt2 * lr2(lr(xr).lp).lp;
        // Foam popping: only the largest noise samples pass, fewer as the sheet drains.
        const double th = 2.2 + 1.2 * y, a = wl(j + 7919), c = wr(j + 7919);
        const double gl = std::fabs(a) > th ? a : 0.05 * a, gr = std::fabs(c) > th ? c : 0.05 * c;
        const double fe = b.size * smooth((u - from) / (0.5 * run)) * std::pow(1 - smooth(y), 1.2);
        fizz.l[at] += fe * pan.l * fl(gl);
        fizz.r[at] += fe * pan.r * fr(gr);
    }

    // Sand and shingle rattling in the drain: stones knocking, thickest as the water turns, duller as it runs off.
    const double peakRate = rattleRate * b.size;
    for (double u = peakAt - 0.3 * run; u < end - 0.2;) {
        u += rng.exponential(1.0 / peakRate);
        const double y = std::clamp((u - peakAt) / drain, 0.0, 1.0);
        if (rng.uniform() > smooth((u - peakAt + 0.3 * run) / (0.5 * run)) * std::pow(1 - y, 1.5)) continue;
        const double fc = rng.logUniform(300, 1500 + 2500 * (1 - y)), q = rng.uniform(1.5, 4);
        const Buffer g = impact(rng, rng.uniform(0.0024, 0.008), fc, q);
        const double a = b.size * rng.logUniform(0.15, 1.0);
        const Pan p(std::clamp(b.pan + drift * (u - from) / (end - from) + rng.uniform(-0.5, 0.5), -0.9, 0.9));
        addGrain(grit, static_cast<long long>(samples(b.crash + u)), g, a * p.l, a * p.r);
    }
}

// Splashes as the lip lands: spray slapping back and foam bursting, most small and a few loud, thick in the first
// tenths of the crash and thinning as the white water rolls on.
void splashes(Stereo& out, const Breaker& b, Rng& rng) {
    const double peakRate = 60 * b.size, until = b.peel + 0.5 * b.run + 0.6;
    for (double u = 0.05; u < until;) {
        u += rng.exponential(1.0 / peakRate);
        const double x = u / until;
        if (rng.uniform() > smooth(u / 0.1) * (1 - x) * (1 - x)) continue;
        const double q = rng.uniform();
        const double fc = rng.logUniform(1500, 8000);
        const double decay = rng.logUniform(0.003, 0.03);
        const double width = rng.uniform(0.7, 2.0);
        const Buffer g = impact(rng, decay, fc, width);
        const double a = b.size * std::pow(rng.uniform(), 1.5);
        const Pan p(std::clamp(b.pan + b.spread * (q - 0.5) + rng.uniform(-0.2, 0.2), -0.9, 0.9));
        addGrain(out, static_cast<long long>(samples(b.crash + b.peel * q + u)), g, a * p.l, a * p.r);
    }
}

// A short broadband burst from about 2 kHz up: a sheet of spray slapping down or a clump of foam bursting, or a
// pebble struck by the backwash. Heard as a bright streak across the top, not as a tone.
Buffer streak(Rng& rng, double decay, double lo, double hi) {
    const std::size_t len = samples(decay * 6 + 0.004);
    auto hp = Biquad::highpass(lo), hp2 = Biquad::highpass(lo), lp = Biquad::lowpass(hi);
    Buffer g(len);
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs;
        const double env = smooth(t / 0.0015) * std::exp(-t / decay) * std::fmin(1.0, static_cast<double>(len - j) / 90.0);
        const double x = rng.normal();
        g[j] = lp(hp2(hp(x * env)));
    }
    const double p = peak(g);
    if (p > 0)
        for (auto& v : g) v /= p;
    return g;
}

// A few loud streaks in each breaker: spray slapping down in the first second of the crash, and in the wash a
// pebble or two struck and a clump of foam bursting. Few and far apart: a dense patter of them is rain. Each draw
// has its own statement, so every compiler draws them in the same order.
void streaks(Stereo& out, const Breaker& b, Rng& rng) {
    const int slaps = 2 + static_cast<int>(std::lround(5 * b.size));
    for (int k = 0; k < slaps; ++k) {
        const double along = b.peel * rng.uniform();
        const double u = along + rng.uniform(0.05, 1.4);
        const double hi = rng.uniform(5000, 8000);
        const double lo = rng.uniform(900, 1600);
        const double decay = rng.logUniform(0.012, 0.045);
        const Buffer g = streak(rng, decay, lo, hi);
        const double a = b.size * rng.uniform(0.5, 1.0);
        const Pan p(std::clamp(b.pan + b.spread * rng.uniform(-0.5, 0.5), -0.9, 0.9));
        addGrain(out, static_cast<long long>(samples(b.crash + u)), g, a * p.l, a * p.r);
    }
    const double from = washFrom + 0.4 * b.peel, peakAt = from + b.run;
    const int knocks = 2 + static_cast<int>(std::lround(4 * b.size));
    for (int k = 0; k < knocks; ++k) {
        const double u = peakAt + b.drain * rng.uniform(-0.2, 0.6);
        const double hi = rng.uniform(6000, 9000);
        const double lo = rng.uniform(1200, 2500);
        const double decay = rng.logUniform(0.004, 0.015);
        const Buffer g = streak(rng, decay, lo, hi);
        const double a = b.size * rng.uniform(0.35, 0.8);
        const Pan p(std::clamp(b.pan + rng.uniform(-0.5, 0.5), -0.9, 0.9));
        addGrain(out, static_cast<long long>(samples(b.crash + u)), g, a * p.l, a * p.r);
    }
}

// The sheet's fine crackle: foam bubbles bursting and wet sand sucking as the water runs over it, tiny clicks
// from 3 kHz up, thickest where the sheet is thinnest (as it turns and drains), each too small to be heard alone.
void crackle(Stereo& out, const Breaker& b, Rng& rng) {
    const double from = washFrom + 0.4 * b.peel, peakAt = from + b.run, end = peakAt + b.drain, peakRate = crackleRate * b.size;
    for (double u = from; u < end;) {
        u += rng.exponential(1.0 / peakRate);
        const double up = smooth((u - from) / b.run), y = std::clamp((u - peakAt) / b.drain, 0.0, 1.0);
        if (rng.uniform() > up * std::pow(1 - y, 0.8)) continue;
        const double hi = rng.uniform(9000, 12000);
        const double lo = rng.uniform(2500, 4000);
        const double decay = rng.logUniform(0.0003, 0.0012);
        const Buffer g = streak(rng, decay, lo, hi);
        const double a = b.size * rng.logUniform(0.1, 1.0) * (1 - 0.5 * y);
        const Pan p(std::clamp(b.pan + rng.uniform(-0.6, 0.6), -0.9, 0.9));
        addGrain(out, static_cast<long long>(samples(b.crash + u)), g, a * p.l, a * p.r);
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

    Stereo surf(n), low(n), thump(n), bright(n), sheet(n), bubbles(n), back(n), fizz(n), grit(n), spray(n);
    Buffer lift(n, 0.0);  // dB: the far foam rises for a few seconds after each crash, and a little with each far-off one
    Buffer hush(n, 0.0);  // dB: and sinks for a few seconds once the wash has drained
    Rng events = seed.fork();
    for (const auto& b : breakers) {
        Rng rng = events.fork();
        swell(surf, b, z, rng);
        crash(surf, thump, b, z, rng);
        foam(bubbles, b, rng);
        wash(back, fizz, grit, b, z, rng);
        splashes(spray, b, rng);
        streaks(bright, b, rng);
        crackle(sheet, b, rng);
        under(low, b, z, rng);
        const long long at = static_cast<long long>(samples(b.crash));
        const double lull = washFrom + b.run + 0.6 * b.drain, lullEnd = lull + 2.5;
        for (std::size_t j = 0; j < samples(8.0); ++j) {
            const double u = static_cast<double>(j) / fs;
            const std::size_t i = wrap(at + static_cast<long long>(j), n);
            lift[i] += 2.0 * b.size * smooth(u / 0.5) * std::exp(-u / 1.3);
            hush[i] += hushDb * b.size * smooth((u - lull) / 0.3) * (1 - smooth((u - lull - 0.3) / (lullEnd - lull - 0.3)));
        }
    }
    for (double t : distant) {
        const long long at = static_cast<long long>(samples(t - 2.0));
        for (std::size_t j = 0; j < samples(8.0); ++j) {
            const double u = static_cast<double>(j) / fs;
            lift[wrap(at + static_cast<long long>(j), n)] += 1.8 * smooth(u / 2.0) * smooth((8.0 - u) / 5.5);
        }
    }

    // Bed: far roar and far foam, breathing slowly, decorrelated between the ears. The roar does not follow the near
    // waves: it is the whole shore's, and a roar that swelled with each breaker would tie the low bands into one.
    Rng bedRng = seed.fork();
    const Buffer breathe = harmonics(n, 2, 7, 1.0, bedRng);
    // The far foam breathes on its own: sharing the roar's swell would tie the top of the bed to its bottom.
    const Buffer breatheHigh = harmonics(n, 3, 11, 1.0, bedRng);
    const Buffer c2 = pink(n, bedRng);
    Stereo bed(n), bedHigh(n);
    for (std::size_t i = 0; i < n; ++i) {
        bedHigh.l[i] = 0.6 * c2[i] + 0.8 * z.pinkL[(i + n / 2) % n];
        bedHigh.r[i] = 0.6 * c2[i] + 0.8 * z.pinkR[(i + n / 3) % n];
    }
    filterBoth(bedHigh, [] { return [bp = Biquad::bandpass(1800, 0.5), lp = OnePole::lowpass(6000)](double v) mutable { return lp(bp(v)); }; });
    // The far roar in a few bands, each churning and swelling on its own, as the water tumbles at many scales at once.
    for (const auto& band : bedBands) {
        const Buffer c = pink(n, bedRng), l = pink(n, bedRng), r = pink(n, bedRng);
        const Buffer churnL = churn(n, band.step, band.churnDb, bedRng), churnR = churn(n, band.step, band.churnDb, bedRng);
        // Swells of 5 to 16 s: slower than the breakers come, and each band's its own.
        const Buffer slow = harmonics(n, 2, 6, 1.0, bedRng);
        Stereo part(n);
        for (std::size_t i = 0; i < n; ++i) {
            part.l[i] = 0.6 * c[i] + 0.8 * l[i];
            part.r[i] = 0.6 * c[i] + 0.8 * r[i];
        }
        filterBoth(part, [lo = band.lo, hi = band.hi] { return [lp = Biquad::lowpass(hi), hp = Biquad::highpass(lo)](double v) mutable { return hp(lp(v)); }; });
        for (std::size_t i = 0; i < n; ++i) {
            const double g = band.levelDb + band.swellDb * slow[i];
            part.l[i] *= dbToGain(g + churnL[i]);
            part.r[i] *= dbToGain(g + churnR[i]);
        }
        bed.add(part);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double g = dbToGain(1.2 * breathe[i]);
        const double gh = dbToGain(1.6 * breatheHigh[i] + 1.3 * lift[i] + hush[i]);
        bed.l[i] *= g;
        bed.r[i] *= g;
        bedHigh.l[i] *= gh;
        bedHigh.r[i] *= gh;
    }

    const double ref = rms(surf.l);
    Stereo out(n);
    out.add(surf, 1.0 / ref);
    out.add(thump, dbToGain(thumpDb) / rms(thump.l));
    out.add(low, dbToGain(underDb) / rms(low.l));
    out.add(bubbles, dbToGain(bubblesDb) / rms(bubbles.l));
    out.add(back, dbToGain(washDb) / rms(back.l));
    out.add(fizz, dbToGain(foamFizzDb) / rms(fizz.l));
    out.add(grit, dbToGain(rattleDb) / rms(grit.l));
    out.add(spray, dbToGain(splashDb) / rms(spray.l));
    out.add(bright, dbToGain(streakDb) / rms(bright.l));
    out.add(sheet, dbToGain(crackleDb) / rms(sheet.l));
    out.add(bed, dbToGain(bedDb) / rms(bed.l));
    out.add(bedHigh, dbToGain(foamBedDb) / rms(bedHigh.l));
    // Standing some way up the beach: the air takes the top off; the body of surf sits in the low mids.
    filterBoth(out, [] {
        return [lp = Biquad::lowpass(airTop, 0.6), lp2 = Biquad::lowpass(airTop * 1.3), hp = Biquad::highpass(40),
                body = Biquad::peak(bodyHz, bodyDb, 0.8), air = Biquad::highShelf(airHz, airDb)](double v) mutable {
            return air(body(hp(lp2(lp(v)))));
        };
    });
    // Round off the rare crests of the biggest crashes so the peak ceiling does not hold the whole layer down.
    const double knee = dbToGain(-9) * std::fmax(peak(out.l), peak(out.r));
    for (Buffer* ch : {&out.l, &out.r})
        for (auto& v : *ch)
            if (std::fabs(v) > knee) v = std::copysign(knee + 0.5 * knee * std::tanh((std::fabs(v) - knee) / (0.5 * knee)), v);
    return out;
}

}  // namespace layers
