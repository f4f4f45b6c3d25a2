// What an ear hears of a sound first, before its texture: how its power splits between the body and the hiss, and
// how the hiss moves. A wind with nothing above 2 kHz reads as a far rumble, a surf whose bright bands never swing
// as a stream; real winds carry their gusts in the hiss as much as in the body, real surf in its breakers.
#pragma once

#include <array>

#include "dsp.hpp"

namespace bands {

constexpr int count = 4;
extern const char* const names[count];  // 1-2k, 2-4k, 4-8k, 8-22k

struct Figures {
    std::array<double, count> level{};  // dB of the whole power
    std::array<double, count> swing{};  // dB from the 10th to the 90th percentile of the band's level in 0.2 s frames
    double hissSwing = 0;               // the same of all power from 1 kHz up
    double follow = 0;  // correlation, frame by frame, of the level from 1 kHz up with the level below 1 kHz
    // Share of the time the level from 1 kHz up, over about half a second, lies more than 6 dB below its median:
    // the quiet spells between breakers or gusts, which a steady gush of a stream or rain does not have.
    double lulls = 0;
};

// Around the end for a loop.
Figures measure(const dsp::Buffer& x, bool loop);

}  // namespace bands
