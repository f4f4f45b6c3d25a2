// soundgen: synthesises Tovu's six ambient loops (wind, keys, bird, rain, wave, fire), each exactly its length and
// periodic by construction, normalises their loudness and encodes them as MP3 through ffmpeg.
// Inputs: none but fixed seeds; ffmpeg with libmp3lame on the PATH. Output: <folder>/<id>.mp3, byte for byte the same
// on every run. Run: build/host/tools/soundgen/soundgen page/assets/sounds [--layer ID]   (or ./tovu media)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec.hpp"
#include "join.hpp"
#include "layers.hpp"
#include "loudness.hpp"
#include "parallel.hpp"

namespace {

struct Layer {
    const char* id;
    const char* title;
    int tenths;  // length in tenths of a second
    dsp::Stereo (*render)(std::size_t);
    double lufs;  // integrated loudness at full level
};

// Loudness at full level, balanced for the default mixes of the three scenes.
const Layer table[] = {
    {"wind", "Wind", 282, layers::wind, -21.0},     {"keys", "E-Piano", 480, layers::keys, -20.0},
    {"bird", "Vögel", 422, layers::bird, -21.0},    {"rain", "Regen", 212, layers::rain, -20.0},
    {"wave", "Wellen", 322, layers::wave, -20.0},   {"fire", "Kaminfeuer", 262, layers::fire, -20.5},
};

constexpr double ceilingDbtp = -1.0;  // after decoding
constexpr double margin = 0.3;        // kept below the ceiling before encoding; the codec adds overshoot

// A loop joins itself wherever it starts. Start it where the level is steadiest across the join, within a quarter
// second of where it was composed to start, so the join never lands on the edge of an event; and there on a sample
// where the waveform is near zero, because an engine that resamples the decoded buffer for another device rate
// sees the buffer's ends as edges, and the step it makes there grows with the signal at the edge. The candidates
// come steadiest first: the codec's error at the file's two ends does not match, and where a quiet top cannot hide
// that, the next candidate is tried.
std::vector<std::size_t> calmStarts(const dsp::Stereo& x) {
    const std::size_t n = x.size(), w = dsp::samples(0.05), stride = dsp::samples(0.005);
    const auto energy = [&](long long from) {
        double e = 0;
        for (std::size_t i = 0; i < w; ++i) {
            const std::size_t k = dsp::wrap(from + static_cast<long long>(i), n);
            e += x.l[k] * x.l[k] + x.r[k] * x.r[k];
        }
        return e;
    };
    std::vector<std::pair<double, long long>> coarse;
    for (long long k = -50; k <= 50; ++k) {
        const long long at = k * static_cast<long long>(stride);
        coarse.push_back({std::fabs(10 * std::log10(energy(at) / energy(at - static_cast<long long>(w)))), at});
    }
    // Ties keep the earlier offset, as a strict comparison over the scan would.
    std::stable_sort(coarse.begin(), coarse.end(), [](const auto& a, const auto& b) { return a.first < b.first - 1e-9; });
    std::vector<std::size_t> starts;
    const long long reach = static_cast<long long>(dsp::samples(0.01));
    for (const auto& [step, best] : coarse) {
        if (starts.size() == 8) break;
        long long fine = best;
        double smallest = HUGE_VAL;
        for (long long k = -reach; k <= reach; ++k) {
            double edge = 0;
            for (long long j = -1; j < 1; ++j) {
                const std::size_t i = dsp::wrap(best + k + j, n);
                edge += std::fabs(x.l[i]) + std::fabs(x.r[i]);
            }
            if (edge < smallest) {
                smallest = edge;
                fine = best + k;
            }
        }
        const std::size_t first = dsp::wrap(fine, n);
        if (std::find(starts.begin(), starts.end(), first) == starts.end()) starts.push_back(first);
    }
    return starts;
}

dsp::Stereo rotated(const dsp::Stereo& x, std::size_t first) {
    dsp::Stereo y = x;
    std::rotate(y.l.begin(), y.l.begin() + static_cast<long>(first), y.l.end());
    std::rotate(y.r.begin(), y.r.begin() + static_cast<long>(first), y.r.end());
    return y;
}

struct Report {
    std::string text;
    bool ok = false;
    bool tick = false;  // encoded, but the join ticks: another start may not
};

// Loudness, true peak and the encoding of a loop that starts at its chosen sample.
Report encodeFrom(const Layer& layer, dsp::Stereo x, const std::filesystem::path& folder) {
    char line[256];
    const std::size_t n = x.size();

    // Loudness first, then the true-peak ceiling wins where the two disagree.
    x.scale(dsp::dbToGain(layer.lufs - loudness::integrated(x)));
    const double peak = loudness::truePeak(x);
    if (peak > ceilingDbtp - margin) x.scale(dsp::dbToGain(ceilingDbtp - margin - peak));

    const std::filesystem::path out = folder / (std::string(layer.id) + ".mp3");
    const std::filesystem::path tmp = folder / (std::string(layer.id) + ".mp3.part");
    dsp::Stereo decoded;
    double lufs = 0, tp = 0;
    // The codec loses a little loudness (it drops the very top) and adds a little peak: measure what decodes and
    // correct until it lands, the ceiling winning over the loudness target.
    for (int attempt = 0;; ++attempt) {
        if (auto e = codec::encode(x, layer.title, tmp.string())) return {std::string(layer.id) + ": " + *e, false};
        if (auto e = codec::decode(tmp.string(), decoded)) return {std::string(layer.id) + ": " + *e, false};
        if (decoded.size() != n) {
            std::snprintf(line, sizeof line, "%s: decodes to %zu samples, not %zu", layer.id, decoded.size(), n);
            return {line, false};
        }
        lufs = loudness::integrated(decoded);
        tp = loudness::truePeak(decoded);
        // Aim a little under the ceiling: the codec's peaks move by a few tenths from one gain to the next.
        const double up = layer.lufs - lufs, step = std::fmin(up, ceilingDbtp - 0.25 - tp);
        if (tp <= ceilingDbtp && (std::fabs(up) <= 0.1 || (up > 0 && step <= 0.1))) break;
        if (attempt == 6) {
            if (tp <= ceilingDbtp) break;
            std::snprintf(line, sizeof line, "%s: true peak %.2f dBTP stays above %.1f", layer.id, tp, ceilingDbtp);
            return {line, false};
        }
        x.scale(dsp::dbToGain(step));
    }
    if (!join::quiet(decoded)) {
        std::filesystem::remove(tmp);
        return {std::string(layer.id) + ": ticks at its join", false, true};
    }
    std::filesystem::rename(tmp, out);
    std::snprintf(line, sizeof line, "%-5s %5.1f s  %8ju bytes  %6.2f LUFS  %6.2f dBTP", layer.id, layer.tenths / 10.0,
                  static_cast<std::uintmax_t>(std::filesystem::file_size(out)), lufs, tp);
    return {line, true};
}

Report make(const Layer& layer, const std::filesystem::path& folder) {
    const std::size_t n = static_cast<std::size_t>(layer.tenths) * 4410;
    const dsp::Stereo composed = layer.render(n);
    if (composed.size() != n) return {std::string(layer.id) + ": render has the wrong length", false};
    for (const std::size_t first : calmStarts(composed)) {
        Report r = encodeFrom(layer, rotated(composed, first), folder);
        if (!r.tick) return r;
    }
    return {std::string(layer.id) + ": every calm start ticks at its join", false};
}

}  // namespace

int main(int argc, char** argv) {
    // --layer ID renders that loop alone, for work on one layer; the others are left as they are.
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string only;
    if (args.size() == 3 && args[1] == "--layer") only = args[2];
    if (args.size() != 1 && only.empty()) {
        std::fprintf(stderr, "usage: soundgen <output folder> [--layer ID]\n");
        return 2;
    }
    const std::filesystem::path folder = args[0];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "soundgen: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<const Layer*> chosen;
    for (const Layer& layer : table)
        if (only.empty() || only == layer.id) chosen.push_back(&layer);
    if (chosen.empty()) {
        std::fprintf(stderr, "soundgen: no layer %s\n", only.c_str());
        return 2;
    }

    // The layers are independent: render them side by side, a few at a time.
    std::vector<Report> reports(chosen.size());
    inParallel(chosen.size(), 4, [&](std::size_t i) { reports[i] = make(*chosen[i], folder); });

    bool ok = true;
    for (const auto& r : reports) {
        std::printf("%s\n", r.text.c_str());
        ok = ok && r.ok;
    }
    return ok ? 0 : 1;
}
