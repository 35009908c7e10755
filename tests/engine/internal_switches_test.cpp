/*
 * Installs the internal test object and two switch functions as globals of a fresh runtime global
 * object, then drives them from script text. What script can see is compared as strings. The async
 * context state is read back through native calls instead, since a script only sets the tracking
 * flag or requests the clean-up, and draining the microtasks carries it out.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/internal_switches.h"
#include "engine/vm_setup.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;

template<typename Body> void with_global(Body body)
{
    test::with_host_global([&](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        auto set = [&](const char* name, JSC::JSValue value) { global->putDirect(vm, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(name)), value); };
        set("testObject", Host::createInternalTestObject(global));
        set("setHooks", Host::createSetAsyncHooksEnabledFunction(global));
        set("cleanupLater", Host::createCleanupLaterFunction(global));
        body(global, vm);
    });
}

TEST(InternalSwitches, TestObject)
{
    with_global([](Host::GlobalObject* global, JSC::VM&) {
        EXPECT_EQ(eval_text(global, "Object.keys(testObject).join()"), "function,callback,getterSetter");
        EXPECT_EQ(eval_text(global, "String(testObject.function()) + ' ' + testObject.function.length"), "undefined 0");
        // The callback must be strict: a sloppy function would see the global object in place of
        // an undefined this and return 0. Getting 7 also shows that the callback's return value is
        // passed back.
        EXPECT_EQ(eval_text(global, "testObject.callback(function () { 'use strict'; return this === undefined ? 7 : 0 })"), "7");
        EXPECT_EQ(eval_text(global, "testObject.getterSetter = 5; String(testObject.getterSetter)"), "undefined");
        EXPECT_EQ(eval_text(global, "try { testObject.callback(1) } catch (e) { e.name }"), "TypeError");
    });
}

TEST(InternalSwitches, AsyncHooksSwitchAndDeferredCleanup)
{
    with_global([](Host::GlobalObject* global, JSC::VM& vm) {
        struct Case {
            const char* argument;
            bool enabled;
        } cases[] = {
            { "0", false }, { "''", false }, { "NaN", false }, { "0n", false }, { "undefined", false },
            { "1", true }, { "'0'", true }, { "({})", true }, { "1n", true },
        };
        // The argument is taken by truthiness, not as a number: '0' is a non-empty string and
        // switches tracking on, while 0n switches it off.
        for (const Case& c : cases) {
            eval_text(global, std::string("setHooks(") + c.argument + ")");
            EXPECT_EQ(Host::async_context_tracking(global), c.enabled) << c.argument;
        }

        // The clean-up runs after the next microtask: tracking is off, so no context stays current.
        eval_text(global, "setHooks(false)");
        Host::set_async_context(global, bridge::encode(JSC::jsNumber(3)));
        // A second request before the drain is harmless, as one drain settles both.
        eval_text(global, "cleanupLater(); cleanupLater()");
        EXPECT_TRUE(Host::async_context_cleanup_requested(global));
        eval_text(global, "Promise.resolve().then(() => {})");
        vm.drainMicrotasks();
        EXPECT_FALSE(Host::async_context_cleanup_requested(global));
        EXPECT_EQ(Host::async_context(global), js_value::undefined);

        // With tracking on the context stays.
        eval_text(global, "setHooks(true); cleanupLater(); Promise.resolve().then(() => {})");
        Host::set_async_context(global, bridge::encode(JSC::jsNumber(4)));
        vm.drainMicrotasks();
        // The request is used up here as well; tracking decides only whether the context is
        // dropped, as 3 was above, or kept, as 4 is here.
        EXPECT_FALSE(Host::async_context_cleanup_requested(global));
        EXPECT_EQ(Host::async_context(global), bridge::encode(JSC::jsNumber(4)));
    });
}

}  // namespace
}  // namespace kiv
