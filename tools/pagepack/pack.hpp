// The pure part of pagepack: base64, UTF-8 checks, escaping and placeholder expansion.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
Expansion expand(std::string_view text, const std::function<std::optional<std::string>(std::string_view)>& resolve);

}  // namespace pagepack
