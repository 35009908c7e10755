/*
 * Runs the VM's preload list in order, each module evaluated to completion before the next is
 * resolved. preload_modules resolves an entry, starts its evaluation through the module loader and
 * puts the promise in vm.pending_internal_promise, which wait_for_pending_promise drives by
 * turning the event loop. Hook loaders are registered at one fixed point inside the list, and
 * intrinsics are frozen after its end. The state shared between the steps lives on the VM, so
 * register_preloads only has to install function pointers.
 */
#include "module/preload.h"

#include "module/module_hooks.h"

#include <algorithm>

#include <JavaScriptCore/JSInternalPromise.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "engine/module_services.h"
#include "module/builtins/internal_module_registry.h"
#include "module/commonjs/commonjs.h"
#include "module/fetch_state.h"
#include "module/specifier_resolution.h"
#include "base/panic.h"
#include "sys/path.h"
#include "toolchain/logger.h"
#include "vm/entry_point.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

namespace {

// Scoped, so that each return path of preload_modules clears the flag. The destructor writes false
// rather than an earlier value, so two of these must not nest on one VM.
struct InPreload {
    explicit InPreload(VirtualMachine& vm) : vm(vm) { vm.is_in_preload = true; }
    ~InPreload() { vm.is_in_preload = false; }
    VirtualMachine& vm;
};

// Waits for the VM's pending internal promise; a reload in watch or hot mode may replace it.
void wait_for_pending_promise(VirtualMachine& vm)
{
    if (vm.reload_mode == ReloadMode::none) {
        vm.event_loop->wait_for_promise(vm.pending_internal_promise);
        return;
    }
    // The field is read afresh for each test, because a turn may replace or empty it. The second
    // turn, in the waiting mode, runs only if the first left the promise pending.
    while (vm.pending_internal_promise && entry_point::promise_state(vm.pending_internal_promise) == entry_point::PromiseState::pending) {
        vm.event_loop->run_turn(TurnMode::no_wait);
        if (vm.pending_internal_promise && entry_point::promise_state(vm.pending_internal_promise) == entry_point::PromiseState::pending)
            vm.event_loop->run_turn(TurnMode::wait_settling);
    }
}

// Runs internal:process/freeze_intrinsics; false with its exception pending when it threw.
bool freeze_intrinsics(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue freeze = builtins::require_id(global, builtins::module_id::internal_process_freeze_intrinsics);
    RETURN_IF_EXCEPTION(scope, false);
    auto call_data = JSC::getCallData(freeze);
    // An export that cannot be called counts as success, with nothing frozen.
    if (call_data.type == JSC::CallData::Type::None)
        return true;
    JSC::MarkedArgumentBuffer arguments;
    JSC::call(global, freeze, call_data, JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

}  // namespace

AnyErrorCode preload_modules(VirtualMachine& vm, EncodedJSValue& rejected)
{
    rejected = js_value::empty;
    InPreload in_preload(vm);
    // Clamped to the list: a setting of 5 with 2 preloads gives 2, so the hook step below is still
    // reached.
    size_t before_hooks = std::min(vm.preloads_before_hooks, vm.preload_list.size());
    // Makes one pass more than there are entries, so that hooks can follow the last preload. With
    // 2 entries and before_hooks 2, passes 0 and 1 load modules, and pass 2 registers the hooks
    // and leaves the loop.
    for (size_t index = 0; index <= vm.preload_list.size(); index++) {
        if (index == before_hooks && (!vm.hook_loader_list.empty() || vm.network_imports)) {
            // Taken off the VM before registering, so that a later run of the preloads does not
            // register the same loaders twice.
            std::vector<std::string> loaders = std::move(vm.hook_loader_list);
            vm.hook_loader_list.clear();
            std::vector<std::string> required(vm.preload_list.begin(), vm.preload_list.begin() + ptrdiff_t(before_hooks));
            if (vm.network_imports && !module_hooks::enable_network_imports(vm.global, required))
                return AnyError::from_name("JSError");
            if (!loaders.empty() && !module_hooks::register_command_line_loaders(vm.global, loaders, required))
                return AnyError::from_name("JSError");
        }
        if (index == vm.preload_list.size())
            break;
        const std::string& entry = vm.preload_list[index];
        std::string_view path = entry;
        if (path.size() > 6 && path.starts_with("file://"))
            path.remove_prefix(7);
        // A built-in module ("node:trace_events") loads from the registry, wherever the run starts.
        if (int id = path.starts_with("node:") ? builtins::registry_id_of(path) : -1; id >= 0) {
            // A "node:" name with no registry id does not get here and goes on to the resolver.
            if (!builtins::require_id(vm.global, unsigned(id)))
                return AnyError::from_name("JSError");
            continue;
        }
        resolver::Resolver& resolver = vm_resolver(vm);
        vm_resolver_log(vm).reset();
        auto mode = vm.standalone_module_graph ? resolver::AutoInstallMode::disable : resolver::AutoInstallMode::auto_1;
        resolver::Resolver::Result result = resolver.resolve(top_level_directory(), path, ImportKind::import_statement, mode);
        // Failure comes in two forms: this tag carries an error code of its own, while any other
        // result that is not ok is reported as ModuleNotFound.
        if (result.tag == resolver::Resolver::Result::Tag::failure) {
            if (vm.log) {
                std::string_view name = AnyError::name(result.error);
                vm.log->add_error_fmt(nullptr, {}, "%.*s resolving preload %.*s", int(name.size()), name.data(), int(path.size()), path.data());
            }
            return result.error;
        }
        if (!result.ok()) {
            if (vm.log)
                vm.log->add_error_fmt(nullptr, {}, "preload not found %.*s", int(path.size()), path.data());
            return AnyError::from_name("ModuleNotFound");
        }
        const std::string& resolved = result.success.path_pair.primary.text;
        if (resolved.empty())
            panic_with_message("internal error: a resolved preload has no path");
        KivString name = KivString::host(HostString::utf8(resolved));
        JSC::JSInternalPromise* promise = JSModuleLoader__loadAndEvaluateModule(vm.global, &name);
        if (!promise)
            return AnyError::from_name("JSError");
        vm.pending_internal_promise = bridge::encode(promise);
        // Keeps the collector from freeing the promise while the event loop runs script.
        JSValue__protect(vm.pending_internal_promise);
        wait_for_pending_promise(vm);
        // Read before the field is cleared below. If the wait left the field empty, the promise
        // started here is judged instead.
        EncodedJSValue settled = vm.pending_internal_promise ? vm.pending_internal_promise : bridge::encode(promise);
        JSValue__unprotect(vm.pending_internal_promise);
        vm.pending_internal_promise = js_value::empty;
        // A rejection returns the success code with `rejected` set. Later entries, the freeze and
        // the clearing of the list are all skipped.
        if (entry_point::promise_state(settled) == entry_point::PromiseState::rejected) {
            rejected = settled;
            return AnyError::none;
        }
    }
    // Frozen after the preloads, which may add polyfills, as node does.
    if (vm.freeze_intrinsics && !freeze_intrinsics(vm.global))
        return AnyError::from_name("JSError");
    // The next entry point runs none, except under test isolation: every test file's fresh global
    // object runs them again.
    if (!loader_state().test_isolation)
        vm.preload_list.clear();
    return AnyError::none;
}

void register_preloads()
{
    VirtualMachine::run_preloads = &preload_modules;
    entry_point::run_main_override = &commonjs::run_main_override;
}

}  // namespace kiv::module_loader
