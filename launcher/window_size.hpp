// The window size rule, in physical pixels.
#pragma once

namespace tovu {

struct WorkArea {
    long left, top, right, bottom;
};

struct WindowSize {
    unsigned width, height;
    bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize defaultWindowSize{1160, 860};
inline constexpr WindowSize minimumWindowSize{380, 570};

// 97 % of the work area's width and 96 % of its height, capped; nullptr when the query failed.
WindowSize windowSize(const WorkArea* workArea);

}  // namespace tovu
