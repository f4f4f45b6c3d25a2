// Vögel: songbirds at several distances over a faint outdoor air bed. Each bird sings its own kind of phrase
// (fluted notes with a twittery flourish, a descending trill with a flourish, a repeated two-note call, a thin
// whistler with trills, far twitter); near birds are brighter and drier, far ones duller and in more room. Every
// phrase is drawn afresh, so no two are alike; phrases keep clear of the loop point.
#include <algorithm>
#include <functional>

#include "layers.hpp"

namespace layers {

using namespace dsp;

namespace {

enum class Shape { Sweep, Swoop };

struct Note {
    double t, dur;      // s, from the phrase start
    double f0, f1;      // Hz: a sweep goes f0 -> f1 exponentially; a swoop goes f0 -> f1 -> f0
    Shape shape = Shape::Sweep;
    double level = 1;
    double vibHz = 0, vibDepth = 0;  // Hz
    double h2 = 0.06, h3 = 0.015;    // harmonic amplitudes
    double pulseHz = 0, pulseDepth = 0;
};
using Phrase = std::vector<Note>;

double end(const Phrase& p) {
    double e = 0;
    for (const auto& n : p) e = std::fmax(e, n.t + n.dur);
    return e;
}

// Blackbird-like: slow fluted notes with glides, then often a quieter twittery flourish.
Phrase fluted(Rng& r) {
    Phrase p;
    double t = 0;
    const int notes = 4 + static_cast<int>(r.uniform() * 4);
    double fs0 = r.uniform(1600, 2600);
    for (int k = 0; k < notes; ++k) {
        Note n;
        n.t = t;
        n.dur = r.uniform(0.12, 0.3);
        n.f0 = fs0 * r.uniform(0.97, 1.03);
        if (r.chance(0.6)) {
            n.f1 = n.f0 * std::pow(2.0, r.uniform(-0.5, 0.5));
        } else {
            n.shape = Shape::Swoop;
            n.f1 = n.f0 + (r.chance(0.5) ? 1 : -1) * r.uniform(150, 300);
        }
        if (r.chance(0.3)) {
            n.vibHz = r.uniform(6, 10);
            n.vibDepth = 40;
        }
        n.level = dbToGain(r.uniform(-3, 0));
        n.h2 = dbToGain(-22);
        p.push_back(n);
        t += n.dur + r.uniform(0.04, 0.09);
        fs0 = std::clamp(fs0 * std::pow(2.0, r.uniform(-0.3, 0.3)), 1500.0, 3000.0);
    }
    if (r.chance(0.7)) {
        const int chirps = 3 + static_cast<int>(r.uniform() * 4);
        for (int k = 0; k < chirps; ++k) {
            Note n;
            n.t = t;
            n.dur = r.uniform(0.025, 0.04);
            const double lo = r.uniform(4000, 5500), span = r.uniform(1000, 1800);
            n.f0 = r.chance(0.5) ? lo : lo + span;
            n.f1 = n.f0 == lo ? lo + span : lo;
            n.level = dbToGain(-6 + r.uniform(-2, 1));
            n.h2 = dbToGain(-30);
            p.push_back(n);
            t += n.dur + r.uniform(0.015, 0.03);
        }
    }
    return p;
}

// Chaffinch-like: a slower trill of down-sweeps, a faster accelerating one that descends, then the flourish.
Phrase trill(Rng& r) {
    Phrase p;
    double t = 0;
    const int a = 4 + static_cast<int>(r.uniform() * 3);
    const double top = r.uniform(5600, 6400);
    for (int k = 0; k < a; ++k) {
        Note n{t, r.uniform(0.05, 0.07), top * r.uniform(0.95, 1.05), top * 0.5 * r.uniform(0.95, 1.05)};
        n.level = dbToGain(r.uniform(-2, 0));
        p.push_back(n);
        t += 0.14 * r.uniform(0.93, 1.07);
    }
    const int b = 6 + static_cast<int>(r.uniform() * 6);
    for (int k = 0; k < b; ++k) {
        const double x = static_cast<double>(k) / (b - 1);
        const double s = 5000 * std::pow(3500.0 / 5000, x) * r.uniform(0.97, 1.03);
        Note n{t, r.uniform(0.035, 0.05), s, 0.6 * s};
        n.level = dbToGain(r.uniform(-2, 0));
        p.push_back(n);
        t += (0.1 - 0.02 * x) * r.uniform(0.95, 1.05);
    }
    Note up{t + 0.02, 0.06, 2500 * r.uniform(0.95, 1.05), 6000 * r.uniform(0.95, 1.05)};
    Note down{up.t + up.dur, r.uniform(0.18, 0.22), up.f1, 2000 * r.uniform(0.9, 1.1)};
    down.vibHz = r.uniform(25, 35);
    down.vibDepth = 120;
    p.push_back(up);
    p.push_back(down);
    if (r.chance(0.5)) p.push_back(Note{down.t + down.dur + 0.04, 0.02, 4000, 3900});
    return p;
}

// Great-tit-like: a two-note phrase repeated a few times, the lower note slightly pulsed.
Phrase teacher(Rng& r) {
    Phrase p;
    double t = 0;
    const int reps = 4 + static_cast<int>(r.uniform() * 4);
    const double hi = r.uniform(5600, 6000), lo = r.uniform(3600, 3950);
    for (int k = 0; k < reps; ++k) {
        Note a{t, 0.11 * r.uniform(0.9, 1.1), hi * r.uniform(0.98, 1.02), hi * 1.07};
        a.h2 = 0.18;
        Note b{a.t + a.dur + 0.03, 0.12 * r.uniform(0.9, 1.1), lo * r.uniform(0.98, 1.02), lo * 0.92};
        b.pulseHz = 220;
        b.pulseDepth = 0.3;
        b.h2 = 0.25;
        b.level = dbToGain(r.uniform(-2, 0));
        p.push_back(a);
        p.push_back(b);
        t = b.t + b.dur + 0.06 * r.uniform(0.85, 1.15);
    }
    return p;
}

// Robin-like whistler: thin notes on a random walk, with one or two fast trills.
Phrase whistler(Rng& r) {
    Phrase p;
    double t = 0, f = r.logUniform(3000, 6000);
    const int notes = 10 + static_cast<int>(r.uniform() * 11);
    const int trillAt = 2 + static_cast<int>(r.uniform() * (notes - 4));
    for (int k = 0; k < notes; ++k) {
        if (k == trillAt || (k == notes - 2 && r.chance(0.4))) {
            const int els = 8 + static_cast<int>(r.uniform() * 5);
            const double base = r.uniform(3600, 4400), rate = r.uniform(20, 25);
            for (int e = 0; e < els; ++e) {
                Note n{t, 0.025, base, base * 1.25};
                n.level = dbToGain(-3 + r.uniform(-1, 1));
                n.h2 = 0.03;
                p.push_back(n);
                t += 1 / rate;
            }
            t += 0.05;
        }
        f = std::clamp(f * std::pow(2.0, (r.chance(0.5) ? 1 : -1) * r.uniform(2, 4) / 12), 2500.0, 8000.0);
        Note n{t, r.uniform(0.03, 0.1), f, f * std::pow(2.0, r.uniform(-5, 5) / 12)};
        n.h2 = 0.03;
        n.level = dbToGain(r.uniform(-4, 0));
        if (r.chance(0.25)) {
            n.shape = Shape::Swoop;
            n.f1 = f * r.uniform(1.05, 1.2);
        }
        p.push_back(n);
        t += n.dur + r.uniform(0.02, 0.08);
    }
    return p;
}

// Far twitter: a down-sweep, sometimes a quick run of two to four.
Phrase twitter(Rng& r) {
    Phrase p;
    const int count = r.chance(0.35) ? 2 + static_cast<int>(r.uniform() * 3) : 1;
    double t = 0;
    for (int k = 0; k < count; ++k) {
        const double c = r.uniform(2800, 5200), depth = r.uniform(1000, 1800);
        Note n{t, r.uniform(0.06, 0.12), c + depth / 2, c - depth / 2};
        n.level = dbToGain(r.uniform(-3, 0));
        p.push_back(n);
        t += 1 / r.uniform(6, 10);
    }
    return p;
}

void render(Buffer& out, double start, const Note& nt, Rng& r) {
    const std::size_t n = out.size(), len = samples(nt.dur);
    const double attack = std::fmin(r.uniform(0.003, 0.01), nt.dur / 3);
    const double release = std::fmin(r.uniform(0.01, 0.03), nt.dur / 2);
    double ph = r.uniform(0, 2 * pi);
    const long long s0 = static_cast<long long>(std::llround(start * fs));
    for (std::size_t j = 0; j < len; ++j) {
        const double t = static_cast<double>(j) / fs, x = t / nt.dur;
        double f = nt.shape == Shape::Sweep ? nt.f0 * std::pow(nt.f1 / nt.f0, x)
                                            : nt.f0 + (nt.f1 - nt.f0) * std::sin(pi * x);
        f += nt.vibDepth * std::sin(2 * pi * nt.vibHz * t);
        ph += 2 * pi * f / fs;
        const double a = t < attack ? 0.5 - 0.5 * std::cos(pi * t / attack) : 1.0;
        const double rel = nt.dur - t < release ? 0.5 - 0.5 * std::cos(pi * (nt.dur - t) / release) : 1.0;
        const double shade = 0.7 + 0.3 * std::sin(pi * x);
        const double pulse = 1 - nt.pulseDepth * (0.5 + 0.5 * std::cos(2 * pi * nt.pulseHz * t));
        double s = std::sin(ph);
        if (2 * f < 18000) s += nt.h2 * std::sin(2 * ph);
        if (3 * f < 18000) s += nt.h3 * std::sin(3 * ph);
        out[wrap(s0 + static_cast<long long>(j), n)] += nt.level * a * rel * shade * pulse * s;
    }
}

struct Voice {
    Phrase (*phrase)(Rng&);
    int phrases;      // per loop
    double gainDb;    // distance: spreading and absorption
    double lowpass;   // Hz, air and foliage
    double sendDb;    // to the forest reverb
    double pan, itdMs;
    bool ground;      // a near bird's ground reflection
    bool fixedPan = true;
};

struct Slot {
    double start, stop, gainDb;
    std::size_t voice;
};

}  // namespace

Stereo bird(std::size_t n) {
    Rng seed(0x5676'6f67'656c'0005ULL);
    const double seconds = static_cast<double>(n) / fs;
    // Loudest first, so quieter birds fit around them.
    const Voice voices[] = {
        {whistler, 4, 2, 16000, -18, 0.3, 0.3, true},
        {trill, 4, 0, 15000, -17, 0.55, 0.35, true},
        {fluted, 5, -6, 10000, -10, -0.4, 0.15, false},
        {teacher, 3, -13, 6000, -4, -0.7, 0, false},
        {twitter, 16, -21, 4000, 0, 0, 0, false, false},
    };
    // The loop point sits in a pause: nothing sings in the last seconds (reverb tails die away) or the first moment.
    const double earliest = 0.25, latest = seconds - 2.2;

    std::vector<Slot> slots;
    Stereo dry(n), send(n);
    Rng sched = seed.fork();
    for (std::size_t vi = 0; vi < std::size(voices); ++vi) {
        const Voice& v = voices[vi];
        Rng rng = sched.fork();
        Buffer mono(n, 0.0);
        Stereo wet(n);
        for (int k = 0; k < v.phrases; ++k) {
            const Phrase p = v.phrase(rng);
            const double len = end(p);
            const double level = rng.uniform(-2, 2);
            for (int attempt = 0; attempt < 400; ++attempt) {
                const double s = rng.uniform(earliest, latest - len);
                int together = 0;
                bool clash = false;
                for (const auto& o : slots) {
                    const double overlap = std::fmin(o.stop, s + len) - std::fmax(o.start, s);
                    if (overlap > 0) {
                        ++together;
                        if (o.gainDb > v.gainDb && overlap > 0.3 * len) clash = true;
                    }
                }
                // Countersinging: never more than two at once, and a quiet bird waits for a loud one.
                if (clash || together >= 2) continue;
                // The same bird never overlaps itself and leaves a breath between phrases.
                bool self = false;
                for (const auto& o : slots)
                    if (o.voice == vi && std::fmin(o.stop + 1.5, s + len) > std::fmax(o.start - 1.5, s)) self = true;
                if (self) continue;
                slots.push_back({s, s + len, v.gainDb, vi});
                const double pan = v.fixedPan ? v.pan : rng.uniform(-0.9, 0.9);
                Buffer one(n, 0.0);
                for (const auto& note : p) render(one, s + note.t, note, rng);
                const double g = dbToGain(level);
                const Pan pp(pan);
                for (std::size_t i = 0; i < n; ++i) mono[i] += g * one[i];
                if (!v.fixedPan) {
                    for (std::size_t i = 0; i < n; ++i) {
                        wet.l[i] += g * one[i] * pp.l;
                        wet.r[i] += g * one[i] * pp.r;
                    }
                }
                break;
            }
        }
        // Distance: level, high-frequency loss, direct sound panned with a small time difference, room send.
        auto lp = OnePole::lowpass(v.lowpass);
        auto lp2 = OnePole::lowpass(v.lowpass * 1.5);
        Buffer d = circular(mono, [&](double x) { return lp2(lp(x)); });
        const double g = dbToGain(v.gainDb);
        if (v.fixedPan) {
            const Pan pp(v.pan);
            const std::size_t itd = samples(v.itdMs * 1e-3);
            for (std::size_t i = 0; i < n; ++i) {
                const double lagged = delayed(d, i, itd);
                const double x = d[i];
                // The far ear hears it a fraction of a millisecond later.
                dry.l[i] += g * pp.l * (v.pan > 0 ? lagged : x);
                dry.r[i] += g * pp.r * (v.pan > 0 ? x : lagged);
                if (v.ground) {
                    const double refl = 0.5 * delayed(d, i, samples(0.004));
                    dry.l[i] += g * pp.l * refl;
                    dry.r[i] += g * pp.r * refl;
                }
                send.l[i] += g * dbToGain(v.sendDb) * (0.5 + 0.5 * pp.l) * x;
                send.r[i] += g * dbToGain(v.sendDb) * (0.5 + 0.5 * pp.r) * x;
            }
        } else {
            filterBoth(wet, [&] { return [a = OnePole::lowpass(v.lowpass), b = OnePole::lowpass(v.lowpass * 1.5)](double x) mutable { return b(a(x)); }; });
            dry.add(wet, g);
            send.add(wet, g * dbToGain(v.sendDb));
        }
    }

    ReverbSettings forest;
    forest.t60 = 1.3;
    forest.t60High = 0.6;
    forest.preDelay = 0.012;
    forest.highPass = 250;
    Stereo out = dry;
    out.add(reverb(send, forest), 0.9);

    // Air: faint wide noise, always there, so the gaps are a quiet place and not digital silence.
    Rng airRng = seed.fork();
    Stereo air(n);
    air.l = pink(n, airRng);
    air.r = pink(n, airRng);
    filterBoth(air, [] { return [hp = Biquad::highpass(180), lp = Biquad::lowpass(2800)](double v) mutable { return lp(hp(v)); }; });
    const Buffer drift = harmonics(n, 2, 7, 1.0, airRng);
    for (std::size_t i = 0; i < n; ++i) {
        const double g = dbToGain(1.5 * drift[i]);
        air.l[i] *= g;
        air.r[i] *= g;
    }
    double peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::fmax(peak, std::fmax(std::fabs(out.l[i]), std::fabs(out.r[i])));
    out.add(air, peak * dbToGain(-47) / rms(air.l));
    return out;
}

}  // namespace layers
