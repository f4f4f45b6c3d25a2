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

}  // namespace tovu
