// How a decoded loop's join sounds, measured as the page's tests measure it.
#pragma once

#include "dsp.hpp"

namespace join {

// The 4 kHz high-passed second difference at the join (the larger of the channels), against its 99.9th percentile
// elsewhere (the filter's start and 50 ms either side of the join left out). True when the join is no louder a tick
// than the loop makes anywhere else.
bool quiet(const dsp::Stereo& x);

}  // namespace join
