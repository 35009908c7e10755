/*
 * Checks which async context a callback sees when it runs later than it was registered. Each test
 * gets its own global object on its own thread, sets the context natively and lets script read it
 * back through `ctx()`. Wrapping a callback stores the active context in a frame; calling the
 * frame puts that context in place for the call and restores the caller's afterwards, provided
 * tracking is on. Microtask jobs are checked the same way, from queueing to drain.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/async_context.h"
#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/calls.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"

namespace kiv {
namespace {

using bridge::decode;
using bridge::encode;

// The source is read as Latin-1, one character per byte. An exception comes back through the out
// parameter and fails the test with the source as its message.
JSC::JSValue eval(Host::GlobalObject* global, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    EXPECT_FALSE(exception) << source;
    return value;
}

std::string text(Host::GlobalObject* global, const char* source)
{
    auto utf8 = eval(global, source).toWTFString(global).utf8();
    return std::string(utf8.data(), utf8.length());
}

// Reads the context at the moment of the call, so script inside a callback sees what was swapped
// in for it.
JSC_DEFINE_HOST_FUNCTION(currentContext, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSC::JSValue::encode(decode(Host::async_context(global)));
}

// Runs `body` on a fresh thread with a runtime global object that has `ctx()` (the current async
// context) as a global function.
template<typename Body> void with_global(Body body)
{
    std::thread thread([&] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            JSC::VM& vm = global->vm();
            JSC::JSLockHolder lock(vm);
            global->putDirect(vm, JSC::Identifier::fromString(vm, "ctx"_s), JSC::JSFunction::create(vm, global, 0, "ctx"_s, currentContext, JSC::ImplementationVisibility::Public));
            // A failing ASSERT in the body returns from the body only, so the global is still
            // destroyed below.
            body(global, vm);
        }
        // Comes after the inner block, whose end releases the VM lock.
        GlobalObject__destroy(global);
    });
    // The thread uses `body` by reference, so it must finish before this function returns.
    thread.join();
}

TEST(AsyncContext, WrappingKeepsTheCallbackWhenNoContextIsActiveOrItIsAFrameAlready)
{
    with_global([](Host::GlobalObject* global, JSC::VM&) {
        EncodedJSValue fn = encode(eval(global, "(function f() {})"));
        // An undefined context means none is active, so wrapping hands back the very same value.
        EXPECT_EQ(Host::async_context(global), js_value::undefined);
        EXPECT_EQ(AsyncContextFrame__withAsyncContextIfNeeded(global, fn), fn);

        Host::set_async_context(global, encode(eval(global, "'first'")));
        EncodedJSValue frame = AsyncContextFrame__withAsyncContextIfNeeded(global, fn);
        ASSERT_NE(frame, fn);
        EXPECT_TRUE(decode(frame).asCell()->inherits<AsyncContextFrame>());
        EXPECT_EQ(encode(JSC::jsCast<AsyncContextFrame*>(decode(frame))->callback()), fn);
        EXPECT_TRUE(decode(frame).getObject()->getPrototypeDirect().isNull());

        Host::set_async_context(global, encode(eval(global, "'second'")));
        // The frame made under 'first' comes back unchanged although 'second' is now active:
        // frames do not nest and keep the context they were made with.
        EXPECT_EQ(AsyncContextFrame__withAsyncContextIfNeeded(global, frame), frame);
        // Any value is wrapped, not only functions.
        EXPECT_NE(AsyncContextFrame__withAsyncContextIfNeeded(global, js_value::from_int32(5)), js_value::from_int32(5));
    });
}

TEST(AsyncContext, CallingAFrameSwapsItsContextInAndBackAlsoWhenTheCallbackThrows)
{
    with_global([](Host::GlobalObject* global, JSC::VM& vm) {
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // `seen` is written before the throw, so the throwing case can be checked as well.
        EncodedJSValue fn = encode(eval(global, "(function (a) { globalThis.seen = ctx() + ':' + a; if (a === 'throw') throw new Error('x'); return 7; })"));
        Host::set_async_context(global, encode(eval(global, "'registered'")));
        // The frame captures 'registered'. The context then becomes 'outer', so `seen` tells which
        // of the two the callback ran under.
        EncodedJSValue frame = AsyncContextFrame__withAsyncContextIfNeeded(global, fn);
        Host::set_async_context(global, encode(eval(global, "'outer'")));

        // With tracking on, the argument "ok" gives "registered:ok". With it off, the frame calls
        // its callback without swapping, which gives "outer:ok".
        struct Case {
            bool tracking;
            const char* argument;
            const char* seen;
            bool throws;
        } cases[] = {
            { true, "ok", "registered:ok", false },
            { true, "throw", "registered:throw", true },
            { false, "ok", "outer:ok", false },
        };
        for (const Case& c : cases) {
            Host::set_async_context_tracking(global, c.tracking);
            EncodedJSValue argument = encode(JSC::jsString(vm, WTF::String::fromLatin1(c.argument)));
            EncodedJSValue result = JSValue__call(global, frame, js_value::undefined, 1, &argument);
            // A call that throws returns the empty value and leaves its exception pending. It has
            // to be cleared before `text` evaluates more script.
            EXPECT_EQ(result == js_value::empty, c.throws) << c.argument;
            EXPECT_EQ(!!scope.exception(), c.throws);
            scope.clearException();
            EXPECT_EQ(text(global, "seen"), c.seen);
            EXPECT_EQ(text(global, "ctx()"), "outer");
            if (!c.throws)
                EXPECT_EQ(result, js_value::from_int32(7));
        }

        // With tracking on, a value that is not a cell calls nothing.
        Host::set_async_context_tracking(global, true);
        JSC::MarkedArgumentBuffer none;
        EXPECT_TRUE(AsyncContextFrame::call(global, JSC::jsNumber(1), JSC::jsUndefined(), none).isUndefined());
        // A frame around a value that cannot be called throws instead of reaching the engine's call.
        EncodedJSValue bad = AsyncContextFrame__withAsyncContextIfNeeded(global, js_value::from_int32(5));
        EXPECT_EQ(JSValue__call(global, bad, js_value::undefined, 0, nullptr), js_value::empty);
        EXPECT_TRUE(scope.exception());
        scope.clearException();
        EXPECT_EQ(text(global, "ctx()"), "outer");
    });
}

TEST(AsyncContext, MicrotaskJobsRunUnderTheContextOfTheirQueuer)
{
    with_global([](Host::GlobalObject* global, JSC::VM& vm) {
        // Strict mode keeps `this` undefined instead of replacing it with the global object. Each
        // log entry holds context, this, argument count and both arguments.
        EncodedJSValue fn = encode(eval(global, "globalThis.log = []; (function (a, b) { 'use strict'; log.push([ctx(), this, arguments.length, a, b].map(String).join(' ')); })"));
        Host::set_async_context(global, encode(eval(global, "'queued'")));
        // Empty arguments arrive as undefined but still count, so arguments.length is 2.
        JSGlobalObject__queueMicrotaskJob(global, fn, js_value::empty, js_value::empty);
        JSGlobalObject__queueMicrotaskJob(global, fn, js_value::from_int32(1), js_value::true_value);
        // The next job is queued with no context active, so it runs under whatever is current at
        // the drain: 'after', not 'queued'.
        Host::set_async_context(global, js_value::undefined);
        JSGlobalObject__queueMicrotaskJob(global, fn, js_value::null, js_value::empty);
        // Jobs with a null or empty callback run nothing, which is why the log ends with three
        // entries.
        JSGlobalObject__queueMicrotaskJob(global, js_value::null, js_value::empty, js_value::empty);
        JSGlobalObject__queueMicrotaskJob(global, js_value::empty, js_value::empty, js_value::empty);
        Host::set_async_context(global, encode(eval(global, "'after'")));
        vm.drainMicrotasks();
        EXPECT_EQ(text(global, "log.join('|')"),
            "queued undefined 2 undefined undefined|queued undefined 2 1 true|after undefined 2 null undefined");
        // Jobs that ran under 'queued' must not leave it behind.
        EXPECT_EQ(text(global, "ctx()"), "after");
    });
}

}  // namespace
}  // namespace kiv
