/*
 * Turns a sound into band envelopes, reduces those to lists of statistics and measures how far two
 * such lists lie apart. Data runs one way: analyse, then measure, then spreadOf over a set of
 * results, whose spreads scale the differences in distance and shares; figures branches off from
 * the envelopes. The functions share no mutable state. Statistics are matched purely by position,
 * so the order in which measure appends them is a contract between both sides of a comparison and
 * the spread.
 */
#include "texture.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

namespace texture {
namespace {

using Complex = std::complex<double>;

}  // namespace

// Reorders the input by bit-reversed index, then merges transforms of length 1 into 2, 4 and so on
// up to n. A forward and an inverse pass together multiply the data by n, which the caller must
// divide out.
void fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    // j counts in bit-reversed order by carrying from the top bit down: for n = 8 it runs 4, 2, 6,
    // 1 while i runs 1, 2, 3, 4. Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * dsp::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

namespace {

std::size_t powerOfTwoAtLeast(std::size_t n) {
    std::size_t m = 1;
    while (m < n) m <<= 1;
    return m;
}

double erbNumber(double f) { return 21.4 * std::log10(1 + 0.00437 * f); }
double erbToHz(double e) { return (std::pow(10.0, e / 21.4) - 1) / 0.00437; }
// Dividing by bands - 1 puts the first centre at 50 Hz and the last at 8 kHz, about 1.08 ERB
// numbers apart.
double erbStep() { return (erbNumber(8000) - erbNumber(50)) / (bands - 1); }

int regionOf(double hz) { return hz < 500 ? 0 : hz < 2000 ? 1 : 2; }

// Lower edge of modulation band b, each about 1.35 times the one before: b = 0 gives 0.5 Hz, 10
// gives 10 Hz and 20 gives 200 Hz, the top of the last band.
double modEdge(int b) { return 0.5 * std::pow(200 / 0.5, static_cast<double>(b) / modBands); }

}  // namespace

const char* const groupNames[groupCount] = {"mean", "cv", "skew", "kurtosis", "correlation", "modulation", "spectrum"};
const char* const regionNames[regionCount] = {"<0.5 kHz", "0.5-2 kHz", "2-8 kHz"};

double centre(int band) { return erbToHz(erbNumber(50) + band * erbStep()); }

Envelopes analyse(const dsp::Buffer& input, bool circular) {
    const std::size_t n = input.size();
    // Scaling to unit RMS makes the statistics independent of the input's level; the floor avoids
    // dividing by zero on silence.
    const double scale = 1.0 / std::max(1e-12, dsp::rms(input));
    // Half a second of room on each side: a loop is laid out end to end there, a recording sees silence.
    const std::size_t m = powerOfTwoAtLeast(n + dsp::samples(1.0));
    // Rounded down to a multiple of 8 so that offset / sub is exact and the envelopes start on the
    // loop's first sample.
    const std::size_t offset = circular ? ((m - n) / 2) & ~static_cast<std::size_t>(7) : 0;
    std::vector<Complex> spectrum(m);
    for (std::size_t j = 0; j < m; ++j) {
        if (circular)
            spectrum[j] = input[dsp::wrap(static_cast<long long>(j) - static_cast<long long>(offset), n)] * scale;
        else if (j < n)
            spectrum[j] = input[j] * scale;
    }
    fft(spectrum, false);

    // Each band is shifted to base band and taken at fs / 8, ample for its width; the magnitude is then averaged
    // down to the envelope rate.
    constexpr std::size_t sub = 8, per = decimation / sub;
    // A remainder of fewer than 64 samples at the end yields no envelope value.
    const std::size_t mb = m / sub, count = n / decimation;
    Envelopes e;
    e.circular = circular;
    e.compressed.assign(bands, std::vector<double>(count));
    e.power.assign(bands, std::vector<double>(count));
    std::vector<Complex> base(mb);
    for (int b = 0; b < bands; ++b) {
        const double ec = erbNumber(centre(b)), d = erbStep();
        const auto bin = [&](double hz) { return hz * static_cast<double>(m) / dsp::fs; };
        const long long lo = static_cast<long long>(std::ceil(bin(erbToHz(ec - d))));
        const long long hi = static_cast<long long>(std::floor(bin(erbToHz(ec + d))));
        const long long kc = std::llround(bin(centre(b)));
        std::fill(base.begin(), base.end(), Complex(0));
        // Only positive frequencies are kept, and doubled below, which makes the band an analytic
        // signal whose magnitude is its envelope.
        for (long long k = std::max(1LL, lo); k <= hi; ++k) {
            const double f = static_cast<double>(k) * dsp::fs / static_cast<double>(m);
            // A half cosine on the ERB scale, 1 at the centre and 0 at the neighbours' centres.
            // The squares of two overlapping filters add up to 1, so power between two centres is
            // counted once.
            const double h = std::cos(dsp::pi / 2 * (erbNumber(f) - ec) / d);
            // Bins below the centre become negative and wrap to the top of the short spectrum. The
            // shift leaves the magnitude unchanged.
            base[dsp::wrap(k - kc, mb)] = 2.0 * h * spectrum[static_cast<std::size_t>(k)];
        }
        fft(base, true);
        // Divided by m, not mb: the short inverse evaluates the same sum at every eighth sample,
        // so the scale is still that of the long forward transform.
        const double norm = 1.0 / static_cast<double>(m);
        for (std::size_t t = 0; t < count; ++t) {
            double mag = 0, pow = 0;
            for (std::size_t q = 0; q < per; ++q) {
                const double a = std::abs(base[offset / sub + t * per + q]) * norm;
                mag += a;
                pow += a * a;
            }
            e.compressed[b][t] = std::pow(mag / per, 0.3);
            e.power[b][t] = pow / per;
        }
    }
    return e;
}

Stats measure(const Envelopes& e, std::size_t from, std::size_t count) {
    const std::size_t n = e.size();
    if (count == 0) count = n;
    std::vector<std::vector<double>> s(bands, std::vector<double>(count));
    std::vector<double> power(bands, 0.0);
    for (int b = 0; b < bands; ++b)
        for (std::size_t t = 0; t < count; ++t) {
            // Past the end of a recording the last value is held; a loop starts over.
            const std::size_t i = e.circular ? (from + t) % n : std::min(from + t, n - 1);
            s[b][t] = e.compressed[b][i];
            power[b] += e.power[b][i] / static_cast<double>(count);
        }

    Stats st;
    // Appends value and region together, so both lists of a group stay in step.
    const auto put = [&](Group g, double v, int region) {
        st.v[g].push_back(v);
        st.region[g].push_back(region);
    };
    std::vector<double> mean(bands), sd(bands);
    for (int b = 0; b < bands; ++b) {
        const int r = regionOf(centre(b));
        double mu = 0;
        for (double v : s[b]) mu += v;
        mu /= static_cast<double>(count);
        double m2 = 0, m3 = 0, m4 = 0;
        for (double v : s[b]) {
            const double d = v - mu;
            m2 += d * d;
            m3 += d * d * d;
            m4 += d * d * d * d;
        }
        m2 /= static_cast<double>(count);
        m3 /= static_cast<double>(count);
        m4 /= static_cast<double>(count);
        // The floor keeps a constant band from putting a zero divisor into skew and correlation.
        const double sigma = std::sqrt(std::max(m2, 1e-30));
        mean[b] = mu;
        sd[b] = sigma;
        put(Mean, mu, r);
        put(Cv, sigma / std::max(mu, 1e-12), r);
        put(Skew, m3 / (sigma * sigma * sigma), r);
        // Kurtosis spans orders of magnitude between sparse and dense textures: compared on a log scale.
        put(Kurtosis, std::log(std::max(m4 / (m2 * m2), 1e-6)), r);
    }
    for (int a = 0; a < bands; ++a)
        for (int b = a + 1; b < bands; ++b) {
            double c = 0;
            for (std::size_t t = 0; t < count; ++t) c += (s[a][t] - mean[a]) * (s[b][t] - mean[b]);
            // A pair belongs to the region of its middle band, rounded down: bands 0 and 29 count
            // under band 14, at about 1200 Hz.
            put(Correlation, c / static_cast<double>(count) / (sd[a] * sd[b]), regionOf(centre((a + b) / 2)));
        }
    const std::size_t mp = powerOfTwoAtLeast(count);
    std::vector<Complex> buf(mp);
    for (int b = 0; b < bands; ++b) {
        // The transform overwrites the whole buffer, so the zero padding must be restored for each
        // band.
        std::fill(buf.begin(), buf.end(), Complex(0));
        for (std::size_t t = 0; t < count; ++t) {
            const double hann = 0.5 - 0.5 * std::cos(2 * dsp::pi * static_cast<double>(t) / static_cast<double>(count));
            // Without removing the mean, the window would smear it into the slowest modulation
            // bands.
            buf[t] = (s[b][t] - mean[b]) * hann;
        }
        fft(buf, false);
        std::vector<double> band(modBands, 0.0);
        double total = 0;
        // Skips the constant term and the mirrored upper half.
        for (std::size_t k = 1; k < mp / 2; ++k) {
            const double f = static_cast<double>(k) * envRate / static_cast<double>(mp), p = std::norm(buf[k]);
            // The total also takes in modulation outside 0.5 to 200 Hz, so the bands need not add
            // up to it. A band that no bin falls into reads -60 dB: with 512 points the bins lie
            // 1.35 Hz apart and the lowest three bands stay empty.
            total += p;
            for (int q = 0; q < modBands; ++q)
                if (f >= modEdge(q) && f < modEdge(q + 1)) band[q] += p;
        }
        for (int q = 0; q < modBands; ++q)
            put(Modulation, 10 * std::log10(band[q] / std::max(total, 1e-30) + 1e-6), regionOf(centre(b)));
    }
    double all = 0;
    for (double p : power) all += p;
    for (int b = 0; b < bands; ++b)
        put(Spectrum, 10 * std::log10(std::max(power[b] / all, 1e-12)), regionOf(centre(b)));
    return st;
}

// Takes the standard deviation of each statistic across the results, which must not be empty and
// must share one layout.
Spread spreadOf(const std::vector<Stats>& among) {
    Spread sp;
    for (int g = 0; g < groupCount; ++g) {
        const std::size_t k = among.front().v[g].size();
        std::vector<double> sd(k);
        for (std::size_t i = 0; i < k; ++i) {
            double mu = 0, m2 = 0;
            for (const auto& s : among) mu += s.v[g][i] / static_cast<double>(among.size());
            for (const auto& s : among) m2 += (s.v[g][i] - mu) * (s.v[g][i] - mu) / static_cast<double>(among.size());
            sd[i] = std::sqrt(m2);
        }
        // A statistic that happens to agree across the few recordings must not make every difference in it huge.
        std::vector<double> sorted = sd;
        // Works on a copy, because sd must keep its order to match the statistics by index.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(k / 2), sorted.end());
        // With a median spread of 0.4, any spread below 0.1 is raised to 0.1; the 1e-9 matters
        // when the median is zero, as with a single recording.
        const double floor = std::max(0.25 * sorted[k / 2], 1e-9);
        for (double& v : sd) v = std::max(v, floor);
        sp.s[g] = sd;
    }
    return sp;
}

namespace {

// The squared differences, each in units of its statistic's spread, summed per group and region.
std::array<std::array<double, regionCount>, groupCount> squares(const Stats& a, const Stats& b, const Spread& spread) {
    std::array<std::array<double, regionCount>, groupCount> out{};
    for (int g = 0; g < groupCount; ++g)
        for (std::size_t i = 0; i < a.v[g].size(); ++i) {
            const double z = (a.v[g][i] - b.v[g][i]) / spread.s[g][i];
            out[g][a.region[g][i]] += z * z;
        }
    return out;
}

std::array<double, groupCount> groupDistances(const Stats& a, const Stats& b, const Spread& spread) {
    const auto sq = squares(a, b, spread);
    std::array<double, groupCount> d{};
    // Dividing by the element count keeps the 435 band pairs from outweighing the 30 means.
    for (int g = 0; g < groupCount; ++g)
        d[g] = std::sqrt((sq[g][0] + sq[g][1] + sq[g][2]) / static_cast<double>(a.v[g].size()));
    return d;
}

}  // namespace

// Splits each group's part of the summed distances in proportion to its squares per region. A
// group at distance 2 out of 8 with squares 3, 1 and 0 gives 0.1875, 0.0625 and 0. Identical
// inputs give all zeros.
std::array<std::array<double, regionCount>, groupCount> shares(const Stats& a, const Stats& b, const Spread& spread) {
    auto out = squares(a, b, spread);
    const auto d = groupDistances(a, b, spread);
    double sum = 0;
    for (double v : d) sum += v;
    for (int g = 0; g < groupCount; ++g) {
        const double total = out[g][0] + out[g][1] + out[g][2];
        for (double& r : out[g]) r *= d[g] / std::max(sum, 1e-30) / std::max(total, 1e-30);
    }
    return out;
}

double distance(const Stats& a, const Stats& b, const Spread& spread) {
    double sum = 0;
    for (double v : groupDistances(a, b, spread)) sum += v;
    return sum / static_cast<double>(groupCount);
}

Figures figures(const Envelopes& e) {
    const Stats s = measure(e);
    Figures f{};
    for (double c : s.v[Correlation]) f.correlation += c / static_cast<double>(s.v[Correlation].size());
    double cv = 0, low = 0, high = 0;
    int nCv = 0, nLow = 0;
    std::array<double, regionCount> level{};
    double all = 0;
    for (int b = 0; b < bands; ++b) {
        double p = 0;
        for (double v : e.power[b]) p += v;
        all += p;
        level[regionOf(centre(b))] += p;
        // Decibels are taken per band before averaging, so one loud band cannot dominate the tilt;
        // the region levels add plain power instead.
        const double db = 10 * std::log10(std::max(p / static_cast<double>(e.size()), 1e-30));
        if (centre(b) >= 2000) {
            cv += s.v[Cv][b];
            high += db;
            ++nCv;
        } else if (centre(b) < 500) {
            low += db;
            ++nLow;
        }
    }
    f.cv28 = cv / nCv;
    // nCv serves here too, since the CV and the high level are gathered from the same bands.
    f.tilt = high / nCv - low / nLow;
    for (int r = 0; r < regionCount; ++r) f.level[r] = 10 * std::log10(std::max(level[r] / all, 1e-30));
    return f;
}

}  // namespace texture
