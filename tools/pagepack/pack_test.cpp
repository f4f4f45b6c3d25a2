#include "pack.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace pagepack;

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
  EXPECT_EQ(base64(std::string("\0\0\0\0", 4)), "AAAAAA==");
}

TEST(Base64, HasNoLineBreaksInLongInput) {
  const std::string encoded = base64(std::string(100000, 'x'));
  EXPECT_EQ(encoded.size(), 133336u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(Utf8, AcceptsTextAndRejectsBrokenSequences) {
  EXPECT_TRUE(validUtf8("Abendküste · Lädt … „x“ 😀"));
  const char* bad[] = {"\xC3", "\xC3(", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"};
  for (const char* text : bad) EXPECT_FALSE(validUtf8(text)) << text;
}

TEST(NormaliseText, DropsTheBomAndMakesLineFeeds) {
  EXPECT_EQ(normaliseText("\xEF\xBB\xBF" "a\r\nb\rc\n"), "a\nb\nc\n");
  EXPECT_EQ(normaliseText("x\xEF\xBB\xBFy"), "x\xEF\xBB\xBFy");
}

TEST(ScriptString, CannotEndTheScriptOrTheString) {
  EXPECT_EQ(scriptString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(scriptString("</script><!--"), "\"\\u003c/script>\\u003c!--\"");
  EXPECT_EQ(scriptString("x\ny\x01"), "\"x\\ny\\u0001\"");
  EXPECT_EQ(scriptString("\xE2\x80\xA8"), "\"\\u2028\"");
  EXPECT_EQ(scriptString("Grüße · info@example.org"), "\"Grüße · info@example.org\"");
  // Beyond Latin-1 only as escapes, so the script stays one-byte text; astral characters as surrogate pairs.
  EXPECT_EQ(scriptString("„Tovu“ …"), "\"\\u201eTovu\\u201c \\u2026\"");
  EXPECT_EQ(scriptString("\xF0\x9F\x8E\xB5"), "\"\\ud83c\\udfb5\"");
}

TEST(Expand, ReplacesKnownNamesAndReportsTheRest) {
  const std::map<std::string, std::string, std::less<>> values{{"a", "1"}, {"long name", "{{a}}"}};
  auto resolve = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  EXPECT_EQ(expand("x{{a}}y{{a}}", resolve).text, "x1y1");
  // A value is not expanded again.
  EXPECT_EQ(expand("{{long name}}", resolve).text, "{{a}}");
  EXPECT_EQ(expand("no placeholders } {", resolve).text, "no placeholders } {");

  const Expansion unknown = expand("a {{b}} c", resolve);
  EXPECT_EQ(unknown.error, "unknown placeholder {{b}}");
  EXPECT_TRUE(unknown.text.empty());
  EXPECT_EQ(expand("a {{a", resolve).error, "unclosed placeholder at offset 2");
}

TEST(JoinScript, JoinsThePiecesInNameOrderByOneLineFeed) {
  auto resolve = [](std::string_view name) -> std::optional<std::string> {
    return name == "n" ? std::optional<std::string>("42") : std::nullopt;
  };
  const Expansion joined = joinScript({{"page/script/20-view.js", "paint();\n"}, {"page/script/00-tables.js", "const n = {{n}};\n"},
                                       {"page/script/10-dom.js", ""}},
                                      resolve);
  EXPECT_EQ(joined.error, "");
  EXPECT_EQ(joined.text, "const n = 42;\n\n\npaint();\n");
  EXPECT_EQ(joinScript({}, resolve).error, "no script pieces");
}

TEST(JoinScript, NamesThePieceInEveryError) {
  auto resolve = [](std::string_view) -> std::optional<std::string> { return "</SCRIPT>"; };
  const std::pair<Piece, const char*> cases[] = {
      {{"page/script/30-audio.js", "a {{b"}, "page/script/30-audio.js: unclosed placeholder at offset 2"},
      {{"page/script/30-audio.js", "x = '</Script>';"}, "page/script/30-audio.js: must not contain </script"},
      // A placeholder's value is checked too.
      {{"page/script/30-audio.js", "x = {{v}};"}, "page/script/30-audio.js: must not contain </script"},
      {{"page/script/audio.js", ""}, "page/script/audio.js: a piece is named NN-name.js"},
      {{"page/script/3-audio.js", ""}, "page/script/3-audio.js: a piece is named NN-name.js"},
      {{"page/script/30-Audio.js", ""}, "page/script/30-Audio.js: a piece is named NN-name.js"},
  };
  for (const auto& [piece, error] : cases) {
    const Expansion joined = joinScript({{"page/script/00-tables.js", "ok"}, piece}, resolve);
    EXPECT_EQ(joined.error, error) << piece.text;
    EXPECT_TRUE(joined.text.empty());
  }
}
