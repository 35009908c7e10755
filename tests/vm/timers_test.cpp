/*
 * Evaluates small scripts that schedule timeouts, intervals and immediates, runs the event loop
 * until it has no work, and compares the order in which callbacks pushed to a global log array.
 * The fixture keeps one virtual machine across its tests and holds the engine lock for the length
 * of each; teardown cancels leftovers and checks that the reference counts are back at zero, so a
 * test that leaks a reference fails even when its log is right. Most scripts run on the real
 * clock, so expected logs rest on deadlines and arming order. The last test covers the number
 * formatting used in delay warnings and needs no machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/event_loop.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/script_timers.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// Built on first use and shared by the tests of the fixture, so whatever a script puts on the
// global object is still there for the next test. The log alone is reset by SetUp.
VirtualMachine* timers_vm()
{
    static VirtualMachine* vm = [] {
        timers::register_globals();
        return vm_test::new_main_thread_vm();
    }();
    return vm;
}

class ScriptTimersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = timers_vm();
        // Held from here to the end of TearDown, so a test may touch engine values between
        // evaluations. It is a plain pointer because its lifetime spans two methods, and it is
        // deleted last because the cleanup still runs script work.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        loop = vm->event_loop;
        eval("globalThis.log = [];");
    }
    void TearDown() override
    {
        // Whatever a test left scheduled must not leak into the next one.
        vm->timers->cancel_script_timers(vm);
        // The counts below are read only after the loop has run dry, so that work still pending
        // has had its chance to give references back.
        run_loop();
        // Every reference a timer took on the loop was given back.
        EXPECT_EQ(vm->timers->referenced_timer_count, 0);
        EXPECT_EQ(vm->timers->referenced_immediate_count, 0);
        delete lock;
    }

    JSC::JSValue eval(std::string_view source)
    {
        JSC::JSGlobalObject* global = vm->global;
        WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size()));
        JSC::SourceCode code = JSC::makeSource(text, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        loop->enter();
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        // A script exception comes back through the out parameter, not as a C++ throw, so exit()
        // is reached either way and the pair stays balanced.
        loop->exit();
        EXPECT_FALSE(exception) << source << ": " << (exception ? exception->value().toWTFString(global).utf8().data() : "");
        return result;
    }

    // Statements in a block of their own, so tests may reuse names.
    void run(std::string_view source)
    {
        // The braces end the scope of let and const, so a value that a later evaluation needs must
        // be put on globalThis.
        eval(std::string("{\n") + std::string(source) + "\n}");
    }

    std::string text(std::string_view source)
    {
        return eval(source).toWTFString(vm->global).utf8().data();
    }

    // Runs the event loop as the entry run loop does, until no work is left.
    void run_loop()
    {
        // The turn limit stops a script that never runs out of work, such as an interval nobody
        // clears, from looping here forever.
        for (int turns = 0; turns < 100000 && (vm->is_event_loop_alive() || vm->has_pending_immediates()); turns++) {
            loop->run_turn(TurnMode::once);
        }
    }

    std::string log_after_run()
    {
        run_loop();
        return text("log.join(' ')");
    }

    VirtualMachine* vm = nullptr;
    EventLoop* loop = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(ScriptTimersTest, OrderOfTimeoutsAndImmediates)
{
    // Time stands still until the immediates are done, so no timer can come due in between.
    Timers::set_fixed_clock_ns(1'000'000'000);
    run(R"(
        setTimeout(() => log.push('t5'), 5);
        setTimeout(() => log.push('t1a'), 1);
        setTimeout(() => log.push('t1b'), 1);
        setImmediate(() => { log.push('i1'); setImmediate(() => log.push('i3')); });
        setImmediate(() => log.push('i2'));
        Promise.resolve().then(() => log.push('m'));
    )");
    // The first immediate queues i3 while it runs, and i3 still comes after i2, which was already
    // waiting. The promise callback precedes them all.
    for (int turns = 0; turns < 10 && vm->has_pending_immediates(); turns++) {
        loop->run_turn(TurnMode::once);
    }
    EXPECT_EQ(text("log.join(' ')"), "m i1 i2 i3");
    // The real clock takes over and the timers come due: the two of 1 ms in arming order, then t5,
    // although it was armed first.
    Timers::clear_fixed_clock();
    EXPECT_EQ(log_after_run(), "m i1 i2 i3 t1a t1b t5");
}

TEST_F(ScriptTimersTest, ArgumentsAndThis)
{
    run(R"(
        const t = setTimeout(function (a) { log.push(Array.isArray(a) + ':' + a.length + ':' + (this === t)); }, 0, [1, 2]);
        setTimeout((a, b) => log.push(a + b), 0, 1, 2);
        setTimeout((...rest) => log.push('n' + rest.length), 0);
        setImmediate((x, y, z) => log.push([x, y, z].join('-')), 'a', 'b', 'c');
    )");
    // The array arrives as one argument of length 2 rather than being spread, and this is the
    // timer object. The extra arguments 1 and 2 add up to 3, and a timer without extras gets none,
    // hence n0.
    EXPECT_EQ(log_after_run(), "a-b-c true:2:true 3 n0");
}

TEST_F(ScriptTimersTest, IdsAreSharedAndClearByNumberOnlyAfterConversion)
{
    run(R"(
        const a = setTimeout(() => log.push('a'), 1);
        const b = setInterval(() => log.push('b'), 1);
        const c = setImmediate(() => log.push('c'));
        const d = setTimeout(() => log.push('d'), 1);
        const e = setTimeout(() => log.push('e'), 1);
        log.push(+b - +a, +c - +b);
        clearTimeout(+a);            // registered by the conversion
        clearTimeout(String(+b));    // a canonical decimal string works too, for an interval
        clearImmediate(+c);          // numeric ids never clear immediates
        clearTimeout(+e + 100);      // no such timer
        for (const s of ['0' + (+d), '+' + (+d), ' ' + (+d), (+d) + '.0', '0', ''])
            clearTimeout(s);
    )");
    // The two differences of 1 show that timeouts, intervals and immediates draw ids from one
    // sequence. By the time the odd strings are tried, d has been converted to its number, so only
    // their spelling (a leading zero, plus sign or space, or a trailing .0) keeps them from
    // clearing it.
    EXPECT_EQ(log_after_run(), "1 1 c d e");
}

TEST_F(ScriptTimersTest, ClearFunctionsMatchTheirKinds)
{
    run(R"(
        const t1 = setTimeout(() => log.push('t1'), 1);
        const t2 = setTimeout(() => log.push('t2'), 1);
        const t3 = setTimeout(() => log.push('t3'), 1);
        const i1 = setImmediate(() => log.push('i1'));
        const i2 = setImmediate(() => log.push('i2'));
        clearInterval(t1);
        clearImmediate(t2);
        clearTimeout(i1);
        clearImmediate(i2);
        clearTimeout(undefined); clearTimeout(null); clearTimeout({}); clearTimeout(1.5);
        t3.close();
    )");
    // Timeouts and intervals can be cleared by each other's function, so t1 is gone, but
    // immediates are separate in both directions: t2 and i1 survive. The calls with undefined,
    // null, an empty object and 1.5 must pass without throwing, or the script would stop before
    // t3.close().
    EXPECT_EQ(log_after_run(), "i1 t2");
}

TEST_F(ScriptTimersTest, IntervalsAndRepeat)
{
    run(R"(
        let n = 0;
        const iv = setInterval(() => { log.push('iv' + (++n)); if (n === 3) clearInterval(iv); }, 1);
        let m = 0;
        const t = setTimeout(() => { log.push('r' + (++m)); if (m === 1) t._repeat = 2; if (m === 3) t._repeat = null; }, 1);
        let k = 0;
        const stop = setInterval(() => { log.push('s' + (++k)); stop._idleTimeout = -1; }, 1);
    )");
    // The three timers interleave by real time, so the checks look for single entries instead of
    // one fixed order. Setting _repeat inside the callback turns a timeout into a repeating timer
    // until it is null again, here after the third run; an _idleTimeout of -1 ends an interval
    // after its current run.
    const std::string log = log_after_run();
    for (const char* expected : {"iv1", "iv2", "iv3", "r1", "r2", "r3", "s1"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << " in " << log;
    for (const char* unexpected : {"iv4", "r4", "s2"})
        EXPECT_EQ(log.find(unexpected), std::string::npos) << unexpected << " in " << log;
}

TEST_F(ScriptTimersTest, RefUnrefHasRefAndDestroyed)
{
    run(R"(
        const lonely = setTimeout(() => log.push('never'), 100000);
        log.push(lonely.hasRef(), lonely.unref() === lonely, lonely.hasRef());
        const t = setTimeout(function () { log.push('in:' + this._destroyed); }, 1);
        globalThis.t = t;
        log.push(t._destroyed);
        const back = setTimeout(() => log.push('back'), 2);
        back.unref(); back.ref();
    )");
    // The first three values follow lonely through unref(), which returns the timer itself. Its
    // callback never runs because an unreferenced timer does not keep the loop alive, while back
    // runs since ref() undid the unref(). A timer does not count as destroyed while its callback
    // is running, only afterwards.
    EXPECT_EQ(log_after_run(), "true true false false in:false back");
    EXPECT_EQ(text("[t._destroyed, t.hasRef()].join()"), "true,false");
}

TEST_F(ScriptTimersTest, RefreshRearmsAFiredTimeoutButNotAClearedOne)
{
    run(R"(
        let runs = 0;
        const t = setTimeout(() => { log.push('run' + (++runs)); if (runs === 1) setImmediate(() => { log.push('refresh'); t.refresh(); }); }, 1);
        const c = setTimeout(() => log.push('cleared ran'), 1);
        clearTimeout(c);
        log.push(c.refresh() === c);
    )");
    // Calling refresh() on the cleared timer returns the timer but does not arm it. The fired one
    // is refreshed from an immediate, after its callback has returned, and the check on runs
    // limits it to one more run.
    EXPECT_EQ(log_after_run(), "true run1 refresh run2");
}

TEST_F(ScriptTimersTest, UnrefdImmediateRunsOnlyWhileSomethingElseKeepsTheLoop)
{
    run(R"(
        setImmediate(() => log.push('alone')).unref();
    )");
    EXPECT_EQ(log_after_run(), "");
    run(R"(
        setTimeout(() => log.push('keeper'), 5);
        setImmediate(() => log.push('rides along')).unref();
    )");
    // The 5 ms timer keeps the loop turning, which gives the unreferenced immediate its chance to
    // run before the timer is due.
    EXPECT_EQ(log_after_run(), "rides along keeper");
}

TEST_F(ScriptTimersTest, ArgumentErrors)
{
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"setTimeout()", "TypeError:ERR_INVALID_ARG_TYPE:setTimeout requires 1 argument (a function)"},
        {"setInterval()", "TypeError:ERR_INVALID_ARG_TYPE:setInterval requires 1 argument (a function)"},
        {"setImmediate()", "TypeError:ERR_INVALID_ARG_TYPE:setImmediate requires 1 argument (a function)"},
        {"setTimeout(5)", "TypeError:ERR_INVALID_ARG_TYPE:setTimeout expects a function"},
        {"setInterval('x', 1)", "TypeError:ERR_INVALID_ARG_TYPE:setInterval expects a function"},
        {"setImmediate({})", "TypeError:ERR_INVALID_ARG_TYPE:setImmediate expects a function"},
    };
    for (const Case& c : cases) {
        // The script catches its own error and returns name, code and message as one string, so
        // eval() sees no exception and a call that fails to throw shows up as a mismatch.
        std::string source = std::string("(() => { try { ") + c.call + "; return 'no throw'; } catch (e) { return e.name + ':' + e.code + ':' + e.message; } })()";
        EXPECT_EQ(text(source), c.message) << c.call;
    }
    // A delay whose conversion throws creates no timer but uses up an id.
    eval("globalThis.before = +setTimeout(() => {}, 1);");
    EXPECT_EQ(text("(() => { try { setTimeout(() => log.push('x'), { valueOf() { throw new Error('boom'); } }); } catch (e) { return e.message; } })()"), "boom");
    // If before is N, the throwing call used N + 1 and this timer gets N + 2, so the difference is
    // 2.
    EXPECT_EQ(text("String(+setTimeout(() => {}, 1) - before)"), "2");
    EXPECT_EQ(log_after_run(), "");
}

TEST_F(ScriptTimersTest, DelayConversion)
{
    struct Case {
        const char* delay;
        const char* idle_timeout;
    };
    // A delay below 1, not a number or above 2147483647 becomes 1; others lose their fraction, as
    // 10.9 gives 10. The range is tested before the fraction goes: 2147483647.5 gives 1, not
    // 2147483647.
    const Case cases[] = {
        {"undefined", "1"}, {"0", "1"}, {"0.5", "1"}, {"-0", "1"}, {"'abc'", "1"}, {"-5", "1"},
        {"2 ** 31", "1"}, {"Infinity", "1"}, {"NaN", "1"}, {"2147483647", "2147483647"},
        {"2147483647.5", "1"}, {"10.9", "10"}, {"'20'", "20"}, {"null", "1"},
    };
    for (const Case& c : cases) {
        std::string source = std::string("(() => { const t = setTimeout(() => {}, ") + c.delay + "); clearTimeout(t); return String(t._idleTimeout); })()";
        EXPECT_EQ(text(source), c.idle_timeout) << c.delay;
    }
}

TEST_F(ScriptTimersTest, ScheduledTimersKeepTheirObjectsThroughCollection)
{
    run(R"(
        for (let i = 0; i < 1000; i++) setTimeout(() => log.push(i), 1);
        for (let i = 0; i < 100; i++) setImmediate(() => log.push('i'));
    )");
    // The script kept no reference to these timers, so being scheduled is all that can hold their
    // objects and callbacks through this full collection.
    vm->engine_vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    run_loop();
    EXPECT_EQ(text("String(log.length)"), "1100");
    // The 100 immediates fill entries 0 to 99, so entry 100 is the first timeout and entry 1099
    // the last, number 999.
    EXPECT_EQ(text("String(log[100]) + ',' + String(log[1099])"), "0,999");
    // Fired and dropped: their records go with the objects.
    vm->engine_vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
}

// Walks siblings through next and descends into child by recursion, counting timeouts and
// immediates and passing over other kinds. A null pointer gives 0, so the top of an empty heap can
// be passed directly.
int script_timers_in(const EventLoopTimer* timer)
{
    int count = 0;
    for (; timer; timer = timer->next) {
        if (timer->kind == EventLoopTimerKind::TimeoutObject || timer->kind == EventLoopTimerKind::ImmediateObject)
            ++count;
        count += script_timers_in(timer->child);
    }
    return count;
}

TEST_F(ScriptTimersTest, CancellingAllScriptTimers)
{
    run(R"(
        setTimeout(() => log.push('a'), 1);
        const iv = setInterval(() => log.push('b'), 1);
        setTimeout(() => log.push('c'), 50).unref();
    )");
    vm->timers->cancel_script_timers(vm);
    // The heap may also hold the engine's own run-loop timers (kind 7).
    EXPECT_EQ(script_timers_in(vm->timers->main_heap.peek()), 0);
    // An empty log alone would not prove that the unreferenced 50 ms timer is gone, because the
    // loop ends without waiting for it. The heap count above covers that one.
    EXPECT_EQ(log_after_run(), "");
}

TEST_F(ScriptTimersTest, TimersFromBeforeAnIsolationResetAreDropped)
{
    run(R"(
        setTimeout(() => log.push('old timeout'), 1);
        setInterval(() => log.push('old interval'), 1);
        setImmediate(() => log.push('old immediate'));
    )");
    // Nothing is cancelled here: raising the counter is enough to keep the three callbacks above
    // from running. The references they took must still be returned, which TearDown checks.
    vm->isolation_generation++;
    run(R"(
        setTimeout(() => log.push('new timeout'), 1);
        setImmediate(() => log.push('new immediate'));
    )");
    EXPECT_EQ(log_after_run(), "new immediate new timeout");
}

TEST_F(ScriptTimersTest, VMCallbackTimerFires)
{
    struct Hit {
        int count = 0;
    } hit;
    VMCallbackTimer timer;
    timer.vm = vm;
    timer.context = &hit;
    timer.callback = [](void* context) { static_cast<Hit*>(context)->count++; };
    // A deadline of now is due by the time of the drain. The timer and its context live on the
    // stack, so the timer has to leave the heap before the test returns, which firing it achieves.
    vm->timers->update(&timer.timer, Timers::now());
    vm->timers->drain_timers(vm);
    EXPECT_EQ(hit.count, 1);
    EXPECT_EQ(timer.timer.state, EventLoopTimerState::Fired);
}

TEST_F(ScriptTimersTest, DelayWarningsGoThroughTheProcess)
{
    if (text("typeof process === 'object' && typeof process.on") != "function")
        GTEST_SKIP() << "the process object is not installed";
    run(R"(
        globalThis.onWarning = (w) => log.push(w.name + ': ' + w.message.split('\n').join(' / '));
        process.on('warning', onWarning);
        for (const d of [-5, -6, 2 ** 31, Infinity, NaN, NaN, undefined, 'x', -Infinity, 1e21, -1e-7])
            clearTimeout(setTimeout(() => {}, d));
    )");
    const std::string log = log_after_run();
    // The handler stays until the loop has run so that it receives the warnings, and goes before
    // the next test, whose log it would otherwise write to.
    eval("process.off('warning', onWarning);");
    // The negative and NaN warnings come once per thread (other tests of this executable may have
    // used them up); the overflow warning every time.
    for (const char* expected : {
             "TimeoutOverflowWarning: 2147483648 does not fit into a 32-bit signed integer. / Timeout duration was set to 1.",
             "TimeoutOverflowWarning: Infinity does not fit into a 32-bit signed integer. / Timeout duration was set to 1.",
             "TimeoutOverflowWarning: 1000000000000000000000 does not fit into a 32-bit signed integer. / Timeout duration was set to 1.",
         })
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\nin: " << log;
    // These negative delays come after -5 in the list, so the single negative warning is already
    // spent when they are reached, whichever test spent it.
    EXPECT_EQ(log.find("-6 is a negative"), std::string::npos) << log;
    EXPECT_EQ(log.find("-Infinity"), std::string::npos) << log;
    EXPECT_EQ(log.find("-0.0000001"), std::string::npos) << log;
    // Without a message for -5, the flag must show that an earlier delay used up the warning.
    if (log.find("-5 is a negative number. / Timeout duration was set to 1.") == std::string::npos)
        EXPECT_TRUE(vm->timers->warned_negative_delay);
    size_t nan = log.find("TimeoutNaNWarning: NaN is not a number. / Timeout duration was set to 1.");
    if (nan != std::string::npos)
        EXPECT_EQ(log.find("TimeoutNaNWarning", nan + 1), std::string::npos) << "NaN warned twice: " << log;
}

TEST(TimerDelayText, PlainDecimalNumbers)
{
    struct Case {
        double value;
        const char* text;
    };
    // Ordinary JavaScript conversion switches to an exponent at 1e21 and below 1e-6, so the rows
    // with 1e21 and -1e-7 are the ones that need the plain form.
    const Case cases[] = {
        {2147483648.0, "2147483648"},
        {1e21, "1000000000000000000000"},
        {-0.5, "-0.5"},
        {-1e-7, "-0.0000001"},
        {2147483647.5, "2147483647.5"},
        {-5, "-5"},
        {0.1, "0.1"},
    };
    for (const Case& c : cases) {
        // Written without an exponent, the largest double takes 309 digits, so a buffer of a few
        // dozen bytes would not do.
        char out[400];
        size_t n = timers::format_plain_number(c.value, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.text);
    }
}

}  // namespace
}  // namespace kiv
