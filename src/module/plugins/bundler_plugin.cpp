/*
 * Connects a bundler to plugin code written in script, through a garbage-collected object that
 * holds the filters, the script runners and the native parse hooks. Setup runs a script runner
 * with this object as `this`, and `addFilter` fills the filter lists per namespace. The bundler
 * can then ask whether a path matches and dispatch a resolve or load request. The request's
 * address travels through script as a number and comes back with the answer via `onResolveAsync`,
 * `onLoadAsync` or `addError`, which call the registered callbacks. Those callbacks must be
 * registered before a plugin is created, and detaching turns the script-facing functions into
 * no-ops.
 */
#include "module/plugins/bundler_plugin.h"

#include <bit>
#include <memory>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/RegularExpression.h>
#include <wtf/Lock.h>
#include <wtf/Threading.h>
#include <wtf/Vector.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/plugins/bundler_plugin_internal.h"
#include "module/plugins/bundler_plugin_runners.h"

namespace kiv {

// The class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using JSC::JSValue;

namespace {

// Copied into each plugin by its constructor, so a table set later does not reach plugins that
// already exist.
BundlerPluginCallbacks bundler_callbacks;

// Non-null only while a native hook runs on this thread; being per thread, hooks running at once
// on different threads do not overwrite each other's name.
thread_local const char* running_plugin = nullptr;

JSC::Identifier name_of(JSC::VM& vm, ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); }

}  // namespace

void set_bundler_plugin_callbacks(const BundlerPluginCallbacks& callbacks) { bundler_callbacks = callbacks; }

const char* running_native_plugin_name() { return running_plugin; }

EncodedJSValue bundler_internal_id_value(void* internal_id)
{
    // The address is carried as the bits of the double, not as its numeric value: 0x1000 becomes
    // the tiny number whose bit pattern is 0x1000, and null becomes 0.0. Script has to hand it
    // back unchanged, since arithmetic on it would give another address.
    return bridge::encode(JSC::jsDoubleNumber(std::bit_cast<double>(reinterpret_cast<uint64_t>(internal_id))));
}

void* bundler_internal_id_of(EncodedJSValue number)
{
    // The inverse of bundler_internal_id_value. Anything but a number gives null, and so does 0.0,
    // so a callback can receive a null id when script passes a wrong argument.
    JSValue value = bridge::decode(number);
    if (!value.isNumber())
        return nullptr;
    return reinterpret_cast<void*>(std::bit_cast<uint64_t>(value.asNumber()));
}

namespace Kiv {

// ---- filters ----

CompiledFilter::CompiledFilter(const WTF::String& source, OptionSet<JSC::Yarr::Flags> flags)
    : pattern(source.isolatedCopy())
    , matcher(std::make_unique<JSC::Yarr::RegularExpression>(pattern, flags))
{
}

bool CompiledFilter::matches(const WTF::String& path)
{
    // Held for the whole match, so threads that test the same filter take turns with its one
    // matcher.
    WTF::Locker locker { lock };
    // The matcher runs on bundler threads too; it needs the engine's per-thread record there.
    WTF::Thread::currentSingleton();
    // The matcher returns the position of the match or a negative number, so 0 is a match at the
    // very start: `\.css$` on "a.css" gives 1. A pattern that did not compile matches nothing.
    return matcher->isValid() && matcher->match(path) >= 0;
}

// Finds the list of a namespace, or makes it when the namespace is new. `index` tells the caller
// where a parallel list of its own belongs, with SIZE_MAX standing for the default list. The
// returned pointer holds only until the next new namespace, because growing the vector can move
// the lists.
CompiledFilterList* NamespaceFilters::list_for_append(const WTF::String& name_space, size_t* index)
{
    if (name_space.isEmpty()) {
        *index = SIZE_MAX;
        return &default_filters;
    }
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i] == name_space) {
            *index = i;
            return &namespace_filters[i];
        }
    }
    // An isolated copy shares no string buffer with the caller's text, whose reference count is
    // not made for use from several threads.
    names.append(name_space.isolatedCopy());
    // `names` and `namespace_filters` grow together: the list at position i belongs to the name at
    // position i, and both lookups rely on it.
    namespace_filters.append(CompiledFilterList {});
    *index = names.size() - 1;
    return &namespace_filters.last();
}

// The read-only counterpart of list_for_append: an unknown namespace gives null and leaves `index`
// untouched. It does not fall back to the default list, so a path in namespace "virtual" is never
// tested against filters registered without a namespace.
const CompiledFilterList* NamespaceFilters::list_for_match(const WTF::String& name_space, size_t* index) const
{
    if (name_space.isEmpty()) {
        *index = SIZE_MAX;
        return &default_filters;
    }
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i] == name_space) {
            *index = i;
            return &namespace_filters[i];
        }
    }
    return nullptr;
}

bool NamespaceFilters::has_match(const WTF::String& name_space, const WTF::String& path) const
{
    // With nothing registered, the answer comes without comparing names or taking a filter's lock.
    if (default_filters.isEmpty() && names.isEmpty())
        return false;
    size_t index = 0;
    const CompiledFilterList* list = list_for_match(name_space, &index);
    if (!list)
        return false;
    // One match is enough, so the order of registration does not affect the answer. Each test
    // takes only the lock of its own filter.
    for (const auto& filter : *list) {
        if (filter->matches(path))
            return true;
    }
    return false;
}

// ---- the object ----

const JSC::ClassInfo JSBundlerPlugin::s_info = { "BundlerPlugin"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSBundlerPlugin) };

JSBundlerPlugin::JSBundlerPlugin(JSC::VM& vm, JSC::Structure* structure, Host::GlobalObject* global, uint8_t target)
    : Base(vm, structure)
    , target(target)
    , callbacks(bundler_callbacks)
    , m_global(global)
{
}

void JSBundlerPlugin::destroy(JSC::JSCell* cell)
{
    // The collector frees the cell's memory without running C++ destructors by itself; the
    // explicit call releases the filters, vectors and strings that live outside the collected
    // heap.
    static_cast<JSBundlerPlugin*>(cell)->~JSBundlerPlugin();
}

template<typename Visitor>
void JSBundlerPlugin::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* plugin = JSC::jsCast<JSBundlerPlugin*>(cell);
    ASSERT_GC_OBJECT_INHERITS(plugin, info());
    Base::visitChildren(plugin, visitor);
    // The runners are made once and cached in these fields; without visiting them the collector
    // could free a function the plugin still calls.
    visitor.append(plugin->load_runner);
    visitor.append(plugin->resolve_runner);
    visitor.append(plugin->setup_runner);
    // Marking can run beside the script thread, which appends to and clears this vector under the
    // same lock. Without it the loop could read a buffer that is being moved.
    WTF::Locker locker { plugin->cellLock() };
    for (auto& promise : plugin->deferred_promises)
        visitor.append(promise);
}

DEFINE_VISIT_CHILDREN(JSBundlerPlugin);

// Makes the script function for a slot on first use and keeps it for later calls. The result can
// be empty when making it failed, so callers check for an exception before they call it.
JSValue JSBundlerPlugin::runner(BundlerRunnerSlot slot)
{
    JSC::VM& vm = m_global->vm();
    JSC::WriteBarrier<JSC::Unknown>* field = slot == BundlerRunnerSlot::load ? &load_runner : slot == BundlerRunnerSlot::resolve ? &resolve_runner : &setup_runner;
    if (!field->get()) {
        auto which = slot == BundlerRunnerSlot::load ? plugins::BundlerRunner::load : slot == BundlerRunnerSlot::resolve ? plugins::BundlerRunner::resolve : plugins::BundlerRunner::setup;
        JSValue made = plugins::bundler_runner(m_global, which);
        // A failure is not cached, so the next request for this slot tries again.
        if (!made)
            return {};
        // Stored through the write barrier with this cell as owner, so a collection already under
        // way learns of the new reference.
        field->set(vm, this, made);
    }
    return field->get();
}

// The gate of the script-facing functions: a `this` of another kind or a detached plugin gives
// null, and they then return undefined. Script that answers after the build has gone therefore
// reaches no callback.
JSBundlerPlugin* from_this(JSC::CallFrame* frame)
{
    auto* plugin = JSC::jsDynamicCast<JSBundlerPlugin*>(frame->thisValue());
    return plugin && !plugin->detached ? plugin : nullptr;
}

namespace {

// The namespace argument of a host function as engine text; "file" means none.
WTF::String namespace_argument(JSC::JSGlobalObject* global, JSValue value)
{
    // Converting a value that is not a string can run script and throw, so callers check for an
    // exception before they use the text.
    WTF::String text = value.isString() ? JSC::asString(value)->value(global).data : value.toWTFString(global);
    if (text == "file"_s)
        return WTF::String();
    // Both "file" and an empty text end up in the default list, as the filter lists treat an empty
    // name as no namespace.
    return text;
}

// Called from script with the filter, its namespace, and whether it is for loading or resolving.
JSC_DEFINE_HOST_FUNCTION(bundlerAddFilter, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSBundlerPlugin* plugin = from_this(frame);
    if (!plugin)
        return JSC::JSValue::encode(JSC::jsUndefined());
    auto* regexp = JSC::jsDynamicCast<JSC::RegExpObject*>(frame->argument(0));
    WTF::String name_space = namespace_argument(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // The usual integer conversion decides: true and 1 select the load filters, while false, 0 and
    // a missing argument select the resolve filters.
    int32_t is_on_load = frame->argument(2).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Only the runners call this, always with a RegExp; anything else registers nothing.
    if (!regexp)
        return JSC::JSValue::encode(JSC::jsUndefined());
    NamespaceFilters& filters = is_on_load ? plugin->load_filters : plugin->resolve_filters;
    size_t index = 0;
    // Compiled anew from the pattern and flags, so the filter neither keeps the script's RegExp
    // alive nor depends on it, and other threads can match with it.
    filters.list_for_append(name_space, &index)->append(std::make_unique<CompiledFilter>(regexp->regExp()->pattern(), regexp->regExp()->flags()));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(bundlerAddError, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSBundlerPlugin* plugin = from_this(frame);
    if (!plugin || !plugin->callbacks.add_error)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSValue which = frame->argument(2);
    // The last argument is the kind of request that failed; the dispatch functions here use 0 for
    // resolve and 1 for load, and a value that is not a number is passed on as 2.
    plugin->callbacks.add_error(bundler_internal_id_of(bridge::encode(frame->argument(0))), bridge::encode(plugin), bridge::encode(frame->argument(1)), which.isNumber() ? static_cast<uint8_t>(which.asNumber()) : 2);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(bundlerOnLoadAsync, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSBundlerPlugin* plugin = from_this(frame);
    if (!plugin || !plugin->callbacks.on_load_result)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Argument 0 is the request id that the dispatch gave the runner. The other three values go to
    // the callback as script passed them, with the config pointer that was attached last.
    plugin->callbacks.on_load_result(bundler_internal_id_of(bridge::encode(frame->argument(0))), plugin->config, bridge::encode(frame->argument(1)), bridge::encode(frame->argument(2)), bridge::encode(frame->argument(3)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(bundlerOnResolveAsync, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSBundlerPlugin* plugin = from_this(frame);
    if (!plugin || !plugin->callbacks.on_resolve_result)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // The same hand-over as for a load result: the id finds the request again, and the three
    // values are not checked here.
    plugin->callbacks.on_resolve_result(bundler_internal_id_of(bridge::encode(frame->argument(0))), plugin->config, bridge::encode(frame->argument(1)), bridge::encode(frame->argument(2)), bridge::encode(frame->argument(3)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// On an attached plugin every path through this function throws; the checks only decide which
// message the caller sees. On a detached one it returns undefined.
JSC_DEFINE_HOST_FUNCTION(bundlerOnBeforeParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSBundlerPlugin* plugin = from_this(frame);
    if (!plugin)
        return JSC::JSValue::encode(JSC::jsUndefined());
    WTF::String name_space = namespace_argument(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // Throws and returns the empty value, which is how a host function tells the engine that an
    // exception is pending.
    auto fail = [&](ASCIILiteral message) {
        JSC::throwException(global, scope, bridge::create_error_with_code(global, JSC::ErrorType::TypeError, "ERR_INVALID_ARG_TYPE"_s, message));
        return JSC::EncodedJSValue {};
    };
    // The count is tested first because uncheckedArgument must not be asked for an argument that
    // was not passed. The positions named in the messages equal the zero-based indexes used here.
    if (frame->argumentCount() < 3 || !frame->uncheckedArgument(2).isObject())
        return fail("Expected node_addon (2nd argument) to be an object"_s);
    if (frame->argumentCount() < 4 || !frame->uncheckedArgument(3).isString())
        return fail("Expected on_before_parse_symbol (3rd argument) to be a string"_s);
    // The library handle lives in a Node-API external that the addon loader attaches to the module
    // object; no addon loader is part of this build, so no module object carries one.
    return fail("Expected node_addon (2nd argument) to have a napiDlopenHandle property"_s);
}

JSC_DEFINE_HOST_FUNCTION(bundlerGenerateDeferPromise, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSBundlerPlugin* plugin = from_this(frame);
    if (!plugin)
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (!plugin->callbacks.defer)
        return JSC::throwVMTypeError(global, scope, "defer() needs a running build"_s);
    // The callback reports failure through this byte: 0 means the promise is valid, and 2 means
    // memory ran out, which is thrown below. For any other value the empty result is returned
    // without throwing here, so the callback must have left an exception pending.
    uint8_t failure = 0;
    EncodedJSValue promise = plugin->callbacks.defer(bundler_internal_id_of(bridge::encode(frame->argument(0))), global, &failure);
    if (failure == 2) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    if (failure)
        return {};
    return static_cast<JSC::EncodedJSValue>(promise);
}

void put_host_function(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    // Read-only and not deletable, so plugin code cannot swap these functions for its own.
    // `onLoad` and `onResolve`, by contrast, are ordinary properties that script can assign.
    object->putDirect(vm, name_of(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public), JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
}

// Calls a runner with the plugin as `this`, which is where from_this finds it again. A value that
// cannot be called gives undefined instead of an exception.
JSValue call_runner(JSBundlerPlugin* plugin, JSValue runner, const JSC::MarkedArgumentBuffer& arguments)
{
    auto call_data = JSC::getCallData(runner);
    if (call_data.type == JSC::CallData::Type::None)
        return JSC::jsUndefined();
    return JSC::call(plugin->global(), runner, call_data, plugin, arguments);
}

// After a dispatch: a pending exception (not the termination) becomes an error of the request.
void report_dispatch_exception(JSBundlerPlugin* plugin, void* internal_id, uint8_t which)
{
    Host::GlobalObject* global = plugin->global();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return;
    // A termination has to stay pending so that the script thread keeps unwinding; clearing it
    // would let a stopped script go on.
    if (vm.isTerminationException(exception))
        return;
    // Cleared before the callback runs, so that the callback starts without a pending exception.
    // When the plugin is detached or has no callback, the exception ends here unreported.
    scope.clearException();
    if (!plugin->detached && plugin->callbacks.add_error)
        plugin->callbacks.add_error(internal_id, bridge::encode(plugin), bridge::encode(exception->value()), which);
}

}  // namespace

JSBundlerPlugin* JSBundlerPlugin::create(Host::GlobalObject* global, uint8_t target)
{
    JSC::VM& vm = global->vm();
    JSC::Structure* structure = JSC::Structure::create(vm, global, global->objectPrototype(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    auto* plugin = new (NotNull, JSC::allocateCell<JSBundlerPlugin>(vm)) JSBundlerPlugin(vm, structure, global, target);
    // The cell's own set-up has to be finished before properties are put on it.
    plugin->finishCreation(vm);
    plugin->putDirect(vm, name_of(vm, "onLoad"_s), JSC::jsUndefined());
    plugin->putDirect(vm, name_of(vm, "onResolve"_s), JSC::jsUndefined());
    put_host_function(vm, global, plugin, "addFilter"_s, 3, bundlerAddFilter);
    put_host_function(vm, global, plugin, "addError"_s, 3, bundlerAddError);
    put_host_function(vm, global, plugin, "onLoadAsync"_s, 4, bundlerOnLoadAsync);
    put_host_function(vm, global, plugin, "onResolveAsync"_s, 4, bundlerOnResolveAsync);
    put_host_function(vm, global, plugin, "onBeforeParse"_s, 4, bundlerOnBeforeParse);
    put_host_function(vm, global, plugin, "generateDeferPromise"_s, 0, bundlerGenerateDeferPromise);
    return plugin;
}

// Registers a native function for the paths a filter matches in a namespace. A filter and its
// callback go to the same position of two parallel lists, and run_native_parse_hooks pairs them by
// that position, so neither may be appended without the other.
void JSBundlerPlugin::add_native_parse_hook(JSC::RegExp* filter, const WTF::String& name_space, NativeParseHook function, void* external, const char* name)
{
    size_t index = 0;
    WTF::String space = name_space == "file"_s ? WTF::String() : name_space;
    native_parse_hooks.filters.list_for_append(space, &index)->append(std::make_unique<CompiledFilter>(filter->pattern(), filter->flags()));
    NativeParseCallback callback { function, external, name };
    if (index == SIZE_MAX) {
        native_parse_hooks.default_callbacks.append(callback);
        return;
    }
    // Grows the callback lists until the namespace's index exists: for index 1 with one list
    // present, one empty list is added.
    while (native_parse_hooks.namespace_callbacks.size() <= index)
        native_parse_hooks.namespace_callbacks.append(WTF::Vector<NativeParseCallback> {});
    native_parse_hooks.namespace_callbacks[index].append(callback);
}

// Returns -1 when the namespace has no hooks, otherwise how many hooks were called, which is 0
// when no filter matched the path. Hooks are tried in the order they were registered.
int32_t JSBundlerPlugin::run_native_parse_hooks(const NativeParseContextView* context, const WTF::String& name_space, const WTF::String& path, NativeParseArguments* arguments, NativeParseResult* result)
{
    size_t index = 0;
    const CompiledFilterList* filters = native_parse_hooks.filters.list_for_match(name_space, &index);
    if (!filters)
        return -1;
    const WTF::Vector<NativeParseCallback>* callbacks = index == SIZE_MAX ? &native_parse_hooks.default_callbacks
        : index < native_parse_hooks.namespace_callbacks.size()                 ? &native_parse_hooks.namespace_callbacks[index]
                                                                                 : nullptr;
    if (!callbacks || callbacks->isEmpty())
        return -1;
    // The saved original source is read from the bytes directly in front of `result`, so the
    // caller must lay out a NativeParseSavedSource immediately before the result it passes.
    auto* saved = reinterpret_cast<const NativeParseSavedSource*>(reinterpret_cast<const uint8_t*>(result) - sizeof(NativeParseSavedSource));
    int32_t count = 0;
    for (size_t k = 0; k < callbacks->size() && k < filters->size(); k++) {
        // A flag of 0 stops the run before the next filter is tested, even before the first one.
        if (*context->continue_flag == 0)
            break;
        if (k > 0) {
            // Every hook starts from the file's own contents, not from what an earlier hook left.
            result->loader = saved->default_loader;
            result->source_ptr = saved->source_ptr ? saved->source_ptr : nullptr;
            result->source_len = saved->source_ptr ? saved->source_len : 0;
        }
        // The filter at position k guards the callback at position k; a path it does not match
        // skips only that hook.
        if ((*filters)[k]->matches(path)) {
            const NativeParseCallback& callback = (*callbacks)[k];
            arguments->external = callback.external;
            // The name is visible through running_native_plugin_name just for the length of the
            // call. A hook registered without a name still gives a non-null text, so null keeps
            // meaning that no hook is running.
            running_plugin = callback.name ? callback.name : "<unknown>";
            callback.function(arguments, result);
            running_plugin = nullptr;
            count++;
        }
        // The next hook gets its turn only while the flag is exactly 1 and no new source has been
        // set. The first hook that replaces the contents therefore wins: with three matching
        // hooks, if the second sets another source pointer, the third is not called and the count
        // is 2.
        if (*context->continue_flag != 1 || (context->result->source_ptr && context->result->source_ptr != saved->source_ptr))
            break;
    }
    return count;
}

}  // namespace Kiv

// ---- the flat interface ----

using Kiv::JSBundlerPlugin;

extern "C" JSBundlerPlugin* JSBundlerPlugin__create(Host::GlobalObject* global, uint8_t target)
{
    return JSBundlerPlugin::create(global, target);
}

extern "C" EncodedJSValue JSBundlerPlugin__runSetup(JSBundlerPlugin* plugin, EncodedJSValue setup, EncodedJSValue config, EncodedJSValue promises, EncodedJSValue is_last, EncodedJSValue is_tandor)
{
    if (plugin->detached)
        return js_value::undefined;
    JSC::VM& vm = plugin->global()->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue runner = plugin->runner(Kiv::BundlerRunnerSlot::setup);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::MarkedArgumentBuffer arguments;
    // The runner takes these by position, so their order has to match its parameters.
    for (EncodedJSValue value : { setup, config, promises, is_last, is_tandor })
        arguments.append(bridge::decode(value));
    JSValue result = Kiv::call_runner(plugin, runner, arguments);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(result);
}

extern "C" EncodedJSValue JSBundlerPlugin__setupConfiguredPlugins(JSBundlerPlugin* plugin, EncodedJSValue specifiers, EncodedJSValue folder)
{
    if (plugin->detached)
        return js_value::undefined;
    JSC::VM& vm = plugin->global()->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // This loader is asked for on each call and not kept in a field of the plugin; it receives the
    // plugin's cached setup runner as its third argument.
    JSValue loader = plugins::bundler_runner(plugin->global(), plugins::BundlerRunner::configured_plugins);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSValue setup = plugin->runner(Kiv::BundlerRunnerSlot::setup);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(specifiers));
    arguments.append(bridge::decode(folder));
    arguments.append(setup);
    JSValue result = Kiv::call_runner(plugin, loader, arguments);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(result);
}

extern "C" void JSBundlerPlugin__attachConfig(JSBundlerPlugin* plugin, void* config)
{
    // Only the pointer is kept, and every load and resolve result hands it on, so the object must
    // live for as long as the plugin can still answer.
    if (!plugin->detached)
        plugin->config = config;
}

extern "C" bool JSBundlerPlugin__hasMatchingFilter(JSBundlerPlugin* plugin, const KivString* name_space, const KivString* path, bool is_on_load)
{
    if (plugin->detached)
        return false;
    const Kiv::NamespaceFilters& filters = is_on_load ? plugin->load_filters : plugin->resolve_filters;
    // Answers before either string is converted, which keeps the question cheap for a build whose
    // plugins registered no filter of this kind.
    if (filters.default_filters.isEmpty() && filters.names.isEmpty())
        return false;
    // A null namespace means the default list. Files must be asked for with null or an empty name:
    // registration stores "file" as empty, so a lookup of the literal "file" finds no list.
    WTF::String space = name_space ? name_space->toWTFString() : WTF::String();
    return filters.has_match(space, path->toWTFString());
}

// Starts a resolve request in script and returns without its answer, which arrives through
// `onResolveAsync` or `addError` with the same id. The runner's return value is ignored.
extern "C" void JSBundlerPlugin__dispatchResolve(JSBundlerPlugin* plugin, KivString* name_space, KivString* specifier, KivString* importer, void* internal_id, uint8_t kind)
{
    Host::GlobalObject* global = plugin->global();
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(specifier->transferToJS(global)));
    arguments.append(bridge::decode(name_space->transferToJS(global)));
    arguments.append(bridge::decode(importer->transferToJS(global)));
    arguments.append(bridge::decode(bundler_internal_id_value(internal_id)));
    arguments.append(JSC::jsNumber(kind));
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue runner = plugin->runner(Kiv::BundlerRunnerSlot::resolve);
    // When the runner could not be made, its exception is still pending; the call is skipped and
    // the report below turns that exception into the request's error.
    if (!scope.exception())
        Kiv::call_runner(plugin, runner, arguments);
    // Hands responsibility for a pending exception to report_dispatch_exception, which opens its
    // own catch scope for it.
    scope.release();
    Kiv::report_dispatch_exception(plugin, internal_id, 0);
}

// The load counterpart of the resolve dispatch. The argument order differs: here the id comes
// first, while the resolve runner gets it fourth.
extern "C" void JSBundlerPlugin__dispatchLoad(JSBundlerPlugin* plugin, KivString* name_space, KivString* path, void* internal_id, uint8_t default_loader, bool is_server_side)
{
    Host::GlobalObject* global = plugin->global();
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(bundler_internal_id_value(internal_id)));
    arguments.append(bridge::decode(path->transferToJS(global)));
    arguments.append(bridge::decode(name_space->transferToJS(global)));
    arguments.append(JSC::jsNumber(default_loader));
    arguments.append(JSC::jsBoolean(is_server_side));
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue runner = plugin->runner(Kiv::BundlerRunnerSlot::load);
    if (!scope.exception())
        Kiv::call_runner(plugin, runner, arguments);
    scope.release();
    // The 1 marks the error as one of a load request.
    Kiv::report_dispatch_exception(plugin, internal_id, 1);
}

extern "C" EncodedJSValue JSBundlerPlugin__newDeferredPromise(JSBundlerPlugin* plugin)
{
    Host::GlobalObject* global = plugin->global();
    JSC::VM& vm = global->vm();
    JSC::JSPromise* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    {
        WTF::Locker locker { plugin->cellLock() };
        // The list keeps the promise alive until the deferred promises are settled, even if script
        // drops it. The lock is the one the collector takes while it marks the list.
        plugin->deferred_promises.append(JSC::WriteBarrier<JSC::JSPromise>(vm, plugin, promise));
    }
    return bridge::encode(promise);
}

extern "C" void JSBundlerPlugin__settleDeferredPromises(JSBundlerPlugin* plugin, bool reject)
{
    Host::GlobalObject* global = plugin->global();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::Vector<JSC::JSPromise*> promises;
    // The plain vector of pointers lies outside the collector's view; this buffer keeps the
    // promises alive once the plugin's list has been emptied.
    JSC::MarkedArgumentBuffer keep;
    {
        // The promises are taken out under the lock but settled after it is released: settling can
        // allocate and start a collection, which takes the same lock to mark this plugin.
        WTF::Locker locker { plugin->cellLock() };
        for (auto& slot : plugin->deferred_promises) {
            if (JSC::JSPromise* promise = slot.get()) {
                promises.append(promise);
                keep.append(promise);
            }
            slot.clear();
        }
        // Emptied before anything is settled, so a second call does not see these promises again,
        // and one created meanwhile waits for the next call.
        plugin->deferred_promises.clear();
    }
    for (JSC::JSPromise* promise : promises) {
        // Settled at most once, even when a script settled it meanwhile.
        if (promise->status(vm) != JSC::JSPromise::Status::Pending)
            continue;
        // Both outcomes carry undefined, so a waiter learns only that the wait is over and whether
        // it succeeded.
        if (reject)
            promise->reject(global, JSC::jsUndefined());
        else
            promise->resolve(global, JSC::jsUndefined());
        RETURN_IF_EXCEPTION(scope, void());
    }
}

extern "C" bool JSBundlerPlugin__hasNativeParseHooks(JSBundlerPlugin* plugin)
{
    // Each registration adds a callback to one of these two places, so both are empty exactly when
    // no hook was added.
    return !plugin->native_parse_hooks.default_callbacks.isEmpty() || !plugin->native_parse_hooks.namespace_callbacks.isEmpty();
}

extern "C" int32_t JSBundlerPlugin__runNativeParseHooks(JSBundlerPlugin* plugin, const NativeParseContextView* context, const KivString* name_space, const KivString* path, NativeParseArguments* arguments, NativeParseResult* result)
{
    // As with the script filters, null means the default list, and "file" has to come in as null
    // or empty because add_native_parse_hook stores it that way.
    WTF::String space = name_space ? name_space->toWTFString() : WTF::String();
    return plugin->run_native_parse_hooks(context, space, path->toWTFString(), arguments, result);
}

extern "C" EncodedJSValue JSBundlerPlugin__runEndCallbacks(JSBundlerPlugin* plugin, EncodedJSValue promise, EncodedJSValue build_result, EncodedJSValue rejection)
{
    JSC::VM& vm = plugin->global()->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Asked for on each call, not cached like the setup, load and resolve runners. A detached
    // plugin is not turned away here, though the functions script calls on it then do nothing.
    JSValue runner = plugins::bundler_runner(plugin->global(), plugins::BundlerRunner::end_callbacks);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(bridge::decode(promise));
    arguments.append(bridge::decode(build_result));
    arguments.append(bridge::decode(rejection));
    JSValue result = Kiv::call_runner(plugin, runner, arguments);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return bridge::encode(result);
}

extern "C" Host::GlobalObject* JSBundlerPlugin__globalObject(JSBundlerPlugin* plugin)
{
    return plugin->global();
}

extern "C" void JSBundlerPlugin__detach(JSBundlerPlugin* plugin)
{
    // Nothing here sets this back, so detaching is final. The object itself lives on until the
    // collector finds it unreachable; script that still holds it can call its functions without
    // effect.
    plugin->detached = true;
}

}  // namespace kiv
