/*
 * Carries the text given to `fail` to the catching test.
 */
#pragma once

#include <string>

namespace tovu {

struct Failed {
    std::string text;
};

}  // namespace tovu
