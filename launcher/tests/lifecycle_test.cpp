// The host's lifecycle over sequences of events, as the window procedure and the web view raise
// them: what each event answers, one by one, and where the state ends up.
#include "format.hpp"
#include "lifecycle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tovu;

namespace {

// Times in these tests are plain millisecond counts on a clock that starts at 0, so a bound can be
// hit to the millisecond: `10 * minute - 1` is 599999, the last moment inside a ten-minute window.
constexpr Millis second = 1000, minute = 60 * second;
using A = Action;
using Actions = std::vector<Action>;

// Each helper below pairs the time an event arrives with its payload. Nothing reads a real clock,
// so the written times alone decide which bounds have passed, and a sequence must give them in
// ascending order.
Event begin(Millis t) { return {t, event::Begin{}}; }
// `exitTold` says whether this runtime reports its browser's exit. With false, a crash is rebuilt
// at once and a close has nothing to wait for, since no exit report will come.
Event ready(Millis t, unsigned g, bool exitTold = true) { return {t, event::Started{g, exitTold}}; }
// The code travels twice, as a number and inside the failure text. The number sets a refusal at
// shutdown apart from an ordinary failed start, and the text is what the last test expects back
// from `failure`.
Event startFailed(Millis t, unsigned g, std::uint32_t code = 0x8007139F) {
    return {t, event::StartFailed{g, code, stepFailed("CreateCoreWebView2Controller", code)}};
}
// Refused because the window station is shutting down.
Event refused(Millis t, unsigned g) { return startFailed(t, g, 0x80070270); }
// The kind is cast from a plain number so that the tests can also raise kinds without a helper of
// their own: 3 is reloaded like 1, and 4 to 10 are answered with nothing. The same number shows up
// in the failure text, as in "kind 1".
Event failed(Millis t, unsigned g, int kind) { return {t, event::ProcessFailed{g, static_cast<FailedProcess>(kind)}}; }
Event crashed(Millis t, unsigned g) { return failed(t, g, 0); }
Event rendererExited(Millis t, unsigned g) { return failed(t, g, 1); }
// The generation defaults to 1 because most hangs here happen in the first web view. A test of a
// rebuilt one must pass its number, or the report counts as a late one from the old web view and
// is ignored.
Event unresponsive(Millis t, unsigned g = 1) { return failed(t, g, 2); }
// The generation names the start whose browser has gone. An exit with an older number leaves the
// current web view alone.
Event exited(Millis t, unsigned g) { return {t, event::BrowserExited{g}}; }
// Says that the call closing the hung web view has returned, which is not the same as its browser
// having exited. The two may come in either order, and the rebuild needs the close to have
// returned even when the exit is already known.
Event hungClosed(Millis t, unsigned g) { return {t, event::HungClosed{g}}; }
Event closeAsked(Millis t) { return {t, event::CloseAsked{}}; }
// The end of the wait is told by the caller and not worked out from the time, so a sequence has to
// raise it itself, even after an exit that ends the wait early.
Event waitDone(Millis t) { return {t, event::CloseWaitOver{}}; }
// `appOnly` marks a query that concerns this program alone and not the whole session. Such a query
// starts no hold, so failures after it are answered as usual.
Event query(Millis t, bool appOnly = false) { return {t, event::SessionMayEnd{appOnly}}; }
Event ends(Millis t) { return {t, event::SessionEnds{}}; }
Event goesOn(Millis t) { return {t, event::SessionGoesOn{}}; }
// Carries nothing but the time. Whatever waits for a time happens only when a tick arrives at or
// after it, which is why the tests put one tick a millisecond before a bound and another on it.
Event tick(Millis t) { return {t, event::Tick{}}; }

// One event and what it answers, in order.
struct Beat {
    Event event;
    // An empty list is an expectation too: the event must answer nothing.
    Actions answer;
};
using Beats = std::vector<Beat>;
// Joins two sequences in the order given and neither sorts nor shifts their times. The first is
// taken by value, so it can be extended and returned while the caller's own copy stays as it was.
Beats operator+(Beats a, const Beats& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first web view, running since 0 on a runtime that tells its browser's exit.
Beats running(Beats then = {}) { return Beats{{begin(0), {A::start}}, {ready(0, 1), {}}} + then; }

// A hang that is reloaded: reported at `from` and 10 s later.
Beats reloadedHang(Millis from, unsigned g = 1) {
    // The second report falls exactly on the 10 s limit, so it is the one that reloads. When
    // several of these are chained, each must start at least 30 s after the last report of the one
    // before, or it continues the old hang: with starts at 0 and 60 s the gap is 50 s.
    return {{unresponsive(from, g), {}}, {unresponsive(from + 10 * second, g), {A::reload}}};
}
// A hang reloaded at 10 s whose reports go on until its web view is closed at 40 s.
Beats hungPast(unsigned g = 1) {
    // The report at 25 s keeps the hang alive. Without it the gap from 10 s to 40 s would be 30 s,
    // and the last report would begin a new hang. That last report answers nothing itself; the
    // tick at the same time closes the web view. The times are fixed, so this has to follow a web
    // view that is running from 0.
    return reloadedHang(0, g) + Beats{{unresponsive(25 * second, g), {}}, {unresponsive(40 * second, g), {}},
                                      {tick(40 * second), {A::closeHung}}};
}

// The result of a whole sequence: the state after its last event, and what was answered on the
// way.
struct Played {
    Lifecycle state;
    std::vector<Actions> answers;  // one per event
};
// Feeds the events through `advance` one after another, from a default state that has not begun.
// The expected answers in the beats are not looked at here; comparing them is up to the caller.
Played play(const Beats& beats) {
    Played run;
    for (const auto& beat : beats) {
        // The state is moved into the step and must be put back from its result before the next
        // event, or that event would meet a moved-from state.
        Step step = advance(std::move(run.state), beat.event);
        run.state = std::move(step.state);
        // Pushed even when empty, so that answer i always belongs to event i.
        run.answers.push_back(std::move(step.actions));
    }
    return run;
}
// For tests that ask only about the final state. The empty answers filled in here are placeholders
// and are never compared, so a wrong answer on the way goes unnoticed by these tests.
Played play(const std::vector<Event>& events) {
    Beats beats;
    for (const auto& e : events) beats.push_back({e, {}});
    return play(beats);
}

// Turns answers into text, so that a failed comparison prints readable names: no action gives
// "{}", and two give "{letGo, destroyWindow}". The table is indexed by the enumerator's number, so
// it must follow the order of `Action` and grow with it; an action past its end would read outside
// the array.
std::string names(const Actions& actions) {
    static const char* const name[] = {"start", "navigate", "reload",        "closeHung",    "close",
                                       "wait",  "letGo",    "destroyWindow", "closeAndQuit", "quit"};
    std::string out = "{";
    // The opening brace already makes the length 1, so a comma is put only before the second
    // action and those after it.
    for (Action a : actions) out += std::string(out.size() > 1 ? ", " : "") + name[static_cast<int>(a)];
    return out + "}";
}
// The table follows the order of the alternatives in `Phase`, because the variant's index picks
// the name. Only the kind of phase is named; the data a phase holds is left out.
const char* name(const Phase& p) {
    static const char* const names[] = {"idle",        "starting", "running", "browserLost", "closingHung",
                                        "pausing",     "closing",  "closed",  "givenUp"};
    return names[p.index()];
}

// One sequence with the end it should reach. The cases are independent of each other, as each is
// played from a fresh state.
struct Case {
    const char* what;
    Beats beats;
    // Compared by kind only, so a default-constructed phase is enough here.
    Phase phase;
    // Goes up by one with each start answered, failed ones included: a first start followed by
    // three rebuild attempts ends at 4.
    unsigned generation;
};

// Checks each answer and then the final phase and generation. The checks are of the EXPECT kind,
// so one wrong answer does not hide later ones; the case's text and the event's index and time
// tell which one failed.
void expectEach(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Played run = play(c.beats);
        for (size_t i = 0; i < c.beats.size(); ++i)
            EXPECT_EQ(names(run.answers[i]), names(c.beats[i].answer))
                << c.what << ": event " << i << " at " << c.beats[i].event.now;
        EXPECT_STREQ(name(run.state.phase), name(c.phase)) << c.what;
        EXPECT_EQ(run.state.generation, c.generation) << c.what;
    }
}

// These stand for kinds of phase and their contents mean nothing. `running_` has its underscore
// because `running` is already the function that builds a sequence.
const Phase starting = phase::Starting{}, running_ = phase::Running{}, lost = phase::BrowserLost{},
            closingHung = phase::ClosingHung{}, pausing = phase::Pausing{}, closing = phase::Closing{},
            closed = phase::Closed{}, givenUp = phase::GivenUp{};

}  // namespace

// The budget allows three within ten minutes. A spend at 0 still counts at 599999 and no longer at
// 600000. In the last case the spend at 3 is refused; had it been counted, 1, 2 and 3 would still
// fill the budget at 600000, and that spend would be refused as well.
TEST(Budget, CountsWhatWasSpentWithinItsWindow) {
    // `last` is the answer to the final spend only. The earlier ones set the scene and their
    // answers are not checked.
    struct Case { const char* what; std::vector<Millis> spends; bool last; };
    const Case cases[] = {
        {"a fourth within ten minutes", {0, 1 * minute, 2 * minute, 3 * minute}, false},
        {"the fourth just inside", {0, 1, 2, 10 * minute - 1}, false},
        {"the first has left the window", {0, 1, 2, 10 * minute}, true},
        {"a refused one is not counted", {0, 1, 2, 3, 10 * minute}, true},
    };
    for (const auto& c : cases) {
        // A new budget for each case, since spends left over from another case would change the
        // outcome.
        Budget budget(3, 10 * minute);
        bool last = false;
        for (auto t : c.spends) last = budget.spend(t);
        EXPECT_EQ(last, c.last) << c.what;
    }
}

// A failed first start gives up at once, while a failed rebuild is retried. The budget of three
// runs out like this: the crash takes the first recovery, the failures at 30 and 1040 take the
// second and third, and the one at 2050 finds none left and adds `quit`. Each retry comes 1000
// after its failure, so 30 leads to 1030.
TEST(Lifecycle, StartsAndFailedStarts) {
    // A first start that is ready answers nothing, whereas a rebuilt one answers `navigate`. Until
    // that navigation has succeeded the rebuild can still fail: a `StartFailed` at 31 for the
    // generation that was ready at 30 leads to another start.
    expectEach({
        {"the first start", {{begin(0), {A::start}}, {ready(5, 1), {}}}, running_, 1},
        // The caller shows the start-up dialog: nothing is left to stop.
        {"the first start fails", {{begin(0), {A::start}}, {startFailed(5, 1), {A::letGo}}}, givenUp, 1},
        {"a late completion of a start already answered counts for nothing",
         {{begin(0), {A::start}}, {startFailed(5, 1), {A::letGo}}, {ready(6, 1), {}}}, givenUp, 1},
        {"closed while the web view starts: nothing to wait for",
         {{begin(0), {A::start}}, {closeAsked(1), {A::letGo, A::destroyWindow}}, {ready(2, 1), {}}}, closed, 1},
        // Each failed rebuild spends a recovery and is tried again a second later, until none is left.
        {"a rebuild that cannot start",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {startFailed(30, 2), {A::letGo}}, {tick(1029), {}},
                  {tick(1030), {A::start}}, {startFailed(1040, 3), {A::letGo}}, {tick(2040), {A::start}},
                  {startFailed(2050, 4), {A::letGo, A::quit}}}),
         givenUp, 4},
        {"a rebuild that starts on its second try, and is sent to the page",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {startFailed(30, 2), {A::letGo}},
                  {tick(1030), {A::start}}, {ready(1040, 3), {A::navigate}}}),
         running_, 3},
        {"a rebuilt web view that cannot be sent to the page has not started",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {ready(30, 2), {A::navigate}},
                  {startFailed(31, 2), {A::letGo}}, {tick(1031), {A::start}}}),
         starting, 3},
        // A start's generation is its own: the late exit of a failed start's browser is not the new one's.
        {"a late exit of a failed start's browser does not reach the next start",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {startFailed(30, 2), {A::letGo}},
                  {tick(1030), {A::start}}, {ready(1040, 3), {A::navigate}}, {exited(1050, 2), {}},
                  {closeAsked(1060), {A::close}}}),
         closing, 3},
    });
}

// A browser's loss is known from two reports whose order is not promised: its ProcessFailed and,
// where it is told, its exit. The rebuild comes once both are in, or 2 s after the first.
TEST(Lifecycle, CrashesAreRecoveredFrom) {
    // The 2 s run from the first report, so a crash at 10 is rebuilt at 2010 and not at 2009. In
    // the case of four browser losses, these begin at 1, 3, 2005 and 2008; the second is an exit
    // alone, hence its rebuild at 2003. Giving up over a browser loss answers `quit`, as there is
    // no web view left to close, while giving up over a render exit answers `closeAndQuit`.
    expectEach({
        {"a crash, the exit told before it: a rebuild at once",
         running({{exited(10, 1), {}}, {crashed(11, 1), {A::start}}}), starting, 2},
        {"a crash, the exit told after it: the rebuild waits for the exit",
         running({{crashed(10, 1), {}}, {tick(500), {}}, {exited(600, 1), {A::start}}}), starting, 2},
        {"a crash whose exit is never told: the rebuild waits 2 s",
         running({{crashed(10, 1), {}}, {tick(2009), {}}, {tick(2010), {A::start}}, {tick(2020), {}}}), starting, 2},
        {"a lone browser exit with no ProcessFailed after it: the rebuild waits 2 s",
         running({{exited(10, 1), {}}, {tick(2009), {}}, {tick(2010), {A::start}}, {crashed(2011, 1), {}}}), starting,
         2},
        {"a crash where the exit is not told: a rebuild at once",
         {{begin(0), {A::start}}, {ready(0, 1, false), {}}, {crashed(10, 1), {A::start}}}, starting, 2},
        {"a rebuilt web view is sent to the page",
         running({{crashed(10, 1), {}}, {exited(20, 1), {A::start}}, {ready(30, 2), {A::navigate}}}), running_, 2},
        {"render process exits: a reload each",
         running({{rendererExited(10, 1), {A::reload}}, {failed(20, 1, 3), {A::reload}}}), running_, 1},
        {"what the runtime recovers from itself",
         running({{failed(10, 1, 4), {}}, {failed(11, 1, 5), {}}, {failed(12, 1, 6), {}}, {failed(13, 1, 7), {}},
                  {failed(14, 1, 8), {}}, {failed(15, 1, 9), {}}, {failed(16, 1, 10), {}}}),
         running_, 1},
        // The renderer goes with its browser: the browser's own reports rebuild.
        {"a renderer exit after the browser's exit: no reload",
         running({{exited(10, 1), {}}, {rendererExited(11, 1), {}}, {crashed(12, 1), {A::start}}}), starting, 2},
        {"a renderer exit after a browser crash: no reload",
         running({{crashed(10, 1), {}}, {rendererExited(11, 1), {}}, {exited(12, 1), {A::start}}}), starting, 2},
        {"a fourth crash within ten minutes gives up",
         running({{rendererExited(1, 1), {A::reload}}, {rendererExited(2, 1), {A::reload}},
                  {rendererExited(3, 1), {A::reload}}, {rendererExited(4, 1), {A::closeAndQuit}}}),
         givenUp, 1},
        {"a crash ten minutes after the first of three is recovered from",
         running({{rendererExited(0, 1), {A::reload}}, {rendererExited(1, 1), {A::reload}},
                  {rendererExited(2, 1), {A::reload}}, {rendererExited(10 * minute, 1), {A::reload}}}),
         running_, 1},
        {"a fourth browser loss within ten minutes gives up",
         running({{crashed(1, 1), {}}, {exited(1, 1), {A::start}}, {ready(2, 2), {A::navigate}}, {exited(3, 2), {}},
                  {tick(2003), {A::start}}, {ready(2004, 3), {A::navigate}}, {crashed(2005, 3), {}},
                  {exited(2006, 3), {A::start}}, {ready(2007, 4), {A::navigate}}, {crashed(2008, 4), {}},
                  {exited(2009, 4), {A::quit}}}),
         givenUp, 4},
    });
}

// Reported about every 15 s while it lasts: a reload once it has lasted 10 s, a rebuild once the
// reports go on 30 s after the reload, a new hang after 30 s without a report.
TEST(Lifecycle, HangsAreWaitedOutThenReloadedThenRebuilt) {
    const Millis s = second;
    // Two clocks run in a hang: the time since the reload, and the gap since the latest report.
    // Reports at 10, 30 and 40 s have gaps under 30 s, so at 40 s the hang has outlasted its
    // reload by 30 s and the web view is closed. With reports at 10 and 40 s only, the gap itself
    // is 30 s, so 40 s opens a new hang, which is reloaded at 50 s.
    expectEach({
        {"one report: nothing", running({{unresponsive(10), {}}}), running_, 1},
        {"reports within 10 s: nothing yet",
         running({{unresponsive(0), {}}, {unresponsive(3 * s), {}}, {unresponsive(6 * s), {}},
                  {unresponsive(10 * s - 1), {}}, {unresponsive(10 * s), {A::reload}}}),
         running_, 1},
        {"reports that go on 20 s after the reload: no rebuild",
         running(reloadedHang(0) + Beats{{unresponsive(15 * s), {}}, {unresponsive(20 * s), {}},
                                          {unresponsive(25 * s), {}}, {unresponsive(30 * s), {}}, {tick(30 * s), {}}}),
         running_, 1},
        // Closed out of the report's own call; the rebuild then waits for the hung browser's exit.
        {"reports that go on 30 s after the reload: one rebuild, once the hung browser has gone",
         running(reloadedHang(0) + Beats{{unresponsive(25 * s), {}}, {unresponsive(40 * s - 1), {}},
                                          {unresponsive(40 * s), {}}, {unresponsive(40 * s + 1), {}},
                                          {tick(40 * s + 1), {A::closeHung}}, {unresponsive(40 * s + 2), {}},
                                          {tick(40 * s + 3), {}}, {hungClosed(40 * s + 4, 1), {}},
                                          {tick(42 * s), {}}, {exited(42 * s + 1, 1), {A::start}}}),
         starting, 2},
        {"the hung browser's exit never told: the rebuild 2 s after its close",
         running(hungPast() + Beats{{hungClosed(41 * s, 1), {}}, {tick(43 * s - 1), {}}, {tick(43 * s), {A::start}}}),
         starting, 2},
        {"the hung browser's exit told during its close: the rebuild at once",
         running(hungPast() + Beats{{exited(41 * s, 1), {}}, {hungClosed(41 * s, 1), {A::start}}}), starting, 2},
        {"where no exit is told, the rebuild at once after the close",
         Beats{{begin(0), {A::start}}, {ready(0, 1, false), {}}} + hungPast() +
             Beats{{hungClosed(41 * s, 1), {A::start}}},
         starting, 2},
        // The gap is measured from the latest report, not from the reload.
        {"reports 20 s apart are one hang",
         running(reloadedHang(0) + Beats{{unresponsive(30 * s), {}}, {unresponsive(40 * s), {}},
                                          {tick(40 * s), {A::closeHung}}}),
         closingHung, 1},
        {"a report 30 s after the last starts a new hang",
         running(reloadedHang(0) + Beats{{unresponsive(40 * s), {}}, {unresponsive(50 * s), {A::reload}}}), running_,
         1},
        {"four hangs in ten minutes: four reloads, Tovu runs on",
         running(reloadedHang(0) + reloadedHang(1 * minute) + reloadedHang(2 * minute) + reloadedHang(3 * minute)),
         running_, 1},
        {"hangs have a budget of their own and never end Tovu",
         running(reloadedHang(0) + reloadedHang(1 * minute) + reloadedHang(2 * minute) + reloadedHang(3 * minute) +
                 reloadedHang(4 * minute) +
                 Beats{{unresponsive(5 * minute), {}}, {unresponsive(5 * minute + 10 * s), {}},
                       {rendererExited(6 * minute, 1), {A::reload}}, {rendererExited(6 * minute + 1, 1), {A::reload}},
                       {rendererExited(6 * minute + 2, 1), {A::reload}}}),
         running_, 1},
        {"a hang in a rebuilt web view is acted on afresh",
         running(hungPast() + Beats{{exited(41 * s, 1), {}}, {hungClosed(41 * s, 1), {A::start}},
                                    {ready(42 * s, 2), {A::navigate}}} +
                 reloadedHang(45 * s, 2)),
         running_, 2},
        {"the old web view's late reports do not reach the rebuilt one",
         running(hungPast() + Beats{{exited(41 * s, 1), {}}, {hungClosed(41 * s, 1), {A::start}},
                                    {ready(42 * s, 2), {A::navigate}}, {unresponsive(50 * s, 1), {}},
                                    {unresponsive(60 * s, 1), {}}, {hungClosed(61 * s, 1), {}}}),
         running_, 2},
    });
}

// An ordinary close takes two steps: `close` when it is asked for, then `letGo` and
// `destroyWindow` once the wait is over. If no browser is left the two steps fall together, and a
// rebuild that was waiting is dropped, so later exits and ticks answer nothing.
TEST(Lifecycle, ClosingWaitsForTheBrowser) {
    const Millis s = second;
    // Nested closes show in the answers: the inner one gets `wait`, and the end of its wait
    // answers nothing, because letting go while the outer Close call is still on the stack would
    // pull the web view from under it. So `waitDone` comes twice in the logoff case, and only the
    // second lets go. Within a hung web view's close, `hungClosed` plays the part of that second
    // one.
    expectEach({
        {"closed: the web view is closed and waited for", running({{closeAsked(10), {A::close}}}), closing, 1},
        {"the wait ends: let go, and the window goes",
         running({{closeAsked(10), {A::close}}, {exited(200, 1), {}}, {waitDone(200), {A::letGo, A::destroyWindow}}}),
         closed, 1},
        // A logoff sent while Close runs shares its deadline and lets go of nothing: the outer close does.
        {"a logoff during the close waits and lets go of nothing",
         running({{closeAsked(10), {A::close}}, {ends(20), {A::wait}}, {exited(200, 1), {}}, {waitDone(200), {}},
                  {waitDone(200), {A::letGo, A::destroyWindow}}}),
         closed, 1},
        {"a close asked for again after the close",
         running({{closeAsked(10), {A::close}}, {waitDone(2010), {A::letGo, A::destroyWindow}}, {closeAsked(2020), {}}}),
         closed, 1},
        {"closed after the browser has gone: nothing to close",
         running({{exited(10, 1), {}}, {closeAsked(20), {A::letGo, A::destroyWindow}}}), closed, 1},
        {"closed while a rebuild waits",
         running({{crashed(10, 1), {}}, {closeAsked(20), {A::letGo, A::destroyWindow}}, {exited(30, 1), {}},
                  {tick(5000), {}}}),
         closed, 1},
        // The hung web view's Close may dispatch a close or the session's end: that one waits within
        // it, and the hung Close, the outermost, lets go once it returns.
        {"a logoff during the hung web view's close waits, and lets go after that close",
         running(hungPast() + Beats{{ends(41 * s), {A::wait}}, {exited(41 * s + 200, 1), {}},
                                    {waitDone(41 * s + 200), {}},
                                    {hungClosed(41 * s + 300, 1), {A::letGo, A::destroyWindow}}, {tick(50 * s), {}}}),
         closed, 1},
        {"a close during the hung web view's close, its browser never exiting",
         running(hungPast() + Beats{{closeAsked(41 * s), {A::wait}}, {waitDone(43 * s), {}},
                                    {hungClosed(43 * s, 1), {A::letGo, A::destroyWindow}}}),
         closed, 1},
        {"a close before the hung web view's close began closes it as any close",
         running(reloadedHang(0) + Beats{{unresponsive(25 * s), {}}, {unresponsive(40 * s), {}},
                                          {closeAsked(40 * s), {A::close}}, {tick(40 * s), {}},
                                          {waitDone(42 * s), {A::letGo, A::destroyWindow}}}),
         closed, 1},
    });
}

// Asked whether the session may end, the runtime's processes end with it and no new one starts:
// what a failure needs waits for the answer, 30 s at most, and is neither counted nor shown.
TEST(Lifecycle, FailuresAsTheSessionEndsWaitForItsOutcome) {
    // The hold runs for 30 s from the query, so one at 1 s ends with the tick at 31 s. A start
    // refused because of the shutdown opens the same hold without a query: refused at 20, it is
    // tried again at 30020. Four such refusals in a row still lead to a fifth try, more than a
    // budget of three would allow.
    const Millis s = second;
    // When the session goes on before the old browser's exit is known, the 2 s wait is counted
    // from that moment and not from the crash: a crash at 20 and a go-on at 40 give 2040. Three
    // render exits during a hold become one reload, and the three exits after it are still
    // reloaded, which shows that the held ones spent nothing. An end after a failed start answers
    // `letGo` a second time.
    expectEach({
        {"the first start fails at logoff, the logoff is cancelled: it starts again",
         {{begin(0), {A::start}}, {query(1), {}}, {startFailed(2, 1), {A::letGo}}, {goesOn(3), {A::start}},
          {ready(4, 2), {}}},
         running_, 2},
        {"the first start fails at logoff, the logoff goes ahead: no dialog",
         {{begin(0), {A::start}}, {query(1), {}}, {startFailed(2, 1), {A::letGo}},
          {ends(3), {A::letGo, A::destroyWindow}}},
         closed, 1},
        {"the first start fails at logoff, no end follows: it starts again after 30 s",
         {{begin(0), {A::start}}, {query(1 * s), {}}, {startFailed(2 * s, 1), {A::letGo}}, {tick(31 * s - 1), {}},
          {tick(31 * s), {A::start}}},
         starting, 2},
        {"a crash as the session ends is held, and rebuilt if it goes on",
         running({{query(10), {}}, {crashed(20, 1), {}}, {exited(30, 1), {}}, {goesOn(40), {A::start}},
                  {ready(50, 2), {A::navigate}}}),
         running_, 2},
        // A new environment made while the old browser still goes may attach to it and die with it.
        {"a crash held while its browser still goes waits for the exit when the session goes on",
         running({{query(10), {}}, {crashed(20, 1), {}}, {goesOn(40), {}}, {exited(500, 1), {A::start}}}), starting,
         2},
        {"... and for 2 s at most",
         running({{query(10), {}}, {crashed(20, 1), {}}, {goesOn(40), {}}, {tick(2039), {}}, {tick(2040), {A::start}}}),
         starting, 2},
        {"... also after a hold longer than that",
         running({{query(10), {}}, {crashed(20, 1), {}}, {goesOn(10 * s), {}}, {tick(12 * s - 1), {}},
                  {tick(12 * s), {A::start}}}),
         starting, 2},
        {"a crash as the session ends, which it does",
         running({{query(10), {}}, {crashed(20, 1), {}}, {ends(30), {A::letGo, A::destroyWindow}}}), closed, 1},
        {"a render exit as the session ends is held, and reloaded if it goes on",
         running({{query(10), {}}, {rendererExited(20, 1), {}}, {goesOn(30), {A::reload}}}), running_, 1},
        // The rebuilt web view shows the page afresh: the old one's held reload is not for it.
        {"a reload held when the browser then goes is not carried into the rebuild",
         running({{query(10), {}}, {rendererExited(20, 1), {}}, {crashed(30, 1), {}}, {exited(40, 1), {}},
                  {goesOn(50), {A::start}}, {ready(60, 2), {A::navigate}}, {query(70), {}}, {goesOn(80), {}},
                  {query(90), {}}, {tick(30 * s + 90), {}}}),
         running_, 2},
        {"hangs are no cause as the session ends",
         running({{query(0), {}}, {unresponsive(0), {}}, {unresponsive(10 * s), {}}, {unresponsive(20 * s), {}},
                  {unresponsive(29 * s), {}}}),
         running_, 1},
        // The hold ends 30 s after the query at the latest: a crash then is answered.
        {"a query that no end follows holds for 30 s, no longer",
         running({{query(0), {}}, {tick(30 * s), {}}, {crashed(31 * s, 1), {}}, {exited(31 * s, 1), {A::start}}}),
         starting, 2},
        {"a crash held after a query that no end follows is rebuilt after 30 s",
         running({{query(0), {}}, {crashed(10, 1), {}}, {exited(20, 1), {}}, {tick(30 * s - 1), {}},
                  {tick(30 * s), {A::start}}}),
         starting, 2},
        {"Restart Manager's query holds nothing",
         running({{query(0, true), {}}, {crashed(10, 1), {}}, {exited(20, 1), {A::start}}}), starting, 2},
        {"Restart Manager's query, its end cancelled, then a crash",
         running({{query(0, true), {}}, {goesOn(10), {}}, {crashed(20, 1), {}}, {exited(30, 1), {A::start}}}),
         starting, 2},
        {"held render exits are not counted",
         running({{query(0), {}}, {rendererExited(1, 1), {}}, {rendererExited(2, 1), {}}, {rendererExited(3, 1), {}},
                  {goesOn(4), {A::reload}}, {rendererExited(5, 1), {A::reload}}, {rendererExited(6, 1), {A::reload}},
                  {rendererExited(7, 1), {A::reload}}}),
         running_, 1},
        {"held crashes are not counted",
         running({{query(0), {}}, {crashed(1, 1), {}}, {exited(1, 1), {}}, {goesOn(2), {A::start}},
                  {ready(3, 2), {A::navigate}}, {query(4), {}}, {crashed(5, 2), {}}, {exited(5, 2), {}},
                  {goesOn(6), {A::start}}, {ready(7, 3), {A::navigate}}, {query(8), {}}, {crashed(9, 3), {}},
                  {exited(9, 3), {}}, {goesOn(10), {A::start}}, {ready(11, 4), {A::navigate}}, {crashed(12, 4), {}},
                  {exited(12, 4), {A::start}}}),
         starting, 5},
        {"held browser exits are not counted",
         running({{query(0), {}}, {exited(1, 1), {}}, {crashed(1, 1), {}}, {goesOn(2), {A::start}},
                  {ready(3, 2), {A::navigate}}, {query(4), {}}, {exited(5, 2), {}}, {crashed(5, 2), {}},
                  {goesOn(6), {A::start}}, {ready(7, 3), {A::navigate}}, {query(8), {}}, {exited(9, 3), {}},
                  {crashed(9, 3), {}}, {goesOn(10), {A::start}}, {ready(11, 4), {A::navigate}}, {exited(12, 4), {}},
                  {crashed(12, 4), {A::start}}}),
         starting, 5},
        // The runtime's processes are asked on their own and may be gone before Windows asks Tovu, or
        // Windows asks none when it forces the end: a start refused so is the session's end.
        {"a rebuild refused as the window station shuts down is held as at a query",
         running({{exited(10, 1), {}}, {crashed(10, 1), {A::start}}, {refused(20, 2), {A::letGo}}, {tick(1020), {}},
                  {goesOn(5 * s), {A::start}}, {ready(6 * s, 3), {A::navigate}}}),
         running_, 3},
        {"... and started again 30 s later when no end follows, spending nothing",
         running({{exited(10, 1), {}}, {crashed(10, 1), {A::start}}, {refused(20, 2), {A::letGo}},
                  {tick(30 * s + 19), {}}, {tick(30 * s + 20), {A::start}}, {refused(31 * s, 3), {A::letGo}},
                  {tick(61 * s), {A::start}}, {refused(62 * s, 4), {A::letGo}}, {tick(92 * s), {A::start}},
                  {refused(93 * s, 5), {A::letGo}}, {tick(123 * s), {A::start}}, {ready(124 * s, 6), {A::navigate}}}),
         running_, 6},
        {"... and ended with it, with no dialog",
         running({{exited(10, 1), {}}, {crashed(10, 1), {A::start}}, {refused(20, 2), {A::letGo}},
                  {ends(30), {A::letGo, A::destroyWindow}}}),
         closed, 2},
        {"the first start refused so: no start-up dialog",
         {{begin(0), {A::start}}, {refused(5, 1), {A::letGo}}, {goesOn(10), {A::start}}, {ready(20, 2), {}}}, running_,
         2},
    });
}

// The wait lasts 2 s from the first request to close, so a close at 1000 is over at 3000. A logoff
// nested in it at 2500 does not push that to 4500. The exit of the right generation ends the wait
// early, at 1200 in the third case.
TEST(Lifecycle, ACloseWaitsUntilTheExitOrTheBoundAndSharesItsDeadline) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        // A `notOverAt` of 0 means there is no earlier moment to check, because the wait is over
        // as soon as it is asked about.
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
        {"no exit to wait for: no wait", {begin(0), ready(0, 1, false), closeAsked(1000)}, 0, 1000},
        {"within a hung web view's close, until its exit",
         {begin(0), ready(0, 1), unresponsive(0), unresponsive(10 * second), unresponsive(25 * second),
          unresponsive(40 * second), tick(40 * second), closeAsked(41 * second)},
         43 * second - 1, 43 * second},
        {"within a hung web view's close whose browser has gone: no wait",
         {begin(0), ready(0, 1), unresponsive(0), unresponsive(10 * second), unresponsive(25 * second),
          unresponsive(40 * second), tick(40 * second), exited(40 * second + 1, 1), closeAsked(41 * second)},
         0, 41 * second},
    };
    for (const auto& c : cases) {
        Played run = play(c.events);
        // An ASSERT, because asking about the wait makes sense only while closing; a wrong phase
        // ends the whole test here. A close within a hung web view's close must also show as
        // "closing" by now.
        ASSERT_STREQ(name(run.state.phase), "closing") << c.what;
        if (c.notOverAt) {
            EXPECT_FALSE(waitOver(run.state, c.notOverAt)) << c.what;
        }
        EXPECT_TRUE(waitOver(run.state, c.overAt)) << c.what;
    }
}

// `nextTick` gives the time of the next tick needed, or nothing when no time is waited for. A time
// already past, such as the 0 for a hung web view, means at once.
TEST(Lifecycle, TicksAreAskedForOnlyWhileSomethingWaitsForATime) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::optional<Millis> next;
    };
    // A crash at 10 would be due at 2010, but during a hold the answer must be the hold's end at
    // 30000. The case with a tick at 5000 checks this once 2010 has passed: were 2010 still
    // returned, a tick would be due at once, again and again, with nothing to do. Closing asks for
    // no tick because its deadline is checked through `waitOver`.
    const Case cases[] = {
        {"running", {begin(0), ready(0, 1)}, std::nullopt},
        {"a rebuild waiting for the exit", {begin(0), ready(0, 1), crashed(10, 1)}, 2010},
        {"a failed rebuild start pausing", {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1), startFailed(30, 2)},
         1030},
        {"a hung web view to be closed: at once",
         {begin(0), ready(0, 1), unresponsive(0), unresponsive(10 * second), unresponsive(25 * second),
          unresponsive(40 * second)},
         0},
        {"the session's hold", {begin(0), ready(0, 1), query(500)}, 30500},
        // What waits for a time while the session may end waits for its outcome first.
        {"a rebuild held by the session", {begin(0), ready(0, 1), query(0), crashed(10, 1)}, 30000},
        {"a rebuild held by the session, its wait over", {begin(0), ready(0, 1), query(0), crashed(10, 1), tick(5000)},
         30000},
        {"closing", {begin(0), ready(0, 1), closeAsked(10)}, std::nullopt},
        // A close ends the hold: nothing is started any more.
        {"closing during the session's hold", {begin(0), ready(0, 1), query(0), closeAsked(10)}, std::nullopt},
        {"closed during the session's hold", {begin(0), ready(0, 1), query(0), closeAsked(10), waitDone(20)},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(nextTick(play(c.events).state), c.next) << c.what;
}

// Calls are allowed from the start onwards, as setting up the web view needs them, and stop at the
// first sign that the browser has gone or hung for good. One report is enough: an exit or a crash
// alone already forbids them, before any rebuild begins.
TEST(Lifecycle, TheWebViewMayBeCalledWhileItIsSetUpOrRunsWithItsBrowser) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        bool may;
    };
    const Case cases[] = {
        {"before the start", {}, false},
        {"being set up", {begin(0)}, true},
        {"running", {begin(0), ready(0, 1)}, true},
        {"its browser has exited", {begin(0), ready(0, 1), exited(10, 1)}, false},
        {"its browser has crashed", {begin(0), ready(0, 1), crashed(10, 1)}, false},
        {"hung, to be closed", {begin(0), ready(0, 1), unresponsive(0), unresponsive(10 * second),
                                unresponsive(25 * second), unresponsive(40 * second)}, false},
        {"closing", {begin(0), ready(0, 1), closeAsked(10)}, false},
        {"given up", {begin(0), ready(0, 1), rendererExited(1, 1), rendererExited(2, 1), rendererExited(3, 1),
                      rendererExited(4, 1)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mayCall(play(c.events).state), c.may) << c.what;
}

// A completion may arrive after its start has been answered or replaced, so two things must hold:
// a start is under way, and its generation is the one asked about. After the second start,
// generation 1 fails on the number; after a failed start, generation 2 still matches but nothing
// is under way.
TEST(Lifecycle, OnlyTheStartUnderwayHasItsCompletionsCarriedOn) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        // The generation being asked about, which need not be the one the state has reached.
        unsigned generation;
        bool underway;
    };
    const Case cases[] = {
        {"before the start", {}, 1, false},
        {"the first start", {begin(0)}, 1, true},
        {"its web view runs", {begin(0), ready(0, 1)}, 1, false},
        {"an older start, once the next is under way", {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1)}, 1,
         false},
        {"the next start", {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1)}, 2, true},
        {"a failed start, pausing",
         {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1), startFailed(30, 2)}, 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startUnderway(play(c.events).state, c.generation), c.underway) << c.what;
}

// The reason kept is that of the last failure, the one for which no recovery was left. A rebuild
// that fails to start therefore reports its own error and not the crash that made it necessary.
TEST(Lifecycle, GivingUpSaysWhy) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::string failure;
    };
    // With the budget spent, the text names the report behind the loss: "ProcessFailed" with its
    // kind if one came, otherwise "BrowserProcessExited". For the latter, the exit at 7 has to be
    // followed by the tick at 2007, as giving up waits the same 2 s for a second report as a
    // rebuild does.
    const Case cases[] = {
        {"at the start", {begin(0), startFailed(5, 1)}, "CreateCoreWebView2Controller: 0x8007139F"},
        {"the budget spent on render exits",
         {begin(0), ready(0, 1), rendererExited(1, 1), rendererExited(2, 1), rendererExited(3, 1), rendererExited(4, 1)},
         "ProcessFailed: kind 1, after 3 recoveries within 10 minutes"},
        {"the budget spent on crashes",
         {begin(0), ready(0, 1), crashed(1, 1), exited(1, 1), ready(2, 2), crashed(3, 2), exited(3, 2), ready(4, 3),
          exited(5, 3), crashed(5, 3), ready(6, 4), crashed(7, 4), exited(7, 4)},
         "ProcessFailed: kind 0, after 3 recoveries within 10 minutes"},
        {"the budget spent, the last browser exit alone",
         {begin(0), ready(0, 1), crashed(1, 1), exited(1, 1), ready(2, 2), crashed(3, 2), exited(3, 2), ready(4, 3),
          crashed(5, 3), exited(5, 3), ready(6, 4), exited(7, 4), tick(2007)},
         "BrowserProcessExited, after 3 recoveries within 10 minutes"},
        {"a rebuild that cannot start",
         {begin(0), ready(0, 1), crashed(10, 1), exited(20, 1), startFailed(30, 2), tick(1030), startFailed(1040, 3),
          tick(2040), startFailed(2050, 4)},
         "CreateCoreWebView2Controller: 0x8007139F"},
    };
    for (const auto& c : cases) {
        Played run = play(c.events);
        // The result is optional, so a state that has not given up compares unequal to any text
        // and fails here.
        EXPECT_EQ(failure(run.state), c.failure) << c.what;
    }
    // The opposite case: while the web view runs there is no reason to report, and the result is
    // empty rather than an empty text.
    EXPECT_EQ(failure(play(std::vector<Event>{begin(0), ready(0, 1)}).state), std::nullopt);
}
