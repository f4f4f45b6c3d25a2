// The installer's steps under Wine, against the project's stand-in installers: the signed one
// is run, the unsigned or changed one never is, and the temporary folder always goes.
#include "harness.hpp"
#include "runtime_windows.hpp"
#include "texts.hpp"
#include "win32.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace tovu;
using harness::dosPath;
using harness::readFile;

namespace {

std::vector<std::byte> bytesOf(const std::string& s) {
    auto* p = reinterpret_cast<const std::byte*>(s.data());
    return {p, p + s.size()};
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together keep the folders of different tests apart.
        folder = harness::freshFolder(std::string("runtime-") + info->test_suite_name() + "-" + info->name());
        // A blank in the temporary folder, so the command line needs its quotes.
        temp = folder + "\\Gast Konto\\Temp";
        ASSERT_EQ(makeFolders(temp), std::nullopt);
        setupLog = folder + "\\setup.log";
        // These variables belong to the whole process. Setting them anew for each test undoes what
        // an earlier test did to the temporary folder or the exit code.
        setEnv(L"TEMP", temp);
        setEnv(L"TMP", temp);
        setEnv(L"TOVU_FAKE_SETUP_LOG", setupLog);
        setEnv(L"TOVU_FAKE_SETUP_EXIT", "0");
        signedSetup = bytesOf(readFile(dosPath(TOVU_FAKE_SETUP_SIGNED)));
        unsignedSetup = bytesOf(readFile(dosPath(TOVU_FAKE_SETUP)));
        ASSERT_FALSE(signedSetup.empty());
    }
    static void setEnv(const wchar_t* name, const std::string& value) {
        SetEnvironmentVariableW(name, widen(value).c_str());
    }
    harness::Names installerFolders() const { return harness::namesStartingWith(temp, "Tovu-WebView2-"); }
    // Gives the rest of the first line that starts with the key and a blank: for the key cwd, the
    // line "cwd C:\\x" gives "C:\\x". The blank keeps a key from matching a longer one; an absent
    // key gives an empty string.
    std::string logLine(const std::string& key) const {
        std::istringstream in(readFile(setupLog));
        for (std::string l; std::getline(in, l);)
            if (l.rfind(key + " ", 0) == 0) return l.substr(key.size() + 1);
        return {};
    }

    std::string folder, temp, setupLog;
    std::vector<std::byte> signedSetup, unsignedSetup;
};

}  // namespace

TEST_F(Installer, SignedInstallerRunsInItsFolderOnTheNullDevice) {
    std::string ranIn;
    InstallSeams seams;
    // The folder's name is noted here because the folder is gone when installRuntimeFrom returns.
    seams.beforeRun = [&](const std::string& f) { ranIn = f; };
    EXPECT_EQ(installRuntimeFrom(signedSetup, seams), std::nullopt);

    ASSERT_EQ(ranIn.rfind(temp + "\\Tovu-WebView2-", 0), 0u) << ranIn;
    // 15 is the length of the backslash and "Tovu-WebView2-", so what is left is the number alone.
    std::string number = ranIn.substr(temp.size() + 15);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    // The number is written in decimal without leading zeros; a single 0 is allowed.
    EXPECT_TRUE(number == "0" || number[0] != '0') << number;
    std::string path = ranIn + "\\MicrosoftEdgeWebview2Setup.exe";
    EXPECT_EQ(logLine("cmdline"), "\"" + path + "\" /install");
    EXPECT_EQ(logLine("cwd"), ranIn);
    // All three standard handles are character devices, which the null device is, and neither
    // files nor pipes.
    EXPECT_EQ(logLine("stdio"), "char char char");
    EXPECT_EQ(installerFolders(), harness::Names{});
}

TEST_F(Installer, NonZeroExitCodesBecomeTheErrorText) {
    struct Case { const char* code; const char* text; };
    // Small codes appear in decimal, while 65536 appears in hexadecimal as 0x10000.
    const Case cases[] = {{"1", "exit status 1"}, {"1602", "exit status 1602"}, {"65536", "exit status 0x10000"}};
    for (const auto& c : cases) {
        setEnv(L"TOVU_FAKE_SETUP_EXIT", c.code);
        EXPECT_EQ(installRuntimeFrom(signedSetup), c.text);
        EXPECT_EQ(installerFolders(), harness::Names{}) << c.code;
    }
}

TEST_F(Installer, UnsignedInstallerIsNeverRun) {
    EXPECT_EQ(installRuntimeFrom(unsignedSetup), std::string(installerUntrusted));
    EXPECT_FALSE(harness::exists(setupLog));
    EXPECT_EQ(installerFolders(), harness::Names{});
}

TEST_F(Installer, FileChangedAfterWritingIsNeverRun) {
    InstallSeams seams;
    seams.afterWrite = [](const std::string& path) {
        std::string bytes = readFile(path);
        // Flips one bit and leaves the length alone, so only a look at the content finds the
        // change. The expected answer is the one for a damaged file, not the one for an untrusted
        // file.
        bytes[bytes.size() / 2] ^= 1;
        harness::writeFile(path, bytes);
    };
    EXPECT_EQ(installRuntimeFrom(signedSetup, seams), std::string(installerDamaged));
    EXPECT_FALSE(harness::exists(setupLog));
    EXPECT_EQ(installerFolders(), harness::Names{});
}

TEST_F(Installer, HandleThatCannotBeOpenedAnswersTheReasonAlone) {
    HANDLE held = nullptr;
    InstallSeams seams;
    seams.afterWrite = [&](const std::string& path) {
        // A share mode of 0 refuses every further open for reading, writing or deleting, so the
        // routine meets a sharing violation when it opens its own file again. The handle is closed
        // only after the routine has returned.
        held = CreateFileW(widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    auto error = installRuntimeFrom(signedSetup, seams);
    CloseHandle(held);
    // The system's reason stands alone, with no step or path before it, unlike the mkdir and
    // fork/exec texts.
    EXPECT_EQ(error, systemReason(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(harness::exists(setupLog));
}

TEST_F(Installer, WrittenFileIsLockedWhileTheInstallerRuns) {
    InstallSeams seams;
    DWORD writeError = 0, deleteError = 0, renameError = 0;
    seams.beforeRun = [&](const std::string& f) {
        std::wstring path = widen(f + "\\MicrosoftEdgeWebview2Setup.exe");
        // The request shares everything, so a refusal is due to the handle already held on the
        // file.
        HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        // Each error is read right after its call, before another call can overwrite it; 0 stands
        // for an attempt that succeeded.
        writeError = w == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
        deleteError = DeleteFileW(path.c_str()) ? 0 : GetLastError();
        renameError = MoveFileW(path.c_str(), (path + L".moved").c_str()) ? 0 : GetLastError();
    };
    EXPECT_EQ(installRuntimeFrom(signedSetup, seams), std::nullopt);
    EXPECT_NE(writeError, 0u);
    EXPECT_NE(deleteError, 0u);
    EXPECT_NE(renameError, 0u);
}

TEST_F(Installer, RefusedRemovalIsIgnored) {
    HANDLE busy = nullptr;
    std::string ranIn;
    InstallSeams seams;
    seams.beforeRun = [&](const std::string& f) {
        ranIn = f;
        // Opened without sharing, the file cannot be deleted, and so its folder cannot be removed
        // either. The routine must still report success and delete what it can, which is the
        // installer itself.
        busy = CreateFileW(widen(f + "\\busy.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    };
    EXPECT_EQ(installRuntimeFrom(signedSetup, seams), std::nullopt);
    EXPECT_TRUE(harness::exists(ranIn + "\\busy.tmp"));
    EXPECT_FALSE(harness::exists(ranIn + "\\MicrosoftEdgeWebview2Setup.exe"));
    CloseHandle(busy);
}

TEST_F(Installer, FolderThatCannotBeMadeAnswersTheMkdirText) {
    // This folder is not created. The routine makes only its own level, so the missing parent
    // gives the path error.
    std::string gone = folder + "\\gone";
    setEnv(L"TEMP", gone);
    setEnv(L"TMP", gone);
    auto error = installRuntimeFrom(signedSetup);
    ASSERT_TRUE(error);
    // The number at the end of the folder's name is not known in advance, so the text before it
    // and the reason after it are checked apart.
    EXPECT_EQ(error->rfind("mkdir " + gone + "\\Tovu-WebView2-", 0), 0u) << *error;
    EXPECT_NE(error->find(": " + systemReason(ERROR_PATH_NOT_FOUND)), std::string::npos) << *error;
}

TEST_F(Installer, TemporaryFolderWindowsCannotNameIsAnErrorNotTheCurrentFolder) {
    // Longer than any temporary folder path Windows hands out.
    std::string tooLong = folder;
    while (tooLong.size() <= MAX_PATH) tooLong += "\\abcdefghij";
    setEnv(L"TEMP", tooLong);
    setEnv(L"TMP", tooLong);
    wchar_t current[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(n, 0u);
    // The listing is compared after the call, to show that the routine did not fall back to
    // writing into the current folder.
    auto before = harness::listFolder(narrow({current, n}));

    EXPECT_EQ(installRuntimeFrom(signedSetup), "tempdir %TEMP%: " + systemReason(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(harness::listFolder(narrow({current, n})), before);
    EXPECT_FALSE(harness::exists(setupLog));
}

TEST_F(Installer, ProgramThatCannotStartAnswersForkExec) {
    // The working folder exists and only the program is missing, so the reason can concern nothing
    // but the program.
    std::string missing = folder + "\\Nowhere Setup.exe";
    EXPECT_EQ(runInstaller(missing, folder), "fork/exec " + missing + ": " + systemReason(ERROR_FILE_NOT_FOUND));
}

TEST(Trust, SignedPassesUnsignedAndTamperedDoNot) {
    std::string folder = harness::freshFolder("runtime-trust");
    std::string signedBytes = readFile(dosPath(TOVU_FAKE_SETUP_SIGNED));
    std::string tampered = signedBytes;
    // One bit in the signed file is changed: the signature is still there but no longer fits the
    // content, unlike the unsigned case, which has none.
    tampered[tampered.size() / 3] ^= 1;
    struct Case { const char* name; std::string bytes; bool trusted; };
    const Case cases[] = {
        {"signed.exe", signedBytes, true},
        {"unsigned.exe", readFile(dosPath(TOVU_FAKE_SETUP)), false},
        {"tampered.exe", tampered, false},
    };
    for (const auto& c : cases) {
        std::string path = folder + "\\" + c.name;
        harness::writeFile(path, c.bytes);
        // Sharing only reads keeps the file from being rewritten between the opening and the
        // verdict.
        HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        Error verdict = verifyTrust(path, h);
        CloseHandle(h);
        // An empty Error means trusted, hence the negation.
        EXPECT_EQ(!verdict, c.trusted) << c.name << " " << verdict.value_or("trusted");
    }
}
