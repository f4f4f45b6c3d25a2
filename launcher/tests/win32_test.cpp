// The Win32 layer against real files under Wine: reason texts, folders and the page copy.
#include "harness.hpp"
#include "pagecopy.hpp"
#include "paths.hpp"
#include "texts.hpp"
#include "win32.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tovu;
using harness::freshFolder;
using harness::Names;
using harness::namesStartingWith;
using harness::readFile;
using harness::setOldWriteTime;
using harness::writeFile;

namespace {

// Call it only while a test or its SetUp runs: outside one, gtest's current_test_info() is null.
// The suite and test name keep the tests apart, as in "win32-Folders-FileInTheWayIsAnError".
std::string testFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return freshFolder(std::string("win32-") + info->test_suite_name() + "-" + info->name());
}

// The fixed seed gives the same bytes for the same size on each call, so a failure can be
// repeated. The cast keeps the low 8 bits of each 32-bit number drawn.
std::vector<std::byte> somePage(size_t size) {
    std::mt19937 rng(7);
    std::vector<std::byte> page(size);
    for (auto& b : page) b = static_cast<std::byte>(rng());
    return page;
}

// The length comes from the span, so zero bytes inside the page do not cut the string short.
std::string asString(std::span<const std::byte> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

FILETIME writeTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &a);
    return a.ftLastWriteTime;
}

}  // namespace

TEST(SystemReason, EnglishTextOrCodeNumber) {
    // Windows' own wording, or Wine's: both in English, both without the trailing line break.
    struct Case { DWORD code; const char* windows; const char* wine; };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", "File not found."},
        {ERROR_ACCESS_DENIED, "Access is denied.", "Access denied."},
    };
    for (const auto& c : cases) {
        std::string text = systemReason(c.code);
        EXPECT_TRUE(text == c.windows || text == c.wine) << text;
    }
    // A code with bit 29 set is reserved for applications, so the system has no text for it and
    // the number stands in: 0x20000000 + 0xFFFF is 536870912 + 65535 = 536936447.
    EXPECT_EQ(systemReason(0x2000FFFF), "winapi error #536936447");
}

TEST(Folders, MakesMissingParentsAndAcceptsExisting) {
    std::string base = testFolder();
    std::string deep = base + "\\a\\b\\Tovu";
    EXPECT_EQ(makeFolders(deep), std::nullopt);
    EXPECT_TRUE(harness::exists(deep));
    // The second call meets a folder that is already there, which counts as success; the next test
    // gets ERROR_ALREADY_EXISTS because a file holds the name.
    EXPECT_EQ(makeFolders(deep), std::nullopt);
}

TEST(Folders, FileInTheWayIsAnError) {
    std::string base = testFolder();
    writeFile(base + "\\Tovu", "not a folder");
    EXPECT_EQ(makeFolders(base + "\\Tovu"),
              "mkdir " + base + "\\Tovu: " + systemReason(ERROR_ALREADY_EXISTS));
    // The error names the folder on the way that could not be made.
    EXPECT_EQ(makeFolders(base + "\\Tovu\\deeper"),
              "mkdir " + base + "\\Tovu: " + systemReason(ERROR_ALREADY_EXISTS));
}

TEST(Folders, TempFolderGoesWithEverythingInIt) {
    std::string base = testFolder();
    auto unique = makeUniqueFolder(base, installerFolderName);
    ASSERT_TRUE(unique) << unique.error();
    std::string made = unique.value();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(made.rfind(base + "\\Tovu-WebView2-", 0), 0u) << made;
    {
        // The block bounds the object's life: its destructor runs at the closing brace, before the
        // check that the folder is gone.
        TempFolder folder(made);
        ASSERT_EQ(makeFolders(made + "\\inner"), std::nullopt);
        writeFile(made + "\\inner\\x.bin", "x");
        writeFile(made + "\\y.exe", "y");
        // DeleteFileW refuses a read-only file, so the clean-up has to cope with the attribute
        // before the folder can go.
        SetFileAttributesW(widen(made + "\\y.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    EXPECT_FALSE(harness::exists(made));
}

TEST(WholeFiles, WriteThenReadBack) {
    std::string base = testFolder();
    auto bytes = somePage(100000);
    ASSERT_EQ(writeWholeFile(base + "\\f.bin", bytes), std::nullopt);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on a mismatch.
    EXPECT_TRUE(readFile(base + "\\f.bin") == asString(bytes));
    // The installer's read-back: a new open of its own, compared against the bytes themselves.
    EXPECT_TRUE(isCurrent(base + "\\f.bin", bytes));
    EXPECT_FALSE(isCurrent(base + "\\missing.bin", bytes));
    // The folder "no" is missing, and writing a file does not make its parents: the open fails
    // with the path error.
    auto error = writeWholeFile(base + "\\no\\f.bin", bytes);
    EXPECT_EQ(error, "open " + base + "\\no\\f.bin: " + systemReason(ERROR_PATH_NOT_FOUND));
}

// Each test gets a new fixture with an app folder that exists but holds no page yet; a test that
// needs an old page writes it first. The page is 3 << 20 = 3145728 bytes.
class PageCopy : public ::testing::Test {
protected:
    void SetUp() override {
        app = testFolder() + "\\Tovu";
        ASSERT_EQ(makeFolders(app), std::nullopt);
        pagePath = app + "\\Tovu.html";
    }
    std::string app, pagePath;
    std::vector<std::byte> page = somePage(3 << 20);
};

TEST_F(PageCopy, MissingFileIsWritten) {
    EXPECT_EQ(refreshPage(app, pagePath, page), std::nullopt);
    EXPECT_TRUE(readFile(pagePath) == asString(page));
    // The page is written through a temporary file named "tovu-….html" in the same folder, and
    // none may stay behind. The prefix has to match by case, or Tovu.html itself would be listed.
    EXPECT_EQ(namesStartingWith(app, "tovu-"), Names{});
}

TEST_F(PageCopy, EqualFileIsLeftAlone) {
    writeFile(pagePath, asString(page));
    // Without an old time, a rewrite right after the first write could carry nearly the same time
    // and go unnoticed.
    ASSERT_TRUE(setOldWriteTime(pagePath));
    FILETIME before = writeTime(pagePath);
    EXPECT_TRUE(pageIsCurrent(pagePath, page));
    EXPECT_EQ(refreshPage(app, pagePath, page), std::nullopt);
    FILETIME after = writeTime(pagePath);
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
}

TEST_F(PageCopy, AnyDifferenceIsReplaced) {
    struct Case { const char* what; std::string old; };
    std::string same = asString(page);
    std::string first = same, last = same;
    // Flipping a bit changes the byte whatever its value was, so these two cases differ from the
    // page in one byte and keep its length.
    first.front() ^= 1;
    last.back() ^= 0x80;
    const Case cases[] = {
        {"first byte", first}, {"last byte", last}, {"shorter", same.substr(0, same.size() - 1)},
        {"longer", same + "x"}, {"empty", ""},
    };
    for (const auto& c : cases) {
        // Puts the old content back in each round, since the round before left the current page in
        // place.
        writeFile(pagePath, c.old);
        EXPECT_FALSE(pageIsCurrent(pagePath, page)) << c.what;
        EXPECT_EQ(refreshPage(app, pagePath, page), std::nullopt) << c.what;
        EXPECT_TRUE(readFile(pagePath) == same) << c.what;
        EXPECT_EQ(namesStartingWith(app, "tovu-"), Names{}) << c.what;
    }
}

TEST_F(PageCopy, LockedFileFailsAndKeepsTheOldOne) {
    writeFile(pagePath, "old page");
    // Share mode 0 refuses other opens for as long as this handle lives, so the page can be
    // neither compared nor replaced.
    HANDLE lock = CreateFileW(widen(pagePath).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(pageIsCurrent(pagePath, page));
    EXPECT_EQ(refreshPage(app, pagePath, page), std::string(pageWriteFailed));
    EXPECT_EQ(namesStartingWith(app, "tovu-"), Names{});
    // Has to come before the read below, which the lock would refuse as well.
    CloseHandle(lock);
    EXPECT_EQ(readFile(pagePath), "old page");
}

TEST_F(PageCopy, ShortLivedReaderDoesNotMakeTheReplacementFail) {
    // Another launcher comparing the page at the same moment holds it open for a moment only.
    writeFile(pagePath, "old page");
    HANDLE reader = CreateFileW(widen(pagePath).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The thread takes over the reader handle and closes it after about 300 ms, so the test must
    // not close it too. A lambda without captures converts to the thread's function pointer; the
    // handle therefore travels as its argument.
    HANDLE closer = CreateThread(nullptr, 0, [](void* h) -> DWORD {
        Sleep(300);
        CloseHandle(static_cast<HANDLE>(h));
        return 0;
    }, reader, 0, nullptr);
    EXPECT_EQ(refreshPage(app, pagePath, page), std::nullopt);
    // Waits even if the refresh was quicker, so the reader is closed before the file is checked
    // and the test ends.
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    EXPECT_TRUE(readFile(pagePath) == asString(page));
    EXPECT_EQ(namesStartingWith(app, "tovu-"), Names{});
}

TEST_F(PageCopy, TempFileThatCannotBeCreatedNamesThePath) {
    // Never created, so making the temporary file is the first step to fail. That error names path
    // and reason, unlike the fixed text a locked page gives.
    std::string gone = app + "\\gone";
    auto error = refreshPage(gone, gone + "\\Tovu.html", page);
    ASSERT_TRUE(error);
    // The middle of the temporary name is not known here, so the start and the end of the message
    // are checked apart.
    EXPECT_EQ(error->rfind("open " + gone + "\\tovu-", 0), 0u) << *error;
    EXPECT_NE(error->find(".html: " + systemReason(ERROR_PATH_NOT_FOUND)), std::string::npos) << *error;
}
