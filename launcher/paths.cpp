#include "paths.hpp"

#include "format.hpp"

#include <algorithm>
#include <vector>

namespace tovu {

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

bool isAbsolutePath(std::string_view path) {
    size_t volLen = volumeLength(path);
    return volLen > 0 && path.size() > volLen && isSeparator(path[volLen]);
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
            url += hex(b, 2, true);
        }
    }
    return url;
}

std::string tempPageName(std::uint32_t n) { return "tovu-" + std::to_string(n) + ".html"; }

std::string installerFolderName(std::uint32_t n) { return "Tovu-WebView2-" + std::to_string(n); }

std::string loaderFolder(std::string_view appFolder, const std::array<unsigned char, 32>& digest) {
    std::uint64_t leading = 0;
    for (int i = 0; i < 8; ++i) leading = leading << 8 | digest[i];
    return joinPath(appFolder, "Loader\\" + hex(leading, 16));
}

std::string tempLoaderName(std::uint32_t n) { return "tovu-" + std::to_string(n) + ".tmp"; }

}  // namespace tovu
