#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "module/commonjs/esm_graph_load.h"

namespace kiv {
namespace {

std::string eval_text(Host::GlobalObject* global, const std::string& source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size())), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    if (exception)
        value = exception->value();
    auto utf8 = value.toWTFString(global).utf8();
    return std::string(utf8.data(), utf8.length());
}

template<typename Body> void with_global(Body body)
{
    std::thread thread([&] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            JSC::VM& vm = global->vm();
            JSC::JSLockHolder lock(vm);
            body(global, vm);
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

// Jobs left in a private queue move to the queue before it without running; the async-hooks
// clean-up asked for before the move waits for the first job that really runs.
TEST(PrivateMicrotasks, MovedJobsKeepTheirOrderAndLeaveTheTickCleanupAlone)
{
    struct Case {
        const char* name;
        int nesting; // private queues inside one another
        const char* queued;
        const char* order;
    } cases[] = {
        { "one queue", 1, "Promise.resolve().then(() => ran.push(1)); Promise.resolve().then(() => ran.push(2))", "0,1,2" },
        { "nested queues", 2, "Promise.resolve().then(() => ran.push(1)).then(() => ran.push(3)); Promise.resolve().then(() => ran.push(2))", "0,1,2,3" },
    };
    for (const Case& c : cases) {
        with_global([&](Host::GlobalObject* global, JSC::VM& vm) {
            eval_text(global, "globalThis.ran = []; Promise.resolve().then(() => ran.push(0))");
            Host::set_async_context_tracking(global, false);
            Host::set_async_context(global, bridge::encode(JSC::jsNumber(3)));
            Host::request_async_context_cleanup(global);
            {
                commonjs::PrivateMicrotasks outer(global);
                if (c.nesting == 2) {
                    commonjs::PrivateMicrotasks inner(global);
                    eval_text(global, c.queued);
                } else {
                    eval_text(global, c.queued);
                }
            }
            EXPECT_FALSE(Host::MovingMicrotasks::active()) << c.name;
            EXPECT_EQ(eval_text(global, "ran.join()"), "") << c.name;
            EXPECT_TRUE(Host::async_context_cleanup_requested(global)) << c.name;
            EXPECT_EQ(Host::async_context(global), bridge::encode(JSC::jsNumber(3))) << c.name;
            vm.drainMicrotasks();
            EXPECT_EQ(eval_text(global, "ran.join()"), c.order) << c.name;
            EXPECT_FALSE(Host::async_context_cleanup_requested(global)) << c.name;
            EXPECT_EQ(Host::async_context(global), js_value::undefined) << c.name;
        });
    }
}

}  // namespace
}  // namespace kiv
