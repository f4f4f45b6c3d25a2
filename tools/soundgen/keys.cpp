// E-Piano: a calm electric-piano loop in F major. An FM voice after the classic three-stack electric piano (a x14
// "tine" over a 1:1 carrier, a 1:1 body pair, a detuned pair with feedback) plays eight extended chords of 6 s,
// strummed softly with humanised timing, through a stereo tremolo and a small room. The last chord (C9sus4) leads
// back into the first (Fmaj9). The loop point falls in the middle of the last chord, so the join is held sound,
// and the progression's return happens 1.5 s into the loop.
#include <algorithm>
#include <array>

#include "layers.hpp"

namespace layers {

using namespace dsp;

namespace {

// Envelope of one operator: a short attack, a fall of `drop` dB over t1 seconds, then a steady fall of `slope` dB/s;
// after key-up, 60 dB in `release` seconds. Values at MIDI notes 48, 60 and 72, interpolated between.
struct EnvTable {
    double drop;
    std::array<double, 3> t1, slope, release;
};
constexpr EnvTable tineCarrier{18, {2.5, 2.2, 1.5}, {7.1, 8.1, 12}, {0.09, 0.08, 0.06}};
constexpr EnvTable tineIndex{18, {0.16, 0.14, 0.093}, {20, 24, 32}, {0.09, 0.08, 0.06}};
constexpr EnvTable bodyCarrier{3, {0.85, 0.74, 0.5}, {3.5, 4.1, 6.1}, {0.53, 0.46, 0.31}};
constexpr EnvTable bodyIndex{3, {0.3, 0.25, 0.19}, {3.5, 4.1, 6.1}, {0.53, 0.46, 0.31}};

double across(const std::array<double, 3>& v, int note) {
    const double x = std::clamp((note - 48) / 12.0, 0.0, 2.0);
    const int i = std::min(1, static_cast<int>(x));
    return v[i] + (x - i) * (v[i + 1] - v[i]);
}

struct Env {
    double drop, t1, slope, release;
    Env(const EnvTable& e, int note)
        : drop(e.drop), t1(across(e.t1, note)), slope(across(e.slope, note)), release(across(e.release, note)) {}
    double db(double t) const { return t < t1 ? -drop * t / t1 : -drop - slope * (t - t1); }
    double operator()(double t, double up) const {
        const double a = std::fmin(1.0, t / 0.003);
        const double d = t < up ? db(t) : db(up) - 60 * (t - up) / release;
        return a * dbToGain(d);
    }
};

// Level change in dB for a velocity at a given sensitivity (0, 2, 6 or 7).
double velocityDb(int sens, double v) {
    static constexpr double vs[5] = {40, 64, 80, 100, 127};
    static constexpr double s2[5] = {-5.6, -3.0, -1.1, 0.4, 1.5}, s6[5] = {-16.9, -9.0, -4.1, 0.4, 4.5},
                            s7[5] = {-19.9, -10.5, -4.9, 0.4, 5.3};
    const double* t = sens == 2 ? s2 : sens == 6 ? s6 : sens == 7 ? s7 : nullptr;
    if (!t) return 0;
    v = std::clamp(v, 40.0, 127.0);
    int i = 0;
    while (i < 3 && v > vs[i + 1]) ++i;
    return t[i] + (v - vs[i]) / (vs[i + 1] - vs[i]) * (t[i + 1] - t[i]);
}

struct Strike {
    double on, off;  // s, musical time
    int note;
    double velocity;
};

void play(Buffer& out, const Strike& s, double shift, Rng& rng) {
    const std::size_t n = out.size();
    const double f0 = 440.0 * std::pow(2.0, (s.note - 69) / 12.0);
    const auto cents = [](double c) { return std::pow(2.0, c / 1200); };
    const Env e1(tineCarrier, s.note), e2(tineIndex, s.note), e3(bodyCarrier, s.note), e4(bodyIndex, s.note);
    const double dur = s.off - s.on, len = dur + 1.0;
    const double fourPi = 4 * pi;
    // Output levels 58, 89 and 79 of the modulators as peak phase deviation, scaled by velocity.
    const double i2 = fourPi * std::pow(2.0, (58 - 99) / 8.0) * dbToGain(velocityDb(7, s.velocity));
    const double i4 = fourPi * std::pow(2.0, (89 - 99) / 8.0) * dbToGain(velocityDb(6, s.velocity));
    const double i6 = fourPi * std::pow(2.0, (79 - 99) / 8.0) * dbToGain(velocityDb(6, s.velocity)) *
                      (s.note > 62 ? dbToGain(-0.4 * (s.note - 62)) : 1.0);
    const double a1 = dbToGain(velocityDb(2, s.velocity)), a3 = a1;
    const double w1 = 2 * pi * f0 * cents(2.7) / fs, w2 = 2 * pi * 14 * f0 / fs, w3 = 2 * pi * f0 / fs,
                 w5 = 2 * pi * f0 * cents(-6.3) / fs, w6 = 2 * pi * f0 * cents(6.3) / fs;
    // The x14 tine partials would alias high up: fade its index above C6.
    const double tineGuard = 14 * 1.5 * f0 > 0.45 * fs ? 0.0 : 1.0;
    double p1 = rng.uniform(0, 2 * pi), p2 = rng.uniform(0, 2 * pi), p3 = rng.uniform(0, 2 * pi),
           p5 = rng.uniform(0, 2 * pi), p6 = rng.uniform(0, 2 * pi);
    double fb1 = 0, fb2 = 0;
    const std::size_t count = samples(len);
    const long long start = std::llround((s.on + shift) * fs);
    for (std::size_t j = 0; j < count; ++j) {
        const double t = static_cast<double>(j) / fs;
        const double m2 = tineGuard * i2 * e2(t, dur) * std::sin(p2);
        const double m4 = i4 * e4(t, dur) * std::sin(p3);
        const double s6 = std::sin(p6 + 0.5 * (fb1 + fb2) / 2);
        fb2 = fb1;
        fb1 = s6;
        const double m6 = i6 * e4(t, dur) * s6;
        const double c1 = a1 * e1(t, dur) * std::sin(p1 + m2);
        const double c3 = a3 * e3(t, dur) * std::sin(p3 + m4);
        const double c5 = e3(t, dur) * std::sin(p5 + m6);
        const double fade = std::fmin(1.0, (len - t) / 0.02) * std::fmin(1.0, t / 0.002);
        out[wrap(start + static_cast<long long>(j), n)] += fade * (c1 + c3 + c5) / 3;
        p1 += w1;
        p2 += w2;
        p3 += w3;
        p5 += w5;
        p6 += w6;
    }
}

}  // namespace

Stereo keys(std::size_t n) {
    Rng rng(0x4b65'7973'0000'0006ULL);
    struct Chord {
        int bass;
        std::array<int, 4> upper;
        int neighbour;  // a top-note neighbour instead of the re-strike, 0 for none
    };
    // Rootless voicings with stepwise voice leading; the last chord resolves into the first across the loop.
    const Chord chords[8] = {
        {41, {57, 60, 64, 67}, 0},   // Fmaj9
        {38, {60, 64, 65, 69}, 0},   // Dm9
        {43, {58, 62, 65, 69}, 0},   // Gm9
        {36, {58, 62, 64, 69}, 70},  // C13, top A4 -> Bb4 -> A4
        {45, {60, 64, 67, 71}, 0},   // Am9
        {38, {60, 64, 67, 69}, 0},   // Dm11
        {34, {60, 62, 65, 69}, 0},   // Bbmaj9
        {36, {58, 62, 65, 67}, 69},  // C9sus4, top G4 -> A4 -> G4
    };
    const auto human = [&](double t) { return t + rng.uniform(-0.006, 0.006); };
    const auto vel = [&](double v) { return v + rng.uniform(-4, 4); };
    std::vector<Strike> strikes;
    for (int c = 0; c < 8; ++c) {
        const double t0 = 6.0 * c;
        const Chord& ch = chords[c];
        strikes.push_back({human(t0 + 0.03), t0 + 5.95, ch.bass, vel(70)});
        for (int k = 0; k < 4; ++k) {
            const double on = human(t0 + 0.04 + 0.018 * k);
            const double v = vel(k == 3 ? 68 : 58 + 2 * k);
            const bool top = k == 3;
            if (ch.neighbour && top) {
                strikes.push_back({on, t0 + 3.0, ch.upper[k], v});
                strikes.push_back({human(t0 + 3.0), t0 + 3.75, ch.neighbour, vel(52)});
                strikes.push_back({human(t0 + 3.75), t0 + 5.85, ch.upper[k], vel(50)});
            } else if (ch.neighbour) {
                strikes.push_back({on, t0 + 5.85, ch.upper[k], v});
            } else {
                strikes.push_back({on, t0 + 3.0, ch.upper[k], v});
                strikes.push_back({human(t0 + 3.0 + 0.012 * k), t0 + 5.85, ch.upper[k], vel(51)});
            }
        }
    }
    Buffer mono(n, 0.0);
    const double shift = 1.5;
    for (const auto& s : strikes) play(mono, s, shift, rng);

    // Stereo tremolo: the sound swings gently between the speakers, 120 times per loop (2.5 Hz).
    Stereo dry(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double th = pi / 4 * (1 + 0.35 * cycle(i, n, 120));
        dry.l[i] = mono[i] * std::cos(th) * std::numbers::sqrt2;
        dry.r[i] = mono[i] * std::sin(th) * std::numbers::sqrt2;
    }
    ReverbSettings room;
    room.t60 = 1.6;
    room.t60High = 0.8;
    room.preDelay = 0.018;
    room.highPass = 200;
    room.width = 0.85;
    Stereo wet = reverb(dry, room);
    Stereo out = dry;
    out.add(wet, dbToGain(-9) * rms(dry.l) / rms(wet.l));
    filterBoth(out, [] { return [lp = Biquad::lowpass(9500), hp = Biquad::highpass(35)](double v) mutable { return hp(lp(v)); }; });
    return out;
}

}  // namespace layers
