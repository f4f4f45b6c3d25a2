// The window size rule and the display scale it answers to, in physical pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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

// The minimum at the system DPI, for a window on a monitor of `windowDpi`. It grows with the
// monitor's scale, and above 150 % also with the system's, since the page's narrowest layout
// is what the minimum leaves at 150 %: base × max(window ÷ system, window ÷ 144), rounded up.
WindowSize scaledMinimum(WindowSize base, unsigned windowDpi, unsigned systemDpi);

// The DPI awareness the process managed to declare.
enum class DpiAwareness { perMonitorV2, perMonitor, alreadyDeclared, system, none };

// The three ways to declare it, newest first. Each answers nullopt when the system lacks the
// function; the second answers its HRESULT.
struct DpiDeclarations {
    std::function<std::optional<bool>()> perMonitorV2;
    std::function<std::optional<std::int32_t>()> perMonitor;
    std::function<std::optional<bool>()> system;
};

// Tries each in turn until one holds. E_ACCESSDENIED from the second means the awareness was
// declared already (by the system or a manifest), and then the older call is not made either.
DpiAwareness declareDpiAwareness(const DpiDeclarations& calls);

}  // namespace tovu
