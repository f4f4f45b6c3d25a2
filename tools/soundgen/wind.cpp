// Wind: gusts through a landscape. One wind-speed signal drives every object with its own lag: a broad body whose
// band rises with the speed, a low rumble, two faint whistles whose pitch follows the speed, and leaves in three
// trees that rustle as the wind picks up. The right side hears each gust a little later, so gusts travel across.
#include <algorithm>

#include "layers.hpp"

namespace layers {

using namespace dsp;

namespace {

struct Weather {
    Buffer w;
    double score;
};

// The wind speed over the loop: a slow swell, gusts, and squalls that only blow when the wind is up.
Weather weather(std::size_t n, std::uint64_t seed) {
    Rng rng(seed);
    const double seconds = static_cast<double>(n) / fs;
    const int gustTop = static_cast<int>(0.5 * seconds), squallTop = static_cast<int>(3.0 * seconds);
    const Buffer gust = harmonics(n, 1, gustTop, 1.0, rng);
    const Buffer squall = harmonics(n, 6, squallTop, 1.0, rng);
    const double phase = rng.uniform(0, 2 * pi);
    Weather out{Buffer(n), 0};
    for (std::size_t i = 0; i < n; ++i) {
        const double base = 0.22 + 0.12 * cycle(i, n, 3, phase);
        const double slow = base + 0.2 * gust[i] * (0.5 + base);
        const double gate = std::pow(std::clamp((std::fmax(slow, 0.4) - 0.4) * 4.0, 0.0, 1.0), 2);
        out.w[i] = std::clamp(slow + 0.07 * squall[i] * gate, 0.0, 1.0);
    }
    // Score: about a third of the time in lulls, two or three strong gusts, none right at the loop point.
    std::size_t low = 0;
    int peaks = 0;
    bool above = false;
    double nearSeam = 0;
    for (std::size_t i = 0; i < n; ++i) {
        low += out.w[i] < 0.25;
        if (!above && out.w[i] > 0.7) ++peaks;
        if (out.w[i] > 0.7) above = true;
        if (out.w[i] < 0.6) above = false;
        const double t = static_cast<double>(i) / fs;
        if (t < 1.5 || t > seconds - 1.5) nearSeam = std::fmax(nearSeam, out.w[i]);
    }
    const double lull = static_cast<double>(low) / static_cast<double>(n);
    out.score = std::fabs(lull - 0.3) * 4 + std::abs(std::clamp(peaks, 2, 3) - peaks) + (nearSeam > 0.6 ? 1 : 0);
    return out;
}

Buffer lagged(const Buffer& w, double seconds, double smoothHz) {
    const std::size_t d = samples(seconds);
    Buffer x(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) x[i] = delayed(w, i, d);
    if (smoothHz <= 0) return x;
    // The slow smoothing needs more than two passes to settle: run it over the loop four times.
    auto lp = OnePole::lowpass(smoothHz);
    for (int pass = 0; pass < 3; ++pass)
        for (double v : x) lp(v);
    for (auto& v : x) v = lp(v);
    return x;
}

}  // namespace

Stereo wind(std::size_t n) {
    // Choose the weather: the best-shaped of a few candidate seeds (cheap, and fixed once chosen).
    Weather best{{}, 1e9};
    for (std::uint64_t s = 0; s < 24; ++s) {
        Weather c = weather(n, 0x5769'6e64'0000'0000ULL + s);
        if (c.score < best.score) best = std::move(c);
    }
    const Buffer& w = best.w;
    Rng seed(0x5769'6e64'0000'0004ULL);

    const Buffer wl = lagged(w, 0.0, 1.5), wr = lagged(w, 0.45, 1.5);

    // Body: broad noise whose band opens and rises with the speed; 70 % independent per side.
    Rng bodyRng = seed.fork();
    const Buffer common = white(n, bodyRng), sideL = white(n, bodyRng), sideR = white(n, bodyRng);
    Stereo body(n);
    {
        Svf fl, fr, gl, gr;
        auto one = [&](Svf& f, Svf& g, double x, double s) {
            f.set(420 + 650 * s, 0.8);
            g.set(1400 + 900 * s, 1.6);
            const double a = f(x).bp, b = g(x).bp;
            const double gain = std::pow(s + 0.05, 1.9);
            return gain * (a + 0.28 * s * b);
        };
        body.l = circularIndexed(n, [&](std::size_t i) { return one(fl, gl, 0.3 * common[i] + 0.7 * sideL[i], wl[i]); });
        body.r = circularIndexed(n, [&](std::size_t i) { return one(fr, gr, 0.3 * common[i] + 0.7 * sideR[i], wr[i]); });
    }

    // Rumble: the low weight of moving air, centred.
    Rng rumbleRng = seed.fork();
    const Buffer rb = brown(n, rumbleRng);
    Svf rf;
    const Buffer rumbleMono = circularIndexed(n, [&](std::size_t i) {
        rf.set(90 + 260 * w[i], 0.7);
        return rf(rb[i]).lp * 0.5 * std::pow(w[i], 1.5);
    });

    // Whistles: narrow bands whose pitch follows the speed, each hearing it with its own lag; only near gust peaks.
    Rng whistleRng = seed.fork();
    const Buffer wh1 = lagged(w, 0.1, 0), wh2 = lagged(w, 1.0, 0);
    const Buffer n1 = white(n, whistleRng), n2 = white(n, whistleRng);
    Svf s1, s2;
    const Buffer whistle1 = circularIndexed(n, [&](std::size_t i) {
        s1.set(600 + 400 * wh1[i], 14);
        return s1(n1[i]).bp * 1.2 * std::pow(std::fmax(0.0, wh1[i] - 0.3) + 0.02, 2);
    });
    const Buffer whistle2 = circularIndexed(n, [&](std::size_t i) {
        s2.set(1000 + 900 * wh2[i], 20);
        return s2(n2[i]).bp * 2.0 * std::pow(std::fmax(0.0, wh2[i] - 0.35), 2);
    });

    // Leaves: three trees, each reached by the gust a little later from left to right. A threshold on noise lets
    // through sparse ticks in a breeze and a dense rustle in a gust.
    Rng leafRng = seed.fork();
    Stereo leaves(n);
    const double treePan[3] = {-0.7, 0.05, 0.6}, treeLag[3] = {1.5, 2.0, 2.6};
    for (int t = 0; t < 3; ++t) {
        const Buffer ws = lagged(w, treeLag[t], 0.35);
        Buffer y(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double theta = 1 - (0.45 * ws[i] + 0.3);
            const double u = leafRng.uniform(-1, 1);
            y[i] = (std::fmax(u, theta) - theta) * theta * (leafRng.chance(0.5) ? 1 : -1) * 1.2 * std::pow(ws[i], 1.3);
        }
        y = circular(y, [hp = Biquad::highpass(350), lp = Biquad::lowpass(4200), pk = Biquad::peak(2200, 3, 0.8)](
                            double v) mutable { return pk(lp(hp(v))); });
        const Pan p(treePan[t]);
        for (std::size_t i = 0; i < n; ++i) {
            leaves.l[i] += p.l * y[i];
            leaves.r[i] += p.r * y[i];
        }
    }

    Stereo out(n);
    const double ref = rms(body.l);
    out.add(body, 1.0 / ref);
    const double rr = rms(rumbleMono);
    const Pan left(-0.5), right(0.5);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = rumbleMono[i] / rr * dbToGain(-7);
        out.l[i] += r;
        out.r[i] += r;
    }
    const double w1 = dbToGain(-19) / rms(whistle1), w2 = dbToGain(-22) / rms(whistle2);
    for (std::size_t i = 0; i < n; ++i) {
        out.l[i] += w1 * whistle1[i] * left.l + w2 * whistle2[i] * right.l;
        out.r[i] += w1 * whistle1[i] * left.r + w2 * whistle2[i] * right.r;
    }
    out.add(leaves, dbToGain(-9) / rms(leaves.l));
    filterBoth(out, [] { return [hp = Biquad::highpass(40), lp = OnePole::lowpass(9000)](double v) mutable { return lp(hp(v)); }; });
    return out;
}

}  // namespace layers
