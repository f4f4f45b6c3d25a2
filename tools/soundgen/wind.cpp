// Wind: moving air over a landscape of trees and grass. What an ear takes for wind is the air itself: a broadband
// rush whose hiss reaches well above 2 kHz, and the rustle of leaves and grass that comes with the gusts, over a
// low body and a steady rumble. The wind's strength comes and goes over 5-28 s and leans towards full, dropping
// into lulls a few seconds long; a gust swells the hiss with the body (the bands rise and fall together, the mids
// least, and the rush's top opens as the wind rises, so a gust is brighter), and the leaves follow it a moment later
// with denser, louder rustle, the trees on the left first. The air's quick turbulence puffs in the hiss, the leaves
// and the body. The rumble under it only swells slowly in the strongest gusts: a rumble that flutters reads as
// something bursting far off, not as wind. Each region keeps a slow detail of its own, so no two bands move as one
// block. In the strongest gusts a soft whistle rises: a narrow band of noise that glides up as the gust swells and
// down as it passes, too wide and too unsteady to read as a note. Controls are whole cycles per loop with an
// amplitude taper that keeps any stretch of them from recurring within the loop; leaves and whistles are events on
// the loop's circle. The loop starts in a lull of the body.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "layers.hpp"
#include "sources.hpp"

namespace layers {

using namespace dsp;

namespace {

// One region of the spectrum: its level relative to the rumble and how far its own control moves it.
struct Region {
    double levelDb;
    double swingDb;  // standard deviation of its slow detail, in dB
    double shared;   // how closely its detail follows the shared weather: their expected correlation (0..1)
    // The share of each ear's noise that both ears hear (their correlation is about its square). Long wavelengths
    // reach both ears alike, so the low regions are nearly one source and the top is wider; a near-mono body also
    // lets the codec, which codes the two ears jointly, spend its bits on it.
    double coherence;
    double gustDb;  // how far the wind's coming and going moves it, in dB per standard deviation
    double common;  // how closely its course follows the wind's strength (their correlation): the rest is its own
    double fastDb;  // how far the air's quick turbulence moves it, in dB per standard deviation
};

constexpr Region rumble{3, 1.0, 0.5, 0.95, 3.5, 0.5, 0}, body{-3, 2.4, 0.5, 0.95, 4.0, 0.85, 1.0},
                 edge{-10, 1.5, 0.5, 0.9, 2.2, 0.6, 0.5}, rush{-10, 1.0, 0.3, 0.55, 2.8, 0.75, 1.0};

// Detail: harmonics of the loop up to detailHz (periods of 2.5-28 s).
constexpr double detailHz = 0.4;
// The air's quick turbulence: harmonics of the loop from fastFrom to fastTo Hz. It puffs in the hiss, the leaves
// and the body, not in the rumble: a rumble fluttering on its own is what reads as buffeting or bursts.
constexpr double fastFrom = 0.5, fastTo = 2;
// Controls are bounded softly at this many standard deviations, so lulls stay shallow.
constexpr double bound = 1.3;
// The wind's coming and going: harmonics gustFrom..gustTo of the loop (periods of 5.6-28 s), so each ten seconds
// differ from the next. Folded gently at the top (the wind leans towards its strength and drops into lulls) and
// bounded at gustBound deviations, so no lull becomes a hole. A region's own share of its course follows the
// weather only loosely (ownShared), so gusts differ a little in size from band to band.
constexpr int gustFrom = 1, gustTo = 5;
constexpr double ownShared = 0.15, gustFold = 1.5, gustBound = 1.5;
// The right ear hears the weather a little later, so gusts drift across.
constexpr double driftSeconds = 0.35;
// The edge of the body: a lowpass whose cutoff its control moves between these, in Hz; a gust opens it too.
constexpr double edgeLow = 450, edgeHigh = 1100, edgeGust = 0.5;
// The rush: a lowpass whose cutoff the wind's strength moves between these, in Hz, over a fall of about 6 dB an
// octave from rushTilt up.
constexpr double rushLow = 4500, rushHigh = 10000, rushGust = 0.35, rushTilt = 700;
// The rush in three bands split at these (Hz), each with its own noise, detail and puffs: eddies of different sizes
// make different pitches, so the hiss's quick turbulence is not one flutter across the spectrum.
constexpr std::array<double, 2> rushSplits{1600, 5000};
// How far each of the rush's bands swings against the region's figures: the lowest least, as real wind's mids move
// less than its body and its top.
constexpr std::array<double, 3> rushBandSwing{0.7, 1, 1};
// Leaves and grass: grains per second at the mean wind and how far the density and the level swing with it (dB per
// standard deviation); how far they feel the puffs and a slow drift of their own (standard deviations, the drift
// up to leafDriftHz); how far behind the strength they run (s, left to right); their level against the rumble.
constexpr double leafRate = 1500, leafDensityDb = 2.5, leafLevelDb = 1.5, leafPuff = 0.7,
                 leafDrift = 0.5, leafDriftHz = 0.12, leafLag = 1.2, leafSweep = 0.8, leafDb = -14;
// Each leaf flaps with about leafClicks clicks, leafClickGap s apart on average.
constexpr double leafClicks = 3, leafClickGap = 0.012;
// Each grain: a decaying burst of noise through a wide resonance, its decay (s) and centre (Hz) drawn in these.
constexpr double leafDecayLow = 0.0004, leafDecayHigh = 0.003, leafLow = 1500, leafHigh = 9000;
// Whistles: how many per loop, how long each sounds (s), its centre's range (Hz), its glide over the gust, its
// quality and its peak level against the rumble.
constexpr int whistles = 2;
constexpr double whistleSeconds = 5.0, whistleLow = 800, whistleHigh = 1400, whistleGlide = 0.2, whistleQ = 14,
                 whistleDb = -6;

// The weather: one phase for each harmonic of the loop. Every control draws its phases near these, so its gusts
// coincide with the others' in part.
std::vector<double> weather(Rng& rng, std::size_t n) {
    std::vector<double> phases(static_cast<std::size_t>(1.5 * static_cast<double>(n) / fs) + 1);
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

// A course of the wind's coming and going on the grid: equal harmonics gustFrom..gustTo (whose mix does not repeat
// within the loop), phases near the weather's; folded at the top, zero mean, unit RMS.
Buffer gustGrid(const std::vector<double>& weather, Rng& rng, std::size_t n, double shared, double fold = gustFold) {
    const double spread = phaseSpread(shared);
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
        v = -std::log1p(std::exp(-fold * v)) / fold;
        mean += v / static_cast<double>(k);
    }
    for (auto& v : grid) v -= mean;
    normalise(grid);
    return grid;
}

// One region's course: the wind's strength to the extent `common`, the rest a course of its own, folded by `fold`
// (negative: flat at the bottom, swelling up now and then).
Buffer course(const Buffer& strength, const std::vector<double>& weather, Rng& rng, std::size_t n, double common,
              double fold = gustFold) {
    const Buffer own = gustGrid(weather, rng, n, ownShared, fold);
    Buffer grid(own.size());
    for (std::size_t j = 0; j < grid.size(); ++j)
        grid[j] = common * strength[j] + std::sqrt(1 - common * common) * own[j];
    normalise(grid);
    return everySample(grid, n, gustBound);
}

// The quick turbulence: equal-slope harmonics fastFrom..fastTo of the loop with phases of its own, unit RMS.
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
    Buffer detail, gust, fast;
};

// The controls of one ear: one course per region.
struct Controls {
    Course rumble, body, edge;
    std::array<Course, 3> rush;
};

Controls delayedBy(const Controls& c, double seconds) {
    const auto d = [seconds](const Course& x) {
        return Course{late(x.detail, seconds), late(x.gust, seconds), late(x.fast, seconds)};
    };
    return {d(c.rumble), d(c.body), d(c.edge), {d(c.rush[0]), d(c.rush[1]), d(c.rush[2])}};
}

// Adds x, scaled to the region's level against a unit-RMS rumble and swung by its course.
void addRegion(Buffer& out, const Buffer& x, const Course& c, const Region& r) {
    const double scale = dbToGain(r.levelDb) / rms(x);
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] += x[i] * scale * dbToGain(r.swingDb * c.detail[i] + r.gustDb * c.gust[i] + r.fastDb * c.fast[i]);
}

// Each ear's noise: a part common to both and a part of its own.
struct Noise {
    Rng common, own;
    Buffer operator()(std::size_t n, double coherence) {
        const Buffer a = white(n, common), b = white(n, own);
        Buffer x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = coherence * a[i] + std::sqrt(1 - coherence * coherence) * b[i];
        return x;
    }
};

// A lowpass pair whose cutoff moves between lo and hi with a control: steady under a moving cutoff.
struct MovingLowpass {
    Svf a, b;
    double operator()(double v, double lo, double hi, double control) {
        const double f = lo * std::pow(hi / lo, 0.5 + 0.5 * std::tanh(control));
        a.set(f, 0.7);
        b.set(f, 0.7);
        return b(a(v).lp).lp;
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
    // Edge: the top of the body, whose cutoff rises with its control and the gust.
    {
        const Buffer src = noise(n, edge.coherence);
        MovingLowpass lp;
        Biquad hp = Biquad::highpass(380);
        const Buffer x = circularIndexed(n, [&](std::size_t i) {
            return hp(lp(src[i], edgeLow, edgeHigh, c.edge.detail[i] + edgeGust * c.edge.gust[i]));
        });
        addRegion(out, x, c.edge, edge);
    }
    // Rush: the air itself, a hiss from the mids up whose top opens as the wind rises. Second-order Butterworth
    // lowpass and highpass at one frequency are power complementary, so the bands of independent noise add up to
    // the one smooth spectrum.
    {
        Buffer x[3];
        double power = 0;
        for (std::size_t b = 0; b < 3; ++b) {
            const Buffer src = noise(n, rush.coherence);
            MovingLowpass lp;
            Biquad hp = Biquad::highpass(500, 0.6);
            OnePole tilt = OnePole::lowpass(rushTilt);
            Biquad lo0 = Biquad::lowpass(rushSplits[0]), hi0 = Biquad::highpass(rushSplits[0]);
            Biquad lo1 = Biquad::lowpass(rushSplits[1]), hi1 = Biquad::highpass(rushSplits[1]);
            x[b] = circularIndexed(n, [&](std::size_t i) {
                const double v = lp(tilt(hp(src[i])), rushLow, rushHigh,
                                    0.4 * c.rush[2].detail[i] + rushGust * c.rush[2].gust[i]);
                return b == 0 ? lo0(v) : b == 1 ? lo1(hi0(v)) : hi1(hi0(v));
            });
            power += rms(x[b]) * rms(x[b]);
        }
        const double scale = dbToGain(rush.levelDb) / std::sqrt(power);
        for (std::size_t b = 0; b < 3; ++b) {
            const Course& k = c.rush[b];
            for (std::size_t i = 0; i < n; ++i)
                out[i] += x[b][i] * scale *
                          dbToGain(rushBandSwing[b] *
                                   (rush.swingDb * k.detail[i] + rush.gustDb * k.gust[i] + rush.fastDb * k.fast[i]));
        }
    }
    return out;
}

// Leaves and grass: dense tiny grains of filtered noise, each tree's as dense and loud as the wind was a moment
// before where it stands. Trees stand across the field, the gust reaching the right ones later.
Stereo leaves(const Buffer& strength, Rng& rng, std::size_t n) {
    const double seconds = static_cast<double>(n) / fs;
    const double top = peak(strength) * leafDensityDb;
    // Candidate leaves at the densest rate, thinned by each one's tree's view of the wind.
    const double candidates = leafRate / leafClicks * dbToGain(2 * top);
    Stereo out(n);
    for (double t = rng.exponential(1 / candidates); t < seconds; t += rng.exponential(1 / candidates)) {
        const double pan = rng.uniform(-0.9, 0.9);
        const std::size_t at = samples(t) % n;
        const double wind = delayed(strength, at, samples(leafLag + leafSweep * pan / 2));
        // The density's swing counts in dB of the rate, as a power.
        if (!rng.chance(dbToGain(2 * (leafDensityDb * wind - top)))) continue;
        // A leaf flaps: a few clicks in quick succession, each near the leaf's own pitch.
        const double leaf = rng.logUniform(leafLow, leafHigh);
        const int clicks = 1 + rng.poisson(leafClicks - 1);
        const Pan p(pan);
        double when = t;
        for (int k = 0; k < clicks; ++k, when += rng.exponential(leafClickGap)) {
            const double decay = rng.logUniform(leafDecayLow, leafDecayHigh);
            const double fc = std::clamp(leaf * (1 + 0.15 * rng.normal()), leafLow / 2, 2 * leafHigh);
            const Buffer g = impact(rng, decay, fc, rng.uniform(0.8, 2.0));
            // Sizes spread a few dB either way; the short clicks are the smaller.
            const double size = dbToGain(leafLevelDb * wind + 2 * rng.normal()) * std::sqrt(decay / leafDecayHigh);
            addGrain(out, static_cast<long long>(samples(when) % n), g, size * p.l, size * p.r);
        }
    }
    return out;
}

// Whistles in the strongest gusts: where the wind is strongest (a few seconds apart), a narrow band of noise that
// swells and fades over a few seconds, its centre gliding up with it.
Stereo whistle(const Buffer& strength, Rng& rng, std::size_t n) {
    // The strongest moments, at least a whistle's length apart.
    std::vector<std::size_t> at;
    std::vector<std::size_t> order(n / hop);
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j * hop;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return strength[a] > strength[b]; });
    const std::size_t apart = samples(2 * whistleSeconds);
    for (std::size_t i : order) {
        if (static_cast<int>(at.size()) == whistles) break;
        const bool clear = std::all_of(at.begin(), at.end(), [&](std::size_t a) {
            const std::size_t d = a > i ? a - i : i - a;
            return std::min(d, n - d) >= apart;
        });
        if (clear) at.push_back(i);
    }
    Stereo out(n);
    const std::size_t len = samples(whistleSeconds);
    for (std::size_t w = 0; w < at.size(); ++w) {
        const double f0 = rng.logUniform(whistleLow, whistleHigh);
        const Pan p(rng.uniform(-0.6, 0.6));
        const Buffer src = white(n, rng);
        Svf r;
        // A raised-cosine swell centred on the gust's top, and a slower wobble of the centre of its own; the first
        // tenth of a second lets the resonance settle before the swell begins.
        const double wobble = rng.uniform(0, 2 * pi);
        const std::size_t settle = samples(0.1);
        const long long from = static_cast<long long>(at[w]) - static_cast<long long>(len / 2);
        Buffer x(len), env(len);
        for (std::size_t j = 0; j < len + settle; ++j) {
            const double u = j < settle ? 0 : static_cast<double>(j - settle) / static_cast<double>(len);
            const double e = 0.5 - 0.5 * std::cos(2 * pi * u);
            r.set(f0 * (1 + whistleGlide * e + 0.02 * std::sin(2 * pi * 0.7 * static_cast<double>(j) / fs + wobble)),
                  whistleQ);
            const double v = r(src[wrap(from - static_cast<long long>(settle) + static_cast<long long>(j), n)]).bp;
            if (j >= settle) {
                x[j - settle] = v;
                env[j - settle] = e * e;
            }
        }
        const double g = dbToGain(whistleDb) / std::max(1e-12, rms(x));
        for (std::size_t j = 0; j < len; ++j) x[j] *= env[j];
        addGrain(out, from, x, g * p.l, g * p.r);
    }
    return out;
}

}  // namespace

Stereo wind(std::size_t n) {
    Rng seed(0x5769'6e64'0000'010bULL);
    Rng weatherRng = seed.fork(), controlRng = seed.fork(), commonRng = seed.fork(), leftRng = seed.fork(),
        rightRng = seed.fork();
    const std::vector<double> weather = layers::weather(weatherRng, n);
    Rng gustRng = seed.fork(), leafRng = seed.fork(), whistleRng = seed.fork();
    Controls c;
    c.rumble.detail = control(weather, controlRng, n, rumble.shared, detailHz);
    c.body.detail = control(weather, controlRng, n, body.shared, detailHz);
    c.edge.detail = control(weather, controlRng, n, edge.shared, detailHz);
    for (Course& k : c.rush) k.detail = control(weather, controlRng, n, rush.shared, detailHz);
    // The wind's strength, which every region follows in its own measure.
    const Buffer strengthGrid = gustGrid(weather, gustRng, n, 1.0);
    const Buffer strength = everySample(strengthGrid, n, gustBound);
    // The rumble's own share swells now and then from a steady floor: the deep roar of a strong gust.
    c.rumble.gust = course(strengthGrid, weather, gustRng, n, rumble.common, -gustFold);
    c.body.gust = course(strengthGrid, weather, gustRng, n, body.common);
    c.edge.gust = course(strengthGrid, weather, gustRng, n, edge.common);
    for (Course& k : c.rush) k.gust = course(strengthGrid, weather, gustRng, n, rush.common);
    Rng fastRng = seed.fork();
    const Buffer puffs = flutter(fastRng, n), still(n, 0.0);
    c.rumble.fast = still;
    c.body.fast = puffs;
    c.edge.fast = puffs;
    c.rush[0].fast = flutter(fastRng, n);
    c.rush[1].fast = puffs;
    c.rush[2].fast = flutter(fastRng, n);

    Stereo out(n);
    out.l = ear(c, {commonRng, leftRng}, n);
    out.r = ear(delayedBy(c, driftSeconds), {commonRng, rightRng}, n);
    // The leaves feel the puffs as well as the gusts, and some spells of the loop stir more of them than others.
    Rng driftRng = seed.fork();
    const Buffer drift = control(weather, driftRng, n, 0.0, leafDriftHz);
    Buffer stirring(n);
    for (std::size_t i = 0; i < n; ++i) stirring[i] = strength[i] + leafPuff * puffs[i] + leafDrift * drift[i];
    Stereo rustle = leaves(stirring, leafRng, n);
    const double rustleRms = std::sqrt((rms(rustle.l) * rms(rustle.l) + rms(rustle.r) * rms(rustle.r)) / 2);
    out.add(rustle, dbToGain(leafDb) / rustleRms);
    out.add(whistle(strength, whistleRng, n));
    filterBoth(out, [] {
        return [hp = Biquad::highpass(25), lp = Biquad::lowpass(15000)](double v) mutable { return lp(hp(v)); };
    });
    // Start the loop in the deepest lull of the body's detail. The join is where the codec's small error steps from
    // one end of the file to the other; let it be quiet there.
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
