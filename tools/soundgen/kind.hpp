// How a sound stands among the recordings of a kind: its distance to each, against the distances real recordings of
// that kind have to one another. One recording is one example of its kind; a sound judged only by its nearest
// recording learns that recording and drifts from the kind, so both ratios are given.
#pragma once

#include <cstddef>
#include <vector>

#include "dsp.hpp"
#include "texture.hpp"

namespace kind {

// What real recordings of a kind have to one another: the mean, over the members, of each one's distance to its
// nearest other member and of its mean distance to the other members. Needs two members at least.
struct Yard {
    double nearest = 0, mean = 0;
};
bool yardOf(const std::vector<texture::Stats>& members, const texture::Spread& spread, Yard& out);

// A sound against the members: its distance to each, the nearest over the yard's nearest, and the mean over the
// yard's mean. About 1 or below on both: as near the kind as its own recordings are.
struct Score {
    std::vector<double> distances;
    double nearest = 0, kind = 0;
};
Score score(const texture::Stats& s, const std::vector<texture::Stats>& members, const texture::Spread& spread,
            const Yard& yard);

// How far the loudest 50 ms of a sound stand above its median 50 ms, in dB (windows every 10 ms; around the end for
// a loop). A sparse texture of loud pops over a quiet floor stands 30 dB and more above it, a dense one far less.
double loudestOverMedian(const dsp::Buffer& x, bool circular);

}  // namespace kind
