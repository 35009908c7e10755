// The members of the `Kiv` namespace that describe the running program, beside `process`:
// `Kiv.argv` (a copy of the script-visible arguments), `Kiv.env` (the very object of `process.env`),
// `Kiv.isMainThread` and `Kiv.main` (the entry point's real path, symbolic links resolved once, replaceable
// by assignment).

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <JavaScriptCore/CustomGetterSetter.h>

#include "engine/kiv_namespace.h"
#include "vm/process/child_handles.h"
#include "vm/process/process_internal.h"
#include "vm/terminal/terminal_handles.h"
#include "vm/virtual_machine.h"

namespace kiv::process_detail {

namespace {

// The entry path with its symbolic links resolved, once per VM; every failure (and an entry that
// is no file: "[eval]", "[stdin]", or a path too long to name) keeps the path as given.
const std::string& main_real_path(VirtualMachine& vm)
{
    struct Cache {
        VirtualMachine* vm = nullptr;
        std::string real_path;
    };
    thread_local Cache cache;
    if (cache.vm == &vm && !cache.real_path.empty())
        return cache.real_path;
    const std::string& path = vm.main_path;
    if (vm.main_keeps_links || path.ends_with("[eval]") || path.ends_with("[stdin]") || path.ends_with("[worker eval]") || path.size() >= 1024)
        return path;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return path;
    // Linux names an open descriptor's file through /proc, where other systems have F_GETPATH.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buffer[1024];
    ssize_t length = ::readlink(link, buffer, sizeof buffer);
    ::close(fd);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return path;
    cache.vm = &vm;
    cache.real_path.assign(buffer, static_cast<size_t>(length));
    return cache.real_path;
}

JSC_DEFINE_CUSTOM_GETTER(kivMainGetter, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::PropertyName))
{
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return JSC::JSValue::encode(JSC::jsUndefined());
    Process::get(global);
    JSC::JSValue assigned = state_get(state_of(global), MainOverride);
    if (!assigned.isUndefined())
        return JSC::JSValue::encode(assigned);
    VirtualMachine* vm = global->virtualMachine();
    if (!vm || vm->main_path.empty())
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(js_string(global->vm(), main_real_path(*vm)));
}

JSC_DEFINE_CUSTOM_SETTER(kivMainSetter, (JSC::JSGlobalObject * lexical, JSC::EncodedJSValue, JSC::EncodedJSValue encoded, JSC::PropertyName))
{
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return false;
    Process::get(global);
    // Only a cell replaces the entry path; anything else goes back to it.
    JSC::JSValue value = JSC::JSValue::decode(encoded);
    state_set(global->vm(), state_of(global), MainOverride, value.isCell() ? value : JSC::jsUndefined());
    return true;
}

JSC::JSValue kiv_argv(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr);
    for (const std::string& argument : script_arguments(global))
        array->push(global, js_string(vm, argument));
    return array;
}

JSC::JSValue kiv_env(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    return Process::get(global)->getDirect(vm, identifier(vm, "env"));
}

JSC::JSValue kiv_is_main_thread(Host::GlobalObject* global, JSC::JSObject*)
{
    VirtualMachine* vm = global->virtualMachine();
    return JSC::jsBoolean(vm ? vm->is_main_thread && !vm->worker : global->isMainGlobalObject());
}

}  // namespace

void register_kiv_members()
{
    Host::register_kiv_lazy("argv", kiv_argv);
    Host::register_kiv_lazy("env", kiv_env);
    Host::register_kiv_lazy("isMainThread", kiv_is_main_thread);
    Host::register_kiv_accessor("main", kivMainGetter, kivMainSetter);
    register_spawn_sync();
    register_child_handles();
    terminal_handles::register_terminal_handles();
}

}  // namespace kiv::process_detail
