// The runtime check: is WebView2 there, and if not, install it or fall back to the browser.
#pragma once

#include "decide.hpp"
#include "format.hpp"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tovu {

// Open the window, or end now with exit code 0; an error is for the error dialog.
RuntimeAnswer useWebView(const std::string& pagePath);

InstalledVersion installedVersion();
int prompt(std::string_view text, unsigned flags);
// Hands the page file to the user's program for HTML files; the error when the shell refuses.
Error openLocalPage(const std::string& pagePath);

// Writes the carried bootstrapper to a temporary folder, checks it twice and runs it.
Error installRuntime();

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
