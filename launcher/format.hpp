// The texts built from values: system errors, exit codes, hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovu {

// "op path: reason", the shape of every text that comes from the system.
std::string operationError(std::string_view op, std::string_view path, std::string_view reason);

// "exit status 1602", or in hexadecimal from 65536 on: "exit status 0x10000".
std::string exitStatusText(std::uint32_t code);

// At least `width` hexadecimal digits, lower case unless asked otherwise.
std::string hex(std::uint64_t value, int width = 1, bool upper = false);

// "CreateCoreWebView2Controller: 0x8007139F": a failed step's name and its result code, as an
// error dialog's second line gives it.
std::string stepFailed(std::string_view step, std::uint32_t code);

// The installer's command line: the path, quoted when it holds a blank or a tab, then /install.
std::string installerCommandLine(std::string_view path);

}  // namespace tovu
