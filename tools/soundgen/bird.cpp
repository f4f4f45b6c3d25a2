// Vögel: a forest morning. Many birds at three distances sing over each other above a soft bed: three near
// singers (a blackbird-like flute, a robin-like whistler, a chaffinch-like trill), generic singers at middle and far
// distance and a distant chorus, duller and wetter the further off, that blurs into a fuzzy band at 2-7 kHz.
// Real song is not a pure sine: every syllable gets fast random FM and AM, a noisy band around its partials and a
// few harmonics. Each generic bird draws a small repertoire of song types and picks and varies one afresh every
// time, in bouts with rests, so no order recurs and the loop's period does not show. The bed (distant rumble, air,
// leaves) is octave bands of noise that drift on their own, so its bands move apart and never swell as one block.
// Everything sits on the circle: syllables wrap modulo the loop, filters and the reverb run circularly.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "layers.hpp"

namespace layers {

using namespace dsp;

namespace {

// Design values.
constexpr double kMaxPartialHz = 16000;  // harmonics fade out towards this
constexpr int kMidBirds = 9;
constexpr int kFarBirds = 12;
constexpr int kChorusBirds = 10;

// How a distance sounds: level (spreading and absorption), low-pass (air and foliage), send to the forest reverb;
// each bird draws its values from these ranges.
struct Distance {
    double gainLo, gainHi, lowpassLo, lowpassHi, sendLo, sendHi;
};
constexpr Distance kMid{-15, -11, 7000, 10000, -4, -1};
constexpr Distance kFar{-22, -18, 4500, 7000, 0, 3};
constexpr Distance kChorus{-32, -27, 3500, 5500, 3, 6};

// The bed's octave bands: level against the birds' RMS, slow drift and leafy flutter (dB per unit of control).
struct BedBand {
    double hz, db, driftDb, flutterDb;
};
constexpr BedBand kBed[] = {
    {40, -21, 1.2, 0},  {80, -22, 1.2, 0},  {160, -24, 1.2, 0},   {320, -26, 1, 0},
    {640, -24, 0.8, 0}, {1280, -27, 1, 0.5}, {2560, -32, 2, 1.5}, {5120, -34, 2, 1.5}, {9000, -25, 2, 1.5},
};

enum class Shape { Sweep, Arch };

struct Syllable {
    double t = 0, dur = 0.1;     // s, from the phrase start
    double f0 = 3000, f1 = 3000; // Hz: a sweep goes f0 -> f1; an arch goes f0 -> f1 -> f0
    Shape shape = Shape::Sweep;
    double curve = 1;            // bends the track: x^curve
    double level = 1;
    double vibHz = 0, vibDepth = 0;  // vibDepth relative to f
    double jitter = 0.012;       // random FM, relative, about 150 Hz wide
    double rough = 0.25;         // random AM depth, about 300 Hz wide
    double noise = 0.3;          // share of the partial spread into a noisy band
    double noiseHz = 250;        // width of that band
    double h2 = 0.1, h3 = 0.03;
    double pulseHz = 0, pulseDepth = 0;
    double peakAt = 0.4;         // where in the syllable the level peaks, 0..1
};
using Phrase = std::vector<Syllable>;

double length(const Phrase& p) {
    double e = 0;
    for (const auto& s : p) e = std::fmax(e, s.t + s.dur);
    return e;
}

// Low-pass noise with unit RMS.
struct SoftNoise {
    OnePole a, b;
    double scale;
    explicit SoftNoise(double hz) : a(OnePole::lowpass(hz)), b(OnePole::lowpass(hz)) {
        const double c = a.a;
        // Two equal one-poles in series: variance of the output for unit white input.
        const double v = (1 - c) * (1 - c) * (1 - c) * (1 - c) * (1 + c * c) / ((1 - c * c) * (1 - c * c) * (1 - c * c));
        scale = 1 / std::sqrt(v);
    }
    double operator()(Rng& r) { return scale * b(a(r.normal())); }
};

void render(Buffer& out, double start, const Syllable& s, Rng& r) {
    const std::size_t n = out.size(), len = samples(s.dur);
    if (len < 8) return;
    const double attack = std::fmin(r.uniform(0.002, 0.008), s.dur / 4);
    const double release = std::fmin(r.uniform(0.006, 0.02), s.dur / 3);
    SoftNoise fm(150), am(300), band(s.noiseHz);
    // Settle the noise filters so the syllable starts with its full grain.
    for (int k = 0; k < 200; ++k) {
        fm(r);
        am(r);
        band(r);
    }
    double ph = r.uniform(0, 2 * pi), vph = r.uniform(0, 2 * pi);
    const double peakAt = std::clamp(s.peakAt, 0.1, 0.9);
    const long long s0 = std::llround(start * fs);
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs, x = t / s.dur;
        const double bent = std::pow(x, s.curve);
        double f = s.shape == Shape::Sweep ? s.f0 * std::pow(s.f1 / s.f0, bent)
                                           : s.f0 + (s.f1 - s.f0) * std::sin(pi * bent);
        vph += 2 * pi * s.vibHz / fs;
        f *= 1 + s.vibDepth * std::sin(vph) + s.jitter * fm(r);
        ph += 2 * pi * f / fs;
        const double a = t < attack ? 0.5 - 0.5 * std::cos(pi * t / attack) : 1.0;
        const double rel = s.dur - t < release ? 0.5 - 0.5 * std::cos(pi * (s.dur - t) / release) : 1.0;
        // A soft swell towards peakAt and away from it.
        const double u = x < peakAt ? x / peakAt : (1 - x) / (1 - peakAt);
        const double body = 0.35 + 0.65 * std::sin(0.5 * pi * u);
        const double grain = std::fmax(0.0, 1 + s.rough * am(r));
        const double pulse = 1 - s.pulseDepth * (0.5 + 0.5 * std::cos(2 * pi * s.pulseHz * t));
        // Partials fade out towards the limit rather than switch off, which would click.
        const auto under = [&](double hz) { return std::clamp((kMaxPartialHz - hz) / (0.2 * kMaxPartialHz), 0.0, 1.0); };
        const double c = std::sin(ph) + s.h2 * under(2 * f) * std::sin(2 * ph + 0.3) +
                         s.h3 * under(3 * f) * std::sin(3 * ph + 1.1);
        const double fuzz = (1 - s.noise) + s.noise * band(r);
        out[wrap(s0 + static_cast<long long>(j), n)] += s.level * a * rel * body * grain * pulse * fuzz * c;
    }
}

// Jitter a syllable for one repetition: pitch, length and level never come out the same twice.
Syllable vary(Syllable s, Rng& r, double pitch = 0.03) {
    const double k = 1 + r.uniform(-pitch, pitch);
    s.f0 *= k;
    s.f1 *= k * (1 + r.uniform(-pitch, pitch) / 2);
    s.dur *= r.uniform(0.9, 1.1);
    s.level *= dbToGain(r.uniform(-2, 1));
    s.curve *= r.uniform(0.85, 1.15);
    s.peakAt += r.uniform(-0.1, 0.1);
    return s;
}

// --- The featured near singers, each a kind of song of its own. ---

// Blackbird-like: slow fluted notes with glides, low and mellow, often ending in a quieter twittery flourish.
Phrase fluted(Rng& r) {
    Phrase p;
    double t = 0;
    const int notes = 3 + static_cast<int>(r.uniform() * 5);
    double f = r.uniform(1800, 2600);
    for (int k = 0; k < notes; ++k) {
        Syllable s;
        s.t = t;
        s.dur = r.uniform(0.12, 0.32);
        s.f0 = f;
        if (r.chance(0.55)) {
            s.f1 = f * std::pow(2.0, r.uniform(-0.3, 0.35));
            s.curve = r.uniform(0.5, 2);
        } else {
            s.shape = Shape::Arch;
            const double side = r.chance(0.5) ? 1 : -1;
            s.f1 = f + side * r.uniform(150, 350);
        }
        if (r.chance(0.35)) {
            s.vibHz = r.uniform(6, 11);
            s.vibDepth = r.uniform(0.01, 0.025);
        }
        s.jitter = 0.006;
        s.rough = 0.15;
        s.noise = 0.15;
        s.h2 = dbToGain(r.uniform(-24, -16));
        s.h3 = dbToGain(-32);
        s.level = dbToGain(r.uniform(-3, 0));
        p.push_back(s);
        t += s.dur + r.uniform(0.03, 0.1);
        f = std::clamp(f * std::pow(2.0, r.uniform(-0.3, 0.3)), 1700.0, 3000.0);
    }
    if (r.chance(0.7)) {
        const int chirps = 2 + static_cast<int>(r.uniform() * 6);
        const double lo = r.uniform(3800, 5500);
        for (int k = 0; k < chirps; ++k) {
            Syllable s;
            s.t = t;
            s.dur = r.uniform(0.02, 0.05);
            const double span = r.uniform(700, 1800);
            const bool up = r.chance(0.5);
            s.f0 = up ? lo : lo + span;
            s.f1 = up ? lo + span : lo;
            s.noise = 0.45;
            s.noiseHz = 500;
            s.rough = 0.4;
            s.level = dbToGain(-8 + r.uniform(-3, 1));
            p.push_back(s);
            t += s.dur + r.uniform(0.01, 0.035);
        }
    }
    return p;
}

// Chaffinch-like: a trill of down-sweeps, a faster descending one, then the flourish; the parts vary in length.
Phrase trill(Rng& r) {
    Phrase p;
    double t = 0;
    const int a = 3 + static_cast<int>(r.uniform() * 4);
    const double top = r.uniform(5000, 6200), rateA = r.uniform(6, 8);
    Syllable base;
    base.dur = 0.055;
    base.f0 = top;
    base.f1 = top * 0.55;
    base.curve = r.uniform(0.6, 0.9);
    base.noise = 0.35;
    base.noiseHz = 350;
    base.rough = 0.35;
    base.h2 = 0.12;
    for (int k = 0; k < a; ++k) {
        Syllable s = vary(base, r);
        s.t = t;
        p.push_back(s);
        t += 1 / rateA * r.uniform(0.93, 1.07);
    }
    const int b = 5 + static_cast<int>(r.uniform() * 7);
    const double rateB = r.uniform(10, 14), from = r.uniform(4500, 5200), to = r.uniform(3000, 3600);
    for (int k = 0; k < b; ++k) {
        const double x = static_cast<double>(k) / (b - 1);
        Syllable s = base;
        s.f0 = from * std::pow(to / from, x);
        s.f1 = 0.62 * s.f0;
        s.dur = 0.04;
        s = vary(s, r, 0.02);
        s.t = t;
        p.push_back(s);
        t += 1 / rateB * (1 - 0.2 * x) * r.uniform(0.95, 1.05);
    }
    if (r.chance(0.8)) {
        Syllable up = base, down = base;
        up.t = t + 0.02;
        up.dur = 0.06;
        up.f0 = r.uniform(2300, 2800);
        up.f1 = r.uniform(5500, 6500);
        down.t = up.t + up.dur;
        down.dur = r.uniform(0.16, 0.24);
        down.f0 = up.f1;
        down.f1 = r.uniform(1800, 2300);
        down.vibHz = r.uniform(25, 35);
        down.vibDepth = 0.03;
        down.noise = 0.45;
        p.push_back(up);
        p.push_back(down);
    }
    return p;
}

// Robin-like: thin notes on a random walk over a wide range, with one or two fast trills.
Phrase whistler(Rng& r) {
    Phrase p;
    double t = 0, f = r.logUniform(3000, 6000);
    const int notes = 8 + static_cast<int>(r.uniform() * 12);
    const int trillAt = 2 + static_cast<int>(r.uniform() * (notes - 4));
    for (int k = 0; k < notes; ++k) {
        if (k == trillAt || (k == notes - 2 && r.chance(0.4))) {
            const int els = 6 + static_cast<int>(r.uniform() * 7);
            const double c = r.uniform(3400, 5000), rate = r.uniform(18, 26);
            for (int e = 0; e < els; ++e) {
                Syllable s;
                s.t = t;
                s.dur = 0.6 / rate;
                s.f0 = c;
                s.f1 = c * r.uniform(1.15, 1.35);
                s.noise = 0.4;
                s.noiseHz = 400;
                s = vary(s, r, 0.02);
                s.level *= dbToGain(-3);
                p.push_back(s);
                t += 1 / rate;
            }
            t += 0.05;
        }
        const double side = r.chance(0.5) ? 1 : -1;
        f = std::clamp(f * std::pow(2.0, side * r.uniform(2, 5) / 12), 2500.0, 6500.0);
        Syllable s;
        s.t = t;
        s.dur = r.uniform(0.03, 0.12);
        s.f0 = f;
        s.f1 = f * std::pow(2.0, r.uniform(-4, 4) / 12);
        s.curve = r.uniform(0.5, 2);
        if (r.chance(0.25)) {
            s.shape = Shape::Arch;
            s.f1 = f * r.uniform(1.05, 1.2);
        }
        s.jitter = 0.008;
        s.noise = 0.2;
        s.h2 = 0.05;
        s.level = dbToGain(r.uniform(-5, 0));
        p.push_back(s);
        t += s.dur + r.uniform(0.02, 0.09);
    }
    return p;
}

// --- Generic singers: each draws a small repertoire of song types from syllable templates. ---

Syllable randomSyllable(Rng& r, double lo, double hi) {
    Syllable s;
    const double c = r.logUniform(lo, hi);
    const double kind = r.uniform();
    s.dur = r.uniform(0.05, 0.16);
    s.curve = r.logUniform(0.5, 2);
    s.peakAt = r.uniform(0.2, 0.6);
    s.noise = r.uniform(0.15, 0.55);
    s.noiseHz = r.logUniform(80, 400);
    s.rough = r.uniform(0.05, 0.2);
    s.jitter = r.uniform(0.006, 0.02);
    s.h2 = dbToGain(r.uniform(-26, -12));
    s.h3 = dbToGain(r.uniform(-36, -22));
    if (kind < 0.25) {  // down-sweep
        s.f0 = c * r.uniform(1.1, 1.35);
        s.f1 = c / r.uniform(1.05, 1.2);
    } else if (kind < 0.35) {  // up-sweep
        s.f0 = c / r.uniform(1.05, 1.2);
        s.f1 = c * r.uniform(1.05, 1.3);
    } else if (kind < 0.55) {  // arch
        s.shape = Shape::Arch;
        s.f0 = c;
        s.f1 = c * r.uniform(1.05, 1.25);
        s.dur = r.uniform(0.08, 0.25);
    } else if (kind < 0.72) {  // whistle with a slow vibrato
        s.f0 = c;
        s.f1 = c * r.uniform(0.95, 1.05);
        s.dur = r.uniform(0.15, 0.45);
        s.vibHz = r.uniform(6, 14);
        s.vibDepth = r.uniform(0.005, 0.02);
        s.noise *= 0.5;
    } else if (kind < 0.88) {  // warble: fast FM that blurs into a fuzzy band
        s.f0 = c;
        s.f1 = c * r.uniform(0.92, 1.08);
        s.dur = r.uniform(0.15, 0.45);
        s.vibHz = r.uniform(15, 40);
        s.vibDepth = r.uniform(0.015, 0.04);
    } else if (kind < 0.96) {  // buzz: a wide noisy band, rough
        s.f0 = c;
        s.f1 = c * r.uniform(0.9, 1.1);
        s.dur = r.uniform(0.08, 0.2);
        s.noise = r.uniform(0.5, 0.7);
        s.noiseHz = r.uniform(200, 450);
        s.rough = r.uniform(0.3, 0.5);
        s.pulseHz = r.uniform(60, 200);
        s.pulseDepth = r.uniform(0.3, 0.7);
    } else {  // chip: short, steep
        s.f0 = c * 1.5;
        s.f1 = c / 1.2;
        s.dur = r.uniform(0.015, 0.03);
        s.noise = 0.4;
        s.noiseHz = 400;
    }
    return s;
}

// A motif of one to three syllables, repeated as a trill.
struct Motif {
    Phrase syllables;
    double period;         // s between repetitions
    int repsLo, repsHi;
    double drift;          // pitch ratio per repetition
};

struct Repertoire {
    std::vector<std::vector<Motif>> songs;
    double repeatSong;     // chance to sing the same type again
};

Repertoire randomRepertoire(Rng& r, double lo, double hi) {
    Repertoire rep;
    rep.repeatSong = r.uniform(0.1, 0.6);
    const int types = 2 + static_cast<int>(r.uniform() * 4);
    for (int k = 0; k < types; ++k) {
        std::vector<Motif> song;
        const int parts = 1 + static_cast<int>(r.uniform() * 3);
        for (int m = 0; m < parts; ++m) {
            Motif mo;
            const int syl = r.chance(0.55) ? 1 : 2 + static_cast<int>(r.uniform() * 2);
            double t = 0;
            for (int s = 0; s < syl; ++s) {
                Syllable x = randomSyllable(r, lo, hi);
                x.t = t;
                mo.syllables.push_back(x);
                t += x.dur + r.uniform(0.005, 0.03);
            }
            mo.period = t + r.uniform(0.0, 0.06);
            const int most = std::max(1, static_cast<int>(1.6 / mo.period));
            mo.repsHi = 1 + static_cast<int>(r.uniform() * std::min(most, 12));
            mo.repsLo = std::max(1, mo.repsHi / 2);
            mo.drift = std::pow(2.0, r.uniform(-1.5, 0.8) / 12);
            song.push_back(mo);
        }
        rep.songs.push_back(song);
    }
    return rep;
}

Phrase sing(const Repertoire& rep, std::size_t& last, Rng& r) {
    std::size_t type = last;
    if (type >= rep.songs.size() || !r.chance(rep.repeatSong))
        type = static_cast<std::size_t>(r.uniform() * static_cast<double>(rep.songs.size()));
    last = type;
    Phrase p;
    double t = 0;
    for (const auto& mo : rep.songs[type]) {
        // Sometimes a song breaks off early.
        if (!p.empty() && r.chance(0.12)) break;
        const int reps = mo.repsLo + static_cast<int>(r.uniform() * (mo.repsHi - mo.repsLo + 1));
        double k = 1;
        for (int i = 0; i < reps; ++i) {
            for (const auto& s : mo.syllables) {
                Syllable x = vary(s, r);
                x.f0 *= k;
                x.f1 *= k;
                x.t = t + s.t;
                p.push_back(x);
            }
            t += mo.period * r.uniform(0.94, 1.06);
            k *= mo.drift;
        }
        t += r.uniform(0.03, 0.15);
    }
    return p;
}

// --- Distances. ---

struct Singer {
    std::function<Phrase(Rng&)> song;
    double gainDb;    // spreading and absorption
    double lowpass;   // Hz, air and foliage
    double sendDb;    // to the forest reverb
    double pan;
    double gapMean;   // s between phrases within a bout
    double boutMean;  // s a bout lasts, and as long again of rest on average
};

// Phrase starts on the circle: bouts of singing with rests between, never overlapping the singer's own phrases.
void perform(const Singer& s, Buffer& mono, Rng& r) {
    const double seconds = static_cast<double>(mono.size()) / fs;
    const double offset = r.uniform(0, seconds);
    double t = offset + r.uniform(0, s.boutMean);
    double boutEnd = t + s.boutMean * r.uniform(0.5, 1.5);
    while (true) {
        Phrase p = s.song(r);
        const double len = length(p);
        if (t + len > offset + seconds - 0.5) break;
        const double g = dbToGain(r.uniform(-2.5, 2.5));
        for (auto& x : p) {
            x.level *= g;
            render(mono, t + x.t, x, r);
        }
        t += len + s.gapMean * r.uniform(0.5, 1.6);
        if (t > boutEnd) {
            t += s.boutMean * r.uniform(0.3, 1.4);
            boutEnd = t + s.boutMean * r.uniform(0.5, 1.5);
        }
    }
}

}  // namespace

Stereo bird(std::size_t n) {
    Rng seed(0x5676'6f67'656c'0006ULL);
    std::vector<Singer> singers;
    Rng make = seed.fork();
    const auto generic = [&](double lo, double hi) {
        auto rep = std::make_shared<Repertoire>(randomRepertoire(make, lo, hi));
        auto last = std::make_shared<std::size_t>(SIZE_MAX);
        return [rep, last](Rng& r) { return sing(*rep, *last, r); };
    };
    const auto add = [&](std::function<Phrase(Rng&)> song, const Distance& d, double gapMean, double boutMean) {
        singers.push_back({std::move(song), make.uniform(d.gainLo, d.gainHi), make.uniform(d.lowpassLo, d.lowpassHi),
                           make.uniform(d.sendLo, d.sendHi), make.uniform(-0.95, 0.95), gapMean, boutMean});
    };
    // Near: the three featured singers, each at a place of its own.
    //                 song      gain  lowpass  send  pan    gap  bout
    singers.push_back({fluted,   -13,  12000,   -14,  -0.45, 2.5, 16});
    singers.push_back({whistler, -10,  14000,   -14,  0.35,  3,   12});
    singers.push_back({trill,    -11,  13000,   -13,  0.6,   4,   14});
    for (int k = 0; k < kMidBirds; ++k) {
        const double lo = make.logUniform(1900, 3500), hi = lo * make.uniform(1.4, 2.2);
        const double bout = make.uniform(8, 20), gap = make.uniform(2, 6);
        add(generic(lo, hi), kMid, gap, bout);
    }
    for (int k = 0; k < kFarBirds; ++k) {
        const double lo = make.logUniform(1900, 4500), hi = lo * make.uniform(1.3, 2.0);
        const double bout = make.uniform(10, 25), gap = make.uniform(1.5, 5);
        add(generic(lo, hi), kFar, gap, bout);
    }
    for (int k = 0; k < kChorusBirds; ++k) {
        const double lo = make.logUniform(1500, 5000), hi = lo * make.uniform(1.3, 1.8);
        const double bout = make.uniform(8, 30), gap = make.uniform(1, 4);
        add(generic(lo, hi), kChorus, gap, bout);
    }

    Stereo dry(n), send(n);
    Rng perf = seed.fork();
    for (const auto& s : singers) {
        Rng r = perf.fork();
        Buffer mono(n, 0.0);
        perform(s, mono, r);
        auto lp = OnePole::lowpass(s.lowpass);
        auto lp2 = OnePole::lowpass(s.lowpass * 1.5);
        const Buffer d = circular(mono, [&](double x) { return lp2(lp(x)); });
        const double g = dbToGain(s.gainDb), gs = g * dbToGain(s.sendDb);
        const Pan pp(s.pan);
        for (std::size_t i = 0; i < n; ++i) {
            dry.l[i] += g * pp.l * d[i];
            dry.r[i] += g * pp.r * d[i];
            send.l[i] += gs * (0.4 + 0.6 * pp.l) * d[i];
            send.r[i] += gs * (0.4 + 0.6 * pp.r) * d[i];
        }
    }

    ReverbSettings forest;
    forest.t60 = 1.8;
    forest.t60High = 0.9;
    forest.preDelay = 0.02;
    forest.highPass = 300;
    Stereo out = dry;
    out.add(reverb(send, forest), 0.8);
    const double birdsRms = std::sqrt(0.5 * (rms(out.l) * rms(out.l) + rms(out.r) * rms(out.r)));

    // The bed: each band and channel drifts slowly on its own.
    Rng bedRng = seed.fork();
    for (const auto& band : kBed) {
        Stereo x(n);
        x.l = white(n, bedRng);
        x.r = white(n, bedRng);
        filterBoth(x, [&] {
            return [a = Biquad::bandpass(band.hz, 1.2), b = Biquad::bandpass(band.hz, 1.2)](double v) mutable {
                return b(a(v));
            };
        });
        for (Buffer* ch : {&x.l, &x.r}) {
            normalise(*ch);
            const Buffer slow = harmonics(n, 2, 42, 1.0, bedRng);
            const Buffer flutter = harmonics(n, 20, 160, 0.5, bedRng);
            for (std::size_t i = 0; i < n; ++i) (*ch)[i] *= dbToGain(band.driftDb * slow[i] + band.flutterDb * flutter[i]);
        }
        out.add(x, birdsRms * dbToGain(band.db));
    }
    return out;
}

}  // namespace layers
