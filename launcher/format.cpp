#include "format.hpp"

namespace tovu {

std::string operationError(std::string_view op, std::string_view path, std::string_view reason) {
    std::string s(op);
    s += ' ';
    s += path;
    s += ": ";
    s += reason;
    return s;
}

std::string exitStatusText(std::uint32_t code) {
    if (code < 65536) return "exit status " + std::to_string(code);
    return "exit status 0x" + hex(code);
}

std::string hex(std::uint64_t value, int width, bool upper) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (; value || static_cast<int>(s.size()) < width; value >>= 4) {
        char d = digits[value & 15];
        s.insert(s.begin(), upper && d >= 'a' ? static_cast<char>(d - 'a' + 'A') : d);
    }
    return s;
}

std::string stepFailed(std::string_view step, std::uint32_t code) {
    return std::string(step) + ": 0x" + hex(code, 8, true);
}

std::string installerCommandLine(std::string_view path) {
    std::string line;
    if (path.find_first_of(" \t") != std::string_view::npos) {
        line = '"';
        line += path;
        line += '"';
    } else {
        line = path;
    }
    return line + " /install";
}

}  // namespace tovu
