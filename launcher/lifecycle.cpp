#include "lifecycle.hpp"

#include <utility>

namespace tovu {

bool Budget::spend(Millis now) {
    while (!spent_.empty() && now - spent_.front() >= window_) spent_.pop_front();
    if (static_cast<int>(spent_.size()) >= most_) return false;
    spent_.push_back(now);
    return true;
}

namespace {

using Actions = std::vector<Action>;

// The next generation starts, unless the session's end holds it back.
void startNext(Lifecycle& s, Actions& out) {
    s.live = s.exitReported = s.browserExited = s.reloadHeld = false;
    s.hangSince = s.hangLatest = s.hangReloaded = std::nullopt;
    s.hangRebuilt = false;
    if (s.sessionEnding) {
        s.phase = Phase::held;
        return;
    }
    ++s.generation;
    s.phase = Phase::starting;
    out.push_back(Action::start);
}

// The old browser process is going or gone: a new environment made before it has gone may attach
// to it or fail, so the start waits for its exit where the environment reports one.
void rebuild(Lifecycle& s, Actions& out, Millis now) {
    s.live = false;
    if (s.sessionEnding) {
        s.phase = Phase::held;
        return;
    }
    if (s.exitReported && !s.browserExited) {
        s.phase = Phase::awaitingExit;
        s.deadline = now + Lifecycle::browserExitWait;
        return;
    }
    startNext(s, out);
}

void giveUp(Lifecycle& s, Actions& out, std::string why) {
    s.phase = Phase::givenUp;
    s.failure = std::move(why);
    out.push_back(s.ranBefore ? Action::giveUp : Action::fail);
}

void onStartFailed(Lifecycle& s, Actions& out, const Event& e) {
    s.live = false;
    // The session's end makes every start fail; should it go on, the start is made again.
    if (s.sessionEnding) {
        s.phase = Phase::held;
        return;
    }
    if (!s.ranBefore) return giveUp(s, out, e.step);
    if (!s.crashes.spend(e.now)) return giveUp(s, out, e.step);
    s.phase = Phase::pausing;
    s.deadline = e.now + Lifecycle::retryPause;
}

// Reported about every 15 s while it lasts, also when the system is only busy: acted on once it has
// lasted, with a reload first and a rebuild only if the reports go on after it.
void onUnresponsive(Lifecycle& s, Actions& out, Millis now) {
    if (!s.hangLatest || now - *s.hangLatest >= Lifecycle::hangEpisodeGap) {
        s.hangSince = now;
        s.hangReloaded = std::nullopt;
        s.hangRebuilt = false;
    }
    s.hangLatest = now;
    if (!s.hangReloaded) {
        if (now - *s.hangSince >= Lifecycle::hangLasts && s.hangs.spend(now)) {
            s.hangReloaded = now;
            out.push_back(Action::reload);
        }
        return;
    }
    if (!s.hangRebuilt && now - *s.hangReloaded >= Lifecycle::hangAfterReload) {
        s.hangRebuilt = true;
        out.push_back(Action::retire);
        rebuild(s, out, now);
    }
}

void onProcessFailed(Lifecycle& s, Actions& out, const Event& e) {
    if (s.phase != Phase::running) return;
    if (e.processKind == static_cast<int>(ProcessKind::renderUnresponsive)) {
        if (!s.sessionEnding) onUnresponsive(s, out, e.now);
        return;
    }
    Recovery need = needs(e.processKind);
    // A renderer of a browser that has gone needs no reload: the browser's own report follows.
    if (need == Recovery::none || (need == Recovery::reload && !s.live)) return;
    if (need == Recovery::rebuild) s.live = false;
    // Failures as the session ends are its doing: neither counted nor answered now.
    if (s.sessionEnding) {
        if (need == Recovery::rebuild) s.phase = Phase::held;
        else s.reloadHeld = true;
        return;
    }
    if (!s.crashes.spend(e.now)) return giveUp(s, out, givenUp(e.processKind));
    if (need == Recovery::reload) return out.push_back(Action::reload);
    rebuild(s, out, e.now);
}

void onCloseAsked(Lifecycle& s, Actions& out, const Event& e) {
    switch (s.phase) {
    case Phase::closing:
        ++s.closeDepth;
        out.push_back(Action::wait);
        return;
    case Phase::closed:
    case Phase::givenUp: return;
    default: break;
    }
    s.sessionEnding = false;
    if (s.phase == Phase::running && s.live) {
        // Set before Close, which may dispatch a close or logoff sent meanwhile: that one shares it.
        s.phase = Phase::closing;
        s.closeDepth = 1;
        s.deadline = e.now + (e.exitObservable && !s.browserExited ? Lifecycle::browserExitWait : 0);
        out.push_back(Action::close);
        return;
    }
    // Nothing shows the page, so nothing waits.
    s.phase = Phase::closed;
    s.live = false;
    out.push_back(Action::release);
}

void onSessionGoesOn(Lifecycle& s, Actions& out, Millis now) {
    if (!s.sessionEnding) return;
    s.sessionEnding = false;
    // A held rebuild still waits for the old browser's exit, as it would have without the hold.
    if (s.phase == Phase::held) return rebuild(s, out, now);
    if (std::exchange(s.reloadHeld, false) && s.phase == Phase::running && s.live) out.push_back(Action::reload);
}

void onTick(Lifecycle& s, Actions& out, Millis now) {
    // A query that no end followed: the session has gone on.
    if (s.sessionEnding && now >= s.holdUntil) onSessionGoesOn(s, out, now);
    if ((s.phase == Phase::awaitingExit || s.phase == Phase::pausing) && now >= s.deadline) startNext(s, out);
}

bool current(const Lifecycle& s, const Event& e) { return e.generation == s.generation; }

}  // namespace

Step advance(Lifecycle s, const Event& e) {
    Actions out;
    switch (e.kind) {
    case Event::begin:
        if (s.phase == Phase::idle) startNext(s, out);
        break;
    case Event::startDone:
        if (!current(s, e) || s.phase != Phase::starting) break;
        s.phase = Phase::running;
        s.live = true;
        s.exitReported = e.exitReported;
        s.ranBefore = true;
        break;
    case Event::startFailed:
        if (current(s, e) && s.phase == Phase::starting) onStartFailed(s, out, e);
        break;
    case Event::processFailed:
        if (current(s, e)) onProcessFailed(s, out, e);
        break;
    case Event::browserExited:
        if (!current(s, e)) break;
        s.browserExited = true;
        s.live = false;
        if (s.phase == Phase::awaitingExit) startNext(s, out);
        break;
    case Event::closeAsked:
    case Event::sessionEnds:
        onCloseAsked(s, out, e);
        break;
    case Event::closeWaitOver:
        if (s.phase != Phase::closing || s.closeDepth == 0) break;
        // Only the outermost close lets go: the inner ones run while it still uses the web view.
        if (--s.closeDepth == 0) {
            s.phase = Phase::closed;
            s.live = false;
            out.push_back(Action::release);
        }
        break;
    case Event::sessionQuery:
        // Restart Manager closes this app alone: the runtime's processes go on, and nothing waits.
        if (e.closeApp) break;
        s.sessionEnding = true;
        s.holdUntil = e.now + Lifecycle::sessionHold;
        break;
    case Event::sessionGoesOn:
        onSessionGoesOn(s, out, e.now);
        break;
    case Event::tick:
        onTick(s, out, e.now);
        break;
    }
    return {std::move(s), std::move(out)};
}

bool waitOver(const Lifecycle& s, Millis now) {
    return s.phase != Phase::closing || s.browserExited || now >= s.deadline;
}

std::optional<Millis> nextTick(const Lifecycle& s) {
    std::optional<Millis> next;
    auto sooner = [&](Millis t) {
        if (!next || t < *next) next = t;
    };
    if (s.sessionEnding) sooner(s.holdUntil);
    if (s.phase == Phase::awaitingExit || s.phase == Phase::pausing) sooner(s.deadline);
    return next;
}

}  // namespace tovu
