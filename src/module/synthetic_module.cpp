/*
 * Makes ES modules out of JavaScript values that already exist. A source cell carries the value
 * through the module loader to a replaced parse step, which works out the export names, has the
 * engine parse a small generated module with those exports, and parks the values under the
 * resulting record. The replaced evaluate step takes them out and writes them into the module's
 * variables just before the engine runs it. Both steps are installed when the source cell's
 * structure is made, so creating a source is enough to prepare its global. Exports can also be
 * overwritten later, through the same binding writer.
 */
#include "module/synthetic_module.h"

#include "engine/global_object.h"

#include <JavaScriptCore/AbstractModuleRecord.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSLexicalEnvironment.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/SourceProvider.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <wtf/HashMap.h>
#include <wtf/URL.h>
#include <wtf/text/StringBuilder.h>

namespace kiv::synthetic {

// The class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

// The plain names are the ones the engine looks its steps up by; the "kivEngine" names hold the
// engine's own functions once `replace_step` has moved them aside.
JSC::Identifier parse_step_name(JSC::VM& vm) { return JSC::Identifier::fromString(vm, "parseModule"_s); }
JSC::Identifier engine_parse_step_name(JSC::VM& vm) { return JSC::Identifier::fromString(vm, "kivEngineParseModule"_s); }
JSC::Identifier evaluate_step_name(JSC::VM& vm) { return JSC::Identifier::fromString(vm, "evaluate"_s); }
JSC::Identifier engine_evaluate_step_name(JSC::VM& vm) { return JSC::Identifier::fromString(vm, "kivEngineEvaluate"_s); }

// Values of parsed synthetic modules, waiting for their module's evaluation; one VM per thread.
thread_local WTF::HashMap<JSC::AbstractModuleRecord*, JSC::Strong<JSC::JSArray>>* pending_values = nullptr;

// Names and values of a source, in property order; false with an exception pending.
bool collect_exports(JSC::JSGlobalObject* global, SyntheticModuleSource* source, WTF::Vector<JSC::Identifier, 4>& names, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = source->value();
    if (source->mode() == SyntheticExports::listed) {
        // [names, values], both arrays of the same length.
        auto* pair = JSC::jsCast<JSC::JSArray*>(value);
        // Unchecked reads are fine here because the `create` overload for lists always builds the
        // pair with exactly two elements.
        auto* listed_names = JSC::jsCast<JSC::JSArray*>(pair->getIndexQuickly(0));
        auto* listed_values = JSC::jsCast<JSC::JSArray*>(pair->getIndexQuickly(1));
        for (unsigned i = 0; i < listed_names->length(); i++) {
            JSC::JSValue name = listed_names->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            JSC::JSValue property = listed_values->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            // Reading the string may have to join its pieces first, which can throw, hence the
            // check before the value is appended; names and values must stay index for index in
            // step.
            names.append(JSC::Identifier::fromString(vm, JSC::asString(name)->value(global)));
            RETURN_IF_EXCEPTION(scope, false);
            values.append(property);
        }
        return true;
    }
    bool with_default = source->mode() != SyntheticExports::own_properties;
    // The whole value becomes the default export and goes first, so it is bound to `v0`.
    if (with_default) {
        names.append(vm.propertyNames->defaultKeyword);
        values.append(value);
    }
    // A primitive has no properties to list. Under `own_properties` it therefore gives no exports
    // at all, and the module text is the empty export.
    if (source->mode() == SyntheticExports::default_only || !value.isObject())
        return true;
    JSC::JSObject* object = JSC::asObject(value);
    if (source->mode() == SyntheticExports::object_with_default) {
        // An array keeps just its default export in this mode, so its indexes and `length` do not
        // become named exports. The test itself can throw, for example on a revoked proxy.
        bool array = JSC::isArray(global, object);
        RETURN_IF_EXCEPTION(scope, false);
        if (array)
            return true;
    }
    JSC::PropertyNameArray properties(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    // Non-enumerable properties are exported too, while symbols are left out by the mode above.
    // Going through the method table lets a proxy or other special object answer for itself.
    object->methodTable()->getOwnPropertyNames(object, global, properties, JSC::DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, false);
    for (const JSC::Identifier& name : properties) {
        // The default export is already the whole value, and exporting a name twice is a syntax
        // error. So { default: 1, a: 2 } exports the object as default and 2 as `a`; under
        // `own_properties` the default export would be 1.
        if (with_default && name == vm.propertyNames->defaultKeyword)
            continue;
        // An export name must be well-formed text; a name with a lone surrogate cannot be one.
        if (!name.string().is8Bit()) {
            // Only 16-bit strings need the scan, as 8-bit ones cannot hold surrogates. The units
            // D83D DE00 form a pair and are stepped over together; D83D followed by a letter, or
            // at the end, fails and the property is left out.
            auto units = name.string().span16();
            bool well_formed = true;
            for (size_t i = 0; i < units.size() && well_formed; i++) {
                if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1]))
                    i++;
                else if (U16_IS_SURROGATE(units[i]))
                    well_formed = false;
            }
            if (!well_formed)
                continue;
        }
        // This runs getters, which may throw. The value is read once, at parse time, so later
        // changes to the object's property do not reach the export.
        JSC::JSValue property = object->get(global, name);
        RETURN_IF_EXCEPTION(scope, false);
        names.append(name);
        values.append(property);
    }
    return true;
}

// Writes any export name as a quoted literal. Property names are arbitrary text, and a raw quote,
// backslash or line break would end or break the literal in the generated source.
void append_string_literal(WTF::StringBuilder& text, const WTF::String& name)
{
    text.append('"');
    for (unsigned i = 0; i < name.length(); i++) {
        char16_t c = name[i];
        if (c == '"' || c == '\\') {
            text.append('\\');
            text.append(c);
        } else if (c < 0x20 || c == 0x2028 || c == 0x2029) {
            // Four hexadecimal digits, highest first: a line feed, 0x0A, gives 0, 0, 0, a.
            text.append("\\u"_s);
            for (int shift = 12; shift >= 0; shift -= 4)
                text.append("0123456789abcdef"[(c >> shift) & 0xF]);
        } else {
            text.append(c);
        }
    }
    text.append('"');
}

// "var v0, v1; export { v0 as "a", v1 as "default" };": bindings without initialisers, so the
// module's evaluation keeps the values written into them just before it.
WTF::String module_text(const WTF::Vector<JSC::Identifier, 4>& names)
{
    WTF::StringBuilder text;
    // Without names the text below would be a `var` with nothing after it, which does not parse.
    if (names.isEmpty())
        return "export {};"_s;
    text.append("var "_s);
    for (size_t i = 0; i < names.size(); i++) {
        if (i)
            text.append(", "_s);
        // The local names are numbered rather than taken from the exports, so reserved words and
        // names with spaces work. `evaluateWithSynthetic` rebuilds the same names from the index,
        // so the two must change together.
        text.append('v', i);
    }
    text.append(";\nexport { "_s);
    for (size_t i = 0; i < names.size(); i++) {
        if (i)
            text.append(", "_s);
        text.append('v', i, " as "_s);
        append_string_literal(text, names[i].string());
    }
    text.append(" };\n"_s);
    return text.toString();
}

JSC::JSLexicalEnvironment* environment_of(JSC::AbstractModuleRecord* record)
{
    // The module environment's class derives from the lexical environment's.
    auto* cell = reinterpret_cast<JSC::JSCell*>(record->moduleEnvironmentMayBeNull());
    // Null when the record has no environment yet; both callers check for this and skip the write.
    return cell ? JSC::jsDynamicCast<JSC::JSLexicalEnvironment*>(cell) : nullptr;
}

// Read-only bindings are written as well, without an error, so a `const` export can be replaced.
// The result is false when the environment has no such local.
bool write_binding(JSC::JSGlobalObject* global, JSC::JSLexicalEnvironment* environment, const JSC::Identifier& local, JSC::JSValue value)
{
    bool put = false;
    // Invalidate, not touch: compiled code may have folded the old value of a constant binding.
    JSC::symbolTablePutInvalidateWatchpointSet(environment, global, local, value, false, true, put);
    return put;
}

// Stands in for the loader's parse step, with the module key as first argument and the source as
// second. Ordinary sources pass straight through to the engine's step with their arguments
// unchanged; a synthetic one is swapped for generated text, and its values are set aside until
// evaluation.
JSC_DEFINE_HOST_FUNCTION(parseModuleWithSynthetic, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* loader = global->moduleLoader();
    JSC::JSValue engine_step = loader->getDirect(vm, engine_parse_step_name(vm));
    auto call_data = JSC::getCallData(engine_step);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::throwVMTypeError(global, scope, "the module loader lost its parse step"_s);
    JSC::MarkedArgumentBuffer arguments;
    for (size_t i = 0; i < frame->argumentCount(); i++)
        arguments.append(frame->uncheckedArgument(i));
    auto* source = JSC::jsDynamicCast<SyntheticModuleSource*>(frame->argument(1));
    if (!source)
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, engine_step, call_data, frame->thisValue(), arguments)));

    WTF::String key = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::Vector<JSC::Identifier, 4> names;
    JSC::MarkedArgumentBuffer values;
    if (!collect_exports(global, source, names, values))
        return {};
    // The key serves as both origin and URL of the generated text, so the module goes by its own
    // key in the engine.
    auto provider = JSC::StringSourceProvider::create(module_text(names), JSC::SourceOrigin(WTF::URL({}, key)), WTF::String(key), JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Module);
    // The engine gets the same key but the generated code in place of the synthetic cell, which it
    // could not parse.
    arguments.clear();
    arguments.append(frame->argument(0));
    arguments.append(JSC::JSSourceCode::create(vm, JSC::SourceCode(WTFMove(provider))));
    JSC::JSValue parsed = JSC::call(global, engine_step, call_data, frame->thisValue(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    // The engine's step answers with a promise that is already settled.
    JSC::JSValue record_value = parsed;
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(parsed)) {
        // A promise that is not fulfilled, such as one rejected by a syntax error, goes back as it
        // is, so the loader handles the failure and no values are parked.
        if (promise->status(vm) != JSC::JSPromise::Status::Fulfilled)
            return JSC::JSValue::encode(parsed);
        record_value = promise->result(vm);
    }
    auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(record_value);
    if (!record)
        return JSC::JSValue::encode(parsed);
    JSC::JSArray* kept = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
    RETURN_IF_EXCEPTION(scope, {});
    if (!pending_values)
        pending_values = new WTF::HashMap<JSC::AbstractModuleRecord*, JSC::Strong<JSC::JSArray>>();
    // The table lies outside the garbage-collected heap, so the strong handle is what keeps the
    // values alive until evaluation. Element i of the array belongs to variable `v` plus i.
    pending_values->set(record, JSC::Strong<JSC::JSArray>(vm, kept));
    return JSC::JSValue::encode(record);
}

// Stands in for the loader's evaluate step, with the module record as second argument. It fills
// the bindings of a synthetic module when values are waiting for that record, then evaluates as
// usual.
JSC_DEFINE_HOST_FUNCTION(evaluateWithSynthetic, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (pending_values && !pending_values->isEmpty()) {
        if (auto* record = JSC::jsDynamicCast<JSC::AbstractModuleRecord*>(frame->argument(1))) {
            auto found = pending_values->find(record);
            if (found != pending_values->end()) {
                // The array is taken out before the entry is removed, since removal ends the
                // handle. Removing it first also means the values are written at most once, so a
                // later call for the same record cannot undo an override.
                JSC::JSArray* values = found->value.get();
                pending_values->remove(found);
                if (JSC::JSLexicalEnvironment* environment = environment_of(record)) {
                    for (unsigned i = 0; i < values->length(); i++) {
                        JSC::JSValue value = values->getIndex(global, i);
                        RETURN_IF_EXCEPTION(scope, {});
                        // With exports `default` and `a`, element 0 goes into `v0` and element 1
                        // into `v1`, matching the order in the module text.
                        write_binding(global, environment, JSC::Identifier::fromString(vm, makeString('v', i)), value);
                        RETURN_IF_EXCEPTION(scope, {});
                    }
                }
            }
        }
    }
    // What the engine's own step does, called directly: a module with top-level await comes back
    // here on every resumption, so no property lookup or script call stands in the way.
    auto* loader = JSC::jsDynamicCast<JSC::JSModuleLoader*>(frame->thisValue());
    if (!loader)
        return JSC::JSValue::encode(JSC::jsUndefined());
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(loader->evaluate(global, frame->argument(0), frame->argument(1), frame->argument(2), frame->argument(3), frame->argument(4))));
}

// Moves the engine's function to `engine_name` and puts `function` in its place. A loader without
// such a step is left as it was.
void replace_step(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* loader, const JSC::Identifier& name, const JSC::Identifier& engine_name, unsigned length, JSC::NativeFunction function)
{
    JSC::JSValue engine_step = loader->getDirect(vm, name);
    if (!engine_step)
        return;
    auto hidden = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
    // Kept read-only and undeletable because the replaced parse step calls the engine's function
    // through this property.
    loader->putDirect(vm, engine_name, engine_step, hidden | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly);
    loader->putDirect(vm, name, JSC::JSFunction::create(vm, global, length, name.string(), function, JSC::ImplementationVisibility::Private), hidden);
}

// Makes sure `global`'s module loader turns SyntheticModuleSource cells into module records.
void install_synthetic_parse_step(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    JSC::JSObject* loader = global->moduleLoader();
    // The engine's parse step under its second name doubles as the mark that installation is done.
    // A second pass would save our own function as the engine's, and parsing would then call
    // itself without end.
    if (!loader || loader->getDirect(vm, engine_parse_step_name(vm)))
        return;
    replace_step(vm, global, loader, parse_step_name(vm), engine_parse_step_name(vm), 2, parseModuleWithSynthetic);
    replace_step(vm, global, loader, evaluate_step_name(vm), engine_evaluate_step_name(vm), 3, evaluateWithSynthetic);
}

// The structure of `global`'s sources, with the parse step that reads them installed.
JSC::Structure* structure_for(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    install_synthetic_parse_step(vm, global);
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, SyntheticModuleSource::StructureFlags), SyntheticModuleSource::info());
}

}  // namespace

const JSC::ClassInfo SyntheticModuleSource::s_info = { "SyntheticModuleSource"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(SyntheticModuleSource) };

// Reports the held value to the garbage collector; between creation and parsing this cell may be
// all that keeps it alive.
template<typename Visitor>
void SyntheticModuleSource::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* source = JSC::jsCast<SyntheticModuleSource*>(cell);
    ASSERT_GC_OBJECT_INHERITS(source, info());
    Base::visitChildren(source, visitor);
    visitor.append(source->m_value);
}

DEFINE_VISIT_CHILDREN(SyntheticModuleSource);

// A runtime global keeps one structure in its lazy slot. For other globals a structure is made on
// each call, where the check for installed steps keeps the repeat harmless.
SyntheticModuleSource* SyntheticModuleSource::create(JSC::JSGlobalObject* global, JSC::JSValue value, SyntheticExports mode)
{
    JSC::VM& vm = global->vm();
    JSC::Structure* structure = Host::is_runtime_global(global)
        ? JSC::jsCast<JSC::Structure*>(JSC::jsCast<Host::GlobalObject*>(global)->lazyValue(synthetic_source_structure_slot))
        : structure_for(vm, global);
    auto* source = new (NotNull, JSC::allocateCell<SyntheticModuleSource>(vm)) SyntheticModuleSource(vm, structure, mode);
    source->finishCreation(vm);
    // Stored with the cell as owner, so the collector learns of the new reference.
    source->m_value.set(vm, source, value);
    return source;
}

// Packs the two lists into the [names, values] pair that `collect_exports` unpacks in `listed`
// mode. They must have the same length and order, and each name may occur once, because names are
// taken here as given. Returns null with an exception pending when an array cannot be made.
SyntheticModuleSource* SyntheticModuleSource::create(JSC::JSGlobalObject* global, const WTF::Vector<JSC::Identifier, 4>& names, const JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer name_strings;
    for (const JSC::Identifier& name : names)
        name_strings.append(JSC::jsString(vm, name.string()));
    JSC::JSArray* name_list = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), name_strings);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::JSArray* value_list = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSC::MarkedArgumentBuffer pair;
    pair.append(name_list);
    pair.append(value_list);
    JSC::JSArray* both = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
    RETURN_IF_EXCEPTION(scope, nullptr);
    RELEASE_AND_RETURN(scope, create(global, both, SyntheticExports::listed));
}

// Has to run before a source is created for a runtime global, since `create` takes the structure
// from this slot. Filling the slot also installs the two loader steps on that global.
void register_synthetic_modules()
{
    Host::register_lazy_value(synthetic_source_structure_slot,
        [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* { return structure_for(vm, global); });
}

// Replaces the value behind an export, so importers of the live binding see the new one. Returns
// false when the name is missing or ambiguous, the module has no environment yet, or something
// throws; exceptions are cleared, except a termination request, which stays pending.
bool override_export(JSC::JSGlobalObject* global, JSC::AbstractModuleRecord* record, const JSC::Identifier& name, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::AbstractModuleRecord::Resolution resolution = record->resolveExport(global, name);
    if (scope.exception()) {
        scope.clearExceptionExceptTermination();
        return false;
    }
    if (resolution.type != JSC::AbstractModuleRecord::Resolution::Type::Resolved || !resolution.moduleRecord)
        return false;
    // The environment is that of the module that owns the binding, not always `record`: if
    // `record` re-exports `x` from another module, the other module's variable is written.
    JSC::JSLexicalEnvironment* environment = environment_of(resolution.moduleRecord);
    if (!environment)
        return false;
    // The local name can differ from the exported one: for `export { v0 as "a" }`, asking for `a`
    // writes `v0`.
    bool put = write_binding(global, environment, resolution.localName, value);
    if (scope.exception()) {
        scope.clearExceptionExceptTermination();
        return false;
    }
    return put;
}

}  // namespace kiv::synthetic
