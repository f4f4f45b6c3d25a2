// pagepack: assembles the single page file dist/Tovu.html from page/index.html, page/style.css, the
// script's pieces page/script/NN-name.js (joined in name order into the one inline script) and the media
// in page/assets/ (font, pictures, sounds, the app mark), inlined as base64.
// The credit line and the imprint of the info dialog are build settings (--credit/--imprint or the
// environment variables TOVU_CREDIT/TOVU_IMPRINT); --release refuses to pack while they hold the defaults.
// --reference writes the benchmarks' reference instead: the same file with a script that holds only the
// sound and picture tables, so that loading it costs what the media cost and nothing of the code.
//
//   build/host/tools/pagepack/pagepack [--credit TEXT] [--imprint TEXT] [--release] page dist/Tovu.html
//   build/host/tools/pagepack/pagepack --reference page build/bench/reference.html

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "pack.hpp"

namespace fs = std::filesystem;
using pagepack::Expansion;

namespace {

// Neutral stand-ins for development builds; a release must bring the publisher's own.
constexpr std::string_view defaultCredit = "Tovu ist ein Klangmixer zum Arbeiten und Entspannen.";
constexpr std::string_view defaultImprint =
    "Medieninhaber, Datenschutz und Kontakt: Diese Entwicklungsausgabe nennt noch keinen Herausgeber.";

const std::initializer_list<std::string_view> soundIds = {"wind", "keys", "bird", "rain", "wave", "fire"};
const std::initializer_list<std::string_view> pictureIds = {"lake", "rain", "sea"};

struct Read {
  std::string bytes;
  std::string error;
};

Read readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, "cannot read " + path.string()};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return {{}, "cannot read " + path.string()};
  return {buffer.str(), {}};
}

// A medium must at least carry its format's signature, so a misnamed or truncated file fails the build.
std::string checkMedium(const fs::path& path, std::string_view bytes) {
  const std::string ext = path.extension().string();
  bool ok = false;
  if (ext == ".webp") ok = bytes.size() > 16 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
  else if (ext == ".mp3")
    ok = bytes.size() > 4 && (bytes.substr(0, 3) == "ID3" ||
                              (static_cast<unsigned char>(bytes[0]) == 0xFF && (bytes[1] & 0xE0) == 0xE0));
  else if (ext == ".woff2") ok = bytes.size() > 4 && bytes.substr(0, 4) == "wOF2";
  else if (ext == ".svg") ok = bytes.starts_with("<svg");
  return ok ? std::string() : path.string() + " is not a valid " + ext.substr(1) + " file";
}

struct Options {
  std::string credit{defaultCredit};
  std::string imprint{defaultImprint};
  bool release = false;
  bool reference = false;
  fs::path page;
  fs::path out;
};

int usage() {
  std::fputs("usage: pagepack [--credit TEXT] [--imprint TEXT] [--release | --reference] PAGE_DIR OUTPUT\n", stderr);
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "pagepack: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const char* credit = std::getenv("TOVU_CREDIT"); credit && *credit) options.credit = credit;
  if (const char* imprint = std::getenv("TOVU_IMPRINT"); imprint && *imprint) options.imprint = imprint;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--credit" || arg == "--imprint") && i + 1 < argc) {
      (arg == "--credit" ? options.credit : options.imprint) = argv[++i];
    } else if (arg == "--release") {
      options.release = true;
    } else if (arg == "--reference") {
      options.reference = true;
    } else if (!arg.starts_with("--") && positional < 2) {
      (positional++ == 0 ? options.page : options.out) = argv[i];
    } else {
      return usage();
    }
  }
  if (positional != 2 || (options.release && options.reference)) return usage();
  if (options.release && (options.credit == defaultCredit || options.imprint == defaultImprint))
    return fail("a release needs the publisher's credit line and imprint (--credit/--imprint or TOVU_CREDIT/TOVU_IMPRINT)");
  for (const std::string* setting : {&options.credit, &options.imprint})
    if (!pagepack::validUtf8(*setting)) return fail("the credit line and the imprint must be UTF-8");

  std::string error;
  // Text sources: UTF-8, read once, normalised to LF without BOM.
  auto text = [&](const fs::path& relative) -> std::string {
    Read read = readFile(options.page / relative);
    if (!read.error.empty()) { if (error.empty()) error = read.error; return {}; }
    if (!pagepack::validUtf8(read.bytes)) { if (error.empty()) error = (options.page / relative).string() + " is not UTF-8"; return {}; }
    return pagepack::normaliseText(read.bytes);
  };
  auto medium = [&](const fs::path& relative) -> std::optional<std::string> {
    Read read = readFile(options.page / "assets" / relative);
    if (read.error.empty()) read.error = checkMedium(relative, read.bytes);
    if (!read.error.empty()) { if (error.empty()) error = read.error; return std::nullopt; }
    return pagepack::base64(read.bytes);
  };
  auto named = [](std::string_view name, std::string_view prefix, std::initializer_list<std::string_view> ids)
      -> std::optional<std::string> {
    if (!name.starts_with(prefix)) return std::nullopt;
    for (const std::string_view id : ids)
      if (name.substr(prefix.size()) == id) return std::string(id);
    return std::nullopt;
  };
  auto picture = [&](std::string_view name) -> std::optional<std::string> {
    const auto id = named(name, "picture:", pictureIds);
    return id ? medium("pictures/" + *id + ".webp") : std::nullopt;
  };

  // The two media tables as the page's script opens with them, written from the media lists, not from the script.
  auto referenceScript = [&]() -> Expansion {
    std::string out = "window.soundData = {\n";
    for (const std::string_view id : soundIds)
      out += "  " + std::string(id) + ": '" + medium("sounds/" + std::string(id) + ".mp3").value_or("") + "',\n";
    out += "};\n\nconst artwork = {\n";
    for (const std::string_view id : pictureIds)
      out += "  " + std::string(id) + ": 'data:image/webp;base64," + picture("picture:" + std::string(id)).value_or("") + "',\n";
    return {out + "};\n", {}};
  };

  std::vector<pagepack::Piece> pieces;
  std::error_code listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(options.page / "script", listed)) {
    if (entry.path().extension() != ".js") continue;
    const fs::path relative = "script" / entry.path().filename();
    pieces.push_back({(options.page / relative).string(), text(relative)});
  }
  if (listed) return fail("cannot list " + (options.page / "script").string() + ": " + listed.message());
  const std::string style = text("style.css");
  const std::string skeleton = text("index.html");
  if (!error.empty()) return fail(error);
  if (pagepack::containsNoCase(style, "</style")) return fail("style.css must not contain </style");

  const Expansion code = options.reference ? referenceScript() : pagepack::joinScript(pieces, [&](std::string_view name) -> std::optional<std::string> {
    if (name == "credit") return pagepack::scriptString(options.credit);
    if (name == "imprint") return pagepack::scriptString(options.imprint);
    if (const auto id = named(name, "sound:", soundIds))
      return medium("sounds/" + *id + ".mp3");
    return picture(name);
  });
  if (!error.empty()) return fail(error);
  if (!code.error.empty()) return fail(code.error);

  const Expansion page = pagepack::expand(skeleton, [&](std::string_view name) -> std::optional<std::string> {
    if (name == "script") return code.text;
    if (name == "style") return style;
    if (name == "font") return medium("font/dm-sans-latin-wght-normal.woff2");
    if (name == "favicon") return medium("mark.svg");
    return picture(name);
  });
  if (!error.empty()) return fail(error);
  if (!page.error.empty()) return fail("index.html: " + page.error);

  // Written beside the target and renamed over it, so a failed run never leaves half a page file.
  std::error_code ec;
  if (options.out.has_parent_path()) fs::create_directories(options.out.parent_path(), ec);
  if (ec) return fail("mkdir " + options.out.parent_path().string() + ": " + ec.message());
  const fs::path temp = options.out.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(page.text.data(), static_cast<std::streamsize>(page.text.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return fail("cannot write " + temp.string());
    }
  }
  fs::rename(temp, options.out, ec);
  if (ec) {
    fs::remove(temp, ec);
    return fail("cannot replace " + options.out.string());
  }
  std::printf("pagepack: wrote %s (%zu bytes)\n", options.out.c_str(), page.text.size());
  return 0;
}
