/*
 * Evaluates script in a new runtime global on a separate thread, checking that queueMicrotask
 * callbacks and promise jobs run in the order they were queued, and that a non-function argument
 * throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/queue_microtask.h"
#include "engine/vm_setup.h"
#include "host_global_test.h"

namespace kiv {
namespace {

using test::eval_text;

TEST(QueueMicrotask, RunsInOrderWithPromiseJobsAndChecksItsCallback)
{
    Host::register_queue_microtask_global();
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            // This inner block ends the lock holder's scope before the global is destroyed.
            JSC::VM& vm = global->vm();
            JSC::JSLockHolder lock(vm);
            // The strict-mode function makes the check on `this` meaningful: a sloppy one would
            // see the global object in place of undefined and push 'this'.
            eval_text(global, "globalThis.order = []; queueMicrotask(() => order.push('a')); Promise.resolve().then(() => order.push('b')); "
                              "queueMicrotask(function () { 'use strict'; order.push(this === undefined ? 'c' : 'this') }); order.push('sync');");
            vm.drainMicrotasks();
            EXPECT_EQ(eval_text(global, "order.join()"), "sync,a,b,c");
            EXPECT_EQ(eval_text(global, "queueMicrotask.length + ' ' + queueMicrotask.name"), "1 queueMicrotask");
            EXPECT_EQ(eval_text(global, "try { queueMicrotask(1) } catch (e) { e.code + ': ' + e.message }"),
                "ERR_INVALID_ARG_TYPE: The \"callback\" argument must be of type function. Received type number (1)");
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

}
}  // namespace kiv
