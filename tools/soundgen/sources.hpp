// Short sound grains shared by the layers: impacts, resonances and bubbles.
#pragma once

#include "dsp.hpp"

namespace layers {

// A noise burst that decays over `decay` seconds, through a resonance at fc with quality q; peak 1.
dsp::Buffer impact(dsp::Rng& rng, double decay, double fc, double q);

// Adds the ring of a resonance (f, q) that the grain excites, at relative level `level`.
void addRing(dsp::Buffer& grain, double f, double q, double level);

// An air bubble of radius r mm ringing in water (Minnaert frequency 3/r, damping after van den Doel); when `rise`,
// its pitch climbs as it nears the surface.
dsp::Buffer bubbleGrain(double rMm, double xi, bool rise);

}  // namespace layers
