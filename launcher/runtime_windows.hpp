// The runtime check: is WebView2 there, and if not, install it or fall back to the browser.
#pragma once

#include "core.hpp"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tovu {

// True: open the window. False: end now with exit code 0.
bool useWebView(const std::string& pagePath);

InstalledVersion installedVersion();
int prompt(std::string_view text, unsigned flags);
void openLocalPage(const std::string& pagePath);

// Writes the carried bootstrapper to a temporary folder, checks it twice and runs it.
Error installRuntime();

inline constexpr std::string_view installerDamaged = "Die Microsoft-Setupdatei ist beschädigt.";
inline constexpr std::string_view installerUntrusted =
    "Windows konnte die Signatur des Installationsprogramms nicht bestätigen. Das Setup wurde nicht ausgeführt.";

// Points where a test can step in between the installer's steps.
struct InstallSeams {
    std::function<void(const std::string& installerPath)> afterWrite;
    std::function<void(const std::string& folder)> beforeRun;
};
Error installRuntimeFrom(std::span<const std::byte> installer, const InstallSeams& seams = {});

// Step 8 on its own: "path" /install in the folder, standard handles on the null device, waited for.
Error runInstaller(const std::string& path, const std::string& folder);

// Authenticode under a trusted root, as WinVerifyTrustEx answers it for this open file.
long verifyTrust(const std::wstring& path, HANDLE file);

}  // namespace tovu
