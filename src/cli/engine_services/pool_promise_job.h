#pragma once
// A pool job that a namespace function returns as a promise: `settle` runs on the script thread
// after `work` (skipped while the VM shuts down).

#include "engine/config.h"

#include <string_view>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSPromise.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/promises.h"
#include "engine/strong.h"
#include "vm/pool_job.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

struct PoolPromiseJob : PoolJob {
    Strong promise;

    virtual void settle(JSC::JSPromise* promise) = 0;

    // Schedules the job; the promise it settles.
    JSC::JSValue start(JSC::JSGlobalObject* in)
    {
        JSC::JSPromise* created = JSPromise__create(in);
        promise.set(in, bridge::encode(created));
        schedule(in);
        return created;
    }

    void reject(JSC::JSPromise* target, std::string_view message)
    {
        EncodedJSValue error = kiv::JSGlobalObject::create_error_instance(global, message);
        if (error)
            JSPromise__reject(target, global, error);
    }

private:
    void finish() final
    {
        if (!vm->is_shutting_down)
            settle(JSC::jsCast<JSC::JSPromise*>(bridge::decode(promise.get())));
    }
};

}  // namespace kiv::cli
