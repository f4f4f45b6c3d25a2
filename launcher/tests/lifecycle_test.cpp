// The host's lifecycle over sequences of events, as the window procedure and the web view raise
// them: what each answers, and where the state ends up.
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
    e.step = "CreateCoreWebView2Controller: 0x80070270";
    return e;
}
Event failed(Millis t, unsigned g, int kind) {
    Event e = at(t, Event::processFailed, g);
    e.processKind = kind;
    return e;
}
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

// The first web view, running since 0 on a runtime that reports its browser's exit.
std::vector<Event> running(std::vector<Event> then) {
    std::vector<Event> all{begin(0), ready(0, 1)};
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

// Reports of an unresponsive renderer from `from`, every `every`, `count` of them.
std::vector<Event> hang(Millis from, Millis every, int count, unsigned g = 1) {
    std::vector<Event> reports;
    for (int i = 0; i < count; ++i) reports.push_back(failed(from + static_cast<Millis>(i) * every, g, 2));
    return reports;
}
std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Played {
    Lifecycle state;
    Actions actions;
};
Played play(const std::vector<Event>& events) {
    Played run;
    for (const auto& e : events) {
        Step step = advance(std::move(run.state), e);
        run.state = std::move(step.state);
        run.actions.insert(run.actions.end(), step.actions.begin(), step.actions.end());
    }
    return run;
}

}  // namespace

TEST(Lifecycle, EverySequenceEndsWhereItShould) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        Actions actions;  // everything answered, in order
        Phase phase;
        unsigned generation;
    };
    const Case cases[] = {
        {"the first start", {begin(0), ready(5, 1)}, {A::start}, Phase::running, 1},
        {"the first start fails: the start-up dialog", {begin(0), startFailed(5, 1)}, {A::start, A::fail},
         Phase::givenUp, 1},
        {"a late completion of a start already answered counts for nothing",
         {begin(0), startFailed(5, 1), ready(6, 1)}, {A::start, A::fail}, Phase::givenUp, 1},
        // The first start is held at the session's end as a rebuild is.
        {"the first start fails at logoff, the logoff is cancelled: it starts again",
         {begin(0), query(1), startFailed(2, 1), goesOn(3), ready(4, 2)}, {A::start, A::start}, Phase::running, 2},
        {"the first start fails at logoff, the logoff goes ahead: no dialog",
         {begin(0), query(1), startFailed(2, 1), ends(3)}, {A::start, A::release}, Phase::closed, 1},
        {"the first start fails at logoff, no end follows: it starts again after 30 s",
         {begin(0), query(1 * second), startFailed(2 * second, 1), tick(30 * second), tick(31 * second)},
         {A::start, A::start}, Phase::starting, 2},
        {"closed while the web view starts: nothing to wait for",
         {begin(0), closeAsked(1), ready(2, 1)}, {A::start, A::release}, Phase::closed, 1},

        {"a crash, the exit reported before it: a rebuild at once",
         running({exited(10, 1), failed(11, 1, 0)}), {A::start, A::start}, Phase::starting, 2},
        {"a crash, the exit reported after it: the rebuild waits for the exit",
         running({failed(10, 1, 0), tick(500), exited(600, 1)}), {A::start, A::start}, Phase::starting, 2},
        {"a crash, no exit reported: the rebuild waits 2 s",
         running({failed(10, 1, 0), tick(2009), tick(2010)}), {A::start, A::start}, Phase::starting, 2},
        {"a crash without Environment5: a rebuild at once",
         {begin(0), ready(0, 1, false), failed(10, 1, 0)}, {A::start, A::start}, Phase::starting, 2},
        {"a rebuilt web view shows the page",
         running({failed(10, 1, 0), exited(20, 1), ready(30, 2)}), {A::start, A::start},
         Phase::running, 2},
        {"a render process exit: a reload", running({failed(10, 1, 1), failed(20, 1, 3)}),
         {A::start, A::reload, A::reload}, Phase::running, 1},
        {"what the runtime recovers from itself", running({failed(10, 1, 4), failed(11, 1, 6), failed(12, 1, 9)}),
         {A::start}, Phase::running, 1},
        {"a fourth crash within ten minutes gives up",
         running({failed(1, 1, 1), failed(2, 1, 1), failed(3, 1, 1), failed(4, 1, 1)}),
         {A::start, A::reload, A::reload, A::reload, A::giveUp}, Phase::givenUp, 1},
        // Each failed start spends a recovery and is tried again a second later, until none is left.
        {"a rebuild that cannot start",
         running({failed(10, 1, 0), exited(20, 1), startFailed(30, 2), tick(1029), tick(1030), startFailed(1040, 3),
                  tick(2040), startFailed(2050, 4)}),
         {A::start, A::start, A::start, A::start, A::giveUp}, Phase::givenUp, 4},
        {"a rebuild that starts on its second try",
         running({failed(10, 1, 0), exited(20, 1), startFailed(30, 2), tick(1030), ready(1040, 3)}),
         {A::start, A::start, A::start}, Phase::running, 3},
        // A start's generation is its own: the late exit of a failed start's browser is not the new one's.
        {"a late exit of a failed start's browser does not reach the next start",
         running({failed(10, 1, 0), exited(20, 1), startFailed(30, 2), tick(1030), ready(1040, 3), exited(1050, 2),
                  closeAsked(1060)}),
         {A::start, A::start, A::start, A::close}, Phase::closing, 3},

        {"one unresponsive report: nothing", running(hang(10, 0, 1)), {A::start}, Phase::running, 1},
        {"reports within 10 s: nothing yet", running(hang(0, 3 * second, 4)), {A::start}, Phase::running, 1},
        {"two reports 10 s apart: one reload", running(hang(0, 10 * second, 2)), {A::start, A::reload},
         Phase::running, 1},
        {"reports that go on 30 s after the reload: one rebuild, once",
         running(hang(0, 5 * second, 12) + std::vector<Event>{exited(56 * second, 1)}),
         {A::start, A::reload, A::retire, A::start}, Phase::starting, 2},
        {"a hang after a quiet spell is a new one",
         running(hang(0, 10 * second, 2) + hang(41 * second, 10 * second, 2)), {A::start, A::reload, A::reload},
         Phase::running, 1},
        {"four hangs in ten minutes: four reloads, Tovu runs on",
         running(hang(0, 10 * second, 2) + hang(1 * minute, 10 * second, 2) + hang(2 * minute, 10 * second, 2) +
                 hang(3 * minute, 10 * second, 2)),
         {A::start, A::reload, A::reload, A::reload, A::reload}, Phase::running, 1},
        {"hangs have a budget of their own and never end Tovu",
         running(hang(0, 10 * second, 2) + hang(1 * minute, 10 * second, 2) + hang(2 * minute, 10 * second, 2) +
                 hang(3 * minute, 10 * second, 2) + hang(4 * minute, 10 * second, 2) +
                 hang(5 * minute, 10 * second, 2) + std::vector<Event>{failed(6 * minute, 1, 1),
                 failed(6 * minute + 1, 1, 1), failed(6 * minute + 2, 1, 1)}),
         {A::start, A::reload, A::reload, A::reload, A::reload, A::reload, A::reload, A::reload, A::reload},
         Phase::running, 1},

        {"closed: the web view is closed and waited for", running({closeAsked(10)}), {A::start, A::close},
         Phase::closing, 1},
        {"the wait ends: let go", running({closeAsked(10), exited(200, 1), waitDone(200)}),
         {A::start, A::close, A::release}, Phase::closed, 1},
        // A logoff sent while Close runs shares its deadline and lets go of nothing: the outer close does.
        {"a logoff during the close waits and releases nothing",
         running({closeAsked(10), ends(20), exited(200, 1), waitDone(200), waitDone(200)}),
         {A::start, A::close, A::wait, A::release}, Phase::closed, 1},
        {"a close asked for again after the close", running({closeAsked(10), waitDone(2010), closeAsked(2020)}),
         {A::start, A::close, A::release}, Phase::closed, 1},
        {"closed after the browser has gone: nothing to close", running({exited(10, 1), closeAsked(20)}),
         {A::start, A::release}, Phase::closed, 1},
        {"closed while a rebuild waits", running({failed(10, 1, 0), closeAsked(20), exited(30, 1), tick(5000)}),
         {A::start, A::release}, Phase::closed, 1},

        {"a crash as the session ends is held, and rebuilt if it goes on",
         running({query(10), failed(20, 1, 0), exited(30, 1), goesOn(40)}), {A::start, A::start}, Phase::starting, 2},
        {"a crash as the session ends, which it does", running({query(10), failed(20, 1, 0), ends(30)}),
         {A::start, A::release}, Phase::closed, 1},
        {"a render exit as the session ends is held, and reloaded if it goes on",
         running({query(10), failed(20, 1, 1), goesOn(30)}), {A::start, A::reload}, Phase::running, 1},
        {"hangs are no cause as the session ends", running(std::vector<Event>{query(0)} + hang(0, 10 * second, 3)), {A::start},
         Phase::running, 1},
        // The hold ends 30 s after the query at the latest: a crash then is answered.
        {"a query that no end follows holds for 30 s, no longer",
         running({query(0), tick(30 * second), failed(31 * second, 1, 0), exited(31 * second, 1)}),
         {A::start, A::start}, Phase::starting, 2},
        {"a crash held after a query that no end follows is rebuilt after 30 s",
         running({query(0), failed(10, 1, 0), tick(29 * second), tick(30 * second)}), {A::start, A::start},
         Phase::starting, 2},
        {"Restart Manager's query holds nothing",
         running({query(0, true), failed(10, 1, 0), exited(20, 1)}), {A::start, A::start}, Phase::starting, 2},
        {"Restart Manager's query, its end cancelled, then a crash",
         running({query(0, true), goesOn(10), failed(20, 1, 0), exited(30, 1)}), {A::start, A::start},
         Phase::starting, 2},
        {"held failures are not counted",
         running({query(0), failed(1, 1, 1), failed(2, 1, 1), failed(3, 1, 1), goesOn(4), failed(5, 1, 1),
                  failed(6, 1, 1), failed(7, 1, 1)}),
         {A::start, A::reload, A::reload, A::reload, A::reload}, Phase::running, 1},
    };
    for (const auto& c : cases) {
        Played run = play(c.events);
        EXPECT_EQ(run.actions, c.actions) << c.what;
        EXPECT_EQ(run.state.phase, c.phase) << c.what;
        EXPECT_EQ(run.state.generation, c.generation) << c.what;
    }
}

TEST(Lifecycle, ACloseWaitsUntilTheExitOrTheBoundAndSharesItsDeadline) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        Millis notOverAt, overAt;
    };
    const Case cases[] = {
        {"until the browser's exit", running({closeAsked(1000)}), 2999, 3000},
        {"a nested close has the same bound", running({closeAsked(1000), ends(2500)}), 2999, 3000},
        {"the exit ends it early", running({closeAsked(1000), exited(1200, 1)}), 0, 1200},
        // The late exit of an earlier generation's browser is not this one's.
        {"another generation's exit does not",
         running({failed(10, 1, 0), exited(20, 1), ready(30, 2), closeAsked(1000), exited(1100, 1)}), 2999, 3000},
        {"no exit to wait for: no wait", running({closeAsked(1000, false)}), 0, 1000},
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
        {"running", running({}), std::nullopt},
        {"a rebuild waiting for the exit", running({failed(10, 1, 0)}), 2010},
        {"a failed rebuild start pausing", running({failed(10, 1, 0), exited(20, 1), startFailed(30, 2)}), 1030},
        {"the session's hold", running({query(500)}), 30500},
        {"the sooner of two", running({query(0), failed(10, 1, 0)}), 30000},
        {"closing", running({closeAsked(10)}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(nextTick(play(c.events).state), c.next) << c.what;
}

TEST(Lifecycle, GivingUpSaysWhy) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        Action last;
        std::string failure;
        bool live;  // the web view is still there, to be closed before the dialog
    };
    const Case cases[] = {
        {"at the start", {begin(0), startFailed(5, 1)}, A::fail, "CreateCoreWebView2Controller: 0x80070270", false},
        {"the budget spent on render exits", running({failed(1, 1, 1), failed(2, 1, 1), failed(3, 1, 1),
                                                      failed(4, 1, 1)}),
         A::giveUp, givenUp(1), true},
        {"the budget spent on crashes",
         running({failed(1, 1, 0), exited(1, 1), ready(2, 2), failed(3, 2, 0), exited(3, 2), ready(4, 3),
                  failed(5, 3, 0), exited(5, 3), ready(6, 4), failed(7, 4, 0)}),
         A::giveUp, givenUp(0), false},
        {"a rebuild that cannot start",
         running({failed(10, 1, 0), exited(20, 1), startFailed(30, 2), tick(1030), startFailed(1040, 3), tick(2040),
                  startFailed(2050, 4)}),
         A::giveUp, "CreateCoreWebView2Controller: 0x80070270", false},
    };
    for (const auto& c : cases) {
        Played run = play(c.events);
        ASSERT_FALSE(run.actions.empty()) << c.what;
        EXPECT_EQ(run.actions.back(), c.last) << c.what;
        EXPECT_EQ(run.state.failure, c.failure) << c.what;
        EXPECT_EQ(run.state.live, c.live) << c.what;
    }
}
