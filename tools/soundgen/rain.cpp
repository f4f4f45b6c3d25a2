// Regen: steady rain. A pink wash of far drops, fine patter, nearer drops at Poisson times with varied size and
// brightness, a few leaf resonances, the occasional plink into water, a short reverb of the near surroundings.
// The shower swells and eases slowly over the loop: the wash and the number of near drops rise and fall together.
#include <algorithm>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {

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
    Rng seed(0x5265'6765'6e00'0001ULL);
    const double seconds = static_cast<double>(n) / fs;

    // Wash bed: mostly independent per channel, a little common so it does not sound split.
    Rng bedRng = seed.fork();
    const Buffer common = pink(n, bedRng), bedL = pink(n, bedRng), bedR = pink(n, bedRng);
    Rng modRng = seed.fork();
    const Buffer sway = harmonics(n, 2, 5, 1.0, modRng);
    Stereo bed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double g = dbToGain(0.8 * sway[i]);
        bed.l[i] = g * (0.35 * common[i] + 0.94 * bedL[i]);
        bed.r[i] = g * (0.35 * common[i] + 0.94 * bedR[i]);
    }
    filterBoth(bed, [] {
        return [hp = Biquad::highpass(450), sh = Biquad::highShelf(7000, -4), lp = OnePole::lowpass(11000),
                lo = Biquad::lowShelf(900, -3)](double v) mutable { return lp(sh(lo(hp(v)))); };
    });

    // Fine patter: thousands of tiny impacts per channel, each a one-sample impulse through a broad resonance.
    Rng patRng = seed.fork();
    Stereo patter(n);
    for (Buffer* ch : {&patter.l, &patter.r}) {
        Buffer lowBand(n, 0.0), highBand(n, 0.0);
        const int count = static_cast<int>(900 * seconds);
        for (int k = 0; k < count; ++k) {
            const std::size_t at = static_cast<std::size_t>(patRng.uniform() * static_cast<double>(n)) % n;
            const double a = dbToGain(-patRng.uniform(0, 24));
            (patRng.chance(0.55) ? lowBand : highBand)[at] += patRng.chance(0.5) ? a : -a;
        }
        auto b1 = Biquad::bandpass(2600, 1.4);
        auto b2 = Biquad::bandpass(5200, 1.2);
        lowBand = circular(lowBand, b1);
        highBand = circular(highBand, b2);
        for (std::size_t i = 0; i < n; ++i) (*ch)[i] = lowBand[i] + 0.8 * highBand[i];
    }
    filterBoth(patter, [] { return [hp = Biquad::highpass(1500), lp = OnePole::lowpass(10000)](double v) mutable { return lp(hp(v)); }; });

    // Nearer drops: random times, denser where the shower swells (candidates thinned by the slow level, so the
    // density stays periodic); one size per drop sets level, pitch and length together. The level's tail is capped
    // lower than a lone drop could be, so no chance cluster of loud drops stands out as an event of its own.
    Rng dropRng = seed.fork();
    Stereo drops(n);
    const double swayPeak = peak(sway);
    const int candidates = static_cast<int>(std::lround(52 * seconds));
    for (int k = 0; k < candidates; ++k) {
        const double t = dropRng.uniform() * seconds;
        const double u = dropRng.uniform();
        const double level = dbToGain(5.0 * dropRng.normal() + 6.0 * (u - 0.5));
        const double density = dbToGain(2.4 * (sway[samples(t) % n] - swayPeak));
        if (!dropRng.chance(density)) continue;
        const double fc = 5000.0 * std::pow(1.5 / 5.0, u) * dropRng.uniform(0.85, 1.15);
        Buffer g = impact(dropRng, 0.002 + 0.004 * u, fc, dropRng.uniform(2, 4));
        if (dropRng.chance(0.2)) addRing(g, dropRng.logUniform(1000, 3000), dropRng.uniform(5, 10), 0.5);
        const Pan p(dropRng.uniform(-0.9, 0.9));
        addGrain(drops, samples(t), g, std::fmin(level, 2.5) * p.l, std::fmin(level, 2.5) * p.r);
    }

    // Plinks: small bubbles in puddles at three places, a few per second at most.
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
        const double a = std::pow(r / 3.0, 1.5) * dbToGain(3.0 * plinkRng.normal());
        const Pan p(puddles[k % 3] + plinkRng.uniform(-0.1, 0.1));
        addGrain(plinks, samples(t), g, a * p.l, a * p.r);
    }

    Stereo out(n);
    const double bedRms = rms(bed.l);
    out.add(bed, 1.0 / bedRms);
    out.add(patter, dbToGain(-7) / rms(patter.l));
    out.add(drops, dbToGain(-9) / rms(drops.l));
    out.add(plinks, dbToGain(-20) / rms(plinks.l));
    ReverbSettings room;
    room.t60 = 0.8;
    room.t60High = 0.4;
    room.preDelay = 0.01;
    room.highPass = 300;
    Stereo wet = reverb(out, room);
    out.add(wet, dbToGain(-14) * rms(out.l) / rms(wet.l));
    filterBoth(out, [] { return Biquad::highpass(60); });
    startOnLevelGround(out);
    return out;
}

}  // namespace layers
