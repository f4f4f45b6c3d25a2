// The six loops. Each render is a pure function of its length and its fixed seeds, and periodic by construction.
#pragma once

#include "dsp.hpp"

namespace layers {

dsp::Stereo wave(std::size_t n);
dsp::Stereo wind(std::size_t n);
dsp::Stereo bird(std::size_t n);
dsp::Stereo rain(std::size_t n);
dsp::Stereo fire(std::size_t n);
dsp::Stereo keys(std::size_t n);

}  // namespace layers
