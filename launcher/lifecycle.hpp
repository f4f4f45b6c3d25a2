// The web view host's lifecycle as one state, and every change of it in one function: the host
// turns window messages and the web view's events into Events, and carries out the Actions that
// each answer names, in order. Times are milliseconds from any steady clock.
//
// A start makes an environment and a controller on the window; its web view then runs. When its
// browser process goes, a new start is made once the old browser is gone; when a renderer goes,
// the page is reloaded; a renderer that stops answering is waited for, then reloaded, then its
// web view is closed and rebuilt. Closing the window closes the web view and waits for its
// browser, so that what the page saved reaches the disk. While the session may end, the
// runtime's processes end with it and no new one starts: what a failure needs waits for the
// session's outcome instead, neither counted nor shown.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovu {

using Millis = std::uint64_t;

// At most `most` spent within any `window` of time.
class Budget {
public:
    Budget(int most, Millis window) : most_(most), window_(window) {}
    // Spends one now, unless all are spent.
    bool spend(Millis now);

private:
    int most_;
    Millis window_;
    std::deque<Millis> spent_;
};

// Which process a ProcessFailed event reports, by the published values of its kinds. What each
// means to the lifecycle is said where it reads them (lifecycle.cpp, ProcessFailed).
enum class FailedProcess : int {
    browser = 0,               // the browser process exited
    renderer = 1,              // a render process exited
    rendererUnresponsive = 2,  // a render process stopped answering, and is still there
    frameRenderer = 3,         // a frame's render process exited
    utility = 4,
    sandboxHelper = 5,
    gpu = 6,
    ppapiPlugin = 7,
    ppapiBroker = 8,
    unknown = 9,
};

// A start refused because the window station is shutting down: the session is ending.
constexpr std::uint32_t sessionEndingCode = 0x80070270;  // HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED_LOGOFF)

// What the host reports. Those of a start carry its generation: another start's are ignored.
namespace event {
struct Begin {};  // the first start is asked for
// The start's web view is set up. exitTold: its browser's exit will be reported (by the
// environment, or seen on the browser's process).
struct Started { unsigned generation; bool exitTold; };
struct StartFailed { unsigned generation; std::uint32_t code; std::string step; };  // step: "Step: 0x..."
struct ProcessFailed { unsigned generation; FailedProcess kind; };
struct BrowserExited { unsigned generation; };
struct HungClosed { unsigned generation; };  // the Close of a hung web view has returned
struct CloseAsked {};                        // the window is to close
struct CloseWaitOver {};                     // one close's wait has ended
// The session may end: asked by Windows, or seen in the system's state. appOnly: Restart
// Manager closes this app alone, and the runtime goes on.
struct SessionMayEnd { bool appOnly = false; };
struct SessionEnds {};
struct SessionGoesOn {};  // its end was cancelled
struct Tick {};           // time has passed
}  // namespace event

struct Event {
    Millis now;
    std::variant<event::Begin, event::Started, event::StartFailed, event::ProcessFailed, event::BrowserExited,
                 event::HungClosed, event::CloseAsked, event::CloseWaitOver, event::SessionMayEnd, event::SessionEnds,
                 event::SessionGoesOn, event::Tick>
        what;
};

enum class Action {
    start,          // a new environment and controller for the generation, out of the event's own call; what
                    // is left of an earlier web view (the environment, the exit's watch) is let go of first
    navigate,       // the new web view to the page, which an earlier one had shown
    reload,         // the page again in the same web view
    closeHung,      // close the hung web view and let go of it (the environment stays, to report the exit),
                    // then HungClosed
    close,          // hide the window, close the web view, wait until `waitOver`, then CloseWaitOver
    wait,           // a close within a close: wait as the first one does, then CloseWaitOver
    letGo,          // let go of the web view, its environment and the exit's watch
    destroyWindow,  // the window goes, and with it the message loop: Tovu ends
    closeAndQuit,   // out of the event's own call: close the web view, whose browser runs, let go of it all,
                    // and end the message loop; the caller then shows `failure`
    quit,           // the same, with nothing left to close
};

// The phases, each with what only it needs: leaving one drops its state.
namespace phase {
struct Idle {};      // nothing started yet
struct Starting {};  // a start of this generation is under way
// The renderer has been reported unresponsive: since, the latest report, and when it was reloaded.
struct Hang {
    Millis since, latest;
    std::optional<Millis> reloaded;
};
struct Running {  // its web view shows the page
    bool exitTold;
    std::optional<Hang> hang;
    bool reloadHeld = false;  // a renderer exit while the session may end: reloaded if it goes on
};
// This generation's browser has gone or is going: the next start waits for both its reports (the
// ProcessFailed that names it, and its exit where that is told), until `until` at most.
struct BrowserLost {
    bool failureReported, exited;
    Millis until;
    std::string cause;  // what the dialog names if no recovery is left
    bool counted;       // spends a recovery: not a hang's rebuild, nor a loss as the session may end
};
// A hung web view's renderer went on failing after its reload: its web view is closed at the next
// tick, out of the report's own call, then rebuilt.
struct ClosingHung {
    bool exitTold;
    bool underway = false;  // its Close has been called and has not returned
    bool exited = false;
};
struct Pausing { Millis until; };  // a start failed: the next one waits
// The web view is closed; waiting for its browser process, until `until`. depth: the closes under way,
// the outermost first (a Close may dispatch another close or the session's end).
struct Closing {
    Millis until;
    unsigned depth;
    bool exited = false;
};
struct Closed {};  // nothing more starts
struct GivenUp {   // nothing more starts; the host's caller ends with the error dialog
    std::string failure;
};
}  // namespace phase

using Phase = std::variant<phase::Idle, phase::Starting, phase::Running, phase::BrowserLost, phase::ClosingHung,
                           phase::Pausing, phase::Closing, phase::Closed, phase::GivenUp>;

struct Lifecycle {
    static constexpr Millis browserExitWait = 2000;      // how long a close or rebuild waits for the old browser
    static constexpr Millis retryPause = 1000;           // between a failed start and the next
    static constexpr Millis sessionHold = 30 * 1000;     // at most, from the session's query to its end
    static constexpr Millis hangLasts = 10 * 1000;       // unresponsive for this long before a reload
    static constexpr Millis hangAfterReload = 30 * 1000; // still unresponsive this long after it: a rebuild
    static constexpr Millis hangEpisodeGap = 30 * 1000;  // a report after this long without one starts a new hang
    static constexpr Millis budgetWindow = 10 * 60 * 1000;
    static constexpr int maxRecoveries = 3;              // crashes and failed rebuilds within the window
    static constexpr int maxHangRecoveries = 5;          // hangs within the window, on a budget of their own

    Phase phase;
    unsigned generation = 0;  // counts the starts
    bool pageShown = false;   // a web view has shown the page: a failed start is tried again, a new web
                              // view is sent to the page
    // While the session may end, until then at the latest: no start is made, no failure counted.
    std::optional<Millis> sessionHeldUntil;
    Budget crashes{maxRecoveries, budgetWindow};
    Budget hangs{maxHangRecoveries, budgetWindow};
};

struct Step {
    Lifecycle state;
    std::vector<Action> actions;
};

// The one place where the lifecycle changes.
Step advance(Lifecycle state, const Event& event);

// Whether the web view may be called: it is being set up, or it runs with its browser.
bool mayCall(const Lifecycle& state);
// Whether this generation's start is under way: its completions are carried on, an older one's dropped.
bool startUnderway(const Lifecycle& state, unsigned generation);
// Whether a close's wait is over: its browser process has exited, or its time is up.
bool waitOver(const Lifecycle& state, Millis now);
// When the close's wait is over at the latest.
Millis closeWaitEnds(const Lifecycle& state);
// When the host is to send the next tick, if anything waits for a time.
std::optional<Millis> nextTick(const Lifecycle& state);
// Why Tovu gave up, once it has.
std::optional<std::string> failure(const Lifecycle& state);

}  // namespace tovu
