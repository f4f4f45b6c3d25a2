// Regen: rain on a garden that comes and goes as real rain does. A wash of far drops in six bands (the low body in
// two, the mids in two, the hiss in two) whose levels drift each on their own, so the balance of body and hiss
// drifts and no wide stretch of the spectrum moves as one; fine patter; nearer drops in clusters (gusts shake drops
// off leaves in bursts) that grow louder where more of the rain falls close by; now and then a bright, hard tick of a
// drop on a sill or a leaf edge close by that stands out of the hiss; heavy drops off the canopy that thud on the
// ground, many in some stretches and almost none in others; patches where one bush or stretch of path takes a run
// of heavier drops for a few seconds; runs of drips from branches and a gutter that quickens behind each shower, at
// uneven places in the loop; plinks into puddles and a short reverb of the near surroundings; under it all the low,
// soft thumping of drops on the ground around, thicker as the shower swells and the rain comes near. A slow shower
// control swells and eases the level a little and the number of drops more, over several seconds. The wash follows
// it only in part, so the bands do not move as one block.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {

// Shower: the slow control swings the overall level and the drop density by these (dB per unit RMS).
constexpr double kShowerLevelDb = 0.2, kShowerDensityDb = 3.0;
// Nearness: how much louder the near drops are where more of the rain falls close by (dB per unit RMS).
constexpr double kNearLevelDb = 4.0;
// Puffs of a second or so: the drop density and each wash band's level flutter at 0.5-2 Hz (dB per unit RMS).
constexpr double kPuffDensityDb = 1.5, kBodyPuffDb = 0.8, kPuffDb = 0.4;
// Each wash band also drifts on its own over the loop, so the balance of body and hiss drifts (dB per unit RMS).
constexpr double kBandDriftDb = 1.3;
// Wash bands: crossover points (Hz) and levels (dB) of the body and the mids against the top.
constexpr double kBodyLow = 135, kBodyHigh = 420, kTopLow = 1900;
constexpr double kBodyDb = -1.0, kMidDb = -2.0;
// Where each wash band splits in two halves that drift and puff on their own (Hz).
constexpr double kBodySplit = 240, kMidSplit = 900, kTopSplit = 4500;
// Near drops: drops per second at the mean shower, drops per cluster, how far a cluster spreads (s), share alone,
// and their level against the wash (dB).
constexpr double kDropRate = 31.5, kDropsPerCluster = 3.5, kDropSpread = 0.09, kLoneDrops = 0.3, kDropsDb = -13;
// The lowest a big drop's thud sits (Hz): lower would make the lowest bands thump.
constexpr double kThudLow = 110;
// Heavy drops off the canopy: per second at the mean, their swing with the nearness (dB per unit RMS), how strong
// their thud is, and their level against the wash (dB).
constexpr double kHeavyRate = 2.0, kHeavySwingDb = 12.0, kHeavyThud = 1.5, kHeavyDb = -15.0;
// Patter impacts per second per channel at the mean shower; half come in short, dense bursts.
constexpr double kPatterRate = 900, kPatterPerBurst = 6, kPatterSpread = 0.03, kLonePatter = 0.5;
// Patches of heavier drops and runs of drips from branches per loop.
constexpr int kPatches = 6, kDripRuns = 4;
// The gutter: drips per second at the mean shower, their swing with it (dB per unit RMS), how far behind the
// shower it runs (s), where it is and its level against the wash (dB).
constexpr double kGutterRate = 1.6, kGutterSwingDb = 6.0, kGutterLag = 2.5, kGutterPan = 0.45, kGutterDb = -18;
// The loudest a plink may be, against the biggest bubble's usual level.
constexpr double kPlinkCap = 0.8;
// Bright ticks: per second at the mean shower, their spread and cap (dB, gain), their centre frequencies (Hz) and
// their level against the wash (dB).
constexpr double kTickRate = 8, kTickSpreadDb = 6, kTickCap = 4, kTickLow = 3500, kTickHigh = 9000, kTickDb = -14;
// Ground thumps: per second at the mean, their swing with the nearness (dB per unit RMS), their pitch (Hz) and their
// level against the whole (dB). Enough of them that the lowest bands live with the rain, not so many that they
// become a steady rumble.
constexpr double kThumpRate = 60, kThumpNearDb = 12, kThumpLow = 40, kThumpHigh = 120, kThumpDb = -40;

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


// Times of a dripping source on the loop circle: its rate (drips per second) follows `rate`, each interval jittered
// by `jitter`; a whole number of drips per loop, so the train closes on itself.
std::vector<double> dripTrain(Rng& rng, const Buffer& rate, double jitter) {
    const std::size_t n = rate.size();
    std::vector<double> cumulative(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) cumulative[i + 1] = cumulative[i] + rate[i] / fs;
    const int count = std::max(1, static_cast<int>(std::lround(cumulative[n])));
    const double scale = cumulative[n] / count;
    const double offset = rng.uniform();
    std::vector<double> times;
    std::size_t at = 0;
    for (int k = 0; k < count; ++k) {
        const double shift = rng.uniform(-jitter, jitter);
        const double target = std::fmod((k + offset + shift + count) * scale, cumulative[n]);
        if (target < cumulative[at]) at = 0;
        while (at + 1 < n && cumulative[at + 1] < target) ++at;
        times.push_back(static_cast<double>(at) / fs);
    }
    return times;
}

// A raised-cosine window on the loop circle: 1 at `centre`, falling to 0 `half` seconds either side.
double bump(double t, double centre, double half, double seconds) {
    double d = std::fabs(std::fmod(t - centre + 1.5 * seconds, seconds) - 0.5 * seconds);
    return d >= half ? 0.0 : 0.5 + 0.5 * std::cos(pi * d / half);
}
}  // namespace

Stereo rain(std::size_t n) {
    Rng seed(0x5265'6765'6e00'0003ULL);
    const double seconds = static_cast<double>(n) / fs;

    // Slow controls. The shower swells and eases over several seconds; nearness is how much of the rain falls on
    // the leaves and ground close by, and comes and goes on its own. The longest periods are the loop itself, as
    // real rain drifts on every scale.
    Rng modRng = seed.fork();
    const Buffer shower = harmonics(n, 1, 7, 1.0, modRng);
    const Buffer nearness = harmonics(n, 1, 3, 0.6, modRng);
    const Buffer drift[3] = {harmonics(n, 1, 8, 1.5, modRng), harmonics(n, 1, 8, 1.5, modRng),
                             harmonics(n, 1, 8, 1.5, modRng)};
    const Buffer densityPuff = harmonics(n, 11, 42, 0.5, modRng);
    const Buffer puff[3] = {harmonics(n, 11, 42, 1.0, modRng), harmonics(n, 11, 42, 1.0, modRng),
                            harmonics(n, 11, 42, 1.0, modRng)};
    const Buffer upperDrift[3] = {harmonics(n, 1, 8, 1.5, modRng), harmonics(n, 1, 8, 1.5, modRng),
                                  harmonics(n, 1, 8, 1.5, modRng)};
    const Buffer upperPuff[3] = {harmonics(n, 11, 42, 1.0, modRng), harmonics(n, 11, 42, 1.0, modRng),
                                 harmonics(n, 11, 42, 1.0, modRng)};
    Buffer densityDb(n);
    for (std::size_t i = 0; i < n; ++i) densityDb[i] = kShowerDensityDb * shower[i] + kPuffDensityDb * densityPuff[i];
    const auto at = [n](const Buffer& c, double t) { return c[samples(t) % n]; };

    // Wash: far drops blur into noise, in three bands, each split in two halves that drift and puff on their own.
    // Low frequencies are more alike in both ears than the hiss on top.
    struct Band { double common, lo, hi, db, puffDb, shelfDb, split; };
    const Band bands[3] = {{0.6, kBodyLow, kBodyHigh, kBodyDb, kBodyPuffDb, 0, kBodySplit},
                           {0.4, kBodyHigh, kTopLow, kMidDb, kPuffDb, 0, kMidSplit},
                           {0.3, kTopLow, 11000, 0, kPuffDb, -4, kTopSplit}};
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
        // Two Butterworth stages each side sum back flat, so the split leaves the band's spectrum as it was.
        Stereo upper = part;
        const double f = b.split;
        filterBoth(part, [f] { return [a = Biquad::lowpass(f), c = Biquad::lowpass(f)](double v) mutable { return c(a(v)); }; });
        filterBoth(upper, [f] { return [a = Biquad::highpass(f), c = Biquad::highpass(f)](double v) mutable { return c(a(v)); }; });
        for (Buffer* ch : {&part.l, &part.r}) {
            sway(*ch, drift[k], kBandDriftDb);
            sway(*ch, puff[k], b.puffDb);
        }
        for (Buffer* ch : {&upper.l, &upper.r}) {
            sway(*ch, upperDrift[k], kBandDriftDb);
            sway(*ch, upperPuff[k], b.puffDb);
        }
        bed.add(part, g);
        bed.add(upper, g);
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
    const auto addDrop = [&](double t, double u, double level, double pan, Stereo& into, double thudGain) {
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
            const Buffer thud = impact(dropRng, decay, 380 * std::pow(kThudLow / 380.0, w) * detune, 1.2);
            g.resize(std::max(g.size(), thud.size()), 0.0);
            for (std::size_t j = 0; j < thud.size(); ++j) g[j] += thudGain * (u - 0.3) * thud[j];
        }
        const Pan p(pan);
        addGrain(into, samples(t), g, level * p.l, level * p.r);
    };
    // Where more of the rain falls close by, the near drops are louder.
    for (double t : clusteredTimes(dropRng, seconds, kDropRate, kDropsPerCluster, kDropSpread, kLoneDrops, densityDb)) {
        const double u = dropRng.uniform();
        const double pan = dropRng.uniform(-0.9, 0.9);
        const double spreadDb = 5.0 * dropRng.normal();
        const double db = spreadDb + 6.0 * (u - 0.5) + kNearLevelDb * at(nearness, t);
        addDrop(t, u, std::fmin(dbToGain(db), 2.0), pan, drops, 0.6);
    }

    // Heavy drops off the canopy close by, each alone, a few a second where the nearness is high and almost none
    // where it is low: their low thud on the ground comes and goes with it.
    Rng heavyRng = seed.fork();
    Stereo heavy(n);
    {
        Buffer heavyDb(n);
        for (std::size_t i = 0; i < n; ++i) heavyDb[i] = kShowerDensityDb * shower[i] + kHeavySwingDb * nearness[i];
        for (double t : clusteredTimes(heavyRng, seconds, kHeavyRate, 1, 0, 1, heavyDb)) {
            const double u = heavyRng.uniform(0.6, 1.0);
            const double pan = heavyRng.uniform(-0.8, 0.8);
            const double db = 3.0 * heavyRng.normal();
            addDrop(t, u, std::fmin(dbToGain(db), 2.5), pan, heavy, kHeavyThud);
        }
    }

    // Patches: for a few seconds at a time, one place close by (a bush, a stretch of path) takes a run of heavier
    // drops; each patch has its own place, length and density, and they fall at uneven places in the loop.
    Rng patchRng = seed.fork();
    for (int k = 0; k < kPatches; ++k) {
        const double centre = (k + patchRng.uniform(0.0, 0.8)) * seconds / kPatches;
        const double half = patchRng.uniform(1.5, 3.5);
        const double pan = patchRng.uniform(-0.8, 0.8);
        const double rate = patchRng.uniform(4, 10);
        const double size = patchRng.uniform(0.45, 0.75);
        const int candidates = patchRng.poisson(rate * 2 * half);
        for (int j = 0; j < candidates; ++j) {
            const double t = std::fmod(centre + patchRng.uniform(-half, half) + seconds, seconds);
            if (!patchRng.chance(bump(t, centre, half, seconds))) continue;
            const double du = patchRng.uniform(-0.2, 0.2);
            const double dp = patchRng.uniform(-0.12, 0.12);
            const double db = 3.0 * patchRng.normal();
            addDrop(t, std::clamp(size + du, 0.0, 1.0), std::fmin(dbToGain(db + 2), 2.0), pan + dp, drops, 0.6);
        }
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
            const double place = pan + dripRng.uniform(-0.05, 0.05);
            const double level = fade * dbToGain(2 * dripRng.normal());
            addDrop(t, std::clamp(u0 + dripRng.uniform(-0.1, 0.1), 0.0, 1.0), level, place, drops, 0.6);
            t += pace * dripRng.uniform(0.6, 1.7);
        }
    }

    // A gutter: its drips into a puddle quicken as the shower fills it, a few seconds behind the shower, and
    // slow almost to nothing as it eases.
    Rng gutterRng = seed.fork();
    Stereo gutter(n);
    {
        Buffer rate(n);
        const std::size_t lag = samples(kGutterLag);
        for (std::size_t i = 0; i < n; ++i) rate[i] = kGutterRate * dbToGain(kGutterSwingDb * delayed(shower, i, lag));
        for (double t : dripTrain(gutterRng, rate, 0.2)) {
            const double fill = at(rate, t) / kGutterRate;
            const double r = gutterRng.uniform(2.5, 4.5);
            Buffer g = bubbleGrain(r, gutterRng.uniform(0.05, 0.1), true);
            const double pitch = gutterRng.uniform(600, 1500);
            const Buffer hit = impact(gutterRng, 0.004, pitch, 2.0);
            for (std::size_t j = 0; j < hit.size() && j < g.size(); ++j) g[j] += 0.8 * hit[j];
            const double a = std::sqrt(fill) * dbToGain(2.0 * gutterRng.normal());
            const Pan p(kGutterPan + gutterRng.uniform(-0.04, 0.04));
            addGrain(gutter, samples(t), g, a * p.l, a * p.r);
        }
    }

    // Plinks: small bubbles in puddles at three places, a few per second at most.
    // Capped like the drops: a ringing bubble stands out more than a click, and one loud one would mark the loop.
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

    // Bright ticks: a drop now and then strikes something hard close by (a sill, a pot, the edge of a leaf) and
    // stands out of the hiss as a short, bright tick; more of them where more drops fall and the rain is near.
    Rng tickRng = seed.fork();
    Stereo ticks(n);
    for (double t : clusteredTimes(tickRng, seconds, kTickRate, 1, 0, 1, densityDb)) {
        const double fc = tickRng.logUniform(kTickLow, kTickHigh);
        const double decay = tickRng.uniform(0.001, 0.004);
        const double q = tickRng.uniform(0.8, 2.0);
        const Buffer g = impact(tickRng, decay, fc, q);
        const double pan = tickRng.uniform(-0.9, 0.9);
        const double db = kTickSpreadDb * tickRng.normal() + kNearLevelDb * at(nearness, t);
        const double a = std::fmin(dbToGain(db), kTickCap);
        const Pan p(pan);
        addGrain(ticks, samples(t), g, a * p.l, a * p.r);
    }

    // Ground thumps: drops landing on soil and grass around make a soft low thump each; many overlap, thicker as
    // the shower swells and the rain comes near, so the lowest bands rise and fall with the rain.
    Rng thumpRng = seed.fork();
    Stereo thumps(n);
    {
        Buffer thumpDb(n);
        for (std::size_t i = 0; i < n; ++i) thumpDb[i] = kShowerDensityDb * shower[i] + kThumpNearDb * nearness[i];
        for (double t : clusteredTimes(thumpRng, seconds, kThumpRate, 1, 0, 1, thumpDb)) {
            const double a = std::fmin(dbToGain(6.0 * thumpRng.normal()), 4.0);
            const double decay = thumpRng.uniform(0.002, 0.008);
            const double fc = thumpRng.logUniform(kThumpLow, kThumpHigh);
            const Buffer g = impact(thumpRng, decay, fc, 0.7);
            const double pan = thumpRng.uniform(-0.7, 0.7);
            const Pan p(pan);
            addGrain(thumps, samples(t), g, a * p.l, a * p.r);
        }
        filterBoth(thumps, [] { return [hp = Biquad::highpass(25)](double v) mutable { return hp(v); }; });
    }

    Stereo out(n);
    const double bedRms = rms(bed.l);
    out.add(bed, 1.0 / bedRms);
    out.add(patter, dbToGain(-7) / rms(patter.l));
    out.add(drops, dbToGain(kDropsDb) / rms(drops.l));
    out.add(heavy, dbToGain(kHeavyDb) / rms(heavy.l));
    out.add(ticks, dbToGain(kTickDb) / rms(ticks.l));
    out.add(gutter, dbToGain(kGutterDb) / rms(gutter.l));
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
    // The thumps come after the high-pass that keeps the wash and the drops' thuds off the lowest bands: they are
    // what lives there.
    out.add(thumps, dbToGain(kThumpDb) * rms(out.l) / rms(thumps.l));
    startOnLevelGround(out);
    return out;
}

}  // namespace layers
