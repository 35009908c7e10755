/*
 * Opens the requested connections by evaluating a small built-in script to a function and calling
 * it with the URLs and two flags. Errors thrown during that call are reported here and make the
 * result false. Rejected Redis or SQL promises surface later, from a microtask, and do not change
 * the result.
 */
#include "vm/run_preconnect.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/virtual_machine.h"

namespace kiv::vm {

namespace {

// Runs before any script of the program, so the globals it reads are still the runtime's own. A
// failed connection is rethrown from a microtask: it reaches the process as an uncaught error.
constexpr const char* preconnect_source = R"JS((function (urls, redis, sql) {
  "use strict";
  for (var i = 0; i < urls.length; i++)
    Kiv.fetch.preconnect(urls[i]);
  var report = function (error) { queueMicrotask(function () { throw error; }); };
  if (redis)
    Kiv.redis.connect().then(undefined, report);
  if (sql)
    Kiv.sql.connect().then(undefined, report);
}))JS";

}  // namespace

bool run_preconnects(VirtualMachine* vm, const RunEntryOptions& options)
{
    if (options.fetch_preconnect.empty() && !options.redis_preconnect && !options.sql_preconnect)
        return true;
    Host::GlobalObject* global = vm->global;
    JSC::VM& jsc = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(jsc);
    JSC::SourceCode source = JSC::makeSource(WTF::String::fromUTF8(preconnect_source), JSC::SourceOrigin(),
        JSC::SourceTaintedOrigin::Untainted, "kiv:preconnect"_s);
    // Evaluation reports its error through this pointer, while the call below leaves its own in
    // the scope; both end up here for one shared failure path.
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue run = JSC::evaluate(global, source, JSC::jsUndefined(), exception);
    if (!exception && run.isCallable()) {
        // The marked buffer keeps the new strings alive for the garbage collector until the array
        // holds them.
        JSC::MarkedArgumentBuffer urls;
        for (const std::string& url : options.fetch_preconnect)
            urls.append(JSC::jsString(jsc, WTF::String::fromUTF8(url.c_str())));
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), urls));
        arguments.append(JSC::jsBoolean(options.redis_preconnect));
        arguments.append(JSC::jsBoolean(options.sql_preconnect));
        JSC::call(global, run, JSC::getCallData(run), JSC::jsUndefined(), arguments);
        if (JSC::Exception* thrown = scope.exception())
            exception = thrown;
    }
    if (!exception)
        return true;
    // Cleared first, since reporting may run script, which must not start with an exception
    // pending.
    scope.clearException();
    // A termination is a request to stop, not a script error, so it is not reported.
    if (!jsc.isTerminationException(exception.get()))
        vm->uncaught_exception(global, bridge::encode(exception->value()), false);
    // A nonzero code already set, say 7, is kept; 0 becomes 1.
    if (!vm->exit_code)
        vm->exit_code = 1;
    return false;
}

}  // namespace kiv::vm
