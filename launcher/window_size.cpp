#include "window_size.hpp"

#include <algorithm>

namespace tovu {

WindowSize windowSize(const WorkArea* area) {
    if (!area) return defaultWindowSize;
    // Integer arithmetic only, so the result never depends on rounding of a float.
    auto width = static_cast<unsigned long long>(std::max(0L, area->right - area->left)) * 97 / 100;
    auto height = static_cast<unsigned long long>(std::max(0L, area->bottom - area->top)) * 96 / 100;
    return {static_cast<unsigned>(std::min<unsigned long long>(width, defaultWindowSize.width)),
            static_cast<unsigned>(std::min<unsigned long long>(height, defaultWindowSize.height))};
}

WindowSize scaledMinimum(WindowSize base, unsigned windowDpi, unsigned systemDpi) {
    constexpr unsigned widestScale = 144;  // 150 %: where the base still leaves the narrowest layout
    if (windowDpi == 0) windowDpi = 96;
    if (systemDpi == 0) systemDpi = 96;
    // max(w / s, w / 144) is w / min(s, 144); rounded up, so the viewport never ends a pixel short.
    unsigned long long divisor = std::min(systemDpi, widestScale);
    auto scale = [&](unsigned n) {
        return static_cast<unsigned>((static_cast<unsigned long long>(n) * windowDpi + divisor - 1) / divisor);
    };
    return {scale(base.width), scale(base.height)};
}

DpiAwareness declareDpiAwareness(const DpiDeclarations& calls) {
    constexpr std::int32_t accessDenied = static_cast<std::int32_t>(0x80070005);
    if (calls.perMonitorV2) {
        if (auto ok = calls.perMonitorV2(); ok && *ok) return DpiAwareness::perMonitorV2;
    }
    if (calls.perMonitor) {
        if (auto hr = calls.perMonitor()) {
            if (*hr >= 0) return DpiAwareness::perMonitor;
            if (*hr == accessDenied) return DpiAwareness::alreadyDeclared;
        }
    }
    if (calls.system) {
        if (auto ok = calls.system(); ok && *ok) return DpiAwareness::system;
    }
    return DpiAwareness::none;
}

}  // namespace tovu
