// The mapper against real images built for it (pemap_sample.dll and friends), under Wine.
#include "pemap.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace tovu::pemap;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path besideTest(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / name;
}

// A copy of a test DLL in a folder of its own, made the current folder for as long as it lives.
struct PlantedInCurrentFolder {
    std::filesystem::path folder;
    wchar_t previous[MAX_PATH] = {};
    PlantedInCurrentFolder(const wchar_t* source, const wchar_t* subfolder, const wchar_t* name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::filesystem::path(temp) / subfolder;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(besideTest(source), folder / name, std::filesystem::copy_options::overwrite_existing);
        GetCurrentDirectoryW(MAX_PATH, previous);
        SetCurrentDirectoryW(folder.c_str());
    }
    ~PlantedInCurrentFolder() {
        SetCurrentDirectoryW(previous);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    PlantedInCurrentFolder(const PlantedInCurrentFolder&) = delete;
    PlantedInCurrentFolder& operator=(const PlantedInCurrentFolder&) = delete;
};

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const Bytes& sampleBytes() {
    static const Bytes bytes = readFile(besideTest(L"pemap_sample.dll"));
    return bytes;
}

constexpr std::uintptr_t samplePreferredBase = 0x3a0000000;

template <class F>
F exported(const Module& m, const char* name) {
    auto p = m.symbol(name);
    EXPECT_TRUE(p) << p.error();
    return p ? reinterpret_cast<F>(*p) : nullptr;
}

MEMORY_BASIC_INFORMATION query(const void* p) {
    MEMORY_BASIC_INFORMATION mbi{};
    VirtualQuery(p, &mbi, sizeof mbi);
    return mbi;
}

// Offsets inside the image file, to build broken variants of the sample.
struct Layout {
    size_t pe, file, opt, sections;
    WORD sectionCount;
};

template <class T>
T get(const Bytes& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

template <class T>
void put(Bytes& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

Layout layout(const Bytes& b) {
    Layout l{};
    l.pe = get<LONG>(b, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    l.file = l.pe + 4;
    l.opt = l.file + sizeof(IMAGE_FILE_HEADER);
    l.sections = l.opt + get<WORD>(b, l.file + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    l.sectionCount = get<WORD>(b, l.file + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    return l;
}

size_t optField(const Bytes& b, size_t field) { return layout(b).opt + field; }

IMAGE_DATA_DIRECTORY directory(const Bytes& b, int index) {
    return get<IMAGE_DATA_DIRECTORY>(
        b, optField(b, offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) + index * sizeof(IMAGE_DATA_DIRECTORY)));
}

void setDirectory(Bytes& b, int index, IMAGE_DATA_DIRECTORY d) {
    put(b, optField(b, offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) + index * sizeof(IMAGE_DATA_DIRECTORY)), d);
}

size_t fileOffset(const Bytes& b, DWORD rva) {
    Layout l = layout(b);
    for (WORD i = 0; i < l.sectionCount; ++i) {
        auto s = get<IMAGE_SECTION_HEADER>(b, l.sections + i * sizeof(IMAGE_SECTION_HEADER));
        if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
            return s.PointerToRawData + (rva - s.VirtualAddress);
    }
    ADD_FAILURE() << "rva " << rva << " has no file offset";
    return 0;
}

void replace(Bytes& b, std::string_view from, std::string_view to) {
    auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
    ASSERT_NE(at, b.end()) << from;
    std::copy(to.begin(), to.end(), at);
}

// Keeps an address range reserved for the life of a test.
struct Reservation {
    void* p;
    explicit Reservation(std::uintptr_t at)
        : p(VirtualAlloc(reinterpret_cast<void*>(at), 0x10000, MEM_RESERVE, PAGE_NOACCESS)) {}
    ~Reservation() {
        if (p) VirtualFree(p, 0, MEM_RELEASE);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
};

bool depLoaded() { return GetModuleHandleW(L"pemap_dep.dll") != nullptr; }

}  // namespace

TEST(Map, RunsTheSampleAtItsPreferredBase) {
    ASSERT_FALSE(sampleBytes().empty());
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->base(), samplePreferredBase);
    EXPECT_EQ(m->preferredBase(), samplePreferredBase);

    auto counter = static_cast<int*>(*m->symbol("counter"));
    EXPECT_EQ(*counter, 5);
    EXPECT_EQ(exported<int* (*)()>(*m, "counterAddress")(), counter);
    EXPECT_EQ(exported<int (*)(int)>(*m, "callThroughTable")(1), 2);
    EXPECT_STREQ(static_cast<const char*>(*m->symbol("greeting")), "Gr\xC3\xBC\xC3\x9F Gott");
}

TEST(Map, RelocatesWhenThePreferredBaseIsTaken) {
    Reservation taken(samplePreferredBase);
    ASSERT_TRUE(taken.p);
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    EXPECT_NE(m->base(), samplePreferredBase);

    // Pointers stored in .data and in read-only tables now point into the new copy.
    auto counter = static_cast<int*>(*m->symbol("counter"));
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(counter), m->base());
    EXPECT_EQ(exported<int* (*)()>(*m, "counterAddress")(), counter);
    EXPECT_EQ(exported<int (*)(int)>(*m, "callThroughTable")(41), 42);
}

TEST(Map, ResolvesImportsByNameAndOrdinalAndReleasesThemOnUnload) {
    ASSERT_FALSE(depLoaded());
    {
        auto m = map(sampleBytes());
        ASSERT_TRUE(m) << m.error();
        EXPECT_TRUE(depLoaded());
        EXPECT_EQ(exported<int (*)(int)>(*m, "callDepName")(1), 101);
        EXPECT_EQ(exported<int (*)(int)>(*m, "callDepTwice")(21), 42);  // exported by ordinal only
    }
    EXPECT_FALSE(depLoaded());
}

TEST(Map, GivesEachSectionItsProtection) {
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    auto base = reinterpret_cast<const std::uint8_t*>(m->base());
    EXPECT_EQ(query(base).Protect, DWORD(PAGE_READONLY));  // headers
    EXPECT_EQ(query(*m->symbol("callDepName")).Protect, DWORD(PAGE_EXECUTE_READ));
    EXPECT_EQ(query(*m->symbol("counter")).Protect, DWORD(PAGE_READWRITE));
    EXPECT_EQ(query(*m->symbol("greeting")).Protect, DWORD(PAGE_READONLY));

    // The discardable relocation section is decommitted once applied.
    auto nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& relocs = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    ASSERT_NE(relocs.Size, 0u);
    EXPECT_EQ(query(base + relocs.VirtualAddress).State, DWORD(MEM_RESERVE));
}

TEST(Map, RunsTlsCallbacksBeforeDllMainAndDetachesOnUnload) {
    int detached = 0;
    {
        auto m = map(sampleBytes());
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(exported<int (*)()>(*m, "attachOrder")(), 12);
        exported<void (*)(int*)>(*m, "setDetachFlag")(&detached);
        EXPECT_EQ(detached, 0);
    }
    EXPECT_EQ(detached, 1);
}

TEST(Map, GivesEveryThreadItsOwnThreadLocalData) {
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    for (const char* kind : {"perThread", "nativeTls"}) {
        SCOPED_TRACE(kind);
        bool native = std::string_view(kind) == "nativeTls";
        auto value = exported<int (*)()>(*m, native ? "nativeTlsValue" : "perThreadValue");
        auto setValue = exported<void (*)(int)>(*m, native ? "setNativeTlsValue" : "setPerThreadValue");
        int initial = native ? 1234 : 7;
        EXPECT_EQ(value(), initial);
        setValue(99);
        EXPECT_EQ(value(), 99);
        int seenByOtherThread = 0;
        std::thread([&] {
            seenByOtherThread = value();
            setValue(5);
        }).join();
        EXPECT_EQ(seenByOtherThread, initial);
        EXPECT_EQ(value(), 99);
    }
}

TEST(Map, UnwindsExceptionsThroughMappedCode) {
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(exported<int (*)(int)>(*m, "catchInside")(1), 1 + int(std::strlen("thrown inside")));

    auto throwToCaller = exported<void (*)(int)>(*m, "throwToCaller");
    int caught = 0;
    try {
        throwToCaller(17);
    } catch (int v) {
        caught = v;
    }
    EXPECT_EQ(caught, 17);

    auto throwError = exported<void (*)()>(*m, "throwErrorToCaller");
    std::string what;
    try {
        throwError();
    } catch (const std::exception& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "thrown inside");

    // The table is registered with the system while mapped and withdrawn on unload.
    DWORD64 imageBase = 0;
    auto code = reinterpret_cast<DWORD64>(throwToCaller);
    EXPECT_NE(RtlLookupFunctionEntry(code, &imageBase, nullptr), nullptr);
    EXPECT_EQ(imageBase, m->base());
    *m = Module();
    EXPECT_EQ(RtlLookupFunctionEntry(code, &imageBase, nullptr), nullptr);
}

TEST(Map, UnloadFreesTheImage) {
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    auto base = reinterpret_cast<void*>(m->base());
    Module moved = std::move(*m);
    EXPECT_EQ(m->base(), 0u);
    EXPECT_EQ(query(base).State, DWORD(MEM_COMMIT));
    moved = Module();
    EXPECT_EQ(query(base).State, DWORD(MEM_FREE));
}

TEST(Map, RefusesASecondImageWithThreadLocalDataWhileTheFirstIsMapped) {
    auto first = map(sampleBytes());
    ASSERT_TRUE(first) << first.error();
    auto second = map(sampleBytes());
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("TLS slot"), std::string::npos) << second.error();
    *first = Module();
    EXPECT_TRUE(map(sampleBytes()));
}

TEST(Map, RefusesAnImageWhoseDllMainFails) {
    SetEnvironmentVariableW(L"PEMAP_REFUSE_DETACHED", nullptr);
    auto m = map(readFile(besideTest(L"pemap_refuse.dll")));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "DllMain refused DLL_PROCESS_ATTACH");
    EXPECT_GT(GetEnvironmentVariableW(L"PEMAP_REFUSE_DETACHED", nullptr, 0), 0u);
}

TEST(Symbol, FindsExportsByNameAndNamesTheMissingOnes) {
    auto m = map(sampleBytes());
    ASSERT_TRUE(m) << m.error();
    auto tick = m->symbol("forwardedTick");
    ASSERT_TRUE(tick) << tick.error();
    EXPECT_EQ(*tick, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));

    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"noSuchExport", "export noSuchExport not found"},
        {"", "export  not found"},
        {"counte", "export counte not found"},
        {"depName", "export depName not found"},  // imported, not exported
        {"forwardedMissing", "export forwardedMissing forwards to kernel32.PemapNoSuchFunction: not found"},
        {"forwardedNowhere",
         "export forwardedNowhere forwards to pemap_nowhere.Anything: cannot load pemap_nowhere.dll (error 126)"},
    };
    for (const auto& c : cases) {
        auto p = m->symbol(c.name);
        ASSERT_FALSE(p) << c.name;
        EXPECT_EQ(p.error(), c.error);
    }
    EXPECT_FALSE(Module().symbol("counter"));
}

TEST(Map, RefusesMalformedImages) {
    const Bytes& good = sampleBytes();
    const Layout l = layout(good);
    const auto relocs = directory(good, IMAGE_DIRECTORY_ENTRY_BASERELOC);
    const size_t relocAt = fileOffset(good, relocs.VirtualAddress);
    const size_t sizeOfImage = optField(good, offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage));
    const size_t firstSection = l.sections;

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* error;  // a part of the expected text
    };
    auto truncate = [](size_t n) { return [n](Bytes& b) { b.resize(n); }; };
    const Case cases[] = {
        {"empty", truncate(0), "truncated: no DOS header"},
        {"two bytes", truncate(2), "truncated: no DOS header"},
        {"inside the PE signature", truncate(l.pe + 2), "truncated: no PE signature"},
        {"inside the file header", truncate(l.file + 10), "truncated: no file header"},
        {"inside the optional header", truncate(l.opt + 0x40), "truncated: optional header"},
        {"inside the section table", truncate(l.sections + 20), "truncated"},
        {"inside the sections", truncate(good.size() / 2), "raw data beyond the image bytes"},
        {"one byte short", truncate(good.size() - 1), "raw data beyond the image bytes"},
        {"bad MZ", [](Bytes& b) { b[0] = 'X'; }, "not an MZ image"},
        {"PE offset beyond the bytes", [&](Bytes& b) { put<LONG>(b, 0x3C, LONG(b.size() + 8)); }, "no PE signature"},
        {"negative PE offset", [&](Bytes& b) { put<LONG>(b, 0x3C, -4); }, "PE header offset"},
        {"bad PE signature", [&](Bytes& b) { b[l.pe + 1] = 'F'; }, "bad PE signature"},
        {"PE32", [&](Bytes& b) { put<WORD>(b, l.opt, 0x10B); }, "magic 0x10b is not PE32+"},
        {"x86", [&](Bytes& b) { put<WORD>(b, l.file, 0x14C); }, "machine 0x14c is not x64"},
        {"not a DLL",
         [&](Bytes& b) {
             size_t at = l.file + offsetof(IMAGE_FILE_HEADER, Characteristics);
             put<WORD>(b, at, get<WORD>(b, at) & ~IMAGE_FILE_DLL);
         },
         "not a DLL"},
        {"image size 0", [&](Bytes& b) { put<DWORD>(b, sizeOfImage, 0); }, "image size 0x0 is not sane"},
        {"image size 2 GB", [&](Bytes& b) { put<DWORD>(b, sizeOfImage, 0x80000000); }, "is not sane"},
        {"image size below the sections", [&](Bytes& b) { put<DWORD>(b, sizeOfImage, 0x2000); },
         "beyond the image size"},
        {"65535 sections",
         [&](Bytes& b) { put<WORD>(b, l.file + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 0xFFFF); },
         "section table"},
        {"section raw data beyond the bytes",
         [&](Bytes& b) {
             put<DWORD>(b, firstSection + offsetof(IMAGE_SECTION_HEADER, PointerToRawData), DWORD(b.size()));
         },
         "raw data beyond the image bytes"},
        {"overlapping sections",
         [&](Bytes& b) {
             put<DWORD>(b, firstSection + sizeof(IMAGE_SECTION_HEADER) + offsetof(IMAGE_SECTION_HEADER, VirtualAddress),
                        get<DWORD>(b, firstSection + offsetof(IMAGE_SECTION_HEADER, VirtualAddress)));
         },
         "is misplaced"},
        {"relocation block beyond its directory",
         [&](Bytes& b) { put<DWORD>(b, relocAt + offsetof(IMAGE_BASE_RELOCATION, SizeOfBlock), 0xFFFFFF00); },
         "has invalid size"},
        {"relocation target outside the image", [&](Bytes& b) { put<DWORD>(b, relocAt, get<DWORD>(b, sizeOfImage)); },
         "lies outside the image"},
        {"relocation of type HIGHLOW",
         [&](Bytes& b) {
             size_t at = relocAt + sizeof(IMAGE_BASE_RELOCATION);
             put<WORD>(b, at, WORD((get<WORD>(b, at) & 0x0FFF) | (IMAGE_REL_BASED_HIGHLOW << 12)));
         },
         "relocation type 3"},
        {"entry point outside code",
         [&](Bytes& b) { put<DWORD>(b, optField(b, offsetof(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint)), 0x10); },
         "entry point 0x10 is not in executable code"},
        {"import directory beyond the image",
         [&](Bytes& b) {
             setDirectory(b, IMAGE_DIRECTORY_ENTRY_IMPORT, {get<DWORD>(b, sizeOfImage) - 8, 20});
         },
         "import directory lies outside the image"},
        {"TLS directory beyond the image",
         [&](Bytes& b) {
             setDirectory(b, IMAGE_DIRECTORY_ENTRY_TLS, {get<DWORD>(b, sizeOfImage), 40});
         },
         "TLS directory lies outside the image"},
        {"function table of a ragged size",
         [&](Bytes& b) {
             auto d = directory(b, IMAGE_DIRECTORY_ENTRY_EXCEPTION);
             setDirectory(b, IMAGE_DIRECTORY_ENTRY_EXCEPTION, {d.VirtualAddress, d.Size + 1});
         },
         "exception directory"},
        {"import library that does not exist", [](Bytes& b) { replace(b, "pemap_dep.dll", "pemap_xyz.dll"); },
         "import cannot load pemap_xyz.dll (error 126)"},
        {"import symbol that does not exist", [](Bytes& b) { replace(b, "depName", "depNamx"); },
         "import pemap_dep.dll!depNamx not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.damage(bad);
        auto m = map(bad);
        ASSERT_FALSE(m);
        EXPECT_NE(m.error().find(c.error), std::string::npos) << m.error();
        EXPECT_FALSE(depLoaded());
    }
}

TEST(Map, RefusesARelocationFreeImageWhenItsBaseIsTaken) {
    Bytes bad = sampleBytes();
    setDirectory(bad, IMAGE_DIRECTORY_ENTRY_BASERELOC, {});
    {
        Reservation taken(samplePreferredBase);
        auto m = map(bad);
        ASSERT_FALSE(m);
        EXPECT_NE(m.error().find("has no relocations"), std::string::npos) << m.error();
    }
    EXPECT_TRUE(map(bad)) << "at its own base it needs none";
}

TEST(Map, LoadsImportsOnlyThroughTheRestrictedSearch) {
    // A copy of the dependency in the current folder, under a name the sample is patched to import.
    auto m = [] {
        PlantedInCurrentFolder planted(L"pemap_dep.dll", L"pemap-cwd", L"pemap_cwd.dll");

        // The plain search would find it there; the mapper must not.
        HMODULE plain = LoadLibraryW(L"pemap_cwd.dll");
        EXPECT_NE(plain, nullptr);
        if (plain) FreeLibrary(plain);
        Bytes bad = sampleBytes();
        replace(bad, "pemap_dep.dll", "pemap_cwd.dll");
        return map(bad);
    }();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "import cannot load pemap_cwd.dll (error 126)");
}

namespace {

const char* const sampleEntries[] = {"callDepName", "callDepTwice"};

struct CountingMapper {
    int calls = 0;
    Result<Module> result = Error{"not mapped"};
    const Result<Module>& operator()() {
        if (!calls++) result = map(sampleBytes());
        return result;
    }
};

}  // namespace

TEST(LoadEntries, PrefersTheLibraryOnDisk) {
    CountingMapper mapper;
    auto e = loadEntries(L"pemap_sample", sampleEntries, std::ref(mapper));
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->source, Source::disk);
    EXPECT_EQ(mapper.calls, 0);
    HMODULE disk = GetModuleHandleW(L"pemap_sample.dll");
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(e->procs.size(), 2u);
    EXPECT_EQ(e->procs[0], reinterpret_cast<void*>(GetProcAddress(disk, "callDepName")));
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(e->procs[1])(4), 8);
    FreeLibrary(disk);  // the reference loadEntries took, so later tests start clean
}

TEST(LoadEntries, MapsTheCarriedCopyWhenTheDiskOneIsMissingOrLacksAnEntry) {
    for (const wchar_t* dll : {L"pemap_absent", L"pemap_dep"}) {
        CountingMapper mapper;
        auto e = loadEntries(dll, sampleEntries, std::ref(mapper));
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->source, Source::carried);
        EXPECT_EQ(mapper.calls, 1);
        EXPECT_EQ(reinterpret_cast<int (*)(int)>(e->procs[0])(1), 101);
        EXPECT_EQ(e->procs[1], *mapper.result->symbol("callDepTwice"));
    }
}

TEST(LoadEntries, SaysWhyBothWaysFailed) {
    auto none = loadEntries(L"pemap_absent", sampleEntries, nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "cannot load pemap_absent (error 126); no carried copy");

    Result<Module> broken = Error{"not an MZ image"};
    auto refused = loadEntries(L"pemap_dep", sampleEntries, [&]() -> const Result<Module>& { return broken; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "pemap_dep lacks callDepName; carried copy: not an MZ image");

    CountingMapper mapper;
    const char* const lacking[] = {"callDepName", "noSuchEntry"};
    auto incomplete = loadEntries(L"pemap_absent", lacking, std::ref(mapper));
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error(), "cannot load pemap_absent (error 126); carried copy: export noSuchEntry not found");
}

TEST(LoadEntries, SearchesOnlyTheExecutablesFolderAndSystem32) {
    auto e = [] {
        PlantedInCurrentFolder planted(L"pemap_sample.dll", L"pemap-cwd-entries", L"pemap_cwdonly.dll");
        return loadEntries(L"pemap_cwdonly", sampleEntries, nullptr);
    }();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), "cannot load pemap_cwdonly (error 126); no carried copy");
}

// Run in a process of their own: mapOnce's module stays for the life of the process.
TEST(Once, MapsTheCarriedCopyOnceAndKeepsIt) {
    Bytes carried = sampleBytes();
    auto first = loadEntries(L"pemap_absent", sampleEntries, carried);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->source, Source::carried);
    const Result<Module>& once = mapOnce({});
    ASSERT_TRUE(once);
    Bytes garbage(64, 0);
    auto second = loadEntries(L"pemap_absent", sampleEntries, garbage);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->procs, first->procs);
    EXPECT_EQ(&mapOnce(garbage), &once);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(second->procs[1])(5), 10);

    auto none = loadEntries(L"pemap_absent", sampleEntries, std::span<const std::uint8_t>());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "cannot load pemap_absent (error 126); no carried copy");
}
