// soundcompare: measures how close each of Tovu's six loops sits to real recordings of its kind, by the texture
// statistics of texture.hpp, and draws each loop's spectrogram across its join above its nearest recording's.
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
#include <vector>

#include "codec.hpp"
#include "parallel.hpp"
#include "png.hpp"
#include "texture.hpp"

namespace {

namespace fs = std::filesystem;

const char* const layerIds[] = {"wind", "keys", "bird", "rain", "wave", "fire"};
constexpr double stretchSeconds = 10, stretchHop = 2.5;

struct Sound {
    std::string name, kind;
    dsp::Buffer x;  // one channel: a recording's only one, a loop's left
    bool loop = false;
    texture::Envelopes env;
    texture::Stats whole;
    std::vector<texture::Stats> stretches;
    std::vector<double> starts;  // seconds
};

void analyse(Sound& s) {
    s.env = texture::analyse(s.x, s.loop);
    s.whole = texture::measure(s.env);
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
        if (only.empty() || only == id)
            sounds.push_back({id, id, {}, true, {}, {}, {}, {}});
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
    for (const auto& f : files) sounds.push_back({f.filename().string(), kindOf(f), {}, false, {}, {}, {}, {}});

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

    // The yardstick: how far recordings of one kind lie from each other, and how much their stretches change.
    std::map<std::string, std::vector<double>> within, change;
    std::vector<double> allWithin, allChange;
    for (std::size_t i = 0; i < real.size(); ++i) {
        for (std::size_t j = i + 1; j < real.size(); ++j)
            if (real[i].kind == real[j].kind) {
                const double d = texture::distance(real[i].whole, real[j].whole, spread);
                within[real[i].kind].push_back(d);
                allWithin.push_back(d);
            }
        const double c = stretchChange(real[i], spread);
        if (c >= 0) change[real[i].kind].push_back(c), allChange.push_back(c);
    }
    const auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? -1.0 : s / static_cast<double>(v.size());
    };

    std::printf("recordings                   corr  cv 2-8k  tilt dB  level <0.5k 0.5-2k 2-8k  stretch change\n");
    for (const auto& r : real) {
        const auto f = texture::figures(r.env);
        const double c = stretchChange(r, spread);
        std::printf("%-28s %5.2f  %7.2f  %7.1f  %10.1f %6.1f %5.1f  ", r.name.c_str(), f.correlation, f.cv28, f.tilt,
                    f.level[0], f.level[1], f.level[2]);
        c >= 0 ? std::printf("%.2f\n", c) : std::printf("(too short)\n");
    }
    std::printf("\nwithin a kind, mean distance:");
    for (const auto& [kind, v] : within) std::printf("  %s %.2f", kind.c_str(), mean(v));
    std::printf("  (all %.2f)\n\n", mean(allWithin));

    std::printf("loop   nearest                      own  ratio  noise  stretch  most, against its own kind\n");
    bool ok = true;
    for (std::size_t i = 0; i < loops; ++i) {
        const Sound& s = sounds[i];
        std::size_t nearest = 0, own = real.size();
        std::vector<double> d(real.size());
        for (std::size_t j = 0; j < real.size(); ++j) {
            d[j] = texture::distance(s.whole, real[j].whole, spread);
            if (d[j] < d[nearest]) nearest = j;
            if (real[j].kind == s.kind && (own == real.size() || d[j] < d[own])) own = j;
        }
        const auto f = texture::figures(s.env);
        if (own == real.size()) {
            std::printf("%-6s %-28s %3s  %5s  %5s  %7s  (no recording of this kind)\n", s.name.c_str(),
                        real[nearest].name.c_str(), "-", "-", "-", "-");
        } else {
            // A kind with one recording has no distance of its own: the typical one within a kind stands in.
            const double yard = within.count(s.kind) ? mean(within[s.kind]) : mean(allWithin);
            Sound twin{"noise", s.kind, noiseTwin(real[own].x), false, {}, {}, {}, {}};
            twin.env = texture::analyse(twin.x, false);
            twin.whole = texture::measure(twin.env);
            const double noise = texture::distance(twin.whole, real[own].whole, spread);
            const double stretchYard = change.count(s.kind) ? mean(change[s.kind]) : mean(allChange);
            const double stretch = stretchChange(s, spread) / stretchYard;
            const auto sh = texture::shares(s.whole, real[own].whole, spread);
            int bg = 0, br = 0;
            for (int g = 0; g < texture::groupCount; ++g)
                for (int r = 0; r < texture::regionCount; ++r)
                    if (sh[g][r] > sh[bg][br]) bg = g, br = r;
            const bool mine = real[nearest].kind == s.kind;
            std::printf("%-6s %-28s %3s  %5.2f  %5.2f  %7.2f  %s %s (%.0f %%)\n", s.name.c_str(),
                        real[nearest].name.c_str(), mine ? "yes" : "no", d[own] / yard, noise / yard, stretch,
                        texture::groupNames[bg], texture::regionNames[br], 100 * sh[bg][br]);
            ok = ok && mine && d[own] / yard <= 1.0 && stretch >= 0.6 && stretch <= 1.6;
        }
        std::printf("       corr %.2f  cv 2-8k %.2f  tilt %.1f dB  level %.1f / %.1f / %.1f dB\n", f.correlation,
                    f.cv28, f.tilt, f.level[0], f.level[1], f.level[2]);
        if (!pngDir.empty()) {
            fs::create_directories(pngDir, ec);
            const fs::path file = fs::path(pngDir) / (s.name + ".png");
            const Sound& beside = own == real.size() ? real[nearest] : real[own];
            if (!drawPair(s, beside, file)) std::fprintf(stderr, "soundcompare: cannot write %s\n", file.c_str());
            else std::printf("       spectrogram: %s (20 s across the join, above %s)\n", file.c_str(), beside.name.c_str());
        }
    }
    std::printf("\n%s\n", ok ? "every measured loop is within its kind's spread" : "not every loop is within its kind's spread yet");
    return 0;
}
