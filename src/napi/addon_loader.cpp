// process.dlopen: opens a native addon and initialises the Node-API modules it offers, entered
// through its `napi_register_module_v1` symbol or registered from a static constructor through
// napi_module_register while the library opens.

#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>

#include "napi/addon_loader.h"
#include "napi/napi_env.h"
#include "napi/napi_references.h"
#include "napi/v8_registration.h"
#include "standalone/payload_reader.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

namespace kiv::napi {

namespace {

// Static constructors run only on a library's first open: what each library registered is kept
// by handle, so that opening it again (into another module object) initialises it again.
std::mutex registered_lock;
// Keyed by the handle dlopen returns, which is the same for a library that is already open, so a
// later open finds the first one's records. The returned reference is used only while
// registered_lock is held.
std::map<void*, std::vector<napi_module>>& registered_by_library()
{
    static std::map<void*, std::vector<napi_module>> map;
    return map;
}
// The same for libraries registering through the V8 interface (node::node_module records).
std::map<void*, std::vector<void*>>& v8_registered_by_library()
{
    static std::map<void*, std::vector<void*>> map;
    return map;
}

std::string file_url(std::string_view path)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string url = "file://";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and c >>
    // 4 would index outside the hex table.
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("!'()*-./:_~").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// True when the library's dynamic symbols name the V8 interface: such a Node-API addon may copy a
// napi_value into a v8::Local and back, as node lets it, so its values must be V8 handles.
bool links_v8_interface(void* handle)
{
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return false;
    ElfW(Addr) strings = 0;
    size_t size = 0;
    // Only the string table's address and length are needed, and the walk relies on the DT_NULL
    // entry that ends every dynamic section.
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB)
            strings = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_STRSZ)
            size = entry->d_un.d_val;
    }
    if (!strings || !size)
        return false;
    // glibc relocates the table's address in place; a loader that does not leaves it relative.
    if (strings < map->l_addr)
        strings += map->l_addr;
    // The table is one block of NUL-separated names, so it is searched whole by length, not as a C
    // string. The two prefixes are how the Itanium C++ ABI mangles members of namespace v8, the
    // second for const member functions.
    std::string_view table(reinterpret_cast<const char*>(strings), size);
    return table.find("_ZN2v8") != std::string_view::npos || table.find("_ZNK2v8") != std::string_view::npos;
}

// Only builds the error; throwing it is left to the caller, which has the throw scope.
JSC::JSObject* error_with_code(JSC::JSGlobalObject* global, const WTF::String& message, WTF::ASCIILiteral code)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* error = JSC::createError(global, message);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String(code)));
    return error;
}

// Marks the exports of an addon with its library, as a hidden property.
void attach_library(NapiEnv* env, JSC::JSValue exports, void* handle)
{
    if (!exports.isObject())
        return;
    JSC::JSObject* object = JSC::asObject(exports);
    JSC::VM& vm = *env->vm;
    // The first mark stays. When two modules of one library return the same exports object, the
    // second call finds the property and leaves it alone.
    if (object->getDirect(vm, env->state->dlopen_handle_key))
        return;
    object->putDirect(vm, env->state->dlopen_handle_key, NapiExternal::create(env, handle, nullptr, nullptr),
        JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
}

// Initialises one statically registered module into `module`; false with an exception pending
// (or an error stored for the caller) on failure.
void initialise_registered(Host::GlobalObject* global, GlobalState* state, const napi_module& record, JSC::JSObject* module, void* handle)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!record.nm_register_func) {
        JSC::throwException(global, scope, JSC::createError(global, "Module has no declared entry point."_s));
        return;
    }
    // This function owns one reference, and each return below gives it back with deref. Whatever
    // must use the environment later holds its own, as napi_create_async_work does.
    NapiEnv* env = NapiEnv::create(global, record);
    // Has to be settled before the first value is handed to the addon, since it decides what form
    // its values take.
    if (links_v8_interface(handle))
        env->use_v8_handles();
    WTF::String name = decode_utf8(record.nm_modname, napi_auto_length);
    JSC::JSValue exports = module->get(global, JSC::Identifier::fromString(vm, "exports"_s));
    if (scope.exception()) {
        env->deref();
        return;
    }
    // A primitive is wrapped in its object form; undefined and null cannot be, so toObject throws
    // for them and the load ends here.
    if (!exports.isObject()) {
        exports = exports.toObject(global);
        if (scope.exception()) {
            env->deref();
            return;
        }
    }
    // Read before the scope closes: a V8 handle does not outlive it.
    JSC::JSValue result;
    {
        CallbackScope handles(env);
        state->append(exports);
        // A null return leaves result empty, which is reported as an error below. The entry-symbol
        // path differs: there null means that the given exports stay.
        napi_value returned = record.nm_register_func(to_env(env), to_napi(env, exports));
        if (returned)
            result = from_napi(env, returned);
    }
    // Checked before the empty result, so that the addon's own exception reaches the caller
    // instead of the generic message.
    if (scope.exception()) {
        env->deref();
        return;
    }
    if (!result) {
        env->deref();
        JSC::throwException(global, scope, JSC::createError(global, makeString("Node-API module \""_s, name, "\" returned an error"_s)));
        return;
    }
    if (!result.isObject()) {
        env->deref();
        JSC::throwException(global, scope, JSC::createError(global, makeString("Expected Node-API module \""_s, name, "\" to return an exports object"_s)));
        return;
    }
    attach_library(env, result, handle);
    // module.exports is written only when the addon returned something other than the object it
    // was given; otherwise its changes are already visible there.
    if (result != exports)
        module->putDirect(vm, JSC::Identifier::fromString(vm, "exports"_s), result);
    env->deref();
}

// Initialises a library that registered nothing while opening but exports the entry symbol. There
// is no napi_module from the addon, so one is filled in here, with version 8 unless the library
// exports a version function.
void initialise_by_entry_symbol(Host::GlobalObject* global, JSC::JSObject* module, void* handle, const std::string& path, napi_addon_register_func entry)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto version_function = reinterpret_cast<node_api_addon_get_api_version_func>(dlsym(handle, "node_api_module_get_api_version_v1"));
    std::string url = file_url(path);
    napi_module record {};
    record.nm_version = version_function ? version_function() : 8;
    record.nm_modname = "[no modname]";
    NapiEnv* env = NapiEnv::create(global, record);
    if (links_v8_interface(handle))
        env->use_v8_handles();
    // The environment needs its own copy because url ends with this function. nm_filename shares
    // that buffer, and node_api_get_module_file_name hands it out.
    env->module_file_name = strdup(url.c_str());
    env->module.nm_filename = env->module_file_name;
    const JSC::Identifier exports_name = JSC::Identifier::fromString(vm, "exports"_s);
    JSC::JSValue exports = module->get(global, exports_name);
    if (scope.exception()) {
        env->deref();
        return;
    }
    // Starts as the given exports, so an entry that returns null and only adds properties to its
    // argument succeeds.
    JSC::JSValue result = exports;
    {
        CallbackScope handles(env);
        env->state->append(exports);
        napi_value returned = entry(to_env(env), to_napi(env, exports));
        if (returned)
            result = from_napi(env, returned);
    }
    // Covers both an exception held by the environment and one already pending; in either case
    // module.exports is left unreplaced.
    if (env->throw_held_exception() || scope.exception()) {
        env->deref();
        return;
    }
    attach_library(env, result, handle);
    if (result != exports)
        module->putDirect(vm, exports_name, result);
    env->deref();
}

// Static constructors run on the thread that calls dlopen and receive no argument, so this is how
// napi_module_register learns which global's load is in progress. Null when this thread is opening
// nothing.
thread_local GlobalState* opening_state = nullptr;

// Tries the ways an addon can present itself in a fixed order: V8 records, Node-API records, the
// Node-API entry symbol, then the V8 entry symbol. The first one found is used alone. The result
// reaches script through the module object; the call itself returns undefined.
JSC_DEFINE_HOST_FUNCTION(processDlopen, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    VirtualMachine* machine = VirtualMachine::get();
    if (machine && !machine->allow_addons) {
        JSC::throwException(lexical, scope,
            error_with_code(lexical, "Cannot load native addon because loading addons is disabled."_s, "ERR_DLOPEN_DISABLED"_s));
        return {};
    }
    if (frame->argumentCount() < 2) {
        JSC::JSObject* error = JSC::createTypeError(lexical, "process.dlopen needs at least 2 arguments"_s);
        error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String("ERR_MISSING_ARGS"_s)));
        JSC::throwException(lexical, scope, error);
        return {};
    }
    JSC::JSValue module_value = frame->argument(0);
    if (!module_value.isObject())
        return JSC::throwVMTypeError(lexical, scope, "The \"module\" argument must be an object"_s);
    JSC::JSObject* module = JSC::asObject(module_value);
    // The conversion can run script and throw, so it is finished before any loading state is
    // touched.
    WTF::String filename = frame->argument(1).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    int flags = RTLD_LAZY;
    // An explicit undefined counts as absent and keeps RTLD_LAZY.
    if (!frame->argument(2).isUndefined()) {
        flags = frame->argument(2).toInt32(lexical);
        RETURN_IF_EXCEPTION(scope, {});
    }
    std::string path = filename.utf8().toStdString();
    if (path.starts_with("file://"))
        path = path.substr(7);
    // The system loads an addon only from a real file; one embedded in a compiled executable is
    // written out first.
    if (const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed())
        if (std::optional<std::string> extracted = graph->extract_to_temp_file(path, "node"))
            path = std::move(*extracted);

    GlobalState* state = global_state(global);
    // The count is remembered as well as the list because a registration without an entry point
    // raises the count but adds no record.
    uint32_t registrations = state->registration_count;
    state->pending_modules.clear();
    // The previous value is put back after dlopen, so a static constructor that itself opens an
    // addon on this thread does not lose the outer load's state.
    GlobalState* outer = std::exchange(opening_state, state);
    std::vector<void*> v8_records;
    v8shim::begin_v8_registration(&v8_records);
    void* handle = dlopen(path.c_str(), flags);
    v8shim::end_v8_registration();
    opening_state = outer;
    if (!handle) {
        // Read straight away, since a later dl call could replace the message. It may be null,
        // hence the fallback text.
        const char* reason = dlerror();
        JSC::throwException(lexical, scope, error_with_code(lexical, WTF::String::fromUTF8(reason ? reason : "dlopen failed"), "ERR_DLOPEN_FAILED"_s));
        return {};
    }

    {
        std::lock_guard guard(registered_lock);
        // Indexing creates an empty entry when there is none. A first open fills it, a repeated
        // open without new records copies from it, and an entry still empty is erased below.
        auto& known = v8_registered_by_library()[handle];
        if (!v8_records.empty() && known.empty())
            known = v8_records;
        else if (v8_records.empty())
            v8_records = known;
        if (known.empty())
            v8_registered_by_library().erase(handle);
    }
    if (!v8_records.empty()) {
        v8shim::initialise_v8_records(global, v8_records, module);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(JSC::jsUndefined());
    }

    std::vector<napi_module> modules;
    // A changed count means that constructors ran during this open. The records are moved out
    // before any initialiser runs, because an initialiser may call process.dlopen again, which
    // clears pending_modules.
    if (state->registration_count != registrations) {
        modules = std::move(state->pending_modules);
        state->pending_modules.clear();
        std::lock_guard guard(registered_lock);
        auto& known = registered_by_library()[handle];
        if (known.empty())
            known = modules;
    } else {
        std::lock_guard guard(registered_lock);
        auto found = registered_by_library().find(handle);
        if (found != registered_by_library().end())
            modules = found->second;
    }

    if (!modules.empty() || state->registration_count != registrations) {
        if (modules.empty()) {
            // napi_module_register was given no entry point.
            JSC::throwException(lexical, scope, JSC::createError(lexical, "Module has no declared entry point."_s));
            return {};
        }
        // Works on a local copy with registered_lock released: addon code may open another
        // library, which takes that lock. Records run in registration order and the first failure
        // stops the rest.
        for (const napi_module& record : modules) {
            initialise_registered(global, state, record, module, handle);
            RETURN_IF_EXCEPTION(scope, {});
        }
        return JSC::JSValue::encode(JSC::jsUndefined());
    }

    auto entry = reinterpret_cast<napi_addon_register_func>(dlsym(handle, "napi_register_module_v1"));
    if (!entry) {
        if (void* v8_entry = dlsym(handle, v8shim::v8_entry_symbol())) {
            v8shim::initialise_v8_entry(global, v8_entry, module);
            RETURN_IF_EXCEPTION(scope, {});
            return JSC::JSValue::encode(JSC::jsUndefined());
        }
        // Neither table holds a record for this handle here and no initialiser has run, so the
        // open can be undone.
        dlclose(handle);
        JSC::throwException(lexical, scope,
            error_with_code(lexical, "symbol 'napi_register_module_v1' not found in native module. Is this a Node API (napi) module?"_s, "ERR_DLOPEN_FAILED"_s));
        return {};
    }
    initialise_by_entry_symbol(global, module, handle, path, entry);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC::JSObject* make_dlopen(Host::GlobalObject* global)
{
    return JSC::jsCast<JSC::JSObject*>(global->lazyValue(slots::dlopen_function));
}

}  // namespace

void register_addon_loader()
{
    // The slots and hooks are process-wide, so calls after the first change nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        Host::register_lazy_value(slots::global_state, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return GlobalState::create(vm, global);
        });
        Host::register_lazy_value(slots::dlopen_function, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSFunction::create(vm, global, 2, "dlopen"_s, processDlopen, JSC::ImplementationVisibility::Public);
        });
        Process::make_dlopen = &make_dlopen;
        v8shim::register_v8_interface();
    });
}

}  // namespace kiv::napi

using namespace kiv::napi;

// Usually runs inside dlopen, where opening_state is set. Called at another time, it falls back to
// the current global, and without one the registration is dropped.
NAPI_EXPORT void napi_module_register(napi_module* mod)
{
    GlobalState* state = opening_state;
    if (!state) {
        kiv::Host::GlobalObject* global = kiv::VirtualMachine::current_global();
        if (!global)
            return;
        state = global_state(global);
    }
    // Counted before the entry point is checked, so that processDlopen can tell "registered
    // without an entry point" from "registered nothing".
    ++state->registration_count;
    // The struct is copied, but the pointers in it still refer to the library's own code and
    // strings.
    if (mod && mod->nm_register_func)
        state->pending_modules.push_back(*mod);
}

NAPI_EXPORT napi_status node_api_get_module_file_name(napi_env env, const char** result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    *result = napi_env_record->module_file_name;
    NAPI_OK();
}
