#include "core.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tovu {

WindowSize windowSize(const WorkArea* area) {
    if (!area) return defaultWindowSize;
    // Integer arithmetic only, so the result never depends on rounding of a float.
    auto width = static_cast<unsigned long long>(std::max(0L, area->right - area->left)) * 97 / 100;
    auto height = static_cast<unsigned long long>(std::max(0L, area->bottom - area->top)) * 96 / 100;
    return {static_cast<unsigned>(std::min<unsigned long long>(width, defaultWindowSize.width)),
            static_cast<unsigned>(std::min<unsigned long long>(height, defaultWindowSize.height))};
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the volume at the start: "C:" or "\\host\share".
size_t volumeLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
    if (p.size() >= 5 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2])) {
        size_t host = 2;
        while (host < p.size() && !isSeparator(p[host])) ++host;
        if (host + 1 < p.size() && !isSeparator(p[host + 1])) {
            size_t share = host + 1;
            while (share < p.size() && !isSeparator(p[share])) ++share;
            return share;
        }
    }
    return 0;
}

}  // namespace

std::string cleanPath(std::string_view path) {
    size_t volLen = volumeLength(path);
    std::string out(path.substr(0, volLen));
    std::replace(out.begin(), out.end(), '/', '\\');
    std::string_view rest = path.substr(volLen);
    bool rooted = !rest.empty() && isSeparator(rest[0]);

    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = i;
        while (j < rest.size() && !isSeparator(rest[j])) ++j;
        std::string_view part = rest.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }

    if (rooted) out += '\\';
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '\\';
        out += parts[k];
    }
    if (!rooted && parts.empty()) out += '.';
    return out;
}

std::string joinPath(std::string_view base, std::string_view name) {
    if (base.empty()) return cleanPath(name);
    if (name.empty()) return cleanPath(base);
    std::string joined(base);
    joined += '\\';
    joined += name;
    return cleanPath(joined);
}

std::string pageUrl(std::string_view nativePath) {
    static constexpr std::string_view safe = "-_.~$&+,/:;=@";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    std::string path = "/";
    path += nativePath;
    for (char c : path) {
        if (c == '\\') c = '/';
        auto b = static_cast<unsigned char>(c);
        bool keep = (b < 0x80) && (isLetter(c) || (c >= '0' && c <= '9') || safe.find(c) != std::string_view::npos);
        if (keep) {
            url += c;
        } else {
            url += '%';
            url += hex[b >> 4];
            url += hex[b & 15];
        }
    }
    return url;
}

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
    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    for (std::uint32_t v = code; v; v >>= 4) digits.insert(digits.begin(), hex[v & 15]);
    return "exit status 0x" + digits;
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

std::string tempPageName(std::uint32_t n) { return "tovu-" + std::to_string(n) + ".html"; }

std::string installerFolderName(std::uint32_t n) { return "Tovu-WebView2-" + std::to_string(n); }

std::string loaderFolder(std::string_view appFolder, const std::array<unsigned char, 32>& digest) {
    char digits[17];
    for (int i = 0; i < 8; ++i) std::snprintf(digits + 2 * i, 3, "%02x", digest[i]);
    return joinPath(appFolder, std::string("Loader\\") + digits);
}

std::string tempLoaderName(std::uint32_t n) { return "tovu-" + std::to_string(n) + ".tmp"; }

const std::string_view runtimeQuestionText =
    "Die Microsoft Edge WebView2 Runtime ist nicht verfügbar.\n\n"
    "Ja – Microsoft-Setup starten. Es lädt die kostenlose Runtime über das Internet von Microsoft "
    "und installiert sie. Danach öffnet sich Tovu.\n\n"
    "Nein – Tovu ohne Installation lokal im Standardbrowser öffnen. Dort gespeicherte Mixe bleiben "
    "getrennt.\n\n"
    "Abbrechen – Tovu schließen.";

std::string fallbackQuestionText(const Error& installError) {
    std::string text = "WebView2 ist noch nicht verfügbar.";
    if (installError) text += "\n" + *installError;
    return text + "\n\nTovu jetzt lokal im Standardbrowser öffnen?";
}

InstalledVersion versionFromResult(std::uint32_t result, std::optional<std::string> text) {
    if (result == 0) return {text.value_or(""), std::nullopt};
    // ERROR_FILE_NOT_FOUND in any facility: no runtime installed, which is not an error.
    if ((result & 0xFFFF) == 2) return {"", std::nullopt};
    static constexpr char hex[] = "0123456789abcdef";
    std::string code = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) code += hex[(result >> shift) & 15];
    return {"", "version query failed: " + code};
}

bool runtimeAvailable(const InstalledVersion& v) {
    return !v.error && !v.version.empty() && v.version != "0.0.0.0";
}

bool decideWebView(const RuntimeOps& ops) {
    if (runtimeAvailable(ops.queryVersion())) return true;
    switch (ops.prompt(runtimeQuestionText, runtimeQuestionFlags)) {
    case answerNo:
        ops.openLocalPage();
        return false;
    case answerYes: {
        Error installError = ops.installRuntime();
        // A runtime that is there now opens the window, whatever the installer reported.
        if (runtimeAvailable(ops.queryVersion())) return true;
        if (ops.prompt(fallbackQuestionText(installError), fallbackQuestionFlags) == answerYes) ops.openLocalPage();
        return false;
    }
    default:  // Abbrechen, the box closed, or no box at all
        return false;
    }
}

}  // namespace tovu
