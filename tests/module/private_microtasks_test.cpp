/*
 * Queues promise jobs while one or two PrivateMicrotasks objects are in scope, then checks twice:
 * once the scopes have closed, when no job may have run, and after an explicit drain, when all
 * have. The script array ran records execution order, and the async context value tells whether
 * the clean-up has happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "module/commonjs/esm_graph_load.h"
#include "../engine/host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;

template<typename Body> void with_global(Body body)
{
    test::with_host_global([&](Host::GlobalObject* global) { body(global, global->vm()); });
}

// Jobs left in a private queue move to the queue before it without running; the async-hooks
// clean-up asked for before the move waits for the first job that really runs.
TEST(PrivateMicrotasks, MovedJobsKeepTheirOrderAndLeaveTheTickCleanupAlone)
{
    struct Case {
        const char* name;
        int nesting; // private queues inside one another
        const char* queued;
        // Expected ran.join() after the drain. With nested queues, the job pushing 3 is queued
        // only when the one pushing 1 runs, behind the waiting 2.
        const char* order;
    } cases[] = {
        { "one queue", 1, "Promise.resolve().then(() => ran.push(1)); Promise.resolve().then(() => ran.push(2))", "0,1,2" },
        { "nested queues", 2, "Promise.resolve().then(() => ran.push(1)).then(() => ran.push(3)); Promise.resolve().then(() => ran.push(2))", "0,1,2,3" },
    };
    for (const Case& c : cases) {
        with_global([&](Host::GlobalObject* global, JSC::VM& vm) {
            // Job 0 is queued before any private queue exists, so moved jobs must land behind it.
            eval_text(global, "globalThis.ran = []; Promise.resolve().then(() => ran.push(0))");
            Host::set_async_context_tracking(global, false);
            // A marker distinct from undefined, which the clean-up leaves behind.
            Host::set_async_context(global, bridge::encode(JSC::jsNumber(3)));
            Host::request_async_context_cleanup(global);
            {
                commonjs::PrivateMicrotasks outer(global);
                if (c.nesting == 2) {
                    // Destroyed before outer, so its jobs move twice.
                    commonjs::PrivateMicrotasks inner(global);
                    eval_text(global, c.queued);
                } else {
                    eval_text(global, c.queued);
                }
            }
            EXPECT_FALSE(Host::MovingMicrotasks::active()) << c.name;
            // Empty means even job 0 is still waiting.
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
