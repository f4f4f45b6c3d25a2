// Wind: moving air heard out in the open. Most of what a listener hears of wind is a steady rumble below 500 Hz
// with a dark top: the bands above fall away steeply (2-8 kHz some 45 dB under the body). Gusts are not one swell
// of the whole spectrum: each region (rumble, body, the body's upper edge, the bands above, a trace of air hiss, a
// faint hollow tone near 1 kHz) follows its own slow control, which shares only part of its course with the
// common weather, so a gust lifts the edge here and the rumble there. Under that detail the wind's strength comes
// and goes over 5-14 s: it leans towards full and drops away into lulls a few seconds long, each region mostly on
// its own course, so the gusts come unequal in size from region to region and one ten-second stretch is a blow and
// the next a lull. Through gust and lull alike the rumble and body flutter quickly (0.5-2 Hz), the air's own
// turbulence, so the slow course moves mostly the level. The edge's cutoff rides its control and opens a little in
// a gust: the audible "whoosh", brighter as the wind rises. Controls are whole cycles per loop with an amplitude
// taper that keeps any stretch of them from recurring within the loop. The loop starts in a lull of the body.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "layers.hpp"

namespace layers {

using namespace dsp;

namespace {

// One region of the spectrum: its level relative to the rumble and how far its own control moves it.
struct Region {
    double levelDb;
    double swingDb;  // standard deviation of the control, in dB
    double shared;   // how closely its control follows the shared weather: their expected correlation (0..1)
    // The share of each ear's noise that both ears hear (their correlation is about its square). Long wavelengths
    // reach both ears alike, so the low regions are nearly one source and the top is a little wider; a near-mono
    // body also lets the codec, which codes the two ears jointly, spend its bits on it.
    double coherence;
    double gustDb;  // how far the slow coming and going of the wind moves it, in dB per standard deviation
    double fastDb;  // how far its quick flutter moves it, in dB per standard deviation
};

constexpr Region rumble{0, 3.33, 0.5, 0.95, 4.5, 1.5}, body{1.5, 3.33, 0.5, 0.95, 4.5, 1.5},
                 edge{-11, 4.095, 0.5, 0.9, 4.5, 0}, upper{-33, 2.205, 0.35, 0.85, 4.5, 0},
                 air{-39, 0.765, 0.15, 0.8, 2.2, 0}, tone{-26, 3.78, 0.3, 0.85, 4.5, 0};

// Detail: harmonics of the loop up to detailHz (periods of 2.5-28 s); the tone and the air flutter up to flutterHz.
constexpr double detailHz = 0.4, flutterHz = 1.5;
// The rumble and body also flutter quickly, fastFrom-fastTo Hz, each on its own: the air's turbulence, which goes on
// through gust and lull alike, so the slow course moves mostly the level.
constexpr double fastFrom = 0.5, fastTo = 2;
// Controls are bounded softly at this many standard deviations, so lulls stay shallow.
constexpr double bound = 1.3;
// The wind's coming and going: harmonics gustFrom..gustTo of the loop (periods of 5.6-14 s), so each ten seconds
// differ from the next. Each region's course shares little with the weather: the regions rise and fall together
// only in part, so the gusts differ in size from region to region. Folded gently at the top (the wind leans towards
// its strength and drops into lulls) and bounded at gustBound deviations, so no lull becomes a hole.
constexpr int gustFrom = 2, gustTo = 5;
constexpr double gustShared = 0.15, gustFold = 1.5, gustBound = 1.5;
// The right ear hears the weather a little later, so gusts drift across.
constexpr double driftSeconds = 0.35;
// The edge of the body: a lowpass whose cutoff its control moves between these, in Hz.
constexpr double edgeLow = 400, edgeHigh = 760;
// A gust opens the edge a little too: stronger wind is brighter.
constexpr double edgeGust = 0.3;
// The hollow tone: a soft resonance whose centre wanders slowly around toneHz.
constexpr double toneHz = 950, toneQ = 7, toneWander = 0.06;

// The weather: one phase for each harmonic of the loop. Every control draws its phases near these, so its gusts
// coincide with the others' in part.
std::vector<double> weather(Rng& rng, std::size_t n) {
    std::vector<double> phases(static_cast<std::size_t>(flutterHz * static_cast<double>(n) / fs) + 1);
    for (auto& p : phases) p = rng.uniform(0, 2 * pi);
    return phases;
}

// The spread of phase offsets (uniform in +-w) whose mean cosine, sin(w)/w, is `shared`: how closely a control
// follows the weather.
double phaseSpread(double shared) {
    double lo = 1e-9, hi = pi;
    for (int i = 0; i < 60; ++i) {
        const double w = (lo + hi) / 2;
        (std::sin(w) / w > shared ? lo : hi) = w;
    }
    return (lo + hi) / 2;
}

// n is a whole number of tenths of a second, so a grid of 49 samples (1.1 ms) divides it.
constexpr std::size_t hop = 49;

// A control on the grid spread to every sample, softly bounded at `limit` standard deviations.
Buffer everySample(const Buffer& grid, std::size_t n, double limit) {
    const std::size_t k = grid.size();
    Buffer c(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i / hop;
        const double v = grid[j] + static_cast<double>(i % hop) / hop * (grid[(j + 1) % k] - grid[j]);
        // tanh keeps the rare deep excursion a few dB, not a hole.
        c[i] = limit * std::tanh(v / limit);
    }
    return c;
}

// A slow control, unit RMS and softly bounded: harmonics 1..topHz of the loop with fixed amplitudes that taper
// towards the top. Fixed amplitudes fix its autocorrelation, and this taper makes it fall smoothly with no bump
// short of the loop: no stretch of the control comes back within the loop (a mix of independent random harmonics
// can easily repeat itself half a loop later). Only the phases are random, drawn near the weather's.
Buffer control(const std::vector<double>& weather, Rng& rng, std::size_t n, double shared, double topHz) {
    const int top =
        std::clamp(static_cast<int>(topHz * static_cast<double>(n) / fs), 3, static_cast<int>(weather.size()) - 1);
    const double spread = phaseSpread(shared);
    const std::size_t k = n / hop;
    Buffer grid(k, 0.0);
    for (int m = 1; m <= top; ++m) {
        const double a = std::sqrt(std::cos(pi / 2 * (m - 0.5) / top));
        const double phase = weather[static_cast<std::size_t>(m)] + rng.uniform(-spread, spread);
        for (std::size_t j = 0; j < k; ++j)
            grid[j] += a * std::cos(2 * pi * m * static_cast<double>(j) / static_cast<double>(k) + phase);
    }
    normalise(grid);
    return everySample(grid, n, bound);
}

// One region's share of the wind's coming and going: equal harmonics gustFrom..gustTo (whose mix does not repeat
// within the loop), phases near the weather's; folded at the top, zero mean, unit RMS before the bound.
Buffer gust(const std::vector<double>& weather, Rng& rng, std::size_t n) {
    const double spread = phaseSpread(gustShared);
    const std::size_t k = n / hop;
    Buffer grid(k, 0.0);
    for (int m = gustFrom; m <= gustTo; ++m) {
        const double phase = weather[static_cast<std::size_t>(m)] + rng.uniform(-spread, spread);
        for (std::size_t j = 0; j < k; ++j)
            grid[j] += std::cos(2 * pi * m * static_cast<double>(j) / static_cast<double>(k) + phase);
    }
    normalise(grid);
    double mean = 0;
    for (auto& v : grid) {
        v = -std::log1p(std::exp(-gustFold * v)) / gustFold;
        mean += v / static_cast<double>(k);
    }
    for (auto& v : grid) v -= mean;
    normalise(grid);
    return everySample(grid, n, gustBound);
}

// The quick flutter: equal-slope harmonics fastFrom..fastTo of the loop with phases of its own, unit RMS.
Buffer flutter(Rng& rng, std::size_t n) {
    const double seconds = static_cast<double>(n) / fs;
    const int lo = static_cast<int>(fastFrom * seconds), hi = static_cast<int>(fastTo * seconds);
    const std::size_t k = n / hop;
    Buffer grid(k, 0.0);
    for (int m = lo; m <= hi; ++m) {
        const double phase = rng.uniform(0, 2 * pi);
        // Falling as 1/sqrt(f): the faster turbulence is the weaker.
        const double a = std::sqrt(static_cast<double>(lo) / m);
        for (std::size_t j = 0; j < k; ++j)
            grid[j] += a * std::cos(2 * pi * m * static_cast<double>(j) / static_cast<double>(k) + phase);
    }
    normalise(grid);
    return everySample(grid, n, 2.5);
}

Buffer late(const Buffer& x, double seconds) {
    const std::size_t d = samples(seconds);
    Buffer y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = delayed(x, i, d);
    return y;
}

// A cascade of fixed biquads, run over the loop circularly.
template <std::size_t K>
Buffer shaped(const Buffer& x, std::array<Biquad, K> chain) {
    return circular(x, [chain](double v) mutable {
        for (auto& b : chain) v = b(v);
        return v;
    });
}

// A region's detail and its share of the wind's coming and going.
struct Course {
    Buffer detail, gust, fast;  // fast is empty for the regions that do not flutter quickly
};

// The controls of one ear: one course per region, plus the wander of the tone's centre.
struct Controls {
    Course rumble, body, edge, upper, air, tone;
    Buffer toneFreq;
};

Controls delayedBy(const Controls& c, double seconds) {
    const auto course = [seconds](const Course& x) { return Course{late(x.detail, seconds), late(x.gust, seconds), late(x.fast, seconds)};
    };
    return {course(c.rumble), course(c.body), course(c.edge),          course(c.upper),
            course(c.air),    course(c.tone), late(c.toneFreq, seconds)};
}

// Adds x, scaled to the region's level against a unit-RMS rumble and swung by its course.
void addRegion(Buffer& out, const Buffer& x, const Course& c, const Region& r) {
    const double scale = dbToGain(r.levelDb) / rms(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double fast = c.fast.empty() ? 0 : r.fastDb * c.fast[i];
        out[i] += x[i] * scale * dbToGain(r.swingDb * c.detail[i] + r.gustDb * c.gust[i] + fast);
    }
}

// Each ear's noise: a part common to both and a part of its own.
struct Noise {
    Rng common, own;
    Buffer operator()(std::size_t n, double coherence, bool isPink = false) {
        const Buffer a = isPink ? pink(n, common) : white(n, common), b = isPink ? pink(n, own) : white(n, own);
        Buffer x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = coherence * a[i] + std::sqrt(1 - coherence * coherence) * b[i];
        return x;
    }
};

// One ear: its noise through each region's filters, swung by its view of the controls.
Buffer ear(const Controls& c, Noise noise, std::size_t n) {
    Buffer out(n, 0.0);
    // Rumble: the weight of the air, 30-160 Hz.
    addRegion(out,
              shaped(noise(n, rumble.coherence),
                     std::array{Biquad::highpass(30), Biquad::lowpass(160, 0.6), Biquad::lowpass(220, 0.6)}),
              c.rumble, rumble);
    // Body: 150-450 Hz, where most of the wind's loudness lives.
    addRegion(out,
              shaped(noise(n, body.coherence), std::array{Biquad::highpass(150, 0.6), Biquad::lowpass(460, 0.6),
                                                          Biquad::lowpass(520, 0.6), Biquad::peak(300, 2, 1.0)}),
              c.body, body);
    // Edge: the top of the body, whose cutoff rises with its control; two poles more for a steep fall.
    {
        const Buffer src = noise(n, edge.coherence);
        Svf a, b;
        Biquad hp = Biquad::highpass(380), lp = Biquad::lowpass(1100, 0.6);
        const Buffer x = circularIndexed(n, [&](std::size_t i) {
            const double f = edgeLow * std::pow(edgeHigh / edgeLow, 0.5 + 0.5 * std::tanh(c.edge.detail[i] + edgeGust * c.edge.gust[i]));
            a.set(f, 0.7);
            b.set(f, 0.7);
            return lp(hp(b(a(src[i]).lp).lp));
        });
        addRegion(out, x, c.edge, edge);
    }
    // Upper: 0.8-1.8 kHz, already far down.
    addRegion(out,
              shaped(noise(n, upper.coherence),
                     std::array{Biquad::highpass(800, 0.6), Biquad::lowpass(1300, 0.6), Biquad::lowpass(1500, 0.6)}),
              c.upper, upper);
    // Air: the faint hiss of the far field.
    addRegion(
        out, shaped(noise(n, air.coherence, true), std::array{Biquad::highpass(1800, 0.6), Biquad::lowpass(5000, 0.6)}),
        c.air, air);
    // Tone: a soft hollow resonance whose centre wanders a few per cent.
    {
        const Buffer src = noise(n, tone.coherence);
        Svf r;
        // Its skirts would otherwise carry its swells into the dark top.
        Biquad hp = Biquad::highpass(600), lp = Biquad::lowpass(1400), lp2 = Biquad::lowpass(1600);
        const Buffer x = circularIndexed(n, [&](std::size_t i) {
            r.set(toneHz * (1 + toneWander * c.toneFreq[i]), toneQ);
            return lp2(lp(hp(r(src[i]).bp)));
        });
        addRegion(out, x, c.tone, tone);
    }
    return out;
}

}  // namespace

Stereo wind(std::size_t n) {
    // A weather among a dozen tried: shallow lulls, stretches that differ, and a join the codec leaves clean.
    Rng seed(0x5769'6e64'0000'010bULL);
    Rng weatherRng = seed.fork(), controlRng = seed.fork(), commonRng = seed.fork(), leftRng = seed.fork(),
        rightRng = seed.fork();
    const std::vector<double> weather = layers::weather(weatherRng, n);
    // Drawn after the others, so the detail keeps the weather it had.
    Rng gustRng = seed.fork();
    Controls c;
    c.rumble.detail = control(weather, controlRng, n, rumble.shared, detailHz);
    c.body.detail = control(weather, controlRng, n, body.shared, detailHz);
    c.edge.detail = control(weather, controlRng, n, edge.shared, detailHz);
    c.upper.detail = control(weather, controlRng, n, upper.shared, detailHz);
    c.air.detail = control(weather, controlRng, n, air.shared, flutterHz);
    c.tone.detail = control(weather, controlRng, n, tone.shared, flutterHz);
    c.toneFreq = control(weather, controlRng, n, 0.0, detailHz);
    for (Course* x : {&c.rumble, &c.body, &c.edge, &c.upper, &c.air, &c.tone}) x->gust = gust(weather, gustRng, n);
    Rng fastRng = seed.fork();
    c.rumble.fast = flutter(fastRng, n);
    c.body.fast = flutter(fastRng, n);

    Stereo out(n);
    out.l = ear(c, {commonRng, leftRng}, n);
    out.r = ear(delayedBy(c, driftSeconds), {commonRng, rightRng}, n);
    filterBoth(out, [] {
        return [hp = Biquad::highpass(25), lp = OnePole::lowpass(9000)](double v) mutable { return lp(hp(v)); };
    });
    // Start the loop in the deepest lull of the body's detail. The join is where the codec's small error steps from
    // one end of the file to the other; this layer has little high-frequency sound to mask that step, so let it be
    // quiet. The detail's lull, not the slow gust's: there the step stays under the loop's own fine structure when
    // an engine resamples it to 48 kHz too, where the deepest lull of both left it just above.
    std::size_t calm = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (c.rumble.detail[i] * rumble.swingDb + c.body.detail[i] * body.swingDb <
            c.rumble.detail[calm] * rumble.swingDb + c.body.detail[calm] * body.swingDb)
            calm = i;
    std::rotate(out.l.begin(), out.l.begin() + static_cast<long>(calm), out.l.end());
    std::rotate(out.r.begin(), out.r.begin() + static_cast<long>(calm), out.r.end());
    return out;
}

}  // namespace layers
