// The host's lifecycle over sequences of events, as the window procedure and the web view raise
// them: what each event answers, one by one, and where the state ends up.
#include "lifecycle.hpp"
#include "recovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tovu;

namespace {

constexpr Millis second = 1000, minute = 60 * second;
using A = Action;
using Actions = std::vector<Action>;

Event at(Millis now, Event::Kind kind, unsigned generation = 0) {
    Event e(kind);
    e.now = now;
    e.generation = generation;
    return e;
}
Event begin(Millis t) { return at(t, Event::begin); }
Event ready(Millis t, unsigned g, bool exitReported = true) {
    Event e = at(t, Event::startDone, g);
    e.exitReported = exitReported;
    return e;
}
Event startFailed(Millis t, unsigned g) {
    Event e = at(t, Event::startFailed, g);
    e.step = "CreateCoreWebView2Controller: 0x8007139F";
    return e;
}
Event failed(Millis t, unsigned g, int kind) {
    Event e = at(t, Event::processFailed, g);
    e.processKind = kind;
    return e;
}
Event crashed(Millis t, unsigned g) { return failed(t, g, 0); }
Event rendererExited(Millis t, unsigned g) { return failed(t, g, 1); }
Event unresponsive(Millis t, unsigned g = 1) { return failed(t, g, 2); }
Event exited(Millis t, unsigned g) { return at(t, Event::browserExited, g); }
Event closeAsked(Millis t, bool exitObservable = true) {
    Event e = at(t, Event::closeAsked);
    e.exitObservable = exitObservable;
    return e;
}
Event waitDone(Millis t) { return at(t, Event::closeWaitOver); }
Event query(Millis t, bool closeApp = false) {
    Event e = at(t, Event::sessionQuery);
    e.closeApp = closeApp;
    return e;
}
Event ends(Millis t) {
    Event e = at(t, Event::sessionEnds);
    e.exitObservable = true;
    return e;
}
Event goesOn(Millis t) { return at(t, Event::sessionGoesOn); }
Event tick(Millis t) { return at(t, Event::tick); }

// One event and what it answers, in order.
struct Beat {
    Event event;
    Actions answer;
};
using Beats = std::vector<Beat>;
Beats operator+(Beats a, const Beats& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first web view, running since 0 on a runtime that reports its browser's exit.
Beats running(Beats then = {}) { return Beats{{begin(0), {A::start}}, {ready(0, 1), {}}} + then; }

// A hang that is reloaded: reported at `from` and 10 s later.
Beats reloadedHang(Millis from, unsigned g = 1) { return {{unresponsive(from, g), {}}, {unresponsive(from + 10 * second, g), {A::reload}}}; }

struct Played {
    Lifecycle state;
    std::vector<Actions> answers;  // one per event
};
Played play(const Beats& beats) {
    Played run;
    for (const auto& beat : beats) {
        Step step = advance(std::move(run.state), beat.event);
        run.state = std::move(step.state);
        run.answers.push_back(std::move(step.actions));
    }
    return run;
}
Played play(const std::vector<Event>& events) {
    Beats beats;
    for (const auto& e : events) beats.push_back({e, {}});
    return play(beats);
}

std::string names(const Actions& actions) {
    static const char* const name[] = {"start", "reload", "retire", "close", "wait", "release", "fail", "giveUp"};
    std::string out = "{";
    for (Action a : actions) out += std::string(out.size() > 1 ? ", " : "") + name[static_cast<int>(a)];
    return out + "}";
}

struct Case {
    const char* what;
    Beats beats;
    Phase phase;
    unsigned generation;
};

void expectEach(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Played run = play(c.beats);
        for (size_t i = 0; i < c.beats.size(); ++i)
            EXPECT_EQ(names(run.answers[i]), names(c.beats[i].answer))
                << c.what << ": event " << i << " at " << c.beats[i].event.now;
        EXPECT_EQ(run.state.phase, c.phase) << c.what;
        EXPECT_EQ(run.state.generation, c.generation) << c.what;
    }
}

}  // namespace

TEST(Lifecycle, StartsAndFailedStarts) {
    expectEach({
        {"the first start", {{begin(0), {A::start}}, {ready(5, 1), {}}}, Phase::running, 1},
        {"the first start fails: the start-up dialog", {{begin(0), {A::start}}, {startFailed(5, 1), {A::fail}}},
         Phase::givenUp, 1},
        {"a late completion of a start already answered counts for nothing",
         {{begin(0), {A::start}}, {startFailed(5, 1), {A::fail}}, {ready(6, 1), {}}}, Phase::givenUp, 1},
        {"closed while the web view starts: nothing to wait for",
         {{begin(0), {A::start}}, {closeAsked(1), {A::release}}, {ready(2, 1), {}}}, Phase::closed, 1},
        // Each failed rebuild spends a recovery and is tried again a second later, until none is left.
        {"a rebuild that cannot start",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {startFailed(30, 2), {}}, {tick(1029), {}},
                  {tick(1030), {A::start}}, {startFailed(1040, 3), {}}, {tick(2040), {A::start}},
                  {startFailed(2050, 4), {A::giveUp}}}),
         Phase::givenUp, 4},
        {"a rebuild that starts on its second try",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {startFailed(30, 2), {}}, {tick(1030), {A::start}},
                  {ready(1040, 3), {}}}),
         Phase::running, 3},
        // A start's generation is its own: the late exit of a failed start's browser is not the new one's.
        {"a late exit of a failed start's browser does not reach the next start",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {startFailed(30, 2), {}}, {tick(1030), {A::start}},
                  {ready(1040, 3), {}}, {exited(1050, 2), {}}, {closeAsked(1060), {A::close}}}),
         Phase::closing, 3},
    });
}

TEST(Lifecycle, CrashesAreRecoveredFrom) {
    expectEach({
        {"a crash, the exit reported before it: a rebuild at once",
         running({{exited(10, 1), {}}, {crashed(11, 1), {A::start}}}), Phase::starting, 2},
        {"a crash, the exit reported after it: the rebuild waits for the exit",
         running({{crashed(10, 1), {}}, {tick(500), {}}, {exited(600, 1), {A::start}}}), Phase::starting, 2},
        {"a crash, no exit reported: the rebuild waits 2 s",
         running({{crashed(10, 1), {}}, {tick(2009), {}}, {tick(2010), {A::start}}, {tick(2020), {}}}),
         Phase::starting, 2},
        {"a crash without Environment5: a rebuild at once",
         {{begin(0), {A::start}}, {ready(0, 1, false), {}}, {crashed(10, 1), {A::start}}}, Phase::starting, 2},
        {"a rebuilt web view shows the page",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {ready(30, 2), {}}}), Phase::running, 2},
        {"render process exits: a reload each",
         running({{rendererExited(10, 1), {A::reload}}, {failed(20, 1, 3), {A::reload}}}), Phase::running, 1},
        {"what the runtime recovers from itself",
         running({{failed(10, 1, 4), {}}, {failed(11, 1, 6), {}}, {failed(12, 1, 9), {}}}), Phase::running, 1},
        // The renderer goes with its browser: the browser's own report rebuilds.
        {"a renderer exit after the browser's exit: no reload",
         running({{exited(10, 1), {}}, {rendererExited(11, 1), {}}, {crashed(12, 1), {A::start}}}), Phase::starting,
         2},
        {"a renderer exit after a browser crash: no reload",
         running({{crashed(10, 1), {}}, {rendererExited(11, 1), {}}, {exited(12, 1), {A::start}}}), Phase::starting,
         2},
        {"a fourth crash within ten minutes gives up",
         running({{rendererExited(1, 1), {A::reload}}, {rendererExited(2, 1), {A::reload}},
                  {rendererExited(3, 1), {A::reload}}, {rendererExited(4, 1), {A::giveUp}}}),
         Phase::givenUp, 1},
        {"a crash ten minutes after the first of three is recovered from",
         running({{rendererExited(0, 1), {A::reload}}, {rendererExited(1, 1), {A::reload}},
                  {rendererExited(2, 1), {A::reload}}, {rendererExited(10 * minute, 1), {A::reload}}}),
         Phase::running, 1},
    });
}

// Reported about every 15 s while it lasts: a reload once it has lasted 10 s, a rebuild once the
// reports go on 30 s after the reload, a new hang after 30 s without a report.
TEST(Lifecycle, HangsAreWaitedOutThenReloadedThenRebuilt) {
    const Millis s = second;
    expectEach({
        {"one report: nothing", running({{unresponsive(10), {}}}), Phase::running, 1},
        {"reports within 10 s: nothing yet",
         running({{unresponsive(0), {}}, {unresponsive(3 * s), {}}, {unresponsive(6 * s), {}},
                  {unresponsive(10 * s - 1), {}}, {unresponsive(10 * s), {A::reload}}}),
         Phase::running, 1},
        {"reports that go on 20 s after the reload: no rebuild",
         running(reloadedHang(0) + Beats{{unresponsive(15 * s), {}}, {unresponsive(20 * s), {}},
                                          {unresponsive(25 * s), {}}, {unresponsive(30 * s), {}}}),
         Phase::running, 1},
        {"reports that go on 30 s after the reload: one rebuild, once the hung browser has gone",
         running(reloadedHang(0) + Beats{{unresponsive(25 * s), {}}, {unresponsive(40 * s - 1), {}},
                                          {unresponsive(40 * s), {A::retire}}, {unresponsive(45 * s), {}},
                                          {exited(46 * s, 1), {A::start}}}),
         Phase::starting, 2},
        // The gap is measured from the latest report, not from the reload.
        {"reports 20 s apart are one hang",
         running(reloadedHang(0) + Beats{{unresponsive(30 * s), {}}, {unresponsive(40 * s), {A::retire}}}),
         Phase::awaitingExit, 1},
        {"a report 30 s after the last starts a new hang",
         running(reloadedHang(0) + Beats{{unresponsive(40 * s), {}}, {unresponsive(50 * s), {A::reload}}}),
         Phase::running, 1},
        {"four hangs in ten minutes: four reloads, Tovu runs on",
         running(reloadedHang(0) + reloadedHang(1 * minute) + reloadedHang(2 * minute) + reloadedHang(3 * minute)),
         Phase::running, 1},
        {"hangs have a budget of their own and never end Tovu",
         running(reloadedHang(0) + reloadedHang(1 * minute) + reloadedHang(2 * minute) + reloadedHang(3 * minute) +
                 reloadedHang(4 * minute) +
                 Beats{{unresponsive(5 * minute), {}}, {unresponsive(5 * minute + 10 * s), {}},
                       {rendererExited(6 * minute, 1), {A::reload}}, {rendererExited(6 * minute + 1, 1), {A::reload}},
                       {rendererExited(6 * minute + 2, 1), {A::reload}}}),
         Phase::running, 1},
        {"a hang in a rebuilt web view is acted on afresh",
         running(reloadedHang(0) + Beats{{unresponsive(25 * s), {}}, {unresponsive(40 * s), {A::retire}},
                                          {exited(41 * s, 1), {A::start}},
                                          {ready(42 * s, 2), {}}} +
                 reloadedHang(45 * s, 2)),
         Phase::running, 2},
    });
}

TEST(Lifecycle, ClosingWaitsForTheBrowser) {
    expectEach({
        {"closed: the web view is closed and waited for", running({{closeAsked(10), {A::close}}}), Phase::closing, 1},
        {"the wait ends: let go", running({{closeAsked(10), {A::close}}, {exited(200, 1), {}}, {waitDone(200), {A::release}}}),
         Phase::closed, 1},
        // A logoff sent while Close runs shares its deadline and lets go of nothing: the outer close does.
        {"a logoff during the close waits and releases nothing",
         running({{closeAsked(10), {A::close}}, {ends(20), {A::wait}}, {exited(200, 1), {}}, {waitDone(200), {}},
                  {waitDone(200), {A::release}}}),
         Phase::closed, 1},
        {"a close asked for again after the close",
         running({{closeAsked(10), {A::close}}, {waitDone(2010), {A::release}}, {closeAsked(2020), {}}}),
         Phase::closed, 1},
        {"closed after the browser has gone: nothing to close",
         running({{exited(10, 1), {}}, {closeAsked(20), {A::release}}}), Phase::closed, 1},
        {"closed while a rebuild waits",
         running({{crashed(10, 1), {}}, {closeAsked(20), {A::release}}, {exited(30, 1), {}}, {tick(5000), {}}}),
         Phase::closed, 1},
    });
}

// Asked whether the session may end, the runtime's processes end with it and no new one starts:
// what a failure needs waits for the answer, 30 s at most, and is neither counted nor shown.
TEST(Lifecycle, FailuresAsTheSessionEndsWaitForItsOutcome) {
    const Millis s = second;
    expectEach({
        {"the first start fails at logoff, the logoff is cancelled: it starts again",
         {{begin(0), {A::start}}, {query(1), {}}, {startFailed(2, 1), {}}, {goesOn(3), {A::start}}, {ready(4, 2), {}}},
         Phase::running, 2},
        {"the first start fails at logoff, the logoff goes ahead: no dialog",
         {{begin(0), {A::start}}, {query(1), {}}, {startFailed(2, 1), {}}, {ends(3), {A::release}}}, Phase::closed, 1},
        {"the first start fails at logoff, no end follows: it starts again after 30 s",
         {{begin(0), {A::start}}, {query(1 * s), {}}, {startFailed(2 * s, 1), {}}, {tick(31 * s - 1), {}},
          {tick(31 * s), {A::start}}},
         Phase::starting, 2},
        {"a crash as the session ends is held, and rebuilt if it goes on",
         running({{query(10), {}}, {crashed(20, 1), {}}, {exited(30, 1), {}}, {goesOn(40), {A::start}}}),
         Phase::starting, 2},
        // A new environment made while the old browser still goes may attach to it and die with it.
        {"a crash held while its browser still goes waits for the exit when the session goes on",
         running({{query(10), {}}, {crashed(20, 1), {}}, {goesOn(40), {}}, {exited(500, 1), {A::start}}}),
         Phase::starting, 2},
        {"... and for 2 s at most",
         running({{query(10), {}}, {crashed(20, 1), {}}, {goesOn(40), {}}, {tick(2039), {}}, {tick(2040), {A::start}}}),
         Phase::starting, 2},
        {"a crash as the session ends, which it does",
         running({{query(10), {}}, {crashed(20, 1), {}}, {ends(30), {A::release}}}), Phase::closed, 1},
        {"a render exit as the session ends is held, and reloaded if it goes on",
         running({{query(10), {}}, {rendererExited(20, 1), {}}, {goesOn(30), {A::reload}}}), Phase::running, 1},
        // The rebuilt web view shows the page afresh: the old one's held reload is not for it.
        {"a reload held when the browser then goes is not carried into the rebuild",
         running({{query(10), {}}, {rendererExited(20, 1), {}}, {crashed(30, 1), {}}, {exited(40, 1), {}},
                  {goesOn(50), {A::start}}, {ready(60, 2), {}}, {query(70), {}}, {goesOn(80), {}},
                  {query(90), {}}, {tick(30 * s + 90), {}}}),
         Phase::running, 2},
        {"hangs are no cause as the session ends",
         running({{query(0), {}}, {unresponsive(0), {}}, {unresponsive(10 * s), {}}, {unresponsive(20 * s), {}}}),
         Phase::running, 1},
        // The hold ends 30 s after the query at the latest: a crash then is answered.
        {"a query that no end follows holds for 30 s, no longer",
         running({{query(0), {}}, {tick(30 * s), {}}, {crashed(31 * s, 1), {}}, {exited(31 * s, 1), {A::start}}}),
         Phase::starting, 2},
        {"a crash held after a query that no end follows is rebuilt after 30 s",
         running({{query(0), {}}, {crashed(10, 1), {}}, {exited(20, 1), {}}, {tick(30 * s - 1), {}},
                  {tick(30 * s), {A::start}}}),
         Phase::starting, 2},
        {"Restart Manager's query holds nothing",
         running({{query(0, true), {}}, {crashed(10, 1), {}}, {exited(20, 1), {A::start}}}), Phase::starting, 2},
        {"Restart Manager's query, its end cancelled, then a crash",
         running({{query(0, true), {}}, {goesOn(10), {}}, {crashed(20, 1), {}}, {exited(30, 1), {A::start}}}),
         Phase::starting, 2},
        {"held render exits are not counted",
         running({{query(0), {}}, {rendererExited(1, 1), {}}, {rendererExited(2, 1), {}}, {rendererExited(3, 1), {}},
                  {goesOn(4), {A::reload}}, {rendererExited(5, 1), {A::reload}}, {rendererExited(6, 1), {A::reload}},
                  {rendererExited(7, 1), {A::reload}}}),
         Phase::running, 1},
        {"held crashes are not counted",
         running({{query(0), {}}, {exited(1, 1), {}}, {crashed(1, 1), {}}, {goesOn(2), {A::start}}, {ready(3, 2), {}},
                  {query(4), {}}, {exited(5, 2), {}}, {crashed(5, 2), {}}, {goesOn(6), {A::start}}, {ready(7, 3), {}},
                  {query(8), {}}, {exited(9, 3), {}}, {crashed(9, 3), {}}, {goesOn(10), {A::start}}, {ready(11, 4), {}},
                  {exited(12, 4), {}}, {crashed(12, 4), {A::start}}}),
         Phase::starting, 5},
    });
}

TEST(Lifecycle, ACloseWaitsUntilTheExitOrTheBoundAndSharesItsDeadline) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        Millis notOverAt, overAt;
    };
    const Case cases[] = {
        {"until the browser's exit", {begin(0), ready(0, 1), closeAsked(1000)}, 2999, 3000},
        {"a nested close has the same bound", {begin(0), ready(0, 1), closeAsked(1000), ends(2500)}, 2999, 3000},
        {"the exit ends it early", {begin(0), ready(0, 1), closeAsked(1000), exited(1200, 1)}, 0, 1200},
        // The late exit of an earlier generation's browser is not this one's.
        {"another generation's exit does not",
         {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1), ready(30, 2), closeAsked(1000), exited(1100, 1)}, 2999,
         3000},
        {"no exit to wait for: no wait", {begin(0), ready(0, 1), closeAsked(1000, false)}, 0, 1000},
    };
    for (const auto& c : cases) {
        Played run = play(c.events);
        ASSERT_EQ(run.state.phase, Phase::closing) << c.what;
        if (c.notOverAt) {
            EXPECT_FALSE(waitOver(run.state, c.notOverAt)) << c.what;
        }
        EXPECT_TRUE(waitOver(run.state, c.overAt)) << c.what;
    }
}

TEST(Lifecycle, TicksAreAskedForOnlyWhileSomethingWaitsForATime) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::optional<Millis> next;
    };
    const Case cases[] = {
        {"running", {begin(0), ready(0, 1)}, std::nullopt},
        {"a rebuild waiting for the exit", {begin(0), ready(0, 1), crashed(10, 1)}, 2010},
        {"a failed rebuild start pausing", {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1), startFailed(30, 2)},
         1030},
        {"the session's hold", {begin(0), ready(0, 1), query(500)}, 30500},
        {"the sooner of two", {begin(0), ready(0, 1), query(0), crashed(10, 1)}, 30000},
        {"closing", {begin(0), ready(0, 1), closeAsked(10)}, std::nullopt},
        // A close ends the hold: nothing is started any more.
        {"closing during the session's hold", {begin(0), ready(0, 1), query(0), closeAsked(10)}, std::nullopt},
        {"closed during the session's hold", {begin(0), ready(0, 1), query(0), closeAsked(10), waitDone(20)},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(nextTick(play(c.events).state), c.next) << c.what;
}

TEST(Lifecycle, GivingUpSaysWhy) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        Action last;
        std::string failure;
    };
    const Case cases[] = {
        {"at the start", {begin(0), startFailed(5, 1)}, A::fail, "CreateCoreWebView2Controller: 0x8007139F"},
        {"the budget spent on render exits",
         {begin(0), ready(0, 1), rendererExited(1, 1), rendererExited(2, 1), rendererExited(3, 1), rendererExited(4, 1)},
         A::giveUp, givenUp(1)},
        {"the budget spent on crashes",
         {begin(0), ready(0, 1), crashed(1, 1), exited(1, 1), ready(2, 2), crashed(3, 2), exited(3, 2), ready(4, 3),
          crashed(5, 3), exited(5, 3), ready(6, 4), crashed(7, 4)},
         A::giveUp, givenUp(0)},
        {"a rebuild that cannot start",
         {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1), startFailed(30, 2), tick(1030), startFailed(1040, 3),
          tick(2040), startFailed(2050, 4)},
         A::giveUp, "CreateCoreWebView2Controller: 0x8007139F"},
    };
    for (const auto& c : cases) {
        Played run = play(c.events);
        ASSERT_FALSE(run.answers.back().empty()) << c.what;
        EXPECT_EQ(run.answers.back().back(), c.last) << c.what;
        EXPECT_EQ(run.state.failure, c.failure) << c.what;
    }
}
