#include "lifecycle.hpp"

#include <algorithm>
#include <utility>

namespace tovu {

bool Budget::spend(Millis now) {
    while (!spent_.empty() && now - spent_.front() >= window_) spent_.pop_front();
    if (static_cast<int>(spent_.size()) >= most_) return false;
    spent_.push_back(now);
    return true;
}

namespace {

using namespace phase;
using Actions = std::vector<Action>;

template <class P>
P* in(Lifecycle& s) {
    return std::get_if<P>(&s.phase);
}

std::string reported(FailedProcess kind) { return "ProcessFailed: kind " + std::to_string(static_cast<int>(kind)); }
constexpr const char* lonelyExit = "BrowserProcessExited";

std::string noRecoveryLeft(const std::string& cause) {
    return cause + ", after " + std::to_string(Lifecycle::maxRecoveries) + " recoveries within " +
           std::to_string(Lifecycle::budgetWindow / (60 * 1000)) + " minutes";
}

void startNext(Lifecycle& s, Actions& out) {
    ++s.generation;
    s.phase = Starting{};
    out.push_back(Action::start);
}

// Before the page was shown, the caller ends with the start-up dialog, its wait for the start over.
void giveUp(Lifecycle& s, Actions& out, std::string failure) {
    bool browserRuns = std::holds_alternative<Running>(s.phase);
    s.phase = GivenUp{std::move(failure)};
    if (s.pageShown) out.push_back(browserRuns ? Action::closeAndQuit : Action::quit);
}

// The next start, once nothing holds it back: the session's outcome, a pause after a failed start,
// or a lost browser's reports (a new environment made while the old browser still goes may attach
// to it and die with it).
void startWhenDue(Lifecycle& s, Actions& out, Millis now) {
    if (s.sessionHeldUntil) return;
    if (auto* pause = in<Pausing>(s)) {
        if (now >= pause->until) startNext(s, out);
        return;
    }
    if (auto* lost = in<BrowserLost>(s)) {
        if (!(lost->failureReported && lost->exited) && now < lost->until) return;
        if (lost->counted && !s.crashes.spend(now)) return giveUp(s, out, noRecoveryLeft(lost->cause));
        startNext(s, out);
    }
}

void loseBrowser(Lifecycle& s, Actions& out, Millis now, BrowserLost lost) {
    s.phase = std::move(lost);
    startWhenDue(s, out, now);
}

void closed(Lifecycle& s, Actions& out) {
    s.phase = Closed{};
    out.push_back(Action::letGo);
    out.push_back(Action::destroyWindow);
}

struct Transition {
    Lifecycle& s;
    Actions& out;
    Millis now;

    bool current(unsigned generation) const { return generation == s.generation; }
    bool held() const { return s.sessionHeldUntil.has_value(); }

    void operator()(const event::Begin&) {
        if (std::holds_alternative<Idle>(s.phase)) startNext(s, out);
    }

    void operator()(const event::Started& e) {
        if (!current(e.generation) || !in<Starting>(s)) return;
        s.phase = Running{e.exitTold, {}, false};
        // The first web view is sent to the page by the host's caller.
        if (std::exchange(s.pageShown, true)) out.push_back(Action::navigate);
    }

    // Also after Started: a rebuilt web view that cannot be sent to the page has not started.
    void operator()(const event::StartFailed& e) {
        if (!current(e.generation) || !(in<Starting>(s) || in<Running>(s))) return;
        out.push_back(Action::letGo);
        // The window station is shutting down: the session ends, whether Windows has asked yet or not.
        if (e.code == sessionEndingCode && !held()) s.sessionHeldUntil = now + Lifecycle::sessionHold;
        // Every start fails as the session ends; should it go on, the start is made again.
        if (held()) {
            s.phase = Pausing{now};
            return;
        }
        if (!s.pageShown || !s.crashes.spend(now)) return giveUp(s, out, e.step);
        s.phase = Pausing{now + Lifecycle::retryPause};
    }

    void operator()(const event::ProcessFailed& e) {
        if (!current(e.generation)) return;
        if (auto* lost = in<BrowserLost>(s)) {
            if (e.kind != FailedProcess::browser) return;
            lost->failureReported = true;
            lost->cause = reported(e.kind);
            return startWhenDue(s, out, now);
        }
        auto* running = in<Running>(s);
        if (!running) return;
        switch (e.kind) {
        // Every call into the web view fails from now on: a new environment and controller, once the
        // browser's exit is told too, where it is.
        case FailedProcess::browser:
            return loseBrowser(s, out, now,
                               BrowserLost{true, !running->exitTold, now + (running->exitTold ? Lifecycle::browserExitWait : 0),
                                           reported(e.kind), !held()});
        // A renderer has gone, its browser has not: the page again, in the same web view.
        case FailedProcess::renderer:
        case FailedProcess::frameRenderer:
            // Failures as the session ends are its doing: neither counted nor answered now.
            if (held()) {
                running->reloadHeld = true;
                return;
            }
            if (!s.crashes.spend(now)) return giveUp(s, out, noRecoveryLeft(reported(e.kind)));
            out.push_back(Action::reload);
            return;
        case FailedProcess::rendererUnresponsive: return onUnresponsive(*running);
        // The runtime brings back its utility, GPU and other helper processes itself.
        default: return;
        }
    }

    // Reported about every 15 s while it lasts, also when the system is only busy: acted on once it
    // has lasted, with a reload first and a rebuild only if the reports go on after it.
    void onUnresponsive(Running& running) {
        if (held()) return;
        if (!running.hang || now - running.hang->latest >= Lifecycle::hangEpisodeGap) running.hang = Hang{now, now, {}};
        Hang& hang = *running.hang;
        hang.latest = now;
        if (!hang.reloaded) {
            if (now - hang.since >= Lifecycle::hangLasts && s.hangs.spend(now)) {
                hang.reloaded = now;
                out.push_back(Action::reload);
            }
            return;
        }
        if (now - *hang.reloaded >= Lifecycle::hangAfterReload) s.phase = ClosingHung{running.exitTold};
    }

    void operator()(const event::BrowserExited& e) {
        if (!current(e.generation)) return;
        if (in<Running>(s)) {
            // No ProcessFailed may follow (a normal exit, or a lost report): the rebuild waits for it
            // no longer than for an exit.
            return loseBrowser(s, out, now,
                               BrowserLost{false, true, now + Lifecycle::browserExitWait, lonelyExit, !held()});
        }
        if (auto* lost = in<BrowserLost>(s)) {
            lost->exited = true;
            return startWhenDue(s, out, now);
        }
        if (auto* hung = in<ClosingHung>(s)) hung->exited = true;
        if (auto* closing = in<Closing>(s)) closing->exited = true;
    }

    void operator()(const event::HungClosed& e) {
        if (!current(e.generation)) return;
        if (auto* hung = in<ClosingHung>(s); hung && hung->underway) {
            bool waits = hung->exitTold && !hung->exited;
            return loseBrowser(s, out, now, BrowserLost{true, !waits, now + (waits ? Lifecycle::browserExitWait : 0), "", false});
        }
        // A close came while the hung web view's Close ran: that Close was the outermost.
        if (in<Closing>(s)) (*this)(event::CloseWaitOver{});
    }

    void operator()(const event::CloseAsked&) { closeAsked(); }
    void operator()(const event::SessionEnds&) { closeAsked(); }

    void closeAsked() {
        if (auto* closing = in<Closing>(s)) {
            ++closing->depth;
            out.push_back(Action::wait);
            return;
        }
        if (in<Closed>(s) || in<GivenUp>(s)) return;
        s.sessionHeldUntil.reset();
        // Set before Close, which may dispatch a close or logoff sent meanwhile: that one shares it.
        if (auto* running = in<Running>(s)) {
            s.phase = Closing{now + (running->exitTold ? Lifecycle::browserExitWait : 0), 1};
            out.push_back(Action::close);
            return;
        }
        if (auto* hung = in<ClosingHung>(s)) {
            Closing closing{now + (hung->exitTold && !hung->exited ? Lifecycle::browserExitWait : 0), 1, hung->exited};
            // Within the hung web view's Close, which lets go once it returns.
            bool within = hung->underway;
            if (within) closing.depth = 2;
            s.phase = closing;
            out.push_back(within ? Action::wait : Action::close);
            return;
        }
        // Nothing shows the page, so nothing waits.
        closed(s, out);
    }

    void operator()(const event::CloseWaitOver&) {
        auto* closing = in<Closing>(s);
        // Only the outermost close lets go: the inner ones run while it still uses the web view.
        if (closing && closing->depth > 0 && --closing->depth == 0) closed(s, out);
    }

    // The runtime's processes end with the session and no new one starts, so what a failure needs
    // meanwhile waits. Restart Manager closes this app alone: the runtime goes on, and nothing waits.
    void operator()(const event::SessionMayEnd& e) {
        if (e.appOnly || in<Closing>(s) || in<Closed>(s) || in<GivenUp>(s)) return;
        s.sessionHeldUntil = now + Lifecycle::sessionHold;
    }

    void operator()(const event::SessionGoesOn&) { sessionGoesOn(); }

    void sessionGoesOn() {
        if (!std::exchange(s.sessionHeldUntil, std::nullopt)) return;
        if (auto* running = in<Running>(s); running && std::exchange(running->reloadHeld, false))
            out.push_back(Action::reload);
        // The lost browser's reports are waited for from now: the old browser may still be going.
        if (auto* lost = in<BrowserLost>(s); lost && !(lost->failureReported && lost->exited))
            lost->until = std::max(lost->until, now + Lifecycle::browserExitWait);
        startWhenDue(s, out, now);
    }

    void operator()(const event::Tick&) {
        // A query that no end followed: the session has gone on.
        if (s.sessionHeldUntil && now >= *s.sessionHeldUntil) sessionGoesOn();
        if (auto* hung = in<ClosingHung>(s); hung && !hung->underway) {
            hung->underway = true;
            out.push_back(Action::closeHung);
        }
        startWhenDue(s, out, now);
    }
};

}  // namespace

Step advance(Lifecycle s, const Event& e) {
    Actions out;
    std::visit(Transition{s, out, e.now}, e.what);
    return {std::move(s), std::move(out)};
}

bool mayCall(const Lifecycle& s) {
    return std::holds_alternative<Starting>(s.phase) || std::holds_alternative<Running>(s.phase);
}

bool startUnderway(const Lifecycle& s, unsigned generation) {
    return s.generation == generation && std::holds_alternative<Starting>(s.phase);
}

bool waitOver(const Lifecycle& s, Millis now) {
    auto* closing = std::get_if<Closing>(&s.phase);
    return !closing || closing->exited || now >= closing->until;
}

Millis closeWaitEnds(const Lifecycle& s) {
    auto* closing = std::get_if<Closing>(&s.phase);
    return closing ? closing->until : 0;
}

std::optional<Millis> nextTick(const Lifecycle& s) {
    if (auto* hung = std::get_if<ClosingHung>(&s.phase); hung && !hung->underway) return 0;
    // While the session may end, nothing starts before its outcome.
    if (s.sessionHeldUntil) return s.sessionHeldUntil;
    if (auto* pause = std::get_if<Pausing>(&s.phase)) return pause->until;
    if (auto* lost = std::get_if<BrowserLost>(&s.phase)) return lost->until;
    return std::nullopt;
}

std::optional<std::string> failure(const Lifecycle& s) {
    if (auto* given = std::get_if<GivenUp>(&s.phase)) return given->failure;
    return std::nullopt;
}

}  // namespace tovu
