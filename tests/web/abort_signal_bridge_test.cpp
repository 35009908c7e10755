#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/Weak.h>
#include <JavaScriptCore/WeakInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/virtual_machine.h"
#include "vm/timers/timers.h"
#include "web/abort_signal_bridge.h"
#include "web/abort_signal_timeout.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

// What native callbacks saw, in order: the context's tag and the reason.
struct Seen {
    std::vector<std::pair<int, JSC::JSValue>> calls;
};
struct Context {
    Seen* seen;
    int tag;
};

void record(void* context, EncodedJSValue reason)
{
    auto* c = static_cast<Context*>(context);
    c->seen->calls.emplace_back(c->tag, bridge::decode(reason));
}

class AbortSignalBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = test_vm();
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
    }
    void TearDown() override { delete lock; }

    JSC::JSValue run(const char* source)
    {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        EXPECT_FALSE(exception) << (exception ? exception->value().toWTFString(global).utf8().data() : "");
        return result;
    }
    WTF::String property(JSC::JSValue object, ASCIILiteral name)
    {
        return object.get(global, JSC::Identifier::fromString(global->vm(), name)).toWTFString(global);
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    Host::GlobalObject* global = nullptr;
};

TEST_F(AbortSignalBridge, NewSignalIsNotAbortedAndRoundTripsThroughScript)
{
    WebCore::AbortSignal* signal = WebCore__AbortSignal__create(global);
    EXPECT_FALSE(WebCore__AbortSignal__aborted(signal));
    EXPECT_TRUE(bridge::decode(WebCore__AbortSignal__reason(signal)).isUndefined());
    uint8_t code = 9;
    EXPECT_EQ(WebCore__AbortSignal__reasonIfAborted(signal, global, &code), js_value::empty);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(WebCore__AbortSignal__getTimeout(signal), nullptr);
    EncodedJSValue object = WebCore__AbortSignal__toJS(signal);
    EXPECT_EQ(WebCore__AbortSignal__fromJS(object), signal);
    // Anything that is not a signal has none.
    for (const char* source : { "({})", "new EventTarget()", "new AbortController()", "42", "null" })
        EXPECT_EQ(WebCore__AbortSignal__fromJS(bridge::encode(run(source))), nullptr) << source;
    EXPECT_EQ(WebCore__AbortSignal__fromJS(js_value::empty), nullptr);
    EXPECT_NE(WebCore__AbortSignal__fromJS(bridge::encode(run("class S extends AbortController {}; new S().signal"))), nullptr);
    EXPECT_NE(WebCore__AbortSignal__fromJS(bridge::encode(run("AbortSignal.timeout(100000)"))), nullptr);
    WebCore__AbortSignal__deref(signal);
}

TEST_F(AbortSignalBridge, CommonReasonsBecomeTheirErrorsAndCallbacksSeeTheCode)
{
    struct Case {
        CommonAbortReason reason;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        { CommonAbortReason::Timeout, "TimeoutError", "The operation timed out." },
        { CommonAbortReason::UserAbort, "AbortError", "The operation was aborted." },
        { CommonAbortReason::ConnectionClosed, "AbortError", "The connection was closed." },
    };
    for (const Case& c : cases) {
        WebCore::AbortSignal* signal = WebCore__AbortSignal__create(global);
        Seen seen;
        Context context { &seen, 1 };
        // The code is visible to a callback while the abort steps run.
        static uint8_t code_during_steps;
        static WebCore::AbortSignal* current;
        current = signal;
        code_during_steps = 0;
        WebCore__AbortSignal__addNativeCallback(signal, &context, record);
        WebCore__AbortSignal__addNativeCallback(signal, &code_during_steps, [](void*, EncodedJSValue) {
            WebCore__AbortSignal__reasonIfAborted(current, nullptr, &code_during_steps);
        });
        WebCore__AbortSignal__signal(signal, global, c.reason);
        EXPECT_EQ(code_during_steps, static_cast<uint8_t>(c.reason)) << c.name;
        ASSERT_EQ(seen.calls.size(), 1u);
        JSC::JSValue reason = bridge::decode(WebCore__AbortSignal__reason(signal));
        EXPECT_EQ(seen.calls[0].second, reason) << "callbacks get the reason the signal keeps";
        EXPECT_EQ(property(reason, "name"_s), WTF::String::fromLatin1(c.name));
        EXPECT_EQ(property(reason, "message"_s), WTF::String::fromLatin1(c.message));
        EXPECT_TRUE(WebCore__AbortSignal__aborted(signal));
        // Once aborted, the signal keeps its first reason.
        WebCore__AbortSignal__signal(signal, global, CommonAbortReason::UserAbort);
        EXPECT_EQ(bridge::decode(WebCore__AbortSignal__reason(signal)), reason);
        EXPECT_EQ(seen.calls.size(), 1u);
        WebCore__AbortSignal__deref(signal);
    }
}

TEST_F(AbortSignalBridge, ScriptAbortReachesNativeCallbacksAndListenersInOrder)
{
    JSC::JSValue controller = run("globalThis.events = []; const c = new AbortController(); c.signal.addEventListener('abort', () => events.push('listener')); c");
    JSC::JSValue script_signal = controller.get(global, JSC::Identifier::fromString(global->vm(), "signal"_s));
    WebCore::AbortSignal* signal = WebCore__AbortSignal__fromJS(bridge::encode(script_signal));
    ASSERT_NE(signal, nullptr);
    WebCore__AbortSignal__ref(signal);
    Seen seen;
    Context a { &seen, 1 }, b { &seen, 2 };
    WebCore__AbortSignal__addNativeCallback(signal, &a, record);
    WebCore__AbortSignal__addNativeCallback(signal, &b, record);
    WebCore__AbortSignal__addNativeCallback(signal, &a, record);
    // Deleting a context removes each of its pairs and keeps the others.
    WebCore__AbortSignal__deleteNativeCallback(signal, &a);
    Context c { &seen, 3 };
    WebCore__AbortSignal__addNativeCallback(signal, &c, record);
    JSC::JSValue abort = controller.get(global, JSC::Identifier::fromString(global->vm(), "abort"_s));
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(global->vm(), WTF::String("why"_s)));
    JSC::call(global, abort, JSC::getCallData(abort), controller, arguments);
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0].first, 2);
    EXPECT_EQ(seen.calls[1].first, 3);
    EXPECT_EQ(seen.calls[0].second.toWTFString(global), "why"_s);
    EXPECT_EQ(run("events.join()").toWTFString(global), "listener"_s);
    uint8_t code = 7;
    EXPECT_EQ(bridge::decode(WebCore__AbortSignal__reasonIfAborted(signal, global, &code)).toWTFString(global), "why"_s);
    EXPECT_EQ(code, 0);
    // A callback added after the abort runs at once with the reason.
    Context late { &seen, 4 };
    WebCore__AbortSignal__addNativeCallback(signal, &late, record);
    ASSERT_EQ(seen.calls.size(), 3u);
    EXPECT_EQ(seen.calls[2].first, 4);
    WebCore__AbortSignal__deref(signal);
}

TEST_F(AbortSignalBridge, NativeReferencesAndPendingActivityKeepTheScriptObjectAlive)
{
    WebCore::AbortSignal* held = WebCore__AbortSignal__create(global);
    WebCore::AbortSignal* pending = WebCore__AbortSignal__create(global);
    WebCore__AbortSignal__incrementPendingActivity(pending);
    WebCore__AbortSignal__deref(pending);
    JSC::Weak<JSC::JSObject> held_object(JSC::asObject(bridge::decode(WebCore__AbortSignal__toJS(held))));
    JSC::Weak<JSC::JSObject> pending_object(JSC::asObject(bridge::decode(WebCore__AbortSignal__toJS(pending))));
    for (int i = 0; i < 3; ++i)
        global->vm().heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    EXPECT_TRUE(held_object.get());
    EXPECT_TRUE(pending_object.get());
    EXPECT_FALSE(WebCore__AbortSignal__aborted(held));
    EXPECT_FALSE(WebCore__AbortSignal__aborted(pending));
    WebCore__AbortSignal__signal(held, global, CommonAbortReason::Timeout);
    WebCore__AbortSignal__signal(pending, global, CommonAbortReason::UserAbort);
    EXPECT_EQ(property(bridge::decode(WebCore__AbortSignal__reason(held)), "name"_s), "TimeoutError"_s);
    EXPECT_EQ(property(bridge::decode(WebCore__AbortSignal__reason(pending)), "name"_s), "AbortError"_s);
    WebCore__AbortSignal__decrementPendingActivity(pending);
    WebCore__AbortSignal__deref(held);
}

// AbortSignal.timeout arms a native timer on the thread's timers: armed with a deadline of now
// plus the delay, it keeps the signal alive, and an abort by other means takes it off the heap.
TEST_F(AbortSignalBridge, TimeoutSignalsHaveAnArmedNativeTimer)
{
    struct Case {
        const char* source;
        int64_t delay_ms;
    };
    const Case cases[] = { { "AbortSignal.timeout(0)", 0 }, { "AbortSignal.timeout(1500.9)", 1500 }, { "AbortSignal.timeout(86400000)", 86400000 } };
    for (const Case& c : cases) {
        const TimerTime before = Timers::now();
        WebCore::AbortSignal* signal = WebCore__AbortSignal__fromJS(bridge::encode(run(c.source)));
        const TimerTime after = Timers::now();
        ASSERT_NE(signal, nullptr) << c.source;
        AbortSignalTimeout* timeout = WebCore__AbortSignal__getTimeout(signal);
        ASSERT_NE(timeout, nullptr) << c.source;
        EXPECT_TRUE(timeout->armed()) << c.source;
        EXPECT_EQ(timeout->timer.kind, EventLoopTimerKind::AbortSignalTimeout);
        EXPECT_GE(timeout->deadline().to_ns(), before.to_ns() + c.delay_ms * 1'000'000) << c.source;
        EXPECT_LE(timeout->deadline().to_ns(), after.to_ns() + c.delay_ms * 1'000'000) << c.source;
        EXPECT_LT(timeout->deadline().nsec, TimerTime::ns_per_second);

        // The armed timer's reference keeps the unreachable signal through full collections.
        JSC::Weak<JSC::JSObject> weak(JSC::asObject(bridge::decode(WebCore__AbortSignal__toJS(signal))));
        vm->engine_vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
        ASSERT_TRUE(weak.get()) << c.source;

        // Aborted by native code: the timer has nothing left to do and leaves the heap.
        WebCore__AbortSignal__signal(signal, global, CommonAbortReason::UserAbort);
        EXPECT_TRUE(WebCore__AbortSignal__aborted(signal));
        EXPECT_FALSE(timeout->armed()) << c.source;
        EXPECT_EQ(property(bridge::decode(WebCore__AbortSignal__reason(signal)), "name"_s), "AbortError"_s);
    }
}

}  // namespace
}  // namespace kiv
