// The runtime check: is WebView2 there, and if not, install it or fall back to the browser.
#pragma once

#include "decide.hpp"
#include "error.hpp"
#include "webview2.hpp"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace tovu {

// Open the window, or end now with exit code 0; an error is for the error dialog. `queryVersion`
// is the loader's version query, null when there is no loader.
RuntimeAnswer useWebView(const std::string& pagePath, wv2::GetVersionFn queryVersion);

// Writes the carried bootstrapper to a temporary folder, checks it twice and runs it.
Error installRuntime();

// Points where a test can step in between the installer's steps.
struct InstallSeams {
    std::function<void(const std::string& installerPath)> afterWrite;
    std::function<void(const std::string& folder)> beforeRun;
};
Error installRuntimeFrom(std::span<const std::byte> installer, const InstallSeams& seams = {});

// The installer's run: "path" /install in the folder, standard handles on the null device, waited for.
Error runInstaller(const std::string& path, const std::string& folder);

// Authenticode under a trusted root, as WinVerifyTrustEx answers it for this open file; the
// error names its verdict.
Error verifyTrust(const std::string& path, HANDLE file);

}  // namespace tovu
