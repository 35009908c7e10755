#include "module/typescript_reexports.h"

#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSModuleRecord.h>

#include "engine/global_object.h"
#include "module/link_error_location.h"
#include "module/parse_error_location.h"
#include "module/module_evaluation_steps.h"
#include "module/module_record_provider.h"

namespace kiv::module_loader {

namespace {

JSC::Identifier link_step_name(JSC::VM& vm) { return JSC::Identifier::fromString(vm, "moduleDeclarationInstantiation"_s); }
JSC::Identifier engine_link_step_name(JSC::VM& vm) { return JSC::Identifier::fromString(vm, "kivEngineModuleDeclarationInstantiation"_s); }

bool is_typescript_record(JSC::AbstractModuleRecord* record)
{
    auto* module = JSC::jsDynamicCast<JSC::JSModuleRecord*>(record);
    if (!module)
        return false;
    JSC::SourceProvider* provider = module->sourceCode().provider();
    // Only the runtime's providers carry this engine type.
    return provider && provider->sourceType() == JSC::SourceProviderSourceType::KivTranspiledModule
        && static_cast<ModuleRecordSourceProvider*>(provider)->from_typescript();
}

// The modules whose namespace object the link of `record` makes: those it imports or exports again
// as a whole.
void namespace_targets(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, WTF::Vector<JSC::AbstractModuleRecord*, 4>& targets)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto add = [&](const JSC::Identifier& module_name) {
        JSC::AbstractModuleRecord* target = record->hostResolveImportedModule(global, module_name);
        RETURN_IF_EXCEPTION(scope, void());
        if (target && target != record && !targets.contains(target))
            targets.append(target);
    };
    for (const auto& entry : record->importEntries()) {
        if (entry.value.type == JSC::AbstractModuleRecord::ImportEntryType::Namespace) {
            add(entry.value.moduleRequest);
            RETURN_IF_EXCEPTION(scope, void());
        }
    }
    for (const auto& entry : record->exportEntries()) {
        if (entry.value.type == JSC::AbstractModuleRecord::ExportEntry::Type::Namespace) {
            add(entry.value.moduleName);
            RETURN_IF_EXCEPTION(scope, void());
        }
    }
}

JSC_DEFINE_HOST_FUNCTION(linkWithTypeReexports, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(frame->argument(0))) {
        // Dependencies link first, so a chain of re-exports is dropped from its far end; the targets
        // of namespace imports are done again here because in a cycle they may link later.
        WTF::Vector<JSC::AbstractModuleRecord*, 4> targets;
        namespace_targets(global, record, targets);
        RETURN_IF_EXCEPTION(scope, {});
        targets.append(record);
        for (JSC::AbstractModuleRecord* target : targets) {
            if (!is_typescript_record(target))
                continue;
            drop_unresolved_reexports(global, target);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    JSC::JSValue engine_step = global->moduleLoader()->getDirect(vm, engine_link_step_name(vm));
    auto call_data = JSC::getCallData(engine_step);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(global, scope, "the module loader lost its link step"_s);
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < frame->argumentCount(); i++)
        arguments.append(frame->uncheckedArgument(i));
    JSC::JSValue result = JSC::call(global, engine_step, call_data, frame->thisValue(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        // A link error names no place: give it the failing import's.
        auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(frame->argument(0));
        if (record && !vm.isTerminationException(exception)) {
            scope.clearException();
            add_link_error_location(global, record, exception->value());
            // A syntax error the engine's parser found only now (the record came from a summary).
            if (auto* module = JSC::jsDynamicCast<JSC::JSModuleRecord*>(record))
                add_parse_error_location(global, module->sourceCode(), exception->value());
            scope.throwException(global, exception);
        }
        return {};
    }
    return JSC::JSValue::encode(result);
}

}  // namespace

bool drop_unresolved_reexports(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::Vector<WTF::RefPtr<WTF::UniquedStringImpl>, 4> unresolved;
    for (const auto& entry : record->exportEntries()) {
        if (entry.value.type != JSC::AbstractModuleRecord::ExportEntry::Type::Indirect)
            continue;
        JSC::AbstractModuleRecord::Resolution resolution = record->resolveExport(global, entry.value.exportName);
        RETURN_IF_EXCEPTION(scope, false);
        if (resolution.type == JSC::AbstractModuleRecord::Resolution::Type::NotFound)
            unresolved.append(entry.key);
    }
    if (unresolved.isEmpty())
        return true;
    // The record has no operation that removes an export; its table is an ordinary member that
    // nothing has read a copy of yet (namespaces and resolution caches come from it later, and only
    // resolved names are cached).
    auto& entries = const_cast<JSC::AbstractModuleRecord::ExportEntries&>(record->exportEntries());
    for (const auto& name : unresolved)
        entries.remove(name);
    return true;
}

void install_type_reexport_link(JSC::JSGlobalObject* global)
{
    // Runs for every settled module: after the first install a runtime global answers from its slot.
    auto* runtime = JSC::jsDynamicCast<Host::GlobalObject*>(global);
    if (runtime && runtime->lazyValueIfMade(type_reexport_link_slot))
        return;
    JSC::VM& vm = global->vm();
    JSC::JSObject* loader = global->moduleLoader();
    if (!loader || loader->getDirect(vm, engine_link_step_name(vm)))
        return;
    install_module_evaluation_steps(global);
    JSC::Identifier name = link_step_name(vm);
    JSC::JSValue engine_step = loader->getDirect(vm, name);
    if (!engine_step)
        return;
    auto hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    loader->putDirect(vm, engine_link_step_name(vm), engine_step, hidden | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly);
    auto* step = JSC::JSFunction::create(vm, global, 2, name.string(), linkWithTypeReexports, JSC::ImplementationVisibility::Private);
    loader->putDirect(vm, name, step, hidden);
    if (runtime)
        runtime->setLazyValue(type_reexport_link_slot, step);
}

}  // namespace kiv::module_loader
