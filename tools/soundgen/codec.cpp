#include "codec.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace codec {

namespace {

struct Child {
    pid_t pid = -1;
    int fd = -1;  // our end of the pipe
};

// Starts ffmpeg with one end of a pipe as its standard input (writing) or standard output (reading).
std::optional<std::string> start(std::vector<std::string> args, bool writing, Child& child) {
    // Close-on-exec: encodes run side by side, and a child that inherited another encode's pipe would hold it
    // open, so that encode's ffmpeg never saw the end of its input.
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (writing) {
        posix_spawn_file_actions_adddup2(&fa, p[0], 0);
    } else {
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    }
    posix_spawn_file_actions_addclose(&fa, p[0]);
    posix_spawn_file_actions_addclose(&fa, p[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&child.pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(writing ? p[0] : p[1]);
    child.fd = writing ? p[1] : p[0];
    if (rc != 0) {
        close(child.fd);
        return std::string("cannot start ffmpeg: ") + std::strerror(rc);
    }
    return std::nullopt;
}

std::optional<std::string> finish(Child& child) {
    if (child.fd >= 0) close(child.fd);
    int status = 0;
    if (waitpid(child.pid, &status, 0) < 0) return std::string("waitpid: ") + std::strerror(errno);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("ffmpeg failed");
    return std::nullopt;
}

}  // namespace

namespace {

// CRC-16 as the LAME tag uses it (polynomial 0x8005, reflected, initial value 0).
std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::size_t frameLength(const std::uint8_t* h) { return 417 + ((h[2] >> 1) & 1); }  // 128 kbit/s at 44.1 kHz

constexpr std::size_t granule = 1152, rollFrames = 4, roll = rollFrames * granule;
constexpr std::size_t encoderDelay = 576, decoderDelay = 529;

// Runs ffmpeg on the given samples and returns the file it wrote.
std::optional<std::string> runEncoder(const dsp::Stereo& x, std::size_t from, std::size_t count, const std::string& title,
                                      const std::string& path) {
    // bitexact keeps version strings out of the file, so the bytes depend on the samples alone. Without the bit
    // reservoir every frame decodes on its own, which lets whole frames be cut away below.
    Child child;
    if (auto e = start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "f32le", "-ar", "44100",
                        "-ac", "2", "-i", "pipe:0", "-map_metadata", "-1", "-metadata", "title=" + title, "-c:a",
                        "libmp3lame", "-b:a", "128k", "-joint_stereo", "1", "-reservoir", "0", "-id3v2_version", "4",
                        "-write_xing", "1", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-f", "mp3", path},
                       true, child))
        return e;
    std::vector<float> block;
    const std::size_t n = x.size(), chunk = 16384;
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; i += chunk) {
        const std::size_t m = std::min(chunk, count - i);
        block.resize(2 * m);
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t k = (from + i + j) % n;
            block[2 * j] = static_cast<float>(x.l[k]);
            block[2 * j + 1] = static_cast<float>(x.r[k]);
        }
        const char* p = reinterpret_cast<const char*>(block.data());
        std::size_t left = block.size() * sizeof(float);
        while (left > 0) {
            const ssize_t w = write(child.fd, p, left);
            if (w <= 0) {
                ok = false;
                break;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    auto e = finish(child);
    if (!ok) return std::string("writing to ffmpeg failed");
    return e;
}

}  // namespace

std::optional<std::string> encode(const dsp::Stereo& x, const std::string& title, const std::string& path) {
    // An encoder that starts from silence and ends in silence leaves its own edge in the decoded loop. So the
    // encoder hears the loop's end before its start and its start after its end, and the frames that carry only
    // that context are cut away again; the Info frame then describes exactly the loop.
    const std::size_t n = x.size();
    const std::string raw = path + ".raw";
    if (auto e = runEncoder(x, n - roll % n, n + 2 * roll, title, raw)) return e;
    std::FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) return "cannot read " + raw;
    std::vector<std::uint8_t> b;
    std::uint8_t buf[1 << 16];
    for (std::size_t r; (r = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + r);
    std::fclose(f);
    std::remove(raw.c_str());

    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return std::string("encoder wrote no ID3 tag");
    const std::size_t id3 = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
    if (b.size() < id3 + 200 || std::memcmp(&b[id3 + 36], "Info", 4) != 0) return std::string("encoder wrote no Info frame");
    const std::size_t infoLen = frameLength(&b[id3]);
    std::vector<std::size_t> frames;
    for (std::size_t o = id3 + infoLen; o + 4 <= b.size(); o += frameLength(&b[o])) {
        if (b[o] != 0xFF || (b[o + 1] & 0xE0) != 0xE0) return std::string("encoder wrote a broken frame");
        frames.push_back(o);
    }
    // Output sample p of the kept frames is input sample p - (delay + decoder delay) after the cut.
    const std::size_t keep = (encoderDelay + decoderDelay + n + granule - 1) / granule;
    if (frames.size() < rollFrames + keep) return std::string("encoder wrote too few frames");

    std::vector<std::uint8_t> audio;
    std::vector<std::size_t> offsets;
    for (std::size_t k = rollFrames; k < rollFrames + keep; ++k) {
        offsets.push_back(infoLen + audio.size());
        const std::size_t o = frames[k];
        audio.insert(audio.end(), b.begin() + static_cast<long>(o), b.begin() + static_cast<long>(o + frameLength(&b[o])));
    }
    std::vector<std::uint8_t> info(b.begin() + static_cast<long>(id3), b.begin() + static_cast<long>(id3 + infoLen));
    info[3] = static_cast<std::uint8_t>((info[3] & 0x0F) | 0x40);  // joint stereo, like every audio frame
    const std::uint32_t bytes = static_cast<std::uint32_t>(infoLen + audio.size());
    put32(&info[44], static_cast<std::uint32_t>(keep));
    put32(&info[48], bytes);
    for (std::size_t i = 0; i < 100; ++i)
        info[52 + i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, 256 * offsets[i * keep / 100] / bytes));
    const std::size_t lame = 156;
    const std::size_t padding = keep * granule - encoderDelay - n;
    info[lame + 21] = static_cast<std::uint8_t>(encoderDelay >> 4);
    info[lame + 22] = static_cast<std::uint8_t>(((encoderDelay & 15) << 4) | (padding >> 8));
    info[lame + 23] = static_cast<std::uint8_t>(padding & 0xFF);
    put32(&info[lame + 28], bytes);
    const std::uint16_t music = crc16(audio.data(), audio.size());
    info[lame + 32] = static_cast<std::uint8_t>(music >> 8);
    info[lame + 33] = static_cast<std::uint8_t>(music);
    const std::uint16_t tag = crc16(info.data(), lame + 34);
    info[lame + 34] = static_cast<std::uint8_t>(tag >> 8);
    info[lame + 35] = static_cast<std::uint8_t>(tag);

    std::FILE* o = std::fopen(path.c_str(), "wb");
    if (!o) return "cannot write " + path;
    bool ok = std::fwrite(b.data(), 1, id3, o) == id3 && std::fwrite(info.data(), 1, info.size(), o) == info.size() &&
              std::fwrite(audio.data(), 1, audio.size(), o) == audio.size();
    ok = std::fclose(o) == 0 && ok;
    if (!ok) return "cannot write " + path;
    return std::nullopt;
}

std::optional<std::string> decode(const std::string& path, dsp::Stereo& out) {
    Child child;
    if (auto e = start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-f", "f32le", "-ac", "2",
                        "-ar", "44100", "pipe:1"},
                       false, child))
        return e;
    std::vector<char> bytes;
    char buf[1 << 16];
    for (;;) {
        const ssize_t r = read(child.fd, buf, sizeof buf);
        if (r <= 0) break;
        bytes.insert(bytes.end(), buf, buf + r);
    }
    if (auto e = finish(child)) return e;
    const std::size_t frames = bytes.size() / (2 * sizeof(float));
    out = dsp::Stereo(frames);
    const float* f = reinterpret_cast<const float*>(bytes.data());
    for (std::size_t i = 0; i < frames; ++i) {
        out.l[i] = f[2 * i];
        out.r[i] = f[2 * i + 1];
    }
    return std::nullopt;
}

}  // namespace codec
