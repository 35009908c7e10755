/*
 * Starts the VM's main module, keeps its evaluation promise in entry_promise, and runs it again on
 * reload. load_entry_point calls reload_entry_point to start the evaluation, then drains
 * microtasks and waits for the promise. In the reload modes the run loop calls after_entry_turn
 * between turns: it reports a rejected entry once per generation and carries out a reload that had
 * to be put off. reload() loads the path that the previous load left in main_path.
 */
#include "vm/entry_point.h"

#include <JavaScriptCore/JSInternalPromise.h>

#include "base/panic.h"
#include "base/wyhash.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/module_services.h"
#include "engine/strong.h"
#include "sys/env_map.h"
#include "sys/global.h"
#include "sys/output.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace entry_point {

PromiseState promise_state(EncodedJSValue value)
{
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value));
    if (!promise)
        return PromiseState::fulfilled;
    // The enum covers 0 to 2 only, so the number is checked before the cast; a 3 would otherwise
    // become a state that no comparison in the callers matches.
    unsigned state = static_cast<unsigned>(promise->status(promise->vm()));
    if (state > 2)
        panic_fmt("invalid JSPromise status %u", state);
    return static_cast<PromiseState>(state);
}

EncodedJSValue promise_result(EncodedJSValue value)
{
    // A value that is no promise is its own result, which agrees with promise_state calling it
    // fulfilled.
    auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value));
    if (!promise)
        return value;
    return bridge::encode(promise->result(promise->vm()));
}

void mark_promise_handled(EncodedJSValue value)
{
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(bridge::decode(value)))
        promise->markAsHandled(promise->globalObject());
}

}  // namespace entry_point

// These hooks are null until set. Without them reload() panics, a main-thread load fails with
// ServerEntryPointGenerate, and watch_main_file does nothing.
void (*VirtualMachine::reset_module_registry)(VirtualMachine& vm) = nullptr;
bool (*VirtualMachine::make_entry_wrapper)(VirtualMachine& vm, bool reload, std::string_view path) = nullptr;
void (*VirtualMachine::enable_reloader)(VirtualMachine& vm) = nullptr;
bool (*VirtualMachine::watch_file)(VirtualMachine& vm, std::string_view path) = nullptr;

void VirtualMachine::watch_main_file()
{
    if (hot_reloader && watch_file && !main_path.empty())
        watch_file(*this, main_path);
}

void VirtualMachine::after_entry_turn()
{
    if (entry_promise) {
        entry_point::PromiseState state = entry_point::promise_state(entry_promise);
        // Example: a reload moves reload_generation from 4 to 5 while reported_generation is still
        // 4, so a rejection of the new run is reported; it then becomes 5 and later turns stay
        // quiet.
        if (state == entry_point::PromiseState::rejected && reported_generation != reload_generation) {
            reported_generation = reload_generation;
            unhandled_rejection(global, entry_point::promise_result(entry_promise), entry_promise);
            entry_point::mark_promise_handled(entry_promise);
        }
        // A rejection has been reported by now, so reload() does not put itself off again for that
        // reason.
        if (state != entry_point::PromiseState::pending && reload_pending)
            reload();
    }
    watch_main_file();
}

void VirtualMachine::reload()
{
    if (entry_promise) {
        entry_point::PromiseState state = entry_point::promise_state(entry_promise);
        // An entry that is still evaluating must settle first, and an unreported rejection would
        // be lost once the next load drops its promise. The request is only noted here;
        // after_entry_turn picks it up.
        if (state == entry_point::PromiseState::pending || (state == entry_point::PromiseState::rejected && reported_generation != reload_generation)) {
            reload_pending = true;
            return;
        }
    }
    reload_pending = false;
    bool clear = Output::stdout_colors;
    if (env) {
        // Any value other than "true" or "1" asks for clearing, even when stdout has no colours:
        // "0" gives clear = true.
        if (std::optional<std::string_view> setting = env->get("KIV_CONFIG_NO_CLEAR_TERMINAL_ON_RELOAD"))
            clear = !(*setting == "true" || *setting == "1");
    }
    if (reload_mode == ReloadMode::watch) {
        Output::flush();
        Global::reload_process(clear, false);
    }
    if (clear) {
        Output::flush();
        // Clears the screen, then the scrollback, then moves the cursor to the top left.
        static constexpr std::string_view sequence = "\x1b[2J\x1b[3J\x1b[H";
        if (Output::stderr_colors)
            Output::write_str(false, sequence);
        if (Output::stdout_colors)
            Output::write_str(true, sequence);
        Output::flush();
    }
    // Queued one-off work and the immediates of the old run go; timeouts and intervals stay.
    event_loop->run_managed_tasks_for_reload();
    if (!reset_module_registry)
        panic_with_message("Failed to reload: no module loader to reset");
    garbage_collect(false);
    reset_module_registry(*this);
    // Raised before the load, so that a rejection of the new run counts as not yet reported.
    ++reload_generation;
    AnyErrorCode error = AnyError::none;
    // Only a load that gave no promise and left an exception is fatal; a rejected promise is a
    // normal return here, and after_entry_turn reports it.
    if (!load_entry_point(main_path, error) && JSGlobalObject__hasException(global))
        panic_with_message("Failed to reload");
}

EncodedJSValue (*entry_point::run_main_override)(VirtualMachine& vm, bool& handled) = nullptr;
EncodedJSValue (*entry_point::run_entry_directly)(VirtualMachine& vm, bool& handled) = nullptr;

EncodedJSValue VirtualMachine::reload_entry_point(std::string_view path, AnyErrorCode& error)
{
    entry_loaded = false;
    main_path.assign(path);
    main_hash = static_cast<uint32_t>(Wyhash::hash(path));
    if (entry_promise) {
        // The old promise gives up its protection before the field is cleared; otherwise each
        // reload would keep one more promise alive.
        JSValue__unprotect(entry_promise);
        entry_promise = js_value::empty;
    }
    // The main thread's entry runs under the generated `kiv:main` module, which starts a server
    // from a default export that is a server configuration; a worker's entry is loaded by its own
    // path (its key is the absolute path the resolver gives).
    bool wrapped = is_main_thread && !worker;
    if (wrapped && (!make_entry_wrapper || !make_entry_wrapper(*this, hot_reloader != nullptr, main_path))) {
        error = AnyError::from_name("ServerEntryPointGenerate");
        return js_value::empty;
    }
    // Three ways to start are tried in order: the override, the direct run, the engine's loader.
    // Once one sets `started`, the later ones are skipped even if its promise is empty, because
    // the entry has already run or thrown.
    bool started = false;
    EncodedJSValue promise = js_value::empty;
    if (wrapped && entry_point::run_main_override)
        promise = entry_point::run_main_override(*this, started);
    // The hot reloader's wrapper keeps its server across reloads: only a plain run takes this road.
    if (wrapped && !started && !hot_reloader && entry_point::run_entry_directly)
        promise = entry_point::run_entry_directly(*this, started);
    if (!started) {
        KivString name = KivString::host(HostString::utf8(wrapped ? std::string_view("kiv:main") : std::string_view(main_path)));
        if (JSC::JSInternalPromise* loading = JSModuleLoader__loadAndEvaluateModule(global, &name))
            promise = bridge::encode(loading);
    }
    // A pending exception counts as failure even beside a promise. It is left pending for the
    // caller to take, and entry_promise stays empty.
    if (!promise || JSGlobalObject__hasException(global)) {
        error = AnyError::from_name("JSError");
        return js_value::empty;
    }
    entry_promise = promise;
    JSValue__protect(entry_promise);
    error = AnyError::none;
    return entry_promise;
}

EncodedJSValue VirtualMachine::load_entry_point(std::string_view path, AnyErrorCode& error)
{
    EncodedJSValue promise = reload_entry_point(path, error);
    if (!promise)
        return js_value::empty;
    // The engine's loader settles its steps through microtasks: with the sources at hand, draining
    // them links and evaluates the module graph, so an evaluation that throws is seen here.
    event_loop->drain_microtasks();
    // A rejected entry returns without the wait and leaves entry_loaded false; the caller reports
    // the reason.
    if (entry_point::promise_state(promise) == entry_point::PromiseState::rejected)
        return promise;
    event_loop->wait_for_promise(promise);
    entry_loaded = true;
    // Code that runs during the wait can store a newer promise in the field, so the field is
    // preferred to the local one.
    return entry_promise ? entry_promise : promise;
}

}  // namespace kiv
