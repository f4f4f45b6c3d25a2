// Which navigations the web view may make: only to the page and back to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

class NavigationGate {
public:
    // From here on the next navigation is the page's own.
    void pageRequested() { requested_ = true; }

    // Whether a navigation to `uri`, as the web view reports it, may go on. The page is known by
    // what the web view reports for its first navigation, not by the text we asked for: the web
    // view hands back a file URL in its own canonical form, which may escape other characters
    // (' ( ) ! ~) or write the hex of an escape in another case. Fragments never count.
    bool allows(std::string_view uri) {
        std::string_view target = uri.substr(0, uri.find('#'));
        if (!requested_) return false;
        if (!page_) page_ = std::string(target);
        return target == *page_;
    }

private:
    bool requested_ = false;
    std::optional<std::string> page_;
};

}  // namespace tovu
