// The web view host's lifecycle as one state, and every change of it in one function: the host
// turns window messages and the web view's events into Events, and carries out the Actions that
// each answer names. Times are milliseconds from any steady clock.
#pragma once

#include "recovery.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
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

enum class Phase {
    idle,          // nothing started yet
    starting,      // a start of this generation is under way
    running,       // its web view shows the page
    awaitingExit,  // the next start waits for the old browser process to be gone, until `deadline`
    pausing,       // a start failed: the next one waits until `deadline`
    held,          // a start waits to know whether the session ends
    closing,       // the web view is closed; waiting for its browser process, until `deadline`
    closed,        // nothing more starts
    givenUp,       // the error dialog comes: `failure` says why
};

struct Event {
    enum Kind {
        begin,          // the first start is asked for
        startDone,      // generation's web view is set up (a rebuilt one shows the page again); exitReported:
                        // its environment reports the browser's exit
        startFailed,    // generation's start failed at `step`
        processFailed,  // one of generation's processes failed, of `processKind`
        browserExited,  // generation's browser process has exited
        closeAsked,     // the window is to close; exitObservable: its browser's exit can be waited for
        closeWaitOver,  // one close's wait has ended
        sessionQuery,   // may the session end? closeApp: only this app is asked to close (Restart Manager)
        sessionEnds,    // it ends now
        sessionGoesOn,  // its end was cancelled
        tick,           // time has passed
    };
    Event(Kind k) : kind(k) {}
    Kind kind;
    Millis now = 0;
    unsigned generation = 0;
    int processKind = -1;
    bool exitReported = false;
    bool exitObservable = false;
    bool closeApp = false;
    std::string step;
};

enum class Action {
    start,     // a new environment and controller for `generation`, out of the event's own call; what is
               // left of an earlier web view is let go of first
    reload,    // the page again in the same web view
    retire,    // close the living, hung web view and let go of it (the environment stays for its exit event)
    close,     // close the web view, hide the window, wait until `waitOver`, then closeWaitOver
    wait,      // a close within a close: wait as the first one does, then closeWaitOver
    release,   // let go of the web view and the environment
    fail,      // the first start failed: the start-up dialog, with `failure` on its second line
    giveUp,    // Tovu had been running: close what lives of the web view, then the dialog
};

struct Lifecycle {
    static constexpr Millis browserExitWait = 2000;     // how long a close or rebuild waits for the old browser
    static constexpr Millis retryPause = 1000;          // between a failed start and the next
    static constexpr Millis sessionHold = 30 * 1000;    // at most, between the session's query and its end
    static constexpr Millis hangLasts = 10 * 1000;      // unresponsive for this long before a reload
    static constexpr Millis hangAfterReload = 30 * 1000;// still unresponsive this long after it: a rebuild
    static constexpr Millis hangEpisodeGap = 30 * 1000; // a report after this long a quiet spell starts a new hang
    static constexpr Millis budgetWindow = 10 * 60 * 1000;
    static constexpr int maxRecoveries = 3;             // crashes and failed rebuilds within the window
    static constexpr int maxHangRecoveries = 5;         // hangs within the window, on a budget of their own

    Phase phase = Phase::idle;
    unsigned generation = 0;    // counts the starts; events of another one are ignored
    bool ranBefore = false;     // a web view had shown the page: failures from then on give up in their own words
    bool live = false;          // a web view exists whose browser process runs: it may be called
    bool exitReported = false;  // this generation's environment reports its browser's exit
    bool browserExited = false; // and it has
    Millis deadline = 0;
    unsigned closeDepth = 0;    // closes under way, the outermost first
    // Asked whether the session may end and not told yet: the runtime's processes end with the session
    // and no new one starts, so what a failure needs meanwhile waits, until `holdUntil` at the latest.
    bool sessionEnding = false;
    Millis holdUntil = 0;
    bool reloadHeld = false;
    // The hang under way: its first and latest report, and when it was reloaded.
    std::optional<Millis> hangSince, hangLatest, hangReloaded;
    bool hangRebuilt = false;
    Budget crashes{maxRecoveries, budgetWindow};
    Budget hangs{maxHangRecoveries, budgetWindow};
    std::string failure;        // the dialog's second line
};

struct Step {
    Lifecycle state;
    std::vector<Action> actions;
};

// The one place where the lifecycle changes.
Step advance(Lifecycle state, const Event& event);

// Whether a close's wait is over: its browser process has exited, or its time is up.
bool waitOver(const Lifecycle& state, Millis now);
// When the host is to send the next tick, if anything waits for a time.
std::optional<Millis> nextTick(const Lifecycle& state);

}  // namespace tovu
