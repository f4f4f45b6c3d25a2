// Loudness of a loop after ITU-R BS.1770: K-weighted, gated, integrated over 400 ms blocks that wrap around the
// loop end, and the true peak from 4x oversampling, also across the loop end.
#pragma once

#include "dsp.hpp"

namespace loudness {

double integrated(const dsp::Stereo& x, double rate = dsp::fs);  // LUFS
double truePeak(const dsp::Stereo& x);                           // dBTP

}  // namespace loudness
