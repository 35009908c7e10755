/*
 * Compiles the runtime's built-in script functions on demand and makes function objects from them.
 * The registry cuts one shared source text into a range per function, compiles a range when no
 * live executable is held, and links it; creation then wraps the linked executable for one global
 * object. Global set-up runs this path for the internal modules, while `peek` is made later by a
 * registered callback. The registry is reached through the VM's client data, which has to be in
 * place before a function is made.
 */
#include "engine/builtin_functions.h"

#include "BuiltinExecutables.h"
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/UnlinkedFunctionExecutable.h>

#include "base/panic.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"

namespace kiv::builtins {

namespace {

// The id is used directly as the index, so the enumerators and the generated records have to stay
// in the same order.
const BuiltinFunctionRecord& record_of(BuiltinFunctionId id) { return builtin_function_records[static_cast<unsigned>(id)]; }

}  // namespace

BuiltinFunctionRegistry::BuiltinFunctionRegistry(JSC::VM& vm)
    : m_vm(vm)
{
    // The text lives as long as the program: the engine string refers to it without a copy, and
    // every range shares one provider.
    WTF::String text(WTF::StringImpl::createWithoutCopying(std::span(reinterpret_cast<const LChar*>(builtin_source_text), builtin_source_length)));
    Ref<JSC::SourceProvider> provider = JSC::StringSourceProvider::create(text, JSC::SourceOrigin(), WTF::String(), JSC::SourceTaintedOrigin::Untainted,
        TextPosition(), JSC::SourceProviderSourceType::Program);
    for (unsigned i = 0; i < builtin_function_count; i++) {
        const BuiltinFunctionRecord& record = builtin_function_records[i];
        // Each entry holds its own reference to the one provider and differs only in its offsets.
        // Line and column start at 0 for each range, so positions count from the function and not
        // from the start of the combined text.
        m_entries[i].source = JSC::SourceCode(RefPtr<JSC::SourceProvider>(provider.copyRef()), record.start, record.end, 0, 0);
    }
}

BuiltinFunctionRegistry::~BuiltinFunctionRegistry() = default;

JSC::UnlinkedFunctionExecutable* BuiltinFunctionRegistry::executable(BuiltinFunctionId id)
{
    Entry& entry = m_entries[static_cast<unsigned>(id)];
    // The weak handle gives null both before the first compile and after the collector has freed
    // the executable, so one test covers both cases.
    if (JSC::UnlinkedFunctionExecutable* live = entry.executable.get())
        return live;
    const BuiltinFunctionRecord& record = record_of(id);
    JSC::Identifier name = record.executable_name ? JSC::Identifier::fromString(m_vm, WTF::String::fromLatin1(record.executable_name)) : m_vm.propertyNames->emptyIdentifier;
    // `private_within` is tested first and so wins over `is_private` when a record sets both.
    JSC::UnlinkedFunctionExecutable* made = JSC::BuiltinExecutables::createExecutable(m_vm, entry.source, name,
        record.private_within ? JSC::ImplementationVisibility::PrivateRecursive
            : record.is_private ? JSC::ImplementationVisibility::Private
                                : JSC::ImplementationVisibility::Public,
        JSC::ConstructorKind::None,
        record.constructible ? JSC::ConstructAbility::CanConstruct : JSC::ConstructAbility::CannotConstruct,
        record.inline_always ? JSC::InlineAttribute::Always : JSC::InlineAttribute::None, JSC::NeedsClassFieldInitializer::No);
    // The registry is the handle's owner and the entry its context. The result is read back
    // through the handle, so the caller gets null if the handle is not live.
    entry.executable = JSC::Weak<JSC::UnlinkedFunctionExecutable>(made, this, &entry);
    return entry.executable.get();
}

JSC::FunctionExecutable* BuiltinFunctionRegistry::link(BuiltinFunctionId id)
{
    JSC::UnlinkedFunctionExecutable* unlinked = executable(id);
    if (!unlinked)
        return nullptr;
    // The registry holds the unlinked executable only weakly; the linked one refers to it and
    // keeps it from being collected while the function is in use.
    return unlinked->link(m_vm, nullptr, source(id));
}

BuiltinFunctionRegistry& registry_of(JSC::VM& vm)
{
    WebCore::JSVMClientData* client_data = WebCore::JSVMClientData::from(vm);
    if (!client_data) [[unlikely]]
        panic_fmt("built-in functions need the runtime's client data on the VM");
    return client_data->builtinFunctions();
}

JSC::FunctionExecutable* link_builtin_function(JSC::VM& vm, BuiltinFunctionId id) { return registry_of(vm).link(id); }

// Body of the function object used when termination stops a compile: it ignores its arguments and
// returns undefined.
static JSC_DECLARE_HOST_FUNCTION(terminated_stand_in);
JSC_DEFINE_HOST_FUNCTION(terminated_stand_in, (JSC::JSGlobalObject*, JSC::CallFrame*)) { return JSC::JSValue::encode(JSC::jsUndefined()); }

JSC::JSFunction* create_builtin_function(JSC::JSGlobalObject* global, BuiltinFunctionId id)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A worker being terminated has its termination pending through whatever it still builds, and
    // fails to compile what it has not compiled yet. Its script never runs again: the function, or a
    // stand-in, keeps the half-built object whole while the termination unwinds.
    JSC::FunctionExecutable* executable = link_builtin_function(vm, id);
    if (!executable && (vm.hasTerminationRequest() || vm.hasPendingTerminationException()))
        return JSC::JSFunction::create(vm, global, 0, WTF::emptyString(), terminated_stand_in, JSC::ImplementationVisibility::Private);
    if (!executable) {
        // An exception that is already pending goes to the caller unchanged. With none pending, an
        // out-of-memory error is thrown, so that null comes with an exception.
        RETURN_IF_EXCEPTION(scope, nullptr);
        JSC::throwOutOfMemoryError(global, scope);
        return nullptr;
    }
    // An async function's body makes its own promise, so a plain function object calls it rightly.
    return JSC::JSFunction::create(vm, global, executable, global);
}

JSC_DEFINE_HOST_FUNCTION(jsFunctionInherits, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Too few arguments answer false before any conversion, so nothing can throw here.
    if (frame->argumentCount() < 2)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    double number = frame->uncheckedArgument(0).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Clamping comes before the cast, because casting a double outside the range of int is
    // undefined. 2.7 becomes 2, 1e10 becomes 16 and -5 becomes -1; NaN and the infinities become
    // 0.
    int kind = std::isfinite(number) ? static_cast<int>(std::trunc(std::clamp(number, -1.0, 16.0))) : 0;
    JSC::JSValue value = frame->uncheckedArgument(1);
    if (!value.isCell())
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    JSC::JSCell* cell = value.asCell();
    // Array buffers are recognised by their cell type and do not go through the class names.
    if (kind == static_cast<int>(InheritsKind::array_buffer))
        return JSC::JSValue::encode(JSC::jsBoolean(cell->type() == JSC::ArrayBufferType));
    // Built from the same rows as InheritsKind, so an enumerator's value is also the index of its
    // class name.
    static constexpr ASCIILiteral class_names[] = {
#define KIV_INHERITS_KIND(name, class_name) class_name##_s,
#include "engine/inherits_kinds.def"
#undef KIV_INHERITS_KIND
    };
    // The clamp above still lets through -1 and numbers past the last row.
    if (kind < 0 || kind >= static_cast<int>(std::size(class_names)))
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    // Native classes are told apart by their class-info chain, which scripts cannot forge.
    for (const JSC::ClassInfo* info = cell->classInfo(); info; info = info->parentClass) {
        // Each step goes to the parent class, so an object of a derived class matches when the
        // walk reaches its base.
        if (info->className == class_names[kind])
            return JSC::JSValue::encode(JSC::jsBoolean(true));
    }
    return JSC::JSValue::encode(JSC::jsBoolean(false));
}

void install_builtin_globals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    WebCore::JSVMClientData* client_data = WebCore::JSVMClientData::from(vm);
    if (!client_data)
        return;  // a VM without the runtime's names runs no built-in script code
    const BuiltinNamesTable& names = client_data->builtinNames();
    unsigned attributes = JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly;
    for (const BuiltinModuleRecord& module : builtin_module_records) {
        if (!module.internal)
            continue;
        // A module's functions lie next to each other in the records: `first` 10 and `count` 3
        // cover 10, 11 and 12. The index is also the function's id.
        for (unsigned i = module.first; i < module.first + module.count; i++) {
            const BuiltinFunctionRecord& record = builtin_function_records[i];
            JSC::JSFunction* function = create_builtin_function(global, static_cast<BuiltinFunctionId>(i));
            if (!function)
                panic_fmt("built-in function %s of %s does not compile", record.name, module.name);
            // `private_name` points to a member function of the names table, called here to get
            // the symbol. It has to be set for each function of an internal module.
            global->putDirect(vm, (names.*record.private_name)(), function, attributes);
        }
    }
    global->putDirect(vm, names.inheritsPrivateName(),
        JSC::JSFunction::create(vm, global, 1, "inherits"_s, jsFunctionInherits, JSC::ImplementationVisibility::Public), attributes);
}

void register_builtin_function_members()
{
    // The functions belong to a global object, and none is at hand during registration, so the
    // callback makes them from the one it is given.
    Host::register_kiv_lazy("peek", [](Host::GlobalObject* global, JSC::JSObject*) -> JSC::JSValue {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSFunction* peek = create_builtin_function(global, BuiltinFunctionId::promiseInspectionPeek);
        // Checked after each creation, so a failure returns the empty value with the exception
        // pending and `status` is never set to null.
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSFunction* status = create_builtin_function(global, BuiltinFunctionId::promiseInspectionPeekStatus);
        RETURN_IF_EXCEPTION(scope, {});
        peek->putDirect(vm, JSC::Identifier::fromString(vm, "status"_s), status, JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
        return peek;
    });
}

}  // namespace kiv::builtins
