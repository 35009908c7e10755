/*
 * Checks creating, settling and observing promises from native code, and how script sees the
 * result. Settling changes a promise's state at once, but reactions and thenable adoption run as
 * microtasks, so those tests drain the queue before reading what was recorded. Native reactions
 * leave their arguments in global properties, which script then reads back. The remaining tests
 * cover the handled flag and promises settled from a callback's return value or exception.
 */
#include "engine_fixture.h"

#include "engine/promises.h"
#include "engine/values.h"

namespace kiv {
namespace {

using test::EngineTest;

class PromisesTest : public EngineTest {
protected:
    void drain() { vm().drainMicrotasks(); }
};

TEST_F(PromisesTest, SettledOnceFromNativeCode)
{
    JSC::JSPromise* promise = JSPromise__create(global);
    EXPECT_EQ(JSPromise__status(promise), PromiseStatus::Pending);
    // A pending promise has no result, which is reported as the empty value and so stays distinct
    // from undefined, a valid result.
    EXPECT_EQ(JSPromise__result(promise), js_value::empty);
    JSPromise__resolve(promise, global, js_value::from_int32(1));
    // The first settlement wins. Both this resolve with 2 and the reject with 3 are ignored, so
    // the result stays 1.
    JSPromise__resolve(promise, global, js_value::from_int32(2));
    JSPromise__reject(promise, global, js_value::from_int32(3));
    EXPECT_EQ(JSPromise__status(promise), PromiseStatus::Fulfilled);
    EXPECT_EQ(JSPromise__result(promise), js_value::from_int32(1));

    JSC::JSPromise* self = JSPromise__create(global);
    // A promise waiting for itself could never settle, so the language rejects it with a TypeError
    // instead.
    JSPromise__resolve(self, global, JSPromise__toJS(self));
    EXPECT_EQ(JSPromise__status(self), PromiseStatus::Rejected);
    EXPECT_EQ(text_of(JSPromise__result(self)), "TypeError: Cannot resolve a promise with itself");

    // A rejection reason wrapped in an exception object reaches script unwrapped.
    VM__throwError(&vm(), global, js_value::from_int32(9));
    // Takes the exception object off the global so that it can serve as a rejection reason. The
    // reaction must see the thrown 9, not the engine's wrapper around it.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    JSC::JSPromise* rejected = JSPromise__create(global);
    JSPromise__reject(rejected, global, bridge::encode(exception));
    EXPECT_EQ(JSPromise__result(rejected), js_value::from_int32(9));
}

TEST_F(PromisesTest, ScriptSeesNativeSettlement)
{
    JSC::JSPromise* promise = JSPromise__create(global);
    JSC::JSObject* g = global;
    g->putDirect(vm(), JSC::Identifier::fromString(vm(), "p"_s), JSC::JSValue(promise));
    // The reaction is attached while the promise is pending. Starting seen at 'none' makes a
    // reaction that did not run show up in the final check.
    eval_ok("globalThis.seen = 'none'; p.then(v => { seen = 'got ' + v })");
    JSPromise__resolve(promise, global, js_value::from_int32(42));
    drain();
    EXPECT_EQ(text_of(eval_ok("seen")), "got 42");
}

TEST_F(PromisesTest, FulfilledKeepsAThenableAndResolvedAdoptsIt)
{
    EncodedJSValue thenable = eval_ok("({ then(resolve) { resolve(7) } })");
    // createFulfilled stores the value as it is and does not call then, so the result is the
    // thenable itself.
    JSC::JSPromise* fulfilled = JSPromise__createFulfilled(global, thenable);
    EXPECT_EQ(JSPromise__status(fulfilled), PromiseStatus::Fulfilled);
    EXPECT_EQ(JSPromise__result(fulfilled), thenable);
    // resolvedPromise follows the language's resolve steps: the thenable's then is called from a
    // microtask, which is why 7 appears only after the drain.
    JSC::JSPromise* adopted = JSPromise__resolvedPromise(global, thenable);
    drain();
    EXPECT_EQ(JSPromise__result(adopted), js_value::from_int32(7));
    // Given something that is already a promise, it returns that same promise instead of wrapping
    // it again.
    JSC::JSPromise* same = JSPromise__resolvedPromise(global, JSPromise__toJS(adopted));
    EXPECT_EQ(same, adopted);
}

// Native reactions receive the settled value as argument 0 and the context given to JSValue__then
// as argument 1. Storing both on the global lets the test read them from script after the drain.
EncodedJSValue record_fulfilled(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::JSObject* g = global;
    JSC::VM& vm = global->vm();
    g->putDirect(vm, JSC::Identifier::fromString(vm, "native_value"_s), frame->argument(0));
    g->putDirect(vm, JSC::Identifier::fromString(vm, "native_context"_s), frame->argument(1));
    return js_value::undefined;
}

EncodedJSValue record_rejected(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::JSObject* g = global;
    JSC::VM& vm = global->vm();
    g->putDirect(vm, JSC::Identifier::fromString(vm, "native_reason"_s), frame->argument(0));
    return js_value::undefined;
}

TEST_F(PromisesTest, NativeReactions)
{
    JSC::JSPromise* promise = JSPromise__create(global);
    // 77 is the context. It travels beside the value, so the recorded pair reads "done:77".
    JSValue__then(JSPromise__toJS(promise), global, js_value::from_int32(77), record_fulfilled, record_rejected);
    JSPromise__resolve(promise, global, eval_ok("'done'"));
    drain();
    EXPECT_EQ(text_of(eval_ok("native_value + ':' + native_context")), "done:77");

    JSC::JSPromise* failing = JSPromise__create(global);
    JSValue__then(JSPromise__toJS(failing), global, js_value::undefined, record_fulfilled, record_rejected);
    JSPromise__reject(failing, global, eval_ok("new Error('nope')"));
    drain();
    EXPECT_EQ(text_of(eval_ok("native_reason.message")), "nope");

    // A value that is not a promise is tolerated: the call leaves no exception behind.
    JSValue__then(js_value::from_int32(5), global, js_value::undefined, record_fulfilled, record_rejected);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

// The handled flag decides whether the engine counts a rejection as unhandled. rejectAsHandled
// sets it, a plain rejection leaves it clear, and markHandled sets it afterwards.
TEST_F(PromisesTest, HandledFlags)
{
    auto handled = [](JSC::JSPromise* p) { return p->isHandled(p->vm()); };
    JSC::JSPromise* quiet = JSPromise__create(global);
    JSPromise__rejectAsHandled(quiet, global, js_value::from_int32(1));
    EXPECT_TRUE(handled(quiet));
    JSC::JSPromise* loud = JSPromise__createAndReject(global, js_value::from_int32(1));
    EXPECT_FALSE(handled(loud));
    // Reading a rejection whose resolution was started leaves the flag alone.
    JSPromise__result(loud);
    EXPECT_FALSE(handled(loud));
    JSPromise__markHandled(loud);
    EXPECT_TRUE(handled(loud));
    EXPECT_EQ(JSValue__asPromise(js_value::from_int32(1)), nullptr);
    EXPECT_EQ(JSValue__asPromise(JSPromise__toJS(loud)), loud);
}

// Each callback outcome goes through both entry points, one that creates the promise and one that
// settles a promise made by the caller. An error instance that is returned rejects just as a
// thrown value does.
TEST_F(PromisesTest, FromCallback)
{
    struct Case {
        const char* name;
        PromiseCallback callback;
        PromiseStatus status;
    } cases[] = {
        {"value", [](void*, JSC::JSGlobalObject*) { return js_value::from_int32(42); }, PromiseStatus::Fulfilled},
        {"error instance", [](void*, JSC::JSGlobalObject* g) { return bridge::encode(JSC::createError(g, "bad"_s)); }, PromiseStatus::Rejected},
        {"throw", [](void*, JSC::JSGlobalObject* g) {
             // The empty return value goes with the pending exception. The helper must move that
             // exception into the promise, so none may be left on the global afterwards.
             VM__throwError(&g->vm(), g, js_value::from_int32(3));
             return js_value::empty;
         }, PromiseStatus::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSC::JSPromise* promise = JSPromise__fromCallback(global, nullptr, c.callback);
        EXPECT_EQ(JSPromise__status(promise), c.status);
        EXPECT_FALSE(JSGlobalObject__hasException(global));
        // Keeps the rejected cases from remaining marked as unhandled.
        JSPromise__markHandled(promise);
        JSC::JSPromise* target = JSPromise__create(global);
        JSPromise__resolveFromCallback(global, target, nullptr, c.callback);
        EXPECT_EQ(JSPromise__status(target), c.status);
        JSPromise__markHandled(target);
    }
}

}  // namespace
}  // namespace kiv
