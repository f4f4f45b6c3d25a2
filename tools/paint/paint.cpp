// paint: renders the three landscape pictures (lake.webp, rain.webp, sea.webp) from code alone:
// layered scenes in linear light at twice the size, downsampled, grained, then encoded by cwebp as one
// lossy VP8 chunk. Output is the same bytes on every run.
//   build/host/tools/paint/paint page/assets/pictures [--png <folder for lossless masters>] [lake|rain|sea ...]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../iconmake/png.hpp"
#include "canvas.hpp"
#include "scenes.hpp"

namespace fs = std::filesystem;
using namespace paint;

namespace {

struct Scene {
  const char* id;
  void (*draw)(Canvas&);
  Grain grain;
  int targetBytes;  // cwebp's size search aims here; the result must land in the window below
};

constexpr long kMinBytes = 400'000, kMaxBytes = 490'000;

// cwebp with a size target: quality found by bisection, kept at 88 or above so the grain survives.
bool encodeWebp(const fs::path& png, const fs::path& webp, int target) {
  std::string size = std::to_string(target);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execlp("cwebp", "cwebp", "-quiet", "-m", "6", "-sharp_yuv", "-size", size.c_str(), "-pass", "10", "-qrange",
           "88", "100", "-metadata", "none", png.c_str(), "-o", webp.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out, keep;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--png" && i + 1 < argc) keep = argv[++i];
    else if (out.empty()) out = arg;
    else only.push_back(arg);
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: paint <output folder> [--png <folder>] [lake|rain|sea ...]\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(out, ec);
  fs::path masters = !keep.empty() ? keep : fs::temp_directory_path() / ("tovu-paint-" + std::to_string(getpid()));
  fs::create_directories(masters, ec);
  if (ec) {
    std::fprintf(stderr, "paint: cannot make %s: %s\n", masters.c_str(), ec.message().c_str());
    return 1;
  }

  const Scene scenes[] = {
      {"lake", paintLake, {2.6f, 1.2f, 11}, 450'000},
      {"rain", paintRain, {2.4f, 1.1f, 12}, 450'000},
      {"sea", paintSea, {2.6f, 1.4f, 13}, 450'000},
  };
  int failures = 0;
  for (const Scene& s : scenes) {
    if (!only.empty() && std::find(only.begin(), only.end(), s.id) == only.end()) continue;
    Canvas canvas(2 * kWidth, 2 * kHeight);
    s.draw(canvas);
    std::vector<std::uint8_t> rgb = finish(canvas, s.grain);
    fs::path png = masters / (std::string(s.id) + ".png"), webp = out / (std::string(s.id) + ".webp");
    if (!png::save(png, png::encode(rgb, kWidth, kHeight, 3)) || !encodeWebp(png, webp, s.targetBytes)) {
      std::fprintf(stderr, "paint: %s: encoding failed (is cwebp installed?)\n", s.id);
      ++failures;
      continue;
    }
    long bytes = long(fs::file_size(webp, ec));
    bool fits = !ec && bytes >= kMinBytes && bytes <= kMaxBytes;
    std::printf("%s: %ld bytes%s\n", webp.c_str(), bytes, fits ? "" : "  <- outside 400000..490000");
    failures += !fits;
  }
  if (keep.empty()) fs::remove_all(masters, ec);
  return failures ? 1 : 0;
}
