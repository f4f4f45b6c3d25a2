// Every fixed text the user can see, in one place. Texts from the system are built in format.hpp.
#pragma once

#include "error.hpp"

#include <string>
#include <string_view>

namespace tovu {

// The error dialog's title, and the window's.
inline constexpr std::string_view appTitle = "Tovu";
// The title of both questions about the runtime.
inline constexpr std::string_view questionTitle = "Tovu · WebView2";

inline constexpr std::string_view localAppDataMissing = "%LocalAppData% is not defined";
inline constexpr std::string_view pageWriteFailed = "Tovu konnte seine lokalen Dateien nicht schreiben.";
inline constexpr std::string_view windowFailed = "Das Anwendungsfenster konnte nicht geöffnet werden.";
// When the web view failed after it had shown the page, and could not be brought back.
inline constexpr std::string_view displayLost =
    "Die Anzeige von Tovu ist ausgefallen und konnte nicht wiederhergestellt werden.";
inline constexpr std::string_view installerDamaged = "Die Microsoft-Setupdatei ist beschädigt.";
inline constexpr std::string_view installerUntrusted =
    "Windows konnte die Signatur des Installationsprogramms nicht bestätigen. Das Setup wurde nicht ausgeführt.";

extern const std::string_view runtimeQuestionText;
// With the installer's error on a line of its own, when it answered one.
std::string fallbackQuestionText(const Error& installError);
// The window's failure with a second line: the step that failed and its code.
std::string windowFailedBecause(std::string_view step);
// Giving up after running, with the same second line.
std::string displayLostBecause(std::string_view step);
// When the shell refuses the page: the page file's path on the next line.
std::string openInBrowserText(std::string_view pagePath);

}  // namespace tovu
