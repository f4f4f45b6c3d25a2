/*
 * Joins the fixed German texts with what is known only at run time: a failed step, an installer
 * error or the page's path.
 */
#include "texts.hpp"

namespace tovu {

// The header's extern declaration gives this constant external linkage; without it, a
// namespace-scope const would stay private to this file.
const std::string_view runtimeQuestionText =
    "Die Microsoft Edge WebView2 Runtime ist nicht verfügbar.\n\n"
    "Ja – Microsoft-Setup starten. Es lädt die kostenlose Runtime über das Internet von Microsoft "
    "und installiert sie. Danach öffnet sich Tovu.\n\n"
    "Nein – Tovu ohne Installation lokal im Standardbrowser öffnen. Dort gespeicherte Mixe bleiben "
    "getrennt.\n\n"
    "Abbrechen – Tovu schließen.";

std::string fallbackQuestionText(const Error& installError) {
    std::string text = "WebView2 ist noch nicht verfügbar.";
    // Without an error no line is added, and the blank line before the question follows the first
    // sentence directly.
    if (installError) text += "\n" + *installError;
    return text + "\n\nTovu jetzt lokal im Standardbrowser öffnen?";
}

std::string windowFailedBecause(std::string_view step) {
    return std::string(windowFailed) + "\n" + std::string(step);
}

std::string displayLostBecause(std::string_view step) {
    return std::string(displayLost) + "\n" + std::string(step);
}

std::string openInBrowserText(std::string_view pagePath) {
    return "Bitte öffne diese Datei in deinem Browser.\n" + std::string(pagePath);
}

}  // namespace tovu
