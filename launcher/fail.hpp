// The error exit of every fatal start-up problem.
#pragma once

#include <string_view>

namespace tovu {

// The error dialog "Tovu", then exit code 1.
[[noreturn]] void fail(std::string_view text);

}  // namespace tovu
