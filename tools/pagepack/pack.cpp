#include "pack.hpp"

#include <algorithm>

namespace pagepack {

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += rest == 2 ? alphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    size_t n;
    unsigned cp;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= text.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = text[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::string normaliseText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string scriptString(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  auto escape = [&](std::string& out, unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
  };
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    // Anything beyond Latin-1 as an escape: one such character makes the engine keep the whole
    // 8 MB script as two-byte text (U+2028 and U+2029, which end lines in older engines, among them).
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > 1 && i + length <= text.size()) {
      unsigned point = c & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      if (point > 0xFF) {
        if (point > 0xFFFF) {
          point -= 0x10000;
          escape(out, 0xD800 + (point >> 10));
          escape(out, 0xDC00 + (point & 0x3FF));
        } else {
          escape(out, point);
        }
        i += length - 1;
        continue;
      }
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      // "<" as an escape, so that no "</script" or "<!--" can end or bend the script element.
      case '<': out += "\\u003c"; break;
      default:
        if (c < 0x20) escape(out, c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Expansion expand(std::string_view text, const Resolve& resolve) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    const size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return {{}, "unclosed placeholder at offset " + std::to_string(open)};
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const std::optional<std::string> value = resolve(name);
    if (!value) return {{}, "unknown placeholder {{" + std::string(name) + "}}"};
    out.append(text.substr(at, open - at));
    out += *value;
    at = close + 2;
  }
  out.append(text.substr(at));
  return {std::move(out), {}};
}

bool containsNoCase(std::string_view text, std::string_view lowerNeedle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < lowerNeedle.size() && lower(text[i + k]) == lowerNeedle[k]) ++k;
    if (k == lowerNeedle.size()) return true;
  }
  return false;
}

namespace {

bool pieceName(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  if (name.size() < 7 || !name.ends_with(".js")) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(name[0]) || !digit(name[1]) || name[2] != '-') return false;
  const std::string_view word = name.substr(3, name.size() - 6);
  return std::all_of(word.begin(), word.end(), [&](char c) { return (c >= 'a' && c <= 'z') || digit(c) || c == '-'; });
}

}  // namespace

Expansion joinScript(std::vector<Piece> pieces, const Resolve& resolve) {
  if (pieces.empty()) return {{}, "no script pieces"};
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.path < b.path; });
  std::string out;
  for (const Piece& piece : pieces) {
    if (!pieceName(piece.path)) return {{}, piece.path + ": a piece is named NN-name.js"};
    const Expansion code = expand(piece.text, resolve);
    if (!code.error.empty()) return {{}, piece.path + ": " + code.error};
    if (containsNoCase(code.text, "</script")) return {{}, piece.path + ": must not contain </script"};
    if (&piece != &pieces.front()) out += '\n';
    out += code.text;
  }
  return {std::move(out), {}};
}

}  // namespace pagepack
