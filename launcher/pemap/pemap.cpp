#include "pemap.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

namespace tovu::pemap {

namespace {

// Libraries are looked for only beside the executable and in System32, whatever the process set.
constexpr DWORD restrictedSearch = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Far above the real loader (137 KB); a bigger claim is a corrupt header, not a DLL we carry.
constexpr std::uint32_t maxImageSize = 64u << 20;

std::string hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string narrow(const wchar_t* s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string loadError(std::string_view dll, DWORD code) {
    return "cannot load " + std::string(dll) + " (error " + std::to_string(code) + ")";
}

// Copies a header out of the caller's bytes, which need not be aligned.
template <class T>
bool read(std::span<const std::uint8_t> bytes, std::uint64_t offset, T& out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

bool powerOfTwo(std::uint32_t v) { return v && !(v & (v - 1)); }

std::uint64_t alignUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) & ~(a - 1); }

DWORD protection(DWORD characteristics) {
    bool r = characteristics & IMAGE_SCN_MEM_READ, w = characteristics & IMAGE_SCN_MEM_WRITE,
         x = characteristics & IMAGE_SCN_MEM_EXECUTE;
    if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// The host's own implicit TLS slot lends its template to one mapped module at a time. The system
// copies a module's template into every new thread's block and the mapped code reaches its data as
// ThreadLocalStoragePointer[index] + offset, so pointing the mapped index at the host's slot and
// placing the mapped template at the start of the host's gives the mapped code working
// thread-local data without touching the system loader's private lists.
__attribute__((section(".tls$PEMAP"))) char hostTlsArea[1024];

struct HostTls {
    char* templ = nullptr;  // start of the host's template in its image
    size_t capacity = 0;    // bytes from there to the end of hostTlsArea
    DWORD index = 0;
};

bool hostTlsBusy = false;

Result<HostTls> hostTls() {
    HMODULE host = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(hostTlsArea), &host))
        return Error{"thread-local data: the host module is unknown"};
    auto base = reinterpret_cast<const std::uint8_t*>(host);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (dir.Size < sizeof(IMAGE_TLS_DIRECTORY64)) return Error{"thread-local data: the host has no TLS slot"};
    auto tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY64*>(base + dir.VirtualAddress);
    auto start = reinterpret_cast<char*>(tls->StartAddressOfRawData);
    auto end = reinterpret_cast<char*>(tls->EndAddressOfRawData);
    // Only the C runtime's start marker and alignment may lie before the area.
    if (hostTlsArea < start || hostTlsArea + sizeof hostTlsArea > end || hostTlsArea - start > 64)
        return Error{"thread-local data: the host's TLS template has no room"};
    return HostTls{start, static_cast<size_t>(hostTlsArea - start) + sizeof hostTlsArea,
                   *reinterpret_cast<const DWORD*>(tls->AddressOfIndex)};
}

char* currentThreadBlock(DWORD index) {
    char** blocks;
    asm("movq %%gs:0x58, %0" : "=r"(blocks));  // TEB.ThreadLocalStoragePointer on x64
    return blocks ? blocks[index] : nullptr;
}

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

}  // namespace

struct Module::State {
    std::uint8_t* base = nullptr;
    std::uint32_t size = 0;
    std::uintptr_t preferred = 0;
    std::vector<IMAGE_SECTION_HEADER> sections;
    std::uint32_t headerSize = 0;
    std::vector<HMODULE> imports;
    mutable std::vector<HMODULE> forwards;
    PRUNTIME_FUNCTION functionTable = nullptr;
    std::vector<PIMAGE_TLS_CALLBACK> tlsCallbacks;
    EntryPoint entry = nullptr;
    bool attached = false;
    HostTls tls;
    bool ownsHostTls = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (attached) {
            for (auto cb : tlsCallbacks) cb(base, DLL_PROCESS_DETACH, nullptr);
            if (entry) entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
        }
        if (functionTable) RtlDeleteFunctionTable(functionTable);
        if (ownsHostTls) {
            std::memset(tls.templ, 0, tls.capacity);
            if (char* block = currentThreadBlock(tls.index)) std::memset(block, 0, tls.capacity);
            hostTlsBusy = false;
        }
        for (auto it = forwards.rbegin(); it != forwards.rend(); ++it) FreeLibrary(*it);
        for (auto it = imports.rbegin(); it != imports.rend(); ++it) FreeLibrary(*it);
        if (base) VirtualFree(base, 0, MEM_RELEASE);
    }

    bool inImage(std::uint64_t rva, std::uint64_t len) const { return rva <= size && size - rva >= len; }

    // End of the region around rva that stays readable after mapping (the headers or a kept,
    // readable section), or 0 when there is none.
    std::uint64_t keptEnd(std::uint64_t rva) const {
        if (rva < headerSize) return headerSize;
        for (const auto& s : sections) {
            std::uint64_t end = s.VirtualAddress + std::uint64_t(s.Misc.VirtualSize);
            if (rva >= s.VirtualAddress && rva < end)
                return (s.Characteristics & IMAGE_SCN_MEM_READ) && !(s.Characteristics & IMAGE_SCN_MEM_DISCARDABLE)
                           ? end
                           : 0;
        }
        return 0;
    }

    bool kept(std::uint64_t rva, std::uint64_t len) const {
        std::uint64_t end = keptEnd(rva);
        return end && end - rva >= len;
    }

    bool executable(std::uint64_t rva) const {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::uint64_t(s.Misc.VirtualSize))
                return (s.Characteristics & IMAGE_SCN_MEM_EXECUTE) && !(s.Characteristics & IMAGE_SCN_MEM_DISCARDABLE);
        return false;
    }

    // A NUL-terminated string wholly inside the image or, when asked, inside one kept region.
    const char* string(std::uint64_t rva, bool keptOnly) const {
        std::uint64_t end = keptOnly ? keptEnd(rva) : rva < size ? size : 0;
        if (!end) return nullptr;
        return std::memchr(base + rva, 0, end - rva) ? reinterpret_cast<const char*>(base + rva) : nullptr;
    }

    template <class T>
    T* at(std::uint64_t rva) const {
        return reinterpret_cast<T*>(base + rva);
    }
};

namespace {

using State = Module::State;

// A step's failure as text; none means it went well.
using Problem = std::optional<std::string>;

Problem checkHeaders(std::span<const std::uint8_t> bytes, IMAGE_NT_HEADERS64& nt, std::uint64_t& sectionTable) {
    IMAGE_DOS_HEADER dos;
    if (!read(bytes, 0, dos)) return "truncated: no DOS header";
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) return "not an MZ image";
    if (dos.e_lfanew < static_cast<LONG>(sizeof dos)) return "PE header offset " + hex(dos.e_lfanew) + " is invalid";
    std::uint64_t peOffset = static_cast<std::uint64_t>(dos.e_lfanew);

    DWORD signature;
    if (!read(bytes, peOffset, signature)) return "truncated: no PE signature";
    if (signature != IMAGE_NT_SIGNATURE) return "bad PE signature";
    IMAGE_FILE_HEADER& file = nt.FileHeader;
    if (!read(bytes, peOffset + 4, file)) return "truncated: no file header";
    if (file.Machine != IMAGE_FILE_MACHINE_AMD64) return "machine " + hex(file.Machine) + " is not x64";
    if (!(file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE)) return "not an executable image";
    if (!(file.Characteristics & IMAGE_FILE_DLL)) return "not a DLL";

    std::uint64_t optOffset = peOffset + 4 + sizeof(IMAGE_FILE_HEADER);
    WORD magic;
    if (!read(bytes, optOffset, magic)) return "truncated: no optional header";
    if (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return "optional header magic " + hex(magic) + " is not PE32+";
    constexpr auto dirOffset = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    if (file.SizeOfOptionalHeader < dirOffset || file.SizeOfOptionalHeader > sizeof(IMAGE_OPTIONAL_HEADER64))
        return "optional header size " + std::to_string(file.SizeOfOptionalHeader) + " is invalid";
    if (optOffset + file.SizeOfOptionalHeader > bytes.size()) return "truncated: optional header";
    IMAGE_OPTIONAL_HEADER64& opt = nt.OptionalHeader;
    std::memset(&opt, 0, sizeof opt);
    std::memcpy(&opt, bytes.data() + optOffset, file.SizeOfOptionalHeader);
    if (opt.NumberOfRvaAndSizes > IMAGE_NUMBEROF_DIRECTORY_ENTRIES ||
        dirOffset + opt.NumberOfRvaAndSizes * sizeof(IMAGE_DATA_DIRECTORY) > file.SizeOfOptionalHeader)
        return "data directory count " + std::to_string(opt.NumberOfRvaAndSizes) + " is invalid";
    for (DWORD i = opt.NumberOfRvaAndSizes; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) opt.DataDirectory[i] = {};

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    if (!powerOfTwo(opt.SectionAlignment) || opt.SectionAlignment < si.dwPageSize)
        return "section alignment " + hex(opt.SectionAlignment) + " is below the page size";
    if (!powerOfTwo(opt.FileAlignment)) return "file alignment " + hex(opt.FileAlignment) + " is invalid";
    if (opt.SizeOfImage == 0 || opt.SizeOfImage > maxImageSize)
        return "image size " + hex(opt.SizeOfImage) + " is not sane";
    if (opt.SizeOfHeaders > bytes.size()) return "truncated: headers";
    if (opt.SizeOfHeaders > opt.SizeOfImage) return "headers are larger than the image";
    if (opt.ImageBase % si.dwAllocationGranularity) return "image base " + hex(opt.ImageBase) + " is misaligned";

    sectionTable = optOffset + file.SizeOfOptionalHeader;
    std::uint64_t tableEnd = sectionTable + std::uint64_t(file.NumberOfSections) * sizeof(IMAGE_SECTION_HEADER);
    if (file.NumberOfSections == 0) return "no sections";
    if (tableEnd > bytes.size()) return "truncated: section table";
    if (tableEnd > opt.SizeOfHeaders) return "section table lies outside the headers";
    return {};
}

std::string sectionName(const IMAGE_SECTION_HEADER& s) {
    return std::string(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
}

Problem checkSections(std::span<const std::uint8_t> bytes, const IMAGE_NT_HEADERS64& nt, std::uint64_t table,
                      State& st) {
    const auto& opt = nt.OptionalHeader;
    std::uint64_t floor = opt.SizeOfHeaders;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        read(bytes, table + i * sizeof s, s);
        if (s.Misc.VirtualSize == 0) s.Misc.VirtualSize = s.SizeOfRawData;
        std::string name = sectionName(s);
        if (s.VirtualAddress % opt.SectionAlignment || s.VirtualAddress < floor)
            return "section " + name + " at " + hex(s.VirtualAddress) + " is misplaced";
        std::uint64_t end = std::uint64_t(s.VirtualAddress) + s.Misc.VirtualSize;
        if (end > opt.SizeOfImage) return "section " + name + " lies beyond the image size";
        if (s.SizeOfRawData &&
            (s.PointerToRawData > bytes.size() || bytes.size() - s.PointerToRawData < s.SizeOfRawData))
            return "section " + name + ": raw data beyond the image bytes";
        floor = alignUp(end, opt.SectionAlignment);
        st.sections.push_back(s);
    }
    return {};
}

Problem reserve(const IMAGE_NT_HEADERS64& nt, State& st) {
    const auto& opt = nt.OptionalHeader;
    st.preferred = opt.ImageBase;
    st.size = opt.SizeOfImage;
    void* at =
        VirtualAlloc(reinterpret_cast<void*>(opt.ImageBase), opt.SizeOfImage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!at) {
        if (nt.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED)
            return "preferred base " + hex(opt.ImageBase) + " is taken and the image has no relocations";
        at = VirtualAlloc(nullptr, opt.SizeOfImage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    }
    if (!at) return "cannot reserve " + hex(opt.SizeOfImage) + " bytes (error " + std::to_string(GetLastError()) + ")";
    st.base = static_cast<std::uint8_t*>(at);
    return {};
}

void copy(std::span<const std::uint8_t> bytes, const IMAGE_NT_HEADERS64& nt, State& st) {
    st.headerSize = nt.OptionalHeader.SizeOfHeaders;
    std::memcpy(st.base, bytes.data(), st.headerSize);
    for (const auto& s : st.sections) {
        // VirtualAlloc zero-filled the rest of each section.
        DWORD n = s.SizeOfRawData < s.Misc.VirtualSize ? s.SizeOfRawData : s.Misc.VirtualSize;
        if (n) std::memcpy(st.base + s.VirtualAddress, bytes.data() + s.PointerToRawData, n);
    }
}

// Walked even at the preferred base, so a broken table is refused wherever the image lands.
Problem relocate(const IMAGE_NT_HEADERS64& nt, State& st) {
    const auto& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    std::uint64_t delta = reinterpret_cast<std::uintptr_t>(st.base) - st.preferred;
    if (dir.Size == 0) {
        if (delta) return "preferred base " + hex(st.preferred) + " is taken and the image has no relocations";
        return {};
    }
    if (!st.inImage(dir.VirtualAddress, dir.Size)) return "relocation directory lies outside the image";
    std::uint64_t offset = 0;
    while (offset < dir.Size) {
        if (dir.Size - offset < sizeof(IMAGE_BASE_RELOCATION)) return "relocation block header is truncated";
        IMAGE_BASE_RELOCATION block;
        std::memcpy(&block, st.base + dir.VirtualAddress + offset, sizeof block);
        if (block.SizeOfBlock < sizeof block || block.SizeOfBlock > dir.Size - offset || block.SizeOfBlock % 2)
            return "relocation block at " + hex(dir.VirtualAddress + offset) + " has invalid size " +
                   std::to_string(block.SizeOfBlock);
        auto entries = st.at<const WORD>(dir.VirtualAddress + offset + sizeof block);
        size_t count = (block.SizeOfBlock - sizeof block) / sizeof(WORD);
        for (size_t i = 0; i < count; ++i) {
            WORD e = entries[i];
            unsigned type = e >> 12;
            std::uint64_t rva = std::uint64_t(block.VirtualAddress) + (e & 0xFFF);
            if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
            if (type != IMAGE_REL_BASED_DIR64)
                return "relocation type " + std::to_string(type) + " at " + hex(rva) + " is not supported";
            if (!st.inImage(rva, 8)) return "relocation at " + hex(rva) + " lies outside the image";
            std::uint64_t v;
            std::memcpy(&v, st.base + rva, 8);
            v += delta;
            std::memcpy(st.base + rva, &v, 8);
        }
        offset += block.SizeOfBlock;
    }
    return {};
}

Problem resolveImports(const IMAGE_NT_HEADERS64& nt, State& st) {
    const auto& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.Size == 0) return {};
    for (std::uint64_t rva = dir.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        if (!st.inImage(rva, sizeof(IMAGE_IMPORT_DESCRIPTOR))) return "import directory lies outside the image";
        IMAGE_IMPORT_DESCRIPTOR d;
        std::memcpy(&d, st.base + rva, sizeof d);
        if (d.Name == 0 && d.FirstThunk == 0) break;
        const char* dll = st.string(d.Name, false);
        if (!dll) return "import name at " + hex(d.Name) + " lies outside the image";
        HMODULE lib = LoadLibraryExA(dll, nullptr, restrictedSearch);
        if (!lib) return "import " + loadError(dll, GetLastError());
        st.imports.push_back(lib);

        std::uint64_t lookup = d.OriginalFirstThunk ? d.OriginalFirstThunk : d.FirstThunk;
        for (std::uint64_t i = 0;; ++i) {
            std::uint64_t from = lookup + i * 8, to = d.FirstThunk + i * 8;
            if (!st.inImage(from, 8) || !st.inImage(to, 8))
                return "import table of " + std::string(dll) + " lies outside the image";
            std::uint64_t thunk;
            std::memcpy(&thunk, st.base + from, 8);
            if (thunk == 0) break;
            FARPROC proc;
            std::string what;
            if (IMAGE_SNAP_BY_ORDINAL64(thunk)) {
                proc = GetProcAddress(lib, MAKEINTRESOURCEA(IMAGE_ORDINAL64(thunk)));
                what = "#" + std::to_string(IMAGE_ORDINAL64(thunk));
            } else {
                const char* name = (thunk >> 32) ? nullptr : st.string(thunk + 2, false);
                if (!name) return "import name of " + std::string(dll) + " lies outside the image";
                proc = GetProcAddress(lib, name);
                what = name;
            }
            if (!proc) return "import " + std::string(dll) + "!" + what + " not found";
            auto address = reinterpret_cast<std::uint64_t>(proc);
            std::memcpy(st.base + to, &address, 8);
        }
    }
    return {};
}

Problem bindTls(const IMAGE_NT_HEADERS64& nt, State& st) {
    const auto& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (dir.Size == 0) return {};
    if (dir.Size < sizeof(IMAGE_TLS_DIRECTORY64) || !st.inImage(dir.VirtualAddress, sizeof(IMAGE_TLS_DIRECTORY64)))
        return "TLS directory lies outside the image";
    IMAGE_TLS_DIRECTORY64 tls;
    std::memcpy(&tls, st.base + dir.VirtualAddress, sizeof tls);
    const std::uint64_t base = reinterpret_cast<std::uintptr_t>(st.base);
    auto rva = [&](std::uint64_t va) { return va - base; };  // wraps to a huge value below the base

    if (tls.StartAddressOfRawData || tls.EndAddressOfRawData || tls.SizeOfZeroFill) {
        std::uint64_t start = rva(tls.StartAddressOfRawData), end = rva(tls.EndAddressOfRawData);
        if (end < start || !st.inImage(start, end - start)) return "TLS template lies outside the image";
        std::uint64_t need = (end - start) + tls.SizeOfZeroFill;
        if (need) {
            if (hostTlsBusy) return "thread-local data: the host's TLS slot serves another mapped module";
            auto host = hostTls();
            if (!host) return host.error();
            if (need > host->capacity)
                return "thread-local data of " + std::to_string(need) + " bytes exceeds the host's room of " +
                       std::to_string(host->capacity);
            char* block = currentThreadBlock(host->index);
            if (!block) return "thread-local data: this thread has no TLS block";
            st.tls = *host;
            st.ownsHostTls = hostTlsBusy = true;
            // Later threads get this copy from the system; this thread's block is filled here.
            // Threads that already run see zeros.
            std::memset(host->templ, 0, host->capacity);
            std::memcpy(host->templ, st.base + start, end - start);
            std::memcpy(block, host->templ, host->capacity);
        }
    }
    if (tls.AddressOfIndex) {
        if (!st.inImage(rva(tls.AddressOfIndex), sizeof(DWORD))) return "TLS index lies outside the image";
        DWORD index = st.ownsHostTls ? st.tls.index : 0;
        std::memcpy(st.base + rva(tls.AddressOfIndex), &index, sizeof index);
    }
    if (tls.AddressOfCallBacks) {
        for (std::uint64_t at = rva(tls.AddressOfCallBacks);; at += 8) {
            if (!st.inImage(at, 8)) return "TLS callback list lies outside the image";
            std::uint64_t cb;
            std::memcpy(&cb, st.base + at, 8);
            if (cb == 0) break;
            if (!st.executable(rva(cb))) return "TLS callback " + hex(cb) + " is not in executable code";
            st.tlsCallbacks.push_back(reinterpret_cast<PIMAGE_TLS_CALLBACK>(cb));
        }
    }
    return {};
}

Problem protect(State& st) {
    DWORD old;
    if (!VirtualProtect(st.base, st.headerSize, PAGE_READONLY, &old))
        return "cannot protect the headers (error " + std::to_string(GetLastError()) + ")";
    for (const auto& s : st.sections) {
        if (s.Misc.VirtualSize == 0) continue;
        void* at = st.base + s.VirtualAddress;
        // Sections start on page boundaries (checked), so their pages are theirs alone.
        if (s.Characteristics & IMAGE_SCN_MEM_DISCARDABLE) {
            VirtualFree(at, s.Misc.VirtualSize, MEM_DECOMMIT);
            continue;
        }
        if (!VirtualProtect(at, s.Misc.VirtualSize, protection(s.Characteristics), &old))
            return "cannot protect section " + sectionName(s) + " (error " + std::to_string(GetLastError()) + ")";
    }
    FlushInstructionCache(GetCurrentProcess(), st.base, st.size);
    return {};
}

Problem registerFunctionTable(const IMAGE_NT_HEADERS64& nt, State& st) {
    const auto& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    if (dir.Size == 0) return {};
    if (dir.Size % sizeof(RUNTIME_FUNCTION) || !st.kept(dir.VirtualAddress, dir.Size))
        return "exception directory lies outside a readable section";
    auto table = st.at<RUNTIME_FUNCTION>(dir.VirtualAddress);
    DWORD count = dir.Size / sizeof(RUNTIME_FUNCTION);
    for (DWORD i = 0; i < count; ++i) {
        const auto& f = table[i];
        if (f.BeginAddress >= f.EndAddress || f.EndAddress > st.size || !st.inImage(f.UnwindData, 4))
            return "function table entry " + std::to_string(i) + " is invalid";
    }
    if (!RtlAddFunctionTable(table, count, reinterpret_cast<DWORD64>(st.base)))
        return "RtlAddFunctionTable refused the function table";
    st.functionTable = table;
    return {};
}

Problem mapChecked(std::span<const std::uint8_t> bytes, State& st) {
    IMAGE_NT_HEADERS64 nt;
    std::uint64_t table = 0;
    if (auto p = checkHeaders(bytes, nt, table)) return p;
    if (auto p = checkSections(bytes, nt, table, st)) return p;
    DWORD entry = nt.OptionalHeader.AddressOfEntryPoint;
    if (entry && !st.executable(entry)) return "entry point " + hex(entry) + " is not in executable code";
    if (auto p = reserve(nt, st)) return p;
    copy(bytes, nt, st);
    if (auto p = relocate(nt, st)) return p;
    if (auto p = resolveImports(nt, st)) return p;
    if (auto p = bindTls(nt, st)) return p;
    if (auto p = protect(st)) return p;
    if (auto p = registerFunctionTable(nt, st)) return p;
    if (entry) st.entry = st.at<std::remove_pointer_t<EntryPoint>>(entry);

    st.attached = true;
    for (auto cb : st.tlsCallbacks) cb(st.base, DLL_PROCESS_ATTACH, nullptr);
    // FALSE: the state's destructor sends DLL_PROCESS_DETACH, as the system loader does.
    if (st.entry && !st.entry(reinterpret_cast<HINSTANCE>(st.base), DLL_PROCESS_ATTACH, nullptr))
        return "DllMain refused DLL_PROCESS_ATTACH";
    return {};
}

}  // namespace

Module::Module() noexcept = default;
Module::Module(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;
Module::~Module() = default;

std::uintptr_t Module::base() const noexcept { return state_ ? reinterpret_cast<std::uintptr_t>(state_->base) : 0; }
std::uintptr_t Module::preferredBase() const noexcept { return state_ ? state_->preferred : 0; }

Result<void*> Module::symbol(std::string_view name) const try {
    std::string missing = "export " + std::string(name) + " not found";
    if (!state_) return Error{missing};
    const State& st = *state_;
    auto nt = st.at<const IMAGE_NT_HEADERS64>(st.at<const IMAGE_DOS_HEADER>(0)->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.Size < sizeof(IMAGE_EXPORT_DIRECTORY) || !st.kept(dir.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)))
        return Error{missing};
    auto ex = st.at<const IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    if (!st.kept(ex->AddressOfNames, std::uint64_t(ex->NumberOfNames) * 4) ||
        !st.kept(ex->AddressOfNameOrdinals, std::uint64_t(ex->NumberOfNames) * 2) ||
        !st.kept(ex->AddressOfFunctions, std::uint64_t(ex->NumberOfFunctions) * 4))
        return Error{"export directory lies outside a readable section"};
    auto names = st.at<const DWORD>(ex->AddressOfNames);
    auto ordinals = st.at<const WORD>(ex->AddressOfNameOrdinals);
    auto functions = st.at<const DWORD>(ex->AddressOfFunctions);

    for (DWORD i = 0; i < ex->NumberOfNames; ++i) {
        const char* candidate = st.string(names[i], true);
        if (!candidate || name != candidate) continue;
        if (ordinals[i] >= ex->NumberOfFunctions)
            return Error{"export " + std::string(name) + " has an invalid ordinal"};
        DWORD rva = functions[ordinals[i]];
        if (rva == 0 || rva >= st.size) return Error{"export " + std::string(name) + " lies outside the image"};
        if (rva < dir.VirtualAddress || rva >= std::uint64_t(dir.VirtualAddress) + dir.Size) return st.base + rva;

        // Forwarded: "library.Name" or "library.#ordinal".
        const char* target = st.string(rva, true);
        const char* dot = target ? std::strrchr(target, '.') : nullptr;
        if (!dot || dot == target || !dot[1])
            return Error{"export " + std::string(name) + " has a malformed forwarder"};
        std::string dll = std::string(target, dot) + ".dll";
        std::string what = dot + 1;
        HMODULE lib = LoadLibraryExA(dll.c_str(), nullptr, restrictedSearch);
        std::string forwarded = "export " + std::string(name) + " forwards to " + target + ": ";
        if (!lib) {
            DWORD code = GetLastError();
            return Error{forwarded + loadError(dll, code)};
        }
        FARPROC proc = nullptr;
        if (what[0] == '#') {
            char* end = nullptr;
            unsigned long ord = std::strtoul(what.c_str() + 1, &end, 10);
            if (end != what.c_str() + 1 && !*end && ord > 0 && ord <= 0xFFFF)
                proc = GetProcAddress(lib, MAKEINTRESOURCEA(ord));
        } else {
            proc = GetProcAddress(lib, what.c_str());
        }
        if (!proc) {
            FreeLibrary(lib);
            return Error{forwarded + "not found"};
        }
        st.forwards.push_back(lib);
        return reinterpret_cast<void*>(proc);
    }
    return Error{missing};
} catch (const std::bad_alloc&) {
    return Error{"out of memory"};
}

Result<Module> map(std::span<const std::uint8_t> image) try {
    auto st = std::make_unique<State>();
    if (auto p = mapChecked(image, *st)) return Error{*p};
    return Module(std::move(st));
} catch (const std::bad_alloc&) {
    return Error{"out of memory"};
}

const Result<Module>& mapOnce(std::span<const std::uint8_t> image) {
    // Never destroyed: the loader's code must outlive everything that holds its entry points,
    // and its DllMain must not run from static destructors while the web view winds down.
    static const Result<Module>* once = new Result<Module>(map(image));
    return *once;
}

Result<Entries> loadEntries(const wchar_t* dll, std::span<const char* const> names,
                            const std::function<const Result<Module>&()>& mapCarried) try {
    std::string disk;
    if (HMODULE lib = LoadLibraryExW(dll, nullptr, restrictedSearch)) {
        Entries found{Source::disk, {}};
        for (const char* name : names) {
            FARPROC proc = GetProcAddress(lib, name);
            if (!proc) {
                disk = narrow(dll) + " lacks " + name;
                break;
            }
            found.procs.push_back(reinterpret_cast<void*>(proc));
        }
        if (disk.empty()) return found;
        FreeLibrary(lib);
    } else {
        DWORD code = GetLastError();
        disk = loadError(narrow(dll), code);
    }
    if (!mapCarried) return Error{disk + "; no carried copy"};
    const Result<Module>& mapped = mapCarried();
    if (!mapped) return Error{disk + "; carried copy: " + mapped.error()};
    Entries found{Source::carried, {}};
    for (const char* name : names) {
        auto proc = mapped->symbol(name);
        if (!proc) return Error{disk + "; carried copy: " + proc.error()};
        found.procs.push_back(*proc);
    }
    return found;
} catch (const std::bad_alloc&) {
    return Error{"out of memory"};
}

Result<Entries> loadEntries(const wchar_t* dll, std::span<const char* const> names,
                            std::span<const std::uint8_t> carried) {
    if (carried.empty()) return loadEntries(dll, names, nullptr);
    return loadEntries(dll, names, [carried]() -> const Result<Module>& { return mapOnce(carried); });
}

}  // namespace tovu::pemap
