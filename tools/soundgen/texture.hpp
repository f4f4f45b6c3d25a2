// Texture statistics of the auditory periphery (McDermott & Simoncelli, Neuron 71, 2011): the measures by which
// listeners tell one sound texture from another. A cochlear filter bank, compressed band envelopes, their moments,
// their correlations across bands, their modulation power and the long-term spectrum.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "dsp.hpp"

namespace texture {

constexpr int bands = 30;               // ERB-spaced centres from 50 Hz to 8 kHz
constexpr int modBands = 20;            // log-spaced from 0.5 to 200 Hz
constexpr int decimation = 64;          // envelopes at fs / 64, about 689 Hz
constexpr double envRate = dsp::fs / decimation;

double centre(int band);  // Hz

// In-place radix-2 transform; the size must be a power of two. The inverse is not scaled.
void fft(std::vector<std::complex<double>>& a, bool inverse);

// Band envelopes of one channel at envRate: compressed (^0.3) and power (squared magnitude, uncompressed).
// A loop is analysed as endless, so its envelopes join across the loop's end like the sound does.
struct Envelopes {
    std::vector<std::vector<double>> compressed, power;
    bool circular = false;
    std::size_t size() const { return compressed.empty() ? 0 : compressed[0].size(); }
};
Envelopes analyse(const dsp::Buffer& x, bool circular);

// The statistics of a stretch, each group a flat list; every element has a region (below 500 Hz, to 2 kHz, above).
enum Group { Mean, Cv, Skew, Kurtosis, Correlation, Modulation, Spectrum, groupCount };
extern const char* const groupNames[groupCount];
constexpr int regionCount = 3;
extern const char* const regionNames[regionCount];

struct Stats {
    std::array<std::vector<double>, groupCount> v;
    std::array<std::vector<int>, groupCount> region;
};
// Statistics of `count` envelope samples from `from` (wrapping when the envelopes are circular); count 0 for all.
Stats measure(const Envelopes& e, std::size_t from = 0, std::size_t count = 0);

// Each difference is divided by that statistic's spread; a group's distance is the root mean square of its
// elements, and the distance is the mean of the groups', so every group weighs the same.
struct Spread {
    std::array<std::vector<double>, groupCount> s;
};
Spread spreadOf(const std::vector<Stats>& among);
double distance(const Stats& a, const Stats& b, const Spread& spread);
// Share of the distance per group and region (sums to 1).
std::array<std::array<double, regionCount>, groupCount> shares(const Stats& a, const Stats& b, const Spread& spread);

// Plain figures: the mean correlation over all band pairs, the mean envelope CV of the bands centred at 2-8 kHz,
// and the tilt (mean band power in dB at 2-8 kHz minus below 500 Hz); level per region in dB against the total.
struct Figures {
    double correlation, cv28, tilt;
    std::array<double, regionCount> level;
};
Figures figures(const Envelopes& e);

}  // namespace texture
