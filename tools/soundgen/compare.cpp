// soundcompare: measures how close each of Tovu's six loops sits to real recordings of its kind, by the texture
// statistics of texture.hpp: against every recording of the kind, not only the nearest (kind.hpp), beside the same
// figures for each real recording left out of its kind and for noise with each recording's spectrum. Draws each
// loop's spectrogram across its join above each recording of its kind, and lists what an ear hears first (bands.hpp).
// Inputs: a folder with the loops (<id>.mp3) and a folder of recordings named KIND-WHO.ext (flac, wav, mp3, ogg),
// KIND being a loop id. A tool to listen with, not a test: nothing of the recordings goes anywhere.
// Run: build/host/tools/soundgen/soundcompare page/assets/sounds RECORDINGS [--png OUTDIR] [--layer ID]
//      (or ./tovu media --compare RECORDINGS)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bands.hpp"
#include "codec.hpp"
#include "kind.hpp"
#include "parallel.hpp"
#include "png.hpp"
#include "texture.hpp"

namespace {

namespace fs = std::filesystem;

const char* const layerIds[] = {"wind", "keys", "bird", "rain", "wave", "fire"};
constexpr double stretchSeconds = 10, stretchHop = 2.5;

struct Sound {
    Sound(std::string name, std::string kind, bool loop) : name(std::move(name)), kind(std::move(kind)), loop(loop) {}
    std::string name, kind;
    dsp::Buffer x;  // one channel: a recording's only one, a loop's left
    bool loop = false;
    texture::Envelopes env;
    texture::Stats whole;
    std::vector<texture::Stats> stretches;
    std::vector<double> starts;  // seconds
    double loudest = 0;          // dB of the loudest 50 ms over the median
    bands::Figures bands;
    texture::Stats twin;         // a recording's noise twin (noiseTwin)
};

void analyse(Sound& s) {
    s.env = texture::analyse(s.x, s.loop);
    s.whole = texture::measure(s.env);
    s.loudest = kind::loudestOverMedian(s.x, s.loop);
    s.bands = bands::measure(s.x, s.loop);
    const double seconds = static_cast<double>(s.x.size()) / dsp::fs;
    const std::size_t len = static_cast<std::size_t>(stretchSeconds * texture::envRate);
    for (double at = 0; s.loop ? at < seconds - 1e-9 : at + stretchSeconds <= seconds + 1e-9; at += stretchHop) {
        s.starts.push_back(at);
        s.stretches.push_back(texture::measure(s.env, static_cast<std::size_t>(at * texture::envRate), len));
    }
}

// How much a sound's 10 s stretches differ: the mean distance over pairs that do not overlap (around the loop, for a
// loop). Negative when the sound is too short for one such pair.
double stretchChange(const Sound& s, const texture::Spread& spread) {
    const double seconds = static_cast<double>(s.x.size()) / dsp::fs;
    double sum = 0;
    int pairs = 0;
    for (std::size_t i = 0; i < s.starts.size(); ++i)
        for (std::size_t j = i + 1; j < s.starts.size(); ++j) {
            const double apart = s.starts[j] - s.starts[i];
            if (apart < stretchSeconds - 1e-9 || (s.loop && seconds - apart < stretchSeconds - 1e-9)) continue;
            sum += texture::distance(s.stretches[i], s.stretches[j], spread);
            ++pairs;
        }
    return pairs ? sum / pairs : -1;
}

// Gaussian noise with exactly the long-term spectrum of a recording (its phases drawn anew): a control that has the
// right spectrum and nothing else. A loop that is no nearer to its kind than this has learnt only the spectrum.
dsp::Buffer noiseTwin(const dsp::Buffer& x) {
    std::size_t m = 1;
    while (m < x.size()) m <<= 1;
    std::vector<std::complex<double>> a(m);
    for (std::size_t i = 0; i < x.size(); ++i) a[i] = x[i];
    texture::fft(a, false);
    dsp::Rng rng(0x5eed);
    for (std::size_t k = 1; k < m / 2; ++k) {
        a[k] = std::polar(std::abs(a[k]), 2 * dsp::pi * rng.uniform());
        a[m - k] = std::conj(a[k]);
    }
    texture::fft(a, true);
    dsp::Buffer y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = a[i].real();
    return y;
}

// A log-frequency spectrogram (40 Hz - 16 kHz) of 20 s, as power in dB per pixel, rows top (high) to bottom.
constexpr int pngWidth = 1200, panelHeight = 300, gap = 6;
constexpr double fLow = 40, fHigh = 16000, panelSeconds = 20;

std::vector<double> spectrogram(const dsp::Buffer& x, std::size_t from, bool wrap) {
    constexpr std::size_t window = 4096;
    const std::size_t hop = static_cast<std::size_t>(panelSeconds * dsp::fs / pngWidth);
    std::vector<double> out(static_cast<std::size_t>(pngWidth) * panelHeight, -300);
    std::vector<std::complex<double>> a(window);
    const double norm = 1.0 / std::max(1e-12, dsp::rms(x));
    for (int c = 0; c < pngWidth; ++c) {
        bool any = false;
        for (std::size_t i = 0; i < window; ++i) {
            const long long at = static_cast<long long>(from + c * hop + i) - static_cast<long long>(window / 2);
            double v = 0;
            if (wrap) v = x[dsp::wrap(at, x.size())];
            else if (at >= 0 && at < static_cast<long long>(x.size())) v = x[static_cast<std::size_t>(at)], any = true;
            a[i] = v * norm * (0.5 - 0.5 * std::cos(2 * dsp::pi * static_cast<double>(i) / window));
        }
        if (!wrap && !any) continue;
        texture::fft(a, false);
        for (int r = 0; r < panelHeight; ++r) {
            const auto hz = [&](double row) { return fLow * std::pow(fHigh / fLow, row / panelHeight); };
            const double lo = hz(panelHeight - r - 1), hi = hz(panelHeight - r);
            std::size_t k0 = static_cast<std::size_t>(std::floor(lo * window / dsp::fs));
            std::size_t k1 = static_cast<std::size_t>(std::ceil(hi * window / dsp::fs));
            k1 = std::max(k1, k0 + 1);
            double p = 0;
            for (std::size_t k = k0; k < k1; ++k) p += std::norm(a[k]);
            out[static_cast<std::size_t>(r) * pngWidth + c] = 10 * std::log10(p / static_cast<double>(k1 - k0) + 1e-30);
        }
    }
    return out;
}

// Dark blue through violet and orange to pale yellow.
void colour(double t, std::uint8_t* px) {
    static const double stops[][3] = {{8, 8, 30}, {60, 20, 110}, {170, 50, 110}, {245, 130, 40}, {252, 240, 170}};
    t = std::clamp(t, 0.0, 1.0) * 4;
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(std::lround(stops[i][c] + f * (stops[i + 1][c] - stops[i][c])));
}

bool drawPair(const Sound& loop, const Sound& real, const fs::path& file) {
    const std::size_t half = static_cast<std::size_t>(panelSeconds / 2 * dsp::fs);
    const auto top = spectrogram(loop.x, loop.x.size() - half % loop.x.size(), true);
    const auto bottom = spectrogram(real.x, 0, false);
    double hi = -300;
    for (double v : top) hi = std::max(hi, v);
    for (double v : bottom) hi = std::max(hi, v);
    const int height = 2 * panelHeight + gap;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(pngWidth) * height * 3, 255);
    const auto paint = [&](const std::vector<double>& s, int y0) {
        for (int r = 0; r < panelHeight; ++r)
            for (int c = 0; c < pngWidth; ++c)
                colour((s[static_cast<std::size_t>(r) * pngWidth + c] - hi + 80) / 80,
                       &px[(static_cast<std::size_t>(y0 + r) * pngWidth + c) * 3]);
    };
    paint(top, 0);
    paint(bottom, panelHeight + gap);
    // The join sits mid-way along the top panel: a tick in the gap below it.
    for (int y = panelHeight; y < panelHeight + gap; ++y)
        for (int c = pngWidth / 2 - 1; c <= pngWidth / 2; ++c)
            for (int k = 0; k < 3; ++k) px[(static_cast<std::size_t>(y) * pngWidth + c) * 3 + k] = 0;
    return png::save(file.string(), png::encode(px, pngWidth, height, 3));
}

std::string kindOf(const fs::path& p) {
    const std::string stem = p.stem().string();
    return stem.substr(0, stem.find('-'));
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? -1.0 : s / static_cast<double>(v.size());
}

// A kind's recordings and what they have to one another.
struct Kind {
    std::vector<std::size_t> members;  // indices into the recordings
    std::vector<texture::Stats> stats;
    kind::Yard yard;
    bool measured = false;  // two members at least
    double change = -1;     // mean stretch change of the members long enough for it
    double twinKind = -1;   // mean kind ratio of the members' noise twins
};

// Each loop just above the recordings of its kind.
std::vector<const Sound*> sortedByKind(const std::vector<Sound>& sounds) {
    std::vector<const Sound*> out;
    for (const Sound& s : sounds) out.push_back(&s);
    std::stable_sort(out.begin(), out.end(), [](const Sound* a, const Sound* b) {
        return a->kind != b->kind ? a->kind < b->kind : a->loop > b->loop;
    });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string pngDir, only;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--png" || args[i] == "--layer") && i + 1 < args.size()) {
            std::string& option = args[i] == "--png" ? pngDir : only;
            option = args[++i];
        } else
            folders.push_back(args[i]);
    }
    if (folders.size() != 2) {
        std::fprintf(stderr, "usage: soundcompare LOOPS_DIR RECORDINGS_DIR [--png OUTDIR] [--layer ID]\n");
        return 2;
    }

    std::vector<Sound> sounds;
    for (const char* id : layerIds)
        if (only.empty() || only == id) sounds.emplace_back(id, id, true);
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders[1], ec)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".flac" || ext == ".wav" || ext == ".mp3" || ext == ".ogg") files.push_back(entry.path());
    }
    if (ec || files.empty()) {
        std::fprintf(stderr, "soundcompare: no recordings in %s\n", folders[1].c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    const std::size_t loops = sounds.size();
    for (const auto& f : files) sounds.emplace_back(f.filename().string(), kindOf(f), false);

    // Decoding and analysis are independent per sound: a few at a time.
    std::vector<std::string> errors(sounds.size());
    inParallel(sounds.size(), 6, [&](std::size_t i) {
        Sound& s = sounds[i];
        const std::string path = s.loop ? (fs::path(folders[0]) / (s.name + ".mp3")).string()
                                        : (fs::path(folders[1]) / s.name).string();
        dsp::Stereo st;
        if (auto e = codec::decode(path, st)) {
            errors[i] = path + ": " + *e;
            return;
        }
        s.x = std::move(st.l);
        analyse(s);
        if (!s.loop) s.twin = texture::measure(texture::analyse(noiseTwin(s.x), false));
    });
    for (const auto& e : errors)
        if (!e.empty()) {
            std::fprintf(stderr, "soundcompare: %s\n", e.c_str());
            return 1;
        }

    const std::vector<Sound> real(sounds.begin() + static_cast<long>(loops), sounds.end());
    std::vector<texture::Stats> realStats;
    for (const auto& r : real) realStats.push_back(r.whole);
    const texture::Spread spread = texture::spreadOf(realStats);

    std::map<std::string, Kind> kinds;
    for (std::size_t j = 0; j < real.size(); ++j) {
        kinds[real[j].kind].members.push_back(j);
        kinds[real[j].kind].stats.push_back(real[j].whole);
    }
    std::vector<double> allChange;
    for (auto& [name, k] : kinds) {
        k.measured = kind::yardOf(k.stats, spread, k.yard);
        std::vector<double> c;
        for (std::size_t j : k.members)
            if (const double v = stretchChange(real[j], spread); v >= 0) c.push_back(v), allChange.push_back(v);
        k.change = mean(c);
    }

    std::printf("recordings                   corr  cv 2-8k  tilt dB  level <0.5k 0.5-2k 2-8k  loudest dB  stretch change\n");
    for (const auto& r : real) {
        const auto f = texture::figures(r.env);
        const double c = stretchChange(r, spread);
        std::printf("%-28s %5.2f  %7.2f  %7.1f  %10.1f %6.1f %5.1f  %10.1f  ", r.name.c_str(), f.correlation, f.cv28,
                    f.tilt, f.level[0], f.level[1], f.level[2], r.loudest);
        c >= 0 ? std::printf("%.2f\n", c) : std::printf("(too short)\n");
    }

    // What an ear hears first: the power above 1 kHz and how it moves, the loops beside the recordings.
    std::printf("\nbands: level in dB of the whole power; swing in dB from the 10th to the 90th percentile over 0.2 s;\n"
                "       follow = correlation of the level above 1 kHz with the level below, frame by frame;\n"
                "       lulls = share of the time the level above 1 kHz, over 0.5 s, lies 6 dB and more below its median\n"
                "                             level");
    for (const char* n : bands::names) std::printf(" %6s", n);
    std::printf("   swing");
    for (const char* n : bands::names) std::printf(" %6s", n);
    std::printf("  >1k  follow  lulls\n");
    for (const Sound* s : sortedByKind(sounds)) {
        std::printf("%-33s", s->name.c_str());
        for (double v : s->bands.level) std::printf(" %6.1f", v);
        std::printf("        ");
        for (double v : s->bands.swing) std::printf(" %6.1f", v);
        std::printf(" %4.1f  %6.2f  %4.0f %%\n", s->bands.hissSwing, s->bands.follow, 100 * s->bands.lulls);
    }

    // The yardsticks: each recording left out of its kind and scored against the rest, as a loop is; and noise with
    // each recording's spectrum scored against the whole kind. A loop that is no nearer its kind than such noise has
    // learnt only the spectrum.
    std::printf("\nkinds: nearest = distance to the nearest recording of the kind over the mean of each recording's nearest\n"
                "       kind = mean distance to the kind's recordings over the mean of each recording's mean to the rest\n");
    for (auto& [name, k] : kinds) {
        if (!k.measured) {
            std::printf("%-5s one recording: no yardstick of its own\n", name.c_str());
            continue;
        }
        std::printf("%-5s %zu recordings, each's nearest %.2f, each's mean %.2f, stretch change %.2f\n", name.c_str(),
                    k.members.size(), k.yard.nearest, k.yard.mean, k.change);
        std::vector<double> twins;
        for (std::size_t m = 0; m < k.members.size(); ++m) {
            const Sound& r = real[k.members[m]];
            std::printf("      %-28s", r.name.c_str());
            std::vector<texture::Stats> rest = k.stats;
            rest.erase(rest.begin() + static_cast<long>(m));
            kind::Yard yard;
            if (kind::yardOf(rest, spread, yard)) {
                const auto s = kind::score(r.whole, rest, spread, yard);
                std::printf(" left out: nearest %4.2f kind %4.2f", s.nearest, s.kind);
            } else
                std::printf(" left out: (too few left)         ");
            const auto t = kind::score(r.twin, k.stats, spread, k.yard);
            twins.push_back(t.kind);
            std::printf("   its noise: nearest %4.2f kind %4.2f\n", t.nearest, t.kind);
        }
        k.twinKind = mean(twins);
    }

    std::printf("\n");
    std::vector<std::string> summary;
    bool ok = true;
    for (std::size_t i = 0; i < loops; ++i) {
        const Sound& s = sounds[i];
        const auto f = texture::figures(s.env);
        // The nearest recording of another kind against the nearest of its own.
        std::size_t otherNearest = real.size();
        double other = HUGE_VAL;
        for (std::size_t j = 0; j < real.size(); ++j)
            if (real[j].kind != s.kind)
                if (const double d = texture::distance(s.whole, real[j].whole, spread); d < other)
                    other = d, otherNearest = j;
        std::printf("%s\n", s.name.c_str());
        const auto found = kinds.find(s.kind);
        if (found == kinds.end() || !found->second.measured) {
            std::printf("  (too few recordings of this kind; nearest of all: %s %.2f)\n",
                        otherNearest < real.size() ? real[otherNearest].name.c_str() : "-", other);
        } else {
            const Kind& k = found->second;
            const auto sc = kind::score(s.whole, k.stats, spread, k.yard);
            std::size_t own = 0;
            std::printf("  distance to");
            for (std::size_t m = 0; m < k.members.size(); ++m) {
                std::printf("  %s %.2f", real[k.members[m]].name.c_str(), sc.distances[m]);
                if (sc.distances[m] < sc.distances[own]) own = m;
            }
            const double ownD = sc.distances[own];
            const double stretchYard = k.change >= 0 ? k.change : mean(allChange);
            const double stretch = stretchChange(s, spread) / stretchYard;
            const auto sh = texture::shares(s.whole, real[k.members[own]].whole, spread);
            int bg = 0, br = 0;
            for (int g = 0; g < texture::groupCount; ++g)
                for (int r = 0; r < texture::regionCount; ++r)
                    if (sh[g][r] > sh[bg][br]) bg = g, br = r;
            std::printf("\n  nearest %.2f  kind %.2f  (noise with its kind's spectra: kind %.2f)\n", sc.nearest, sc.kind,
                        k.twinKind);
            std::printf("  another kind: %s %.2f, %.2f x its own nearest\n", real[otherNearest].name.c_str(), other,
                        other / ownD);
            std::printf("  stretch change %.2f x its kind's   loudest 50 ms %.1f dB over the median\n", stretch, s.loudest);
            std::printf("  most, against %s: %s %s (%.0f %%)\n", real[k.members[own]].name.c_str(), texture::groupNames[bg],
                        texture::regionNames[br], 100 * sh[bg][br]);
            const bool within = sc.nearest <= 1.0 && sc.kind <= 1.0 && other > ownD && stretch >= 0.6 && stretch <= 1.6;
            ok = ok && within;
            char line[200];
            std::snprintf(line, sizeof line, "%-5s nearest %4.2f  kind %4.2f  noise %4.2f  other/own %4.2f  stretch %4.2f  loudest %4.1f dB  %s",
                          s.name.c_str(), sc.nearest, sc.kind, k.twinKind, other / ownD, stretch, s.loudest,
                          within ? "within its kind" : "not yet");
            summary.push_back(line);
        }
        std::printf("  corr %.2f  cv 2-8k %.2f  tilt %.1f dB  level %.1f / %.1f / %.1f dB\n", f.correlation, f.cv28, f.tilt,
                    f.level[0], f.level[1], f.level[2]);
        if (!pngDir.empty()) {
            fs::create_directories(pngDir, ec);
            // Beside every recording of its kind, or the nearest of all when it has none.
            std::vector<std::size_t> beside;
            if (found != kinds.end()) beside = found->second.members;
            else if (otherNearest < real.size()) beside.push_back(otherNearest);
            for (std::size_t j : beside) {
                const fs::path file = fs::path(pngDir) / (s.name + "-" + fs::path(real[j].name).stem().string() + ".png");
                if (!drawPair(s, real[j], file)) std::fprintf(stderr, "soundcompare: cannot write %s\n", file.c_str());
                else std::printf("  spectrogram: %s (20 s across the join, above %s)\n", file.c_str(), real[j].name.c_str());
            }
        }
    }
    std::printf("\n");
    for (const auto& line : summary) std::printf("%s\n", line.c_str());
    std::printf("\n%s\n", ok ? "every measured loop is within its kind" : "not every loop is within its kind yet");
    return 0;
}
