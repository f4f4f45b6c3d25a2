// Regen: steady rain on a garden. A wash of far drops in three bands (a full low body, the mids, the hiss on top)
// whose levels drift partly on their own, fine patter, nearer drops in clusters (gusts shake drops off leaves in
// bursts), a few runs of heavier drips from branches at uneven places in the loop, plinks into puddles and a short
// reverb of the near surroundings. A slow shower control swells and eases the level and the number of drops, so
// one stretch of the loop is heavier than another, as real rain is; the bands follow it only in part, so they do
// not move as one block.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {

// Shower: the slow control swings the overall level and the drop density by these (dB per unit RMS).
constexpr double kShowerLevelDb = 0.4, kShowerDensityDb = 3.0;
// Puffs of a second or so: the drop density and each wash band's level flutter at 0.5-2 Hz (dB per unit RMS).
constexpr double kPuffDensityDb = 1.5, kBodyPuffDb = 1.4, kPuffDb = 0.4;
// Each wash band also drifts on its own over the loop (dB per unit RMS).
constexpr double kBandDriftDb = 1.3;
// Wash bands: crossover points (Hz) and levels (dB) of the body and the mids against the top.
constexpr double kBodyLow = 135, kBodyHigh = 420, kTopLow = 1900;
constexpr double kBodyDb = -1.0, kMidDb = -2.0;
// Near drops: drops per second at the mean shower, drops per cluster, how far a cluster spreads (s), share alone.
constexpr double kDropRate = 31.5, kDropsPerCluster = 3.5, kDropSpread = 0.09, kLoneDrops = 0.3;
// Patter impacts per second per channel at the mean shower; half come in short, dense bursts.
constexpr double kPatterRate = 900, kPatterPerBurst = 6, kPatterSpread = 0.03, kLonePatter = 0.5;
// Runs of heavier drips from branches per loop.
constexpr int kDripRuns = 4;
// The loudest a plink may be, against the biggest bubble's usual level.
constexpr double kPlinkCap = 0.8;

// Times of events on the loop circle: cluster centres, thinned by a density control in dB (so density swells
// with it and stays periodic), each spawning about `perCluster` events spread exponentially around it; a share
// `lone` of all events come alone. `rate` is the mean number of events per second.
std::vector<double> clusteredTimes(Rng& rng, double seconds, double rate, double perCluster, double spread,
                                   double lone, const Buffer& densityDb) {
    const std::size_t n = densityDb.size();
    const double top = peak(densityDb);
    const auto keepChance = [&](std::size_t i) { return dbToGain(densityDb[i] - top); };
    // Scale the candidates so that the thinning keeps `rate` on average.
    double meanKeep = 0;
    int probes = 0;
    for (std::size_t i = 0; i < n; i += 441, ++probes) meanKeep += keepChance(i);
    meanKeep /= probes;
    const auto keep = [&](double t) { return rng.chance(keepChance(samples(t) % n)); };
    std::vector<double> times;
    const int centres = static_cast<int>(std::lround(rate * (1 - lone) / perCluster * seconds / meanKeep));
    for (int c = 0; c < centres; ++c) {
        const double t0 = rng.uniform() * seconds;
        if (!keep(t0)) continue;
        const int count = 1 + rng.poisson(perCluster - 1);
        for (int k = 0; k < count; ++k) {
            const double side = rng.chance(0.5) ? 1 : -1;
            const double t = t0 + side * rng.exponential(spread);
            times.push_back(std::fmod(t + 4 * seconds, seconds));
        }
    }
    const int lones = static_cast<int>(std::lround(rate * lone * seconds / meanKeep));
    for (int k = 0; k < lones; ++k) {
        const double t = rng.uniform() * seconds;
        if (keep(t)) times.push_back(t);
    }
    return times;
}

// Scales a mono noise by a gain in dB that follows a control signal.
void sway(Buffer& x, const Buffer& control, double db) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= dbToGain(db * control[i]);
}

// The loop has no start of its own. Begin it where the slow level is flattest (the 0.5 s step at its smallest
// among places whose 50 ms step is below its own median), so that the join never sits on the steep side of a
// swell; every place it could start at is equally part of the loop.
void startOnLevelGround(Stereo& x) {
    const std::size_t n = x.size(), hop = samples(0.01), count = n / hop;
    std::vector<double> sum(2 * n + 1, 0.0);
    for (std::size_t i = 0; i < 2 * n; ++i) {
        const std::size_t k = i % n;
        sum[i + 1] = sum[i] + x.l[k] * x.l[k] + x.r[k] * x.r[k];
    }
    // Step in dB between the window before and the window after sample t, reading circularly.
    const auto step = [&](std::size_t t, std::size_t w) {
        const std::size_t a = t + samples(0.5);  // sums cover two loops: a - w >= 0 and a + w <= 2n
        return std::fabs(10 * std::log10((sum[a + w] - sum[a]) / (sum[a] - sum[a - w])));
    };
    std::vector<double> fine(count), slow(count);
    for (std::size_t j = 0; j < count; ++j) {
        fine[j] = step(j * hop, samples(0.05));
        slow[j] = step(j * hop, samples(0.5));
    }
    std::vector<double> sorted = fine;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(count / 2), sorted.end());
    const double median = sorted[count / 2];
    std::size_t best = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (fine[j] <= median && (fine[best] > median || slow[j] < slow[best])) best = j;
    const long first = static_cast<long>(best * hop);
    std::rotate(x.l.begin(), x.l.begin() + first, x.l.end());
    std::rotate(x.r.begin(), x.r.begin() + first, x.r.end());
}

}  // namespace

Stereo rain(std::size_t n) {
    Rng seed(0x5265'6765'6e00'0002ULL);
    const double seconds = static_cast<double>(n) / fs;

    // Slow controls: the shower (periods of half the loop down to a few seconds), one drift per wash band, and
    // the puffs.
    Rng modRng = seed.fork();
    const Buffer shower = harmonics(n, 2, 7, 0.8, modRng);
    const Buffer drift[3] = {harmonics(n, 1, 8, 1.5, modRng), harmonics(n, 1, 8, 1.5, modRng),
                             harmonics(n, 1, 8, 1.5, modRng)};
    const Buffer densityPuff = harmonics(n, 11, 42, 0.5, modRng);
    const Buffer puff[3] = {harmonics(n, 11, 42, 1.0, modRng), harmonics(n, 11, 42, 1.0, modRng),
                            harmonics(n, 11, 42, 1.0, modRng)};
    Buffer densityDb(n);
    for (std::size_t i = 0; i < n; ++i) densityDb[i] = kShowerDensityDb * shower[i] + kPuffDensityDb * densityPuff[i];

    // Wash: far drops blur into noise, in three bands that each drift and puff on their own. Low frequencies are
    // more alike in both ears than the hiss on top.
    struct Band { double common, lo, hi, db, puffDb, shelfDb; };
    const Band bands[3] = {{0.6, kBodyLow, kBodyHigh, kBodyDb, kBodyPuffDb, 0},
                           {0.4, kBodyHigh, kTopLow, kMidDb, kPuffDb, 0},
                           {0.3, kTopLow, 11000, 0, kPuffDb, -4}};
    Rng bedRng = seed.fork();
    Stereo bed(n);
    for (int k = 0; k < 3; ++k) {
        const Band& b = bands[k];
        const Buffer common = pink(n, bedRng);
        Stereo part(n);
        for (Buffer* ch : {&part.l, &part.r}) {
            const Buffer own = pink(n, bedRng);
            const double mine = std::sqrt(1 - b.common * b.common);
            for (std::size_t i = 0; i < n; ++i) (*ch)[i] = b.common * common[i] + mine * own[i];
        }
        filterBoth(part, [&b] {
            return [hp1 = Biquad::highpass(b.lo), hp2 = Biquad::highpass(b.lo), lp1 = Biquad::lowpass(b.hi),
                    lp2 = Biquad::lowpass(b.shelfDb < 0 ? 16000 : b.hi),
                    sh = Biquad::highShelf(7000, b.shelfDb)](double v) mutable { return sh(lp2(lp1(hp2(hp1(v))))); };
        });
        const double g = dbToGain(b.db) / rms(part.l);
        for (Buffer* ch : {&part.l, &part.r}) {
            sway(*ch, drift[k], kBandDriftDb);
            sway(*ch, puff[k], b.puffDb);
        }
        bed.add(part, g);
    }

    // Fine patter: thousands of tiny impacts per channel, each a one-sample impulse through a broad resonance,
    // half of them in short bursts.
    Rng patRng = seed.fork();
    Stereo patter(n);
    for (Buffer* ch : {&patter.l, &patter.r}) {
        Buffer lowBand(n, 0.0), highBand(n, 0.0);
        for (double t : clusteredTimes(patRng, seconds, kPatterRate, kPatterPerBurst, kPatterSpread, kLonePatter,
                                       densityDb)) {
            const double a = dbToGain(-patRng.uniform(0, 24));
            (patRng.chance(0.55) ? lowBand : highBand)[samples(t) % n] += patRng.chance(0.5) ? a : -a;
        }
        auto b1 = Biquad::bandpass(2600, 1.4);
        auto b2 = Biquad::bandpass(5200, 1.2);
        lowBand = circular(lowBand, b1);
        highBand = circular(highBand, b2);
        for (std::size_t i = 0; i < n; ++i) (*ch)[i] = lowBand[i] + 0.8 * highBand[i];
    }
    filterBoth(patter, [] { return [hp = Biquad::highpass(1500), lp = OnePole::lowpass(10000)](double v) mutable { return lp(hp(v)); }; });

    // Nearer drops, in clusters; one size per drop sets level, pitch and length together, and the bigger ones
    // thud low on the ground as well. The level's tail is capped, so no chance cluster of loud drops stands out
    // as an event of its own.
    Rng dropRng = seed.fork();
    Stereo drops(n);
    const auto addDrop = [&](double t, double u, double level, double pan) {
        const double fc = 5000.0 * std::pow(1.5 / 5.0, u) * dropRng.uniform(0.85, 1.15);
        Buffer g = impact(dropRng, 0.002 + 0.004 * u, fc, dropRng.uniform(2, 4));
        if (dropRng.chance(0.12)) {
            const double q = dropRng.uniform(5, 10);
            addRing(g, dropRng.logUniform(1000, 3000), q, 0.3);
        }
        if (u > 0.5) {
            // The biggest drops thud lowest and longest.
            const double w = (u - 0.5) / 0.5;
            const double detune = dropRng.uniform(0.8, 1.2);
            const double decay = 0.006 + 0.014 * w * dropRng.uniform();
            const Buffer thud = impact(dropRng, decay, 380 * std::pow(80 / 380.0, w) * detune, 1.2);
            g.resize(std::max(g.size(), thud.size()), 0.0);
            for (std::size_t j = 0; j < thud.size(); ++j) g[j] += 0.6 * (u - 0.3) * thud[j];
        }
        const Pan p(pan);
        addGrain(drops, samples(t), g, level * p.l, level * p.r);
    };
    for (double t : clusteredTimes(dropRng, seconds, kDropRate, kDropsPerCluster, kDropSpread, kLoneDrops, densityDb)) {
        const double u = dropRng.uniform();
        const double pan = dropRng.uniform(-0.9, 0.9);
        addDrop(t, u, std::fmin(dbToGain(5.0 * dropRng.normal() + 6.0 * (u - 0.5)), 2.0), pan);
    }

    // Drip runs: a branch now and then sheds a short train of heavier drops at one place. Each run is spread
    // over its own stretch of the loop, with its own place, pitch and pace, so none recurs at a fixed beat.
    Rng dripRng = seed.fork();
    for (int r = 0; r < kDripRuns; ++r) {
        const double start = (r + dripRng.uniform(0.1, 0.7)) * seconds / kDripRuns;
        const double pan = dripRng.uniform(-0.8, 0.8), u0 = dripRng.uniform(0.45, 0.8);
        const double pace = dripRng.uniform(0.12, 0.35);
        const int count = 3 + static_cast<int>(dripRng.uniform() * 5);
        double t = start;
        for (int k = 0; k < count; ++k) {
            const double fade = 1.0 - 0.12 * k;
            const double at = pan + dripRng.uniform(-0.05, 0.05);
            const double level = fade * dbToGain(2 * dripRng.normal());
            addDrop(t, std::clamp(u0 + dripRng.uniform(-0.1, 0.1), 0.0, 1.0), level, at);
            t += pace * dripRng.uniform(0.6, 1.7);
        }
    }

    // Plinks: small bubbles in puddles at three places, a few per second at most. Capped like the drops: a ringing
    // bubble stands out more than a click, and one loud one would mark the loop.
    Rng plinkRng = seed.fork();
    Stereo plinks(n);
    const double puddles[3] = {-0.55, 0.2, 0.65};
    const int plinkCount = plinkRng.poisson(3.0 * seconds);
    for (int k = 0; k < plinkCount; ++k) {
        const double t = plinkRng.uniform() * seconds;
        const double r = 0.8 + 2.2 * plinkRng.uniform();
        Buffer g = bubbleGrain(r, plinkRng.uniform(0.05, 0.1), true);
        const Buffer click = impact(plinkRng, 0.0005, 4000, 1.0);
        for (std::size_t j = 0; j < click.size() && j < g.size(); ++j) g[j] += 0.3 * click[j];
        const double a = std::fmin(std::pow(r / 3.0, 1.5) * dbToGain(3.0 * plinkRng.normal()), kPlinkCap);
        const Pan p(puddles[k % 3] + plinkRng.uniform(-0.1, 0.1));
        addGrain(plinks, samples(t), g, a * p.l, a * p.r);
    }

    Stereo out(n);
    const double bedRms = rms(bed.l);
    out.add(bed, 1.0 / bedRms);
    out.add(patter, dbToGain(-7) / rms(patter.l));
    out.add(drops, dbToGain(-13) / rms(drops.l));
    out.add(plinks, dbToGain(-22) / rms(plinks.l));
    for (Buffer* ch : {&out.l, &out.r}) sway(*ch, shower, kShowerLevelDb);
    ReverbSettings room;
    room.t60 = 0.8;
    room.t60High = 0.4;
    room.preDelay = 0.01;
    room.highPass = 200;
    Stereo wet = reverb(out, room);
    out.add(wet, dbToGain(-14) * rms(out.l) / rms(wet.l));
    filterBoth(out, [] { return [a = Biquad::highpass(80), b = Biquad::highpass(80)](double v) mutable { return b(a(v)); }; });
    startOnLevelGround(out);
    return out;
}

}  // namespace layers
