#include "module/watch_mode.h"

#include <atomic>
#include <mutex>

#include "module/fetch_state.h"
#include "module/resolved_source.h"
#include "module/specifier_resolution.h"
#include "resolver/reloader.h"
#include "resolver/watcher.h"
#include "sys/path_name.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

namespace {

// The loader a watched file is recorded with: the run's own extension table first, then the
// extension's usual loader; `file` when neither knows it.
ast::Loader loader_of(std::string_view path)
{
    std::string_view extension = path::extension(path);
    for (const auto& [registered, loader] : loader_state().extension_loaders) {
        if (registered == extension)
            return loader;
    }
    ast::Loader loader = choose_loader(path, {}).loader;
    return loader == ast::Loader::none ? ast::Loader::file : loader;
}

void enable(VirtualMachine& vm)
{
    if (vm.hot_reloader || vm.reload_mode == ReloadMode::none)
        return;
    resolver::Reloader::Hooks hooks;
    // Hot mode: the watcher thread only hands the script thread one task per batch; the task
    // handler takes every change counted so far (the hot-reload task handler of the VM).
    struct HotTarget {
        EventLoop* loop = nullptr;
        std::atomic<resolver::Reloader*> reloader { nullptr };
    };
    auto* target = new HotTarget;  // lives as long as the reloader: the rest of the process
    target->loop = vm.event_loop;
    hooks.queue_reload = [target](const resolver::ReloadTask&) {
        resolver::Reloader* reloader = target->reloader.load(std::memory_order_acquire);
        if (!reloader)
            return;
        if (const InspectorEventHooks* inspector = inspector_event_hooks())
            inspector->will_reload();
        target->loop->enqueue_task_concurrent(ConcurrentTask::create(&reloader->pending_reloads, task_kind::hot_reload));
    };
    hooks.has_loader = [](std::string_view extension) {
        std::string probe = "x";
        probe += extension;
        ast::Loader loader = loader_of(probe);
        return loader != ast::Loader::file;
    };
    resolver::ReloadMode mode = vm.reload_mode == ReloadMode::hot ? resolver::ReloadMode::hot : resolver::ReloadMode::watch;
    resolver::Reloader* reloader = resolver::Reloader::enable(vm_resolver(vm), vm.main_path, mode, std::move(hooks));
    target->reloader.store(reloader, std::memory_order_release);
    vm.hot_reloader = reloader;
}

}  // namespace

bool watch_loaded_file(VirtualMachine& vm, std::string_view path)
{
    auto* reloader = static_cast<resolver::Reloader*>(vm.hot_reloader);
    if (!reloader || !reloader->watcher() || !path.starts_with('/') || path.find("node_modules") != std::string_view::npos)
        return false;
    resolver::Watcher* watcher = reloader->watcher();
    // The entry is offered again after every turn: a file already watched costs one lookup, not
    // a loader decision.
    {
        std::lock_guard guard(watcher->lock);
        if (watcher->list.index_of(hash::wyhash32(path)) >= 0)
            return true;
    }
    return watcher->add_file(path, static_cast<uint8_t>(loader_of(path)));
}

namespace {

// The loader's reading of files links this file in; its hooks are in place before start-up runs.
[[maybe_unused]] const bool registered = [] {
    VirtualMachine::enable_reloader = &enable;
    VirtualMachine::watch_file = &watch_loaded_file;
    return true;
}();

}  // namespace

}  // namespace kiv::module_loader
