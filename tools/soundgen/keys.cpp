// E-Piano: a calm tine electric piano in F major. Each key is a small physical model rather than FM, because what
// gives the instrument away is physical: the hammer's short broadband click; a tine whose fundamental is coupled to
// its tonebar, so two close modes beat while they ring for seconds; higher tine modes that are not harmonics; and
// the electromagnetic pickup, whose flux falls off asymmetrically around the tine tip, turning that nearly sinusoidal
// motion into harmonics that ring as long as the tine does and bark when a hard strike swings it wide. Eight
// extended chords of 6 s, strummed softly with humanised timing, go through a gentle stereo tremolo and a small
// room. The last chord (C9sus4) leads back into the first (Fmaj9); the loop point falls in the middle of the last
// chord, so the join is held sound, and the progression's return happens 1.5 s into the loop.
#include <algorithm>
#include <array>
#include <complex>

#include "layers.hpp"

namespace layers {

using namespace dsp;

namespace {

// Each key's tine is tuned by hand: within this many cents of equal temperament.
constexpr std::uint64_t keySeed = 0x4b65'7954'696e'6500ULL;
constexpr double keyDetune = 2.0;

// Pickup: flux through the coil over the tine tip's position x, in units of the pole's width, is a bell
// 1 / (1 + (x - offset)^2). The tine rests off the pole's centre, so the curve is lopsided about the rest point:
// even harmonics, and more of every harmonic as the swing grows.
constexpr double pickupOffset = 0.42;
// Tine swing in pole widths at velocity 0 and the part added at full velocity (quadratic in velocity).
constexpr double swingSoft = 0.3, swingHard = 1.0;
// Low tines are longer and swing wider for the same strike: more growl down there.
constexpr double swingPerOctaveDown = 0.12;

// Fundamental T60 at C4 and its change per octave: low tines ring longer.
constexpr double tineT60 = 9.0, tineT60PerOctave = 0.72;
// The tonebar's coupled mode: level against the tine's, how much sooner it dies, its distance from the tine in Hz.
constexpr double tonebarLevel = 0.25, tonebarT60Share = 0.7, beatLow = 0.45, beatHigh = 1.5;
// The tip does not swing as a pure sine: near-harmonic partials of its motion, each a few cents sharp of the harmonic
// (stiffness), so they beat against the pickup's exact harmonics. Partial k sits nearDb + nearDbPerPartial (k - 1)
// against the fundamental at the coil at mid velocity, gains nearDbPerVelocity (k - 1) per unit of velocity (a harder
// strike is brighter), and rings for a share of the fundamental's T60 times k^-0.3.
constexpr int nearPartials = 8;
constexpr double nearDb = -10, nearDbPerPartial = -3.4, nearDbPerVelocity = 1.3, nearT60Share = 0.8;
constexpr double stretchLow = 1, stretchHigh = 8;  // cents, per partial
// Higher tine modes (cantilever with its tuning spring: not harmonics), as displacement against the fundamental.
struct ModeRange {
    double ratioLow, ratioHigh, level, t60;
};
constexpr ModeRange tineMode2{5.6, 6.5, 0.012, 2.2};
constexpr ModeRange tineMode3{15.5, 18.5, 0.0016, 0.09};
// The tonebar's own overtone, heard acoustically (not through the pickup), weakly.
constexpr ModeRange tonebarOvertone{4.1, 4.6, 0.03, 1.4};

// Felt damper after key-up: 60 dB in this time at C4, longer for low tines.
constexpr double damperT60 = 0.45, damperPerOctaveDown = 1.35;

// The hammer's felt stays on the tine this long at velocity 0, less for a hard strike: it rounds the onset.
constexpr double contactSoft = 0.0016, contactHard = 0.0007;
// Hammer click: a few ms of band-limited noise, brighter and louder with velocity.
constexpr double clickLevel = 1.2, clickDecay = 0.0016, clickLowHz = 1200, clickTopSoft = 4500, clickTopHard = 9000;

// Strum: gap between the upper voices, drawn per chord so no two chords roll alike.
constexpr double strumGapLow = 0.013, strumGapHigh = 0.026;
// The amplifier's hiss under everything, against the loop's level: a recording is never silent between partials.
constexpr double hissDb = -62;

// Stereo tremolo: rate as whole cycles per loop, and the level swing each ear hears (peak to peak).
// 123 over 48 s is 2.56 Hz: not a whole number per chord, so each chord starts at another point of the swing.
constexpr int tremoloCycles = 123;
constexpr double tremoloDb = 1.8;

struct Strike {
    double on, off;  // s, musical time
    int note;
    double velocity;
};

// A decaying partial as a rotating phasor: exact frequency, no drift of phase against time. The hammer strikes a
// tine at rest, so every mode starts from zero displacement.
struct Partial {
    std::complex<double> z, w;
    double amp, omega;  // displacement amplitude, radians per sample
    Partial(double hz, double amp, double t60)
        : z(1.0, 0.0),
          w(std::polar(std::pow(10.0, -3.0 / (t60 * fs)), 2 * pi * hz / fs)),
          amp(hz < 0.45 * fs ? amp : 0.0),  // a mode this high would alias: drop it
          omega(2 * pi * hz / fs) {}
    void step() { z *= w; }
};

double octavesFromC4(int note) { return (note - 60) / 12.0; }

Buffer hammerClick(double vn, Rng& rng) {
    const std::size_t len = samples(0.014);
    Buffer g(len);
    auto hp = Biquad::highpass(clickLowHz, 0.8);
    auto hp2 = Biquad::highpass(clickLowHz, 0.6);
    auto lp = Biquad::lowpass(clickTopSoft + (clickTopHard - clickTopSoft) * vn, 0.8);
    const double tau = clickDecay * (1.3 - 0.5 * vn);
    for (std::size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / fs;
        const double env = (1 - std::exp(-t / 0.0002)) * std::exp(-t / tau);
        g[i] = lp(hp2(hp(env * rng.normal())));
    }
    return g;
}

void play(Buffer& out, const Strike& s, double shift, Rng& rng) {
    const std::size_t n = out.size();
    // What belongs to the key (its tine's tuning, its modes, its tonebar) is drawn from the key's own seed, so a key
    // struck again is the same tine; only the hammer's noise differs from strike to strike.
    Rng key(keySeed + static_cast<std::uint64_t>(s.note));
    const double f0 = 440.0 * std::pow(2.0, (s.note - 69 + key.uniform(-keyDetune, keyDetune) / 100) / 12.0);
    const double oct = octavesFromC4(s.note);
    const double vn = std::clamp(s.velocity / 127.0, 0.0, 1.0);
    const double swing = (swingSoft + swingHard * vn * vn) * (1 + swingPerOctaveDown * std::max(0.0, -oct));
    const double t60 = tineT60 * std::pow(tineT60PerOctave, oct);
    const double damper = damperT60 * std::pow(damperPerOctaveDown, -oct);
    const auto within = [&](const ModeRange& m) { return key.uniform(m.ratioLow, m.ratioHigh); };
    const double beatSize = key.uniform(beatLow, beatHigh);
    const double beat = beatSize * (key.chance(0.5) ? 1 : -1);

    // Tine motion: fundamental, tonebar-coupled mode, two higher modes that the hammer excites more when it hits
    // hard, and the near-harmonic partials. Levels are displacement: the coil weighs each by its frequency.
    std::vector<Partial> tine{
        Partial(f0, 1.0, t60),
        Partial(f0 + beat, tonebarLevel, t60 * tonebarT60Share),
        Partial(f0 * within(tineMode2), tineMode2.level * (0.5 + vn), tineMode2.t60 * std::pow(0.8, oct)),
        Partial(f0 * within(tineMode3), tineMode3.level * (0.3 + 1.4 * vn), tineMode3.t60),
    };
    for (int k = 2; k <= nearPartials; ++k) {
        const double db = nearDb + (nearDbPerPartial + nearDbPerVelocity * (vn - 0.5)) * (k - 1);
        const double hz = k * f0 * std::pow(2.0, key.uniform(stretchLow, stretchHigh) / 1200);
        tine.emplace_back(hz, dbToGain(db) / k, t60 * nearT60Share * std::pow(k, -0.3));
    }
    Partial bar(f0 * within(tonebarOvertone), tonebarOvertone.level, tonebarOvertone.t60);

    const double dur = s.off - s.on;
    const double len = dur + damper * 75.0 / 60.0;
    const double fall = std::pow(10.0, -3.0 / (damper * fs));
    const std::size_t count = samples(len), up = samples(dur);
    const long long start = std::llround((s.on + shift) * fs);
    // The coil's voltage is the rate of change of flux, g'(x) dx/dt; divided by g'(0) and the fundamental's angular
    // frequency, so a small swing gives unit level at the fundamental whatever the pitch.
    const auto slope = [](double x) {
        const double u = x - pickupOffset, q = 1 + u * u;
        return -2 * u / (q * q);
    };
    const double unit = slope(0.0) * 2 * pi * f0 / fs;
    const std::size_t contact = samples(contactSoft + (contactHard - contactSoft) * vn);
    double held = 1.0;
    for (std::size_t j = 0; j < count; ++j) {
        double x = 0, dx = 0;
        for (const Partial& p : tine) {
            x += p.amp * p.z.imag();
            dx += p.amp * p.z.real() * p.omega;
        }
        const double pickup = slope(swing * held * x) * held * dx / unit;
        const double acoustic = bar.amp * bar.z.imag() * held;
        const double onset = j < contact ? 0.5 - 0.5 * std::cos(pi * static_cast<double>(j) / contact) : 1.0;
        const double fade = onset * std::fmin(1.0, static_cast<double>(count - j) / samples(0.01));
        out[wrap(start + static_cast<long long>(j), n)] += fade * (pickup + acoustic) * swing;
        for (Partial& p : tine) p.step();
        bar.step();
        if (j >= up) held *= fall;
    }
    const Buffer click = hammerClick(vn, rng);
    const double g = clickLevel * vn * vn * (1 + swingPerOctaveDown * std::max(0.0, -oct));
    for (std::size_t j = 0; j < click.size(); ++j) out[wrap(start + static_cast<long long>(j), n)] += g * click[j];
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
        const double gap = rng.uniform(strumGapLow, strumGapHigh);
        for (int k = 0; k < 4; ++k) {
            const double on = human(t0 + 0.04 + gap * k);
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

    // Stereo tremolo: the sound swings gently between the speakers. The pan angle's swing is chosen so each ear's
    // level moves by tremoloDb peak to peak: tan(pi/4 + d) is the ratio of the two extremes.
    const double d = std::atan(dbToGain(tremoloDb)) - pi / 4;
    Stereo dry(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double th = pi / 4 + d * cycle(i, n, tremoloCycles);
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
    Rng hissRng(0x4b65'7973'4869'7373ULL);
    Stereo hiss(n);
    hiss.l = pink(n, hissRng);
    hiss.r = pink(n, hissRng);
    out.add(hiss, dbToGain(hissDb) * rms(out.l));
    filterBoth(out, [] { return [lp = Biquad::lowpass(9500), hp = Biquad::highpass(35)](double v) mutable { return hp(lp(v)); }; });
    return out;
}

}  // namespace layers
