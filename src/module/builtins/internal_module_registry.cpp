#include "module/builtins/internal_module_registry.h"

#include <array>
#include <atomic>

#include "BuiltinExecutables.h"
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/Interpreter.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/UnlinkedFunctionExecutable.h>
#include <wtf/URL.h>

#include "engine/global_object.h"
#include "engine/vm_client_data.h"
#include "module/builtins/embedded_modules.h"
#include "module/builtins/lazy_bindings.h"
#include "module/builtins/native_exports.h"
#include "module/isolation_cache.h"
#include "module/script_resolution.h"
#include "sys/panic.h"

namespace kiv::builtins {

namespace {

constexpr std::string_view module_names[module_count] = {
    "kiv:ffi", "kiv:sql", "kiv:sqlite", "internal:abort_listener", "internal:assert/assertion_error",
    "internal:assert/calltracker", "internal:assert/myers_diff", "internal:assert/utils", "internal:buffer",
    "internal:cluster/RoundRobinHandle", "internal:cluster/Worker", "internal:cluster/child",
    "internal:cluster/isPrimary", "internal:cluster/primary", "internal:crypto/x509", "internal:debugger",
    "internal:errors", "internal:fifo", "internal:fixed_queue", "internal:freelist", "internal:fs/binding",
    "internal:fs/cp-sync", "internal:fs/cp", "internal:fs/glob", "internal:fs/streams", "internal:fs/watch",
    "internal:fs/watchfile", "internal:html", "internal:http", "internal:http/FakeSocket", "internal:linkedlist",
    "internal:net/isIP", "internal:perf_hooks/monitorEventLoopDelay", "internal:primordials", "internal:promisify",
    "internal:shared", "internal:sql/errors", "internal:sql/mysql", "internal:sql/postgres", "internal:sql/query",
    "internal:sql/shared", "internal:sql/sqlite", "internal:stream/promises", "internal:stream",
    "internal:streams/add-abort-signal", "internal:streams/compose", "internal:streams/destroy",
    "internal:streams/duplex", "internal:streams/duplexify", "internal:streams/duplexpair",
    "internal:streams/end-of-stream", "internal:streams/from", "internal:streams/lazy_transform",
    "internal:streams/legacy", "internal:streams/native-readable", "internal:streams/operators",
    "internal:streams/passthrough", "internal:streams/pipeline", "internal:streams/readable",
    "internal:streams/state", "internal:streams/transform", "internal:streams/utils", "internal:streams/writable",
    "internal:timers", "internal:tls", "internal:tty", "internal:url", "internal:util/colors",
    "internal:util/deprecate", "internal:util/inspect", "internal:util/mime", "internal:validators",
    "internal:webstreams_adapters", "node:_http2_upgrade", "node:_http_agent", "node:_http_client",
    "node:_http_common", "node:_http_incoming", "node:_http_outgoing", "node:_http_server", "node:_stream_duplex",
    "node:_stream_passthrough", "node:_stream_readable", "node:_stream_transform", "node:_stream_wrap",
    "node:_stream_writable", "node:_tls_common", "node:assert/strict", "node:assert", "node:async_hooks",
    "node:child_process", "node:cluster", "node:console", "node:crypto", "node:dgram", "node:diagnostics_channel",
    "node:dns/promises", "node:dns", "node:domain", "node:events", "node:fs/promises", "node:fs", "node:http",
    "node:http2", "node:https", "node:inspector/promises", "node:inspector", "node:net", "node:os",
    "node:path/posix", "node:path", "node:path/win32", "node:perf_hooks", "node:punycode", "node:querystring",
    "node:readline/promises", "node:readline", "node:repl", "node:stream/consumers", "node:stream/promises",
    "node:stream", "node:stream/web", "node:test", "node:timers/promises", "node:timers", "node:tls",
    "node:trace_events", "node:tty", "node:url", "node:util", "node:v8", "node:vm", "node:wasi",
    "node:worker_threads", "node:zlib", "isomorphic-fetch", "node-fetch", "undici", "vercel_fetch", "ws",
    "kiv:internal-for-testing",
    "kiv:test", "kiv:jsc", "kiv:app", "node:buffer", "node:constants", "node:string_decoder", "node:util/types",
    "utf-8-validate", "abort-controller", "node:module", "node:process", "kiv",
};

std::array<std::atomic<NativeModuleGenerator>, module_count - first_native_id> native_generators {};

JSC::EncodedJSValue throw_not_available(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, unsigned id)
{
    std::string_view name = module_names[id];
    JSC::throwException(global, scope, JSC::createError(global, makeString("The built-in module \""_s,
        WTF::String::fromLatin1(std::string(name).c_str()), "\" is not available yet"_s)));
    return {};
}

// Compiles one embedded module's text as a built-in function (so `@` names reach private
// intrinsics) and calls it; its result is the module's exports value.
JSC::JSValue generate_module(Host::GlobalObject* global, JSC::VM& vm, const EmbeddedModule& module)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    ensure_private_globals(global);
    // The text lives for the whole process: wrap it without copying.
    WTF::String text(WTF::StringImpl::createWithoutCopying(std::span(reinterpret_cast<const LChar*>(module.text.data()), module.text.size())));
    WTF::String name = WTF::String::fromLatin1(std::string(module.name).c_str());
    WTF::URL origin { WTF::URL(), WTF::String::fromLatin1(module.origin().c_str()) };
    auto provider = JSC::StringSourceProvider::create(text, JSC::SourceOrigin(origin), name, JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Program);
    JSC::SourceCode source(WTFMove(provider), 0, text.length(), 1, 1);
    JSC::UnlinkedFunctionExecutable* unlinked = JSC::BuiltinExecutables::createExecutable(vm, source, JSC::Identifier::fromString(vm, name),
        JSC::ImplementationVisibility::Public, JSC::ConstructorKind::None, JSC::ConstructAbility::CannotConstruct, JSC::InlineAttribute::None,
        JSC::NeedsClassFieldInitializer::No);
    JSC::FunctionExecutable* executable = unlinked->link(vm, nullptr, source);
    auto* function = JSC::JSFunction::create(vm, global, executable, global);
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(function);
    JSC::MarkedArgumentBuffer arguments;
    JSC::JSValue result = JSC::profiledCall(global, JSC::ProfilingReason::API, function, call_data, global, arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

JSC::JSValue generate_native_module(Host::GlobalObject* global, JSC::VM& vm, unsigned id)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::Vector<JSC::Identifier, 4> names;
    JSC::MarkedArgumentBuffer values;
    if (!run_native_generator(global, id, vm.propertyNames->emptyIdentifier, names, values))
        return {};
    RETURN_IF_EXCEPTION(scope, {});
    return values.isEmpty() ? JSC::jsUndefined() : values.at(0);
}

JSC_DEFINE_HOST_FUNCTION(createInternalModuleByIdFunction, (JSC::JSGlobalObject* lexical_global, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical_global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical_global);
    JSC::JSValue argument = frame->argumentCount() ? frame->uncheckedArgument(0) : JSC::jsNaN();
    int32_t number = argument.toInt32(lexical_global);
    RETURN_IF_EXCEPTION(scope, {});
    unsigned id = static_cast<uint32_t>(number) & 0xFF;
    if (id >= module_count) [[unlikely]]
        panic_fmt("In call to $createInternalModuleById, got invalid id '%u'.", id);
    JSC::JSValue value = createInternalModuleById(global, vm, id);
    RETURN_IF_EXCEPTION(scope, {});
    registry_of(global)->store(vm, id, value);
    return JSC::JSValue::encode(value);
}

}  // namespace

namespace JSCastingHelpers = JSC::JSCastingHelpers;
const JSC::ClassInfo InternalModuleRegistry::s_info = { "InternalModuleRegistry"_s, &JSC::JSNonFinalObject::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(InternalModuleRegistry) };

InternalModuleRegistry::InternalModuleRegistry(JSC::VM& vm, JSC::Structure* structure)
    : Base(vm, structure)
{
}

JSC::Structure* InternalModuleRegistry::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

InternalModuleRegistry* InternalModuleRegistry::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* registry = new (NotNull, JSC::allocateCell<InternalModuleRegistry>(vm)) InternalModuleRegistry(vm, structure);
    registry->finishCreation(vm);
    return registry;
}

void InternalModuleRegistry::finishCreation(JSC::VM& vm)
{
    Base::finishCreation(vm);
    for (unsigned id = 0; id < module_count; id++)
        internalField(id).set(vm, this, JSC::jsUndefined());
}

template<typename Visitor>
void InternalModuleRegistry::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* registry = JSC::jsCast<InternalModuleRegistry*>(cell);
    ASSERT_GC_OBJECT_INHERITS(registry, info());
    JSC::JSNonFinalObject::visitChildren(registry, visitor);
    for (unsigned id = 0; id < module_count; id++)
        visitor.append(registry->internalField(id));
}

DEFINE_VISIT_CHILDREN(InternalModuleRegistry);

void register_native_module(unsigned id, NativeModuleGenerator generator)
{
    if (id < first_native_id || id >= module_count)
        panic_fmt("native module id %u is outside %u to %u", id, first_native_id, module_count - 1);
    native_generators[id - first_native_id].store(generator, std::memory_order_release);
}

NativeModuleGenerator native_module_generator(unsigned id)
{
    if (id < first_native_id || id >= module_count)
        return nullptr;
    return native_generators[id - first_native_id].load(std::memory_order_acquire);
}

bool run_native_generator(Host::GlobalObject* global, unsigned id, const JSC::Identifier& module_key,
    WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    NativeModuleGenerator generator = native_module_generator(id);
    if (!generator) {
        throw_not_available(global, scope, id);
        return false;
    }
    generator(global, module_key, names, values);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

InternalModuleRegistry* registry_of(Host::GlobalObject* global)
{
    // Native callers may come before the start-up registration (tests that make a bare VM).
    register_internal_module_registry();
    return JSC::jsCast<InternalModuleRegistry*>(global->lazyValue(registry_value_id));
}

JSC::JSValue createInternalModuleById(Host::GlobalObject* global, JSC::VM& vm, unsigned id)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (id >= first_native_id)
        RELEASE_AND_RETURN(scope, generate_native_module(global, vm, id));
    const EmbeddedModule* module = embedded_module(id);
    if (!module) {
        throw_not_available(global, scope, id);
        return {};
    }
    RELEASE_AND_RETURN(scope, generate_module(global, vm, *module));
}

JSC::JSValue require_id(Host::GlobalObject* global, unsigned id)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    InternalModuleRegistry* registry = registry_of(global);
    JSC::JSValue stored = registry->slot(id);
    if (stored && !stored.isUndefined())
        return stored;
    JSC::JSValue value = createInternalModuleById(global, vm, id);
    RETURN_IF_EXCEPTION(scope, {});
    registry->store(vm, id, value);
    return value;
}

int registry_id_of(std::string_view name)
{
    for (unsigned id = 0; id < module_count; id++)
        if (module_names[id] == name)
            return static_cast<int>(id);
    return -1;
}

std::string_view registry_name(unsigned id)
{
    return id < module_count ? module_names[id] : std::string_view();
}

void ensure_private_globals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    const BuiltinNamesTable& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    if (global->getDirect(vm, names.internalModuleRegistryPrivateName()))
        return;
    unsigned attributes = JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly;
    global->putDirect(vm, names.internalModuleRegistryPrivateName(), registry_of(global), attributes);
    global->putDirect(vm, names.createInternalModuleByIdPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "createInternalModuleById"_s, createInternalModuleByIdFunction, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.lazyPrivateName(), create_lazy_function(global), attributes);
    global->putDirect(vm, names.resolveSyncPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "resolveSync"_s, module_loader::jsFunctionResolveSyncPrivate, JSC::ImplementationVisibility::Public), attributes);
    global->putDirect(vm, names.evictIsolationSourceProviderCachePrivateName(),
        JSC::JSFunction::create(vm, global, 1, "evictIsolationSourceProviderCache"_s, module_loader::jsFunctionEvictIsolationSourceProviderCache, JSC::ImplementationVisibility::Public), attributes);
}

void register_internal_module_registry()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Host::register_lazy_value(registry_value_id, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return InternalModuleRegistry::create(vm, InternalModuleRegistry::createStructure(vm, global));
        });
        register_native_exports();
    });
}

}  // namespace kiv::builtins
