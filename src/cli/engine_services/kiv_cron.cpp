#include "cli/engine_services/kiv_cron.h"

#if KIV_HAVE_ENGINE

#include <chrono>
#include <cmath>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/StringObject.h>

#include "cli/cron_jobs.h"
#include "engine/bridge_internal.h"
#include "engine/caller_positions.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/script_resolution.h"
#include "sys/env_map.h"
#include "sys/path.h"
#include "sys/process_facts.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/services/cron_expression.h"
#include "vm/timers/cron_job.h"
#include "vm/virtual_machine.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;

// A string value or String object as UTF-8; none for anything else.
std::optional<std::string> string_argument(JSC::JSGlobalObject* global, JSValue value)
{
    WTF::String text;
    if (value.isString())
        text = JSC::asString(value)->value(global);
    else if (auto* object = JSC::jsDynamicCast<JSC::StringObject*>(value))
        text = object->internalValue()->value(global);
    else
        return std::nullopt;
    WTF::CString utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

JSC::EncodedJSValue throw_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, std::string_view message)
{
    JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8(message)));
    return {};
}

double now_ms()
{
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// The environment the script sees (process.env), copied for the crontab command.
EnvBlock script_environment(Host::GlobalObject* global)
{
    VirtualMachine* machine = global->virtualMachine();
    const EnvMap& map = machine && machine->env ? *machine->env : EnvMap::process();
    return map.create_envp();
}

// The way from a crontab thread back to the script thread. The VM's exit closes it: a worker's VM is
// freed right after, so a result that comes later has nowhere to go.
struct ReturnPath {
    std::mutex lock;
    bool open = true;
};

void close_return_path(void* context)
{
    std::unique_ptr<std::shared_ptr<ReturnPath>> path(static_cast<std::shared_ptr<ReturnPath>*>(context));
    std::lock_guard closing((*path)->lock);
    (*path)->open = false;
}

// One way back per VM, closed once by its exit; a VM made later at the same address gets a new one.
std::shared_ptr<ReturnPath> return_path_of(VirtualMachine* machine)
{
    thread_local VirtualMachine* owner = nullptr;
    thread_local std::shared_ptr<ReturnPath> path;
    if (owner == machine && path) {
        std::lock_guard checking(path->lock);
        if (path->open)
            return path;
    }
    owner = machine;
    path = std::make_shared<ReturnPath>();
    machine->rare().exit_handlers.push_back(ExitHandler {&close_return_path, new std::shared_ptr<ReturnPath>(path), nullptr});
    return path;
}

// The crontab work of one registration or removal, off the script thread; the promise settles on
// the loop, which stays alive until then.
template<typename Work> JSValue settle_later(Host::GlobalObject* global, Work work)
{
    JSC::VM& vm = global->vm();
    JSC::JSPromise* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    VirtualMachine* machine = global->virtualMachine();
    if (!machine || !machine->event_loop) {
        // Without an event loop (no script thread to come back to) the work runs here.
        std::expected<void, std::string> result = work();
        if (result)
            promise->resolve(global, JSC::jsUndefined());
        else
            promise->reject(global, JSC::createError(global, bridge::string_from_utf8(result.error())));
        return promise;
    }
    auto* held = new JSC::Strong<JSC::JSPromise>(vm, promise);
    std::shared_ptr<ReturnPath> path = return_path_of(machine);
    machine->event_loop->ref_concurrently();
    std::thread([global, held, machine, path, work = std::move(work)]() mutable {
        std::expected<void, std::string> result = work();
        // Posting under the lock: the exit cannot finish (and the VM go) in between.
        std::lock_guard posting(path->lock);
        if (!path->open)
            return; // the VM has exited: its heap, the promise's handle with it, is gone
        CppTask::post(global, [held, machine, result = std::move(result)](JSC::JSGlobalObject* on) {
            JSC::JSPromise* promise = held->get();
            if (result)
                promise->resolve(on, JSC::jsUndefined());
            else
                promise->reject(on, JSC::createError(on, bridge::string_from_utf8(result.error())));
            delete held;
            machine->event_loop->unref_concurrently();
        });
    }).detach();
    return promise;
}

// The directory that `Kiv.cron`'s path is resolved from: the calling script's, else the working one.
std::string caller_referrer(JSC::CallFrame* frame, JSC::JSGlobalObject* global)
{
    KivString url;
    uint32_t line = 0, column = 0;
    CallFrame__getCallerSourcePosition(frame, global, &url, &line, &column);
    WTF::CString utf8 = url.transferToWTFString().utf8();
    std::string path(utf8.data(), utf8.length());
    if (path.starts_with("file://"))
        path.erase(0, 7);
    if (!path.starts_with('/'))
        return top_level_directory();
    return path;
}

JSC_DEFINE_HOST_FUNCTION(kivCron, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue a = frame->argument(0), b = frame->argument(1), c = frame->argument(2);

    if (b.isCallable()) {
        auto schedule = string_argument(global, a);
        if (!schedule)
            return throw_error(global, scope, "Kiv.cron() expects a string cron expression");
        auto parsed = CronExpr::parse(*schedule);
        if (!parsed)
            return throw_error(global, scope, CronExpr::message(parsed.error()));
        auto first = CronExpr::next_occurrence(*parsed, now_ms());
        if (!first)
            return throw_error(global, scope, "Cron expression '" + *schedule + "' has no future occurrences");
        return CronJob::create(global, *parsed, JSC::JSValue::encode(a), JSC::JSValue::encode(b), *first);
    }

    auto path = string_argument(global, a);
    if (!path)
        return throw_error(global, scope, "Kiv.cron() expects a string path as the first argument");
    if (c.isUndefined())
        return throw_error(global, scope, "Kiv.cron(schedule, handler) expects a function handler as the second argument");
    auto schedule = string_argument(global, b);
    if (!schedule)
        return throw_error(global, scope, "Kiv.cron() expects a string schedule as the second argument");
    auto title = string_argument(global, c);
    if (!title)
        return throw_error(global, scope, "Kiv.cron() expects a string title as the third argument");
    if (!CronJobs::valid_title(*title))
        return throw_error(global, scope, "Cron title must contain only alphanumeric characters, hyphens, and underscores");
    auto parsed = CronExpr::parse(*schedule);
    if (!parsed)
        return throw_error(global, scope, CronExpr::message(parsed.error()));

    std::string referrer = caller_referrer(frame, global);
    module_loader::SyncResolveResult resolved = module_loader::resolve_sync(global, *path, referrer, true, false);
    if (scope.exception() || !resolved.ok || !resolved.value.isString()) {
        scope.clearException();
        return throw_error(global, scope, "Failed to resolve path");
    }
    auto script = string_argument(global, resolved.value);
    if (!script)
        return throw_error(global, scope, "Failed to resolve path");
    if (auto problem = CronJobs::script_path_problem(*script))
        return throw_error(global, scope, *problem);
    auto executable = self_exe_path();
    if (!executable)
        return throw_error(global, scope, "Failed to get kiv executable path");
    if (auto problem = CronJobs::executable_path_problem(*executable))
        return throw_error(global, scope, *problem);

    CronJobs::Job job { std::string(*executable), std::move(*script), CronExpr::normalized_text(*parsed), std::move(*title) };
    return JSC::JSValue::encode(settle_later(global, [job = std::move(job), env = script_environment(global)]() mutable {
        return CronJobs::register_job(job, env.envp());
    }));
}

JSC_DEFINE_HOST_FUNCTION(kivCronRemove, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = Host::defaultGlobalObject(lexical);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto title = string_argument(global, frame->argument(0));
    if (!title)
        return throw_error(global, scope, "Kiv.cron.remove() expects a string title");
    if (!CronJobs::valid_title(*title))
        return throw_error(global, scope, "Cron title must contain only alphanumeric characters, hyphens, and underscores");
    return JSC::JSValue::encode(settle_later(global, [title = std::move(*title), env = script_environment(global)]() mutable {
        return CronJobs::remove_job(title, env.envp());
    }));
}

JSC_DEFINE_HOST_FUNCTION(kivCronParse, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = Host::defaultGlobalObject(lexical);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto expression = string_argument(global, frame->argument(0));
    if (!expression)
        return throw_error(global, scope, "Kiv.cron.parse() expects a string cron expression as the first argument");
    auto parsed = CronExpr::parse(*expression);
    if (!parsed)
        return throw_error(global, scope, CronExpr::message(parsed.error()));
    JSValue from = frame->argument(1);
    double time = 0;
    if (from.isUndefinedOrNull())
        time = now_ms();
    else if (from.isNumber())
        time = from.asNumber();
    else if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(from))
        time = date->internalNumber();
    else
        return throw_error(global, scope, "Kiv.cron.parse() expects the second argument to be a Date or number (ms since epoch)");
    if (!std::isfinite(time))
        return throw_error(global, scope, "Invalid date value");
    auto next = CronExpr::next_occurrence(*parsed, time);
    if (!next)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(JSC::DateInstance::create(vm, global->dateStructure(), *next));
}

JSValue make_cron(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    auto* cron = JSC::JSFunction::create(vm, global, 3, "cron"_s, kivCron, JSC::ImplementationVisibility::Public);
    cron->putDirect(vm, JSC::Identifier::fromString(vm, "remove"_s),
        JSC::JSFunction::create(vm, global, 1, "remove"_s, kivCronRemove, JSC::ImplementationVisibility::Public));
    cron->putDirect(vm, JSC::Identifier::fromString(vm, "parse"_s),
        JSC::JSFunction::create(vm, global, 1, "parse"_s, kivCronParse, JSC::ImplementationVisibility::Public));
    return cron;
}

} // namespace

void register_kiv_cron()
{
    static const bool registered = [] {
        Host::register_kiv_lazy("cron", &make_cron);
        return true;
    }();
    (void)registered;
}

} // namespace kiv::cli

#else

namespace kiv::cli {

void register_kiv_cron() { }

}

#endif
