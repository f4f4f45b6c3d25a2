// Reading and patching a PE image held in a string, for tests that inspect or spoil one.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace pe {

// Zero past the end, so that a broken image reads as nonsense rather than out of bounds.
template <class T>
T get(const std::string& b, size_t at) {
    T v{};
    if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

template <class T>
bool put(std::string& b, size_t at, T v) {
    if (at + sizeof v > b.size()) return false;
    std::memcpy(b.data() + at, &v, sizeof v);
    return true;
}

inline size_t header(const std::string& image) { return get<LONG>(image, offsetof(IMAGE_DOS_HEADER, e_lfanew)); }
inline IMAGE_FILE_HEADER fileHeader(const std::string& image) { return get<IMAGE_FILE_HEADER>(image, header(image) + 4); }
inline IMAGE_OPTIONAL_HEADER64 optionalHeader(const std::string& image) {
    return get<IMAGE_OPTIONAL_HEADER64>(image, header(image) + 4 + sizeof(IMAGE_FILE_HEADER));
}

// The file offset of an address inside the image, through the section table; 0 when none holds it.
inline size_t fileOffset(const std::string& image, DWORD rva) {
    auto file = fileHeader(image);
    size_t sections = header(image) + 4 + sizeof(IMAGE_FILE_HEADER) + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        auto s = get<IMAGE_SECTION_HEADER>(image, sections + i * sizeof(IMAGE_SECTION_HEADER));
        if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
            return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return 0;
}

}  // namespace pe
