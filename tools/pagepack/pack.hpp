// The pure part of pagepack: base64, UTF-8 checks, escaping, placeholder expansion and the script's join.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagepack {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64(std::string_view bytes);

bool validUtf8(std::string_view text);

// Source text as the page file carries it: a leading BOM dropped, CR LF and lone CR turned into LF.
std::string normaliseText(std::string_view text);

// A JavaScript string literal (double quotes) that is safe inside an inline script element.
std::string scriptString(std::string_view text);

// Replaces every "{{name}}" with resolve(name). An unknown name (resolve gives nothing) or an
// unclosed "{{" is an error; the answer is then empty and error says which.
struct Expansion {
  std::string text;
  std::string error;
};
using Resolve = std::function<std::optional<std::string>(std::string_view)>;
Expansion expand(std::string_view text, const Resolve& resolve);

bool containsNoCase(std::string_view text, std::string_view lowerNeedle);

// One source file of the page's script: its path as errors name it ("page/script/20-state.js"), and its text.
struct Piece {
  std::string path;
  std::string text;
};

// The one inline script: the pieces in the order of their file names, each expanded by resolve, joined by a
// line feed. A piece must be named NN-name.js (two digits, a dash, lower-case letters, digits and dashes) and
// may not contain "</script" once expanded, since that would end the script element. Any error names the piece.
Expansion joinScript(std::vector<Piece> pieces, const Resolve& resolve);

}  // namespace pagepack
