// The per-microtask clean-up of the async context serves every global object of a VM that asked for it.
#include <gtest/gtest.h>

#include <thread>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"

namespace kiv {
namespace {

void queue_one_job(Host::GlobalObject* global)
{
    NakedPtr<JSC::Exception> exception;
    JSC::evaluate(global, JSC::makeSource("Promise.resolve().then(() => {})"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted),
        JSC::JSValue(), exception);
    ASSERT_FALSE(exception);
}

// A second global object on the same VM (as a test-isolation global is) asking for a clean-up must not
// take the hook from the first one: both asks are served, in either order and repeatedly.
TEST(AsyncContextCleanup, TwoGlobalObjectsOfOneVM)
{
    struct Case {
        const char* name;
        bool first_asks;
        bool second_asks;
    } cases[] = {
        {"both", true, true},
        {"first only, after the second installed the hook", true, false},
        {"second only", false, true},
    };
    std::thread thread([&] {
        Host::GlobalObject* main = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            JSC::VM& vm = main->vm();
            JSC::JSLockHolder lock(vm);
            Host::GlobalObject* other = GlobalObject__createForTestIsolation(main, 16);
            // The second global asks first: it is the one the hook was made for.
            Host::request_async_context_cleanup(other);
            vm.drainMicrotasks();
            for (const Case& c : cases) {
                for (int round = 0; round < 2; ++round) {
                    Host::set_async_context(main, bridge::encode(JSC::jsNumber(1)));
                    Host::set_async_context(other, bridge::encode(JSC::jsNumber(2)));
                    if (c.first_asks)
                        Host::request_async_context_cleanup(main);
                    if (c.second_asks)
                        Host::request_async_context_cleanup(other);
                    queue_one_job(main);
                    vm.drainMicrotasks();
                    EXPECT_FALSE(Host::async_context_cleanup_requested(main)) << c.name;
                    EXPECT_FALSE(Host::async_context_cleanup_requested(other)) << c.name;
                    EXPECT_EQ(Host::async_context(main), c.first_asks ? js_value::undefined : bridge::encode(JSC::jsNumber(1))) << c.name;
                    EXPECT_EQ(Host::async_context(other), c.second_asks ? js_value::undefined : bridge::encode(JSC::jsNumber(2))) << c.name;
                }
            }
            vm.heap.unprotect(other);
        }
        GlobalObject__destroy(main);
    });
    thread.join();
}

}  // namespace
}  // namespace kiv
