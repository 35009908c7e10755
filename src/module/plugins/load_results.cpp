/*
 * Turns what a runtime plugin or module mock answers for a module key into something the engine
 * can load. The fetch steps ask the plugins, and virtual_module_source sorts the answer: contents
 * are transpiled into a source, an exports object becomes a synthetic module, and a promise is
 * parked in a PendingVirtualModule. When that promise fulfils, its reaction runs
 * virtual_module_source again on the settled value and settles the promise the loader was given
 * earlier. Synchronous functions report failure as a pending exception; the asynchronous ones turn
 * ordinary exceptions into rejected promises. The require path reads the same answers to find an
 * ES module default.
 */
#include "module/plugins/load_results.h"

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSNativeStdFunction.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/module_source.h"
#include "module/plugins/plugin_state.h"
#include "module/plugins/runtime_plugins.h"
#include "module/synthetic_module.h"
#include "sys/path_name.h"
#include "sys/usage_counters.h"
#include "vm/errors/message_objects.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/virtual_machine.h"

namespace kiv::plugins {

// The class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using JSC::JSValue;

namespace {

JSC::Identifier name_of(JSC::VM& vm, ASCIILiteral name) { return JSC::Identifier::fromString(vm, name); }

// Bytes read as Latin-1, as UTF-8; ASCII unchanged.
std::string latin1_to_utf8(std::span<const uint8_t> bytes)
{
    // Reserves one byte per input byte, which is exact for ASCII; each byte from 0x80 up adds one
    // more and may make the string grow.
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t byte : bytes) {
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            // Two bytes cover all of Latin-1: the top two bits go into the lead byte, the low six
            // into the continuation. 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// The loader codes an answer may name.
uint8_t loader_code_of_name(const WTF::String& name, bool& is_object)
{
    // Codes are the loader's enum value plus one, which leaves 0 free to mean that no loader was
    // chosen. "object" also gives 0 but sets is_object, so a caller must test the flag before
    // using the code.
    is_object = false;
    struct Entry {
        ASCIILiteral name;
        ast::Loader loader;
    };
    static constexpr Entry entries[] = {
        { "js"_s, ast::Loader::js }, { "jsx"_s, ast::Loader::jsx }, { "ts"_s, ast::Loader::ts }, { "tsx"_s, ast::Loader::tsx },
        { "json"_s, ast::Loader::json }, { "toml"_s, ast::Loader::toml }, { "yaml"_s, ast::Loader::yaml }, { "md"_s, ast::Loader::md },
    };
    if (name == "object"_s) {
        is_object = true;
        return 0;
    }
    // The comparison is exact and case-sensitive, so "JS" or ".js" is not found.
    for (const Entry& entry : entries) {
        if (name == entry.name)
            return uint8_t(entry.loader) + 1;
    }
    // Marks an unknown name; read_load_result turns it into a TypeError, so it is not stored as a
    // loader code.
    return 0xFF;
}

JSC::JSInternalPromise* internal_promise(Host::GlobalObject* global)
{
    return JSC::JSInternalPromise::create(global->vm(), global->internalPromiseStructure());
}

// A transpiled record as the engine's source: text (an ES module), or a synthetic module for data.
JSValue source_from_record(Host::GlobalObject* global, module_loader::ResolvedSource& record)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    using module_loader::ResolvedSourceTag;
    // Each case returns a source or leaves an exception pending with the empty value. The tags
    // that only break, and CommonJS records, meet at the TypeError below the switch.
    switch (record.tag) {
    case ResolvedSourceTag::JsonText: {
        // Bytes that are not UTF-8 read as U+FFFD, as in the other data files.
        JSValue parsed = JSC::JSONParseWithException(global, bridge::string_from_utf8(record.source_code));
        RETURN_IF_EXCEPTION(scope, {});
        return synthetic::SyntheticModuleSource::create(global, parsed, synthetic::SyntheticExports::object_with_default);
    }
    case ResolvedSourceTag::ObjectExports:
    case ResolvedSourceTag::DefaultExport:
        // A zero export_value means the record carries no value to export, so it is refused before
        // being decoded.
        if (!record.export_value) {
            JSC::throwSyntaxError(global, scope, "Failed to parse Object"_s);
            return {};
        }
        return synthetic::SyntheticModuleSource::create(global, bridge::decode(record.export_value), record.tag == ResolvedSourceTag::ObjectExports ? synthetic::SyntheticExports::object_with_default : synthetic::SyntheticExports::default_only);
    case ResolvedSourceTag::CustomExtension:
    case ResolvedSourceTag::CommonJsByType:
        break;
    default:
        // Any tag not named above is taken as ES module text, unless the record is flagged as
        // CommonJS.
        if (!record.is_commonjs_module) {
            WTF::String text = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(record.source_code.data()), record.source_code.size()));
            WTF::String url = WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(record.source_url.data()), record.source_url.size()));
            // The record's source_url serves as both the origin and the provider's URL. The Module
            // source type makes the engine parse the text as a module, so import and export are
            // legal in it.
            auto provider = JSC::StringSourceProvider::create(text, JSC::SourceOrigin(WTF::URL({}, url)), url, JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Module);
            return JSC::JSSourceCode::create(vm, JSC::SourceCode(WTFMove(provider)));
        }
        break;
    }
    JSC::throwTypeError(global, scope, makeString("plugin results in CommonJS form cannot be imported as ES modules yet: "_s, WTF::String::fromUTF8(record.specifier.c_str())));
    return {};
}

// Declared ahead because the two sides refer to each other: virtual_module_source installs these
// as reactions, and the fulfilled one calls virtual_module_source again.
JSC::EncodedJSValue pending_virtual_module_fulfilled(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, PendingVirtualModule* holder);
JSC::EncodedJSValue pending_virtual_module_rejected(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, PendingVirtualModule* holder);

}  // namespace

// ---- reading a result ----

LoadResult read_load_result(Host::GlobalObject* global, JSValue value, const WTF::String& specifier, bool mock)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    LoadResult result;
    result.mock = mock;
    // Starts from the loader the specifier implies; a "loader" property replaces it further down
    // only when it names a real loader other than "object".
    result.loader_code = default_loader_for_path(bridge::utf8_from_string(specifier));
    // The answer may be an engine Exception cell rather than a script value. It is thrown again as
    // it is, before anything tries to read properties from it.
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(value)) {
        JSC::throwException(global, scope, exception);
        return result;
    }
    // A mock's answer is the exports value itself, with no "loader" or "contents" wrapper, so it
    // is accepted whatever its type. virtual_module_source later replaces a non-object with an
    // empty one.
    if (mock) {
        result.kind = LoadResult::Kind::exports;
        result.value = value;
        return result;
    }
    JSC::JSObject* object = value.getObject();
    if (!object) {
        JSC::throwTypeError(global, scope, "Expected module mock to return an object"_s);
        return result;
    }
    // Property reads can run getters or proxy traps, so each is followed by an exception check
    // before its value is used.
    JSValue loader = object->get(global, name_of(vm, "loader"_s));
    RETURN_IF_EXCEPTION(scope, result);
    bool is_object = false;
    // Undefined and null both count as no loader given and keep the default from the specifier.
    // Other values are converted to a string, which can run script and throw.
    if (!loader.isUndefinedOrNull()) {
        WTF::String name = loader.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, result);
        uint8_t code = loader_code_of_name(name, is_object);
        if (code == 0xFF) {
            JSC::throwTypeError(global, scope, "Expected loader to be one of \"js\", \"jsx\", \"object\", \"ts\", \"tsx\", \"toml\", \"yaml\", \"json\", or \"md\""_s);
            return result;
        }
        if (!is_object)
            result.loader_code = code;
    }
    // With the "object" loader only "exports" is read; a "contents" property beside it is ignored
    // and nothing is transpiled.
    if (is_object) {
        JSValue exports = object->get(global, name_of(vm, "exports"_s));
        RETURN_IF_EXCEPTION(scope, result);
        if (!exports.isObject()) {
            JSC::throwTypeError(global, scope, "\"object\" loader must return an \"exports\" object"_s);
            return result;
        }
        result.kind = LoadResult::Kind::exports;
        result.value = exports;
        return result;
    }
    JSValue contents = object->get(global, name_of(vm, "contents"_s));
    RETURN_IF_EXCEPTION(scope, result);
    if (contents.isString()) {
        WTF::String text = contents.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, result);
        // An 8-bit engine string holds Latin-1 code units, so bytes from 0x80 up must be widened
        // to be valid UTF-8. 16-bit strings take the general conversion.
        result.contents = text.is8Bit() ? latin1_to_utf8(text.span8()) : bridge::utf8_from_string(text);
        result.kind = LoadResult::Kind::contents;
        return result;
    }
    // Accepts typed arrays and DataView alike. The span covers just the part of the buffer the
    // view exposes, not the whole buffer behind it.
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(contents)) {
        auto bytes = view->span();
        result.contents = latin1_to_utf8(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        result.kind = LoadResult::Kind::contents;
        return result;
    }
    JSC::throwTypeError(global, scope, "Expected \"contents\" to be a string or an ArrayBufferView"_s);
    return result;
}

// Returns true with `out` filled, or false with the reason in `error`. Exceptions are caught and
// cleared here, so the caller has to throw `error` itself if it wants one pending.
bool transpile_virtual_module(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& referrer, const LoadResult& result, module_loader::ResolvedSource& out, JSValue& error)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    std::string path = bridge::utf8_from_string(specifier);
    // An empty referrer is passed on as the text "undefined", which is then also the referrer
    // given to the error report.
    std::string from = referrer.isEmpty() ? std::string("undefined") : bridge::utf8_from_string(referrer);
    module_loader::TranspileInput input;
    input.specifier = path;
    input.path = path;
    input.referrer = from;
    // This is a view of result.contents, not a copy, so `result` must stay alive and unchanged
    // while the transpiler runs.
    input.virtual_source = std::string_view(result.contents);
    input.global = global;
    // Undoes the plus-one shift: code 1 is loader value 0, and code loader_count is the last
    // loader. Code 0 is outside the range and falls through to the choice by extension.
    if (result.loader_code >= 1 && result.loader_code <= ast::loader_count) {
        input.loader = static_cast<ast::Loader>(result.loader_code - 1);
    } else {
        // The extension's loader; else the main module is JavaScript and anything else a file.
        ast::Loader by_extension = ast::loader_from_name(path::extension(path));
        VirtualMachine* machine = VirtualMachine::get();
        bool is_main = machine && machine->main_path == path;
        input.loader = by_extension != ast::Loader::none ? by_extension : is_main ? ast::Loader::js : ast::Loader::file;
    }
    logger::Log log;
    // A false code means success. On failure the details are either in a pending exception or in
    // `log`, and the steps below try them in that order.
    AnyErrorCode code = module_loader::transpile_file(input, log, &errors::SavedSourceMap::of(vm), out);
    if (!code) {
        usage_counters::increment(usage_counters::Feature::virtual_modules);
        return true;
    }
    // A thrown exception is more direct than the log, so its value is used as the error and the
    // log is not consulted.
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        error = exception->value();
        return false;
    }
    errors::ModuleLoadResult failure;
    std::string specifier_text = path;
    KivString specifier_string = KivString::host(HostString::utf8(specifier_text));
    KivString referrer_string = KivString::host(HostString::utf8(from));
    // Builds one error value from the logged messages and the code. This step can throw too, in
    // which case the thrown value takes the place of the one it was building.
    errors::process_fetch_log(global, specifier_string, referrer_string, log, failure, code);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        error = exception->value();
        return false;
    }
    error = bridge::decode(failure.value);
    return false;
}

// ---- answers as engine sources ----

JSValue virtual_module_source(Host::GlobalObject* global, JSValue value, const WTF::String& specifier, const WTF::String& referrer, bool mock)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    LoadResult result;
    // Promises are picked out before read_load_result, which would otherwise treat one as a plain
    // object: it would find no "contents" and throw, or for a mock export the promise itself.
    if (JSC::jsDynamicCast<JSC::JSPromise*>(value)) {
        result.kind = LoadResult::Kind::pending;
        result.value = value;
    } else {
        result = read_load_result(global, value, specifier, mock);
        RETURN_IF_EXCEPTION(scope, {});
    }
    switch (result.kind) {
    case LoadResult::Kind::contents: {
        module_loader::ResolvedSource record;
        JSValue error;
        if (!transpile_virtual_module(global, specifier, referrer, result, record, error)) {
            // An empty value is not something script can catch, so undefined is thrown when no
            // error value was supplied.
            JSC::throwException(global, scope, error ? error : JSC::jsUndefined());
            return {};
        }
        RELEASE_AND_RETURN(scope, source_from_record(global, record));
    }
    case LoadResult::Kind::exports:
        // Only a mock can bring a non-object this far, since read_load_result insists on an object
        // for the "object" loader. Such a mock loads as a module without exports.
        return synthetic::SyntheticModuleSource::create(global, result.value.isObject() ? result.value : JSC::constructEmptyObject(global), synthetic::SyntheticExports::own_properties);
    case LoadResult::Kind::pending: {
        auto* holder = PendingVirtualModule::create(global, specifier, referrer, mock);
        auto* promise = JSC::jsCast<JSC::JSPromise*>(result.value);
        // The reactions carry the holder; it stays alive as long as they can still run.
        JSC::Strong<PendingVirtualModule> kept(vm, holder);
        // The collector does not trace values captured by a native closure, which is why the
        // capture is a Strong handle and not a bare pointer. Both closures hold their own copy,
        // released when the function is destroyed.
        auto* bound_fulfilled = JSC::JSNativeStdFunction::create(vm, global, 1, "pendingVirtualModuleFulfilled"_s, [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
            return pending_virtual_module_fulfilled(lexical, frame, kept.get());
        });
        auto* bound_rejected = JSC::JSNativeStdFunction::create(vm, global, 1, "pendingVirtualModuleRejected"_s, [kept](JSC::JSGlobalObject* lexical, JSC::CallFrame* frame) {
            return pending_virtual_module_rejected(lexical, frame, kept.get());
        });
        // Reactions run as microtasks even if the promise has already settled, so the holder's
        // promise field is still filled when it is returned below.
        promise->performPromiseThen(global, bound_fulfilled, bound_rejected, JSC::jsUndefined());
        RETURN_IF_EXCEPTION(scope, {});
        return holder->promise.get();
    }
    case LoadResult::Kind::failed:
        break;
    }
    // Throws the general message only when nothing is pending, so a more specific error is not
    // replaced.
    if (!scope.exception())
        JSC::throwTypeError(global, scope, "Expected module mock to return an object"_s);
    return {};
}

// Gives the loader a promise in every case but one: a termination exception stays pending and null
// is returned, because terminating a script must not become a rejection that script could handle.
JSC::JSInternalPromise* virtual_module_source_async(Host::GlobalObject* global, JSValue value, const WTF::String& specifier, const WTF::String& referrer, bool mock)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSValue answer = virtual_module_source(global, value, specifier, referrer, mock);
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return nullptr;
        scope.clearException();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    // A pending answer already has its own internal promise, which is returned directly; a
    // finished source is wrapped in a promise resolved at once.
    if (auto* pending = JSC::jsDynamicCast<JSC::JSInternalPromise*>(answer))
        return pending;
    JSC::JSInternalPromise* promise = internal_promise(global);
    promise->resolve(global, answer);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearExceptionExceptTermination();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    return promise;
}

// Null tells the caller that no plugin answered for `key`. An exception thrown while running the
// plugin becomes a rejected promise, so a failing plugin is not mistaken for one that declined.
JSC::JSInternalPromise* fetch_step(Host::GlobalObject* global, const WTF::String& key, const WTF::String& referrer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (!may_answer(global))
        return nullptr;
    bool was_mock = false;
    EncodedJSValue answer = run_virtual_module(global, key, was_mock);
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
        scope.clearException();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    // The empty value means no answer and differs from undefined. An undefined answer goes on and,
    // unless it is a mock, is rejected with a TypeError.
    if (answer == js_value::empty)
        return nullptr;
    return virtual_module_source_async(global, bridge::decode(answer), key, referrer, was_mock);
}

// Yields the `default` export when the answer is an exports object with a truthy __esModule. For {
// __esModule: true, default: 5 } the result is 5. The empty value means the rule does not apply,
// or that an exception is pending, so callers must check for the exception first.
JSValue es_module_default_for_require(Host::GlobalObject* global, JSValue value, const WTF::String& specifier, bool mock)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A promise is not waited for here; it simply gives no default.
    if (JSC::jsDynamicCast<JSC::JSPromise*>(value))
        return {};
    LoadResult result = read_load_result(global, value, specifier, mock);
    RETURN_IF_EXCEPTION(scope, {});
    if (result.kind != LoadResult::Kind::exports || !result.value.isObject())
        return {};
    JSC::JSObject* exports = JSC::asObject(result.value);
    JSValue marker = exports->get(global, name_of(vm, "__esModule"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!marker.toBoolean(global))
        return {};
    JSC::Identifier default_name = vm.propertyNames->defaultKeyword;
    bool has_default = exports->hasProperty(global, default_name);
    RETURN_IF_EXCEPTION(scope, {});
    if (!has_default)
        return {};
    JSValue default_value = exports->get(global, default_name);
    RETURN_IF_EXCEPTION(scope, {});
    // A default that is present but undefined is treated like a missing one.
    if (default_value.isUndefined())
        return {};
    return default_value;
}

// False means no plugin answered and `source` is untouched. True means the request was taken, not
// that it succeeded: an exception may be pending, and `source` may be a promise when the plugin
// answered with one.
bool fetch_step_sync(Host::GlobalObject* global, const WTF::String& key, const WTF::String& referrer, JSValue& source)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!may_answer(global))
        return false;
    bool was_mock = false;
    EncodedJSValue answer = run_virtual_module(global, key, was_mock);
    // Returns true on failure so that the caller does not go on to look for the module elsewhere
    // with an exception pending.
    RETURN_IF_EXCEPTION(scope, true);
    if (answer == js_value::empty)
        return false;
    source = virtual_module_source(global, bridge::decode(answer), key, referrer, was_mock);
    return true;
}

JSValue value_module_source(Host::GlobalObject* global, module_loader::ResolvedSource& record)
{
    return source_from_record(global, record);
}

// ---- the holder of a pending answer ----

const JSC::ClassInfo PendingVirtualModule::s_info = { "PendingVirtualModule"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(PendingVirtualModule) };

// Every garbage-collected field of the holder has to be appended here, or the collector may free
// its value while the holder still points to it. `mock` is a plain bool and needs no visit.
template<typename Visitor>
void PendingVirtualModule::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* holder = JSC::jsCast<PendingVirtualModule*>(cell);
    ASSERT_GC_OBJECT_INHERITS(holder, info());
    Base::visitChildren(holder, visitor);
    visitor.append(holder->specifier);
    visitor.append(holder->referrer);
    visitor.append(holder->promise);
}

DEFINE_VISIT_CHILDREN(PendingVirtualModule);

JSC::Structure* PendingVirtualModule::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// The structure is made on first use and kept in the PluginState, so later holders of the same
// state share it. The fields are set after finishCreation, with the holder as owner, so that the
// collector learns of each write.
PendingVirtualModule* PendingVirtualModule::create(Host::GlobalObject* global, const WTF::String& specifier, const WTF::String& referrer, bool mock)
{
    JSC::VM& vm = global->vm();
    PluginState* state = PluginState::of(global);
    if (!state->pending_virtual_module_structure)
        state->pending_virtual_module_structure.set(vm, state, createStructure(vm, global));
    auto* holder = new (NotNull, JSC::allocateCell<PendingVirtualModule>(vm)) PendingVirtualModule(vm, state->pending_virtual_module_structure.get());
    holder->finishCreation(vm);
    holder->specifier.set(vm, holder, JSC::jsString(vm, specifier));
    holder->referrer.set(vm, holder, JSC::jsString(vm, referrer));
    holder->promise.set(vm, holder, internal_promise(global));
    holder->mock = mock;
    return holder;
}

namespace {

// Reads the holder's fields and clears them: the continuation runs once.
bool take_holder(JSC::JSGlobalObject* lexical, PendingVirtualModule* holder, WTF::String& specifier, WTF::String& referrer, JSC::JSInternalPromise*& promise, bool& mock)
{
    JSC::VM& vm = lexical->vm();
    if (!holder)
        return false;
    // The promise field doubles as the "not yet taken" mark. Once it has been cleared to undefined
    // the cast gives null, so a second call returns false and changes nothing.
    promise = JSC::jsDynamicCast<JSC::JSInternalPromise*>(holder->promise.get());
    if (!promise)
        return false;
    // The strings are copied out as reference-counted WTF strings, so they remain valid after the
    // fields are cleared below.
    specifier = holder->specifier.get().isString() ? asString(holder->specifier.get())->value(lexical).data : WTF::String();
    referrer = holder->referrer.get().isString() ? asString(holder->referrer.get())->value(lexical).data : WTF::String();
    mock = holder->mock;
    holder->specifier.set(vm, holder, JSC::jsUndefined());
    holder->referrer.set(vm, holder, JSC::jsUndefined());
    holder->promise.set(vm, holder, JSC::jsUndefined());
    return true;
}

// Handles the settled value just as a direct answer would be handled, with the specifier, referrer
// and mock flag saved at the time of the request, then settles the promise the loader is waiting
// on.
JSC::EncodedJSValue pending_virtual_module_fulfilled(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, PendingVirtualModule* holder)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String specifier, referrer;
    JSC::JSInternalPromise* promise = nullptr;
    bool mock = false;
    Host::GlobalObject* global = Host::defaultGlobalObject(lexical);
    if (!global || !take_holder(lexical, holder, specifier, referrer, promise, mock))
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSValue answer = virtual_module_source(global, frame->argument(0), specifier, referrer, mock);
    if (JSC::Exception* exception = scope.exception()) {
        // A termination is left pending and the loader's promise is not settled, so no more script
        // is started on its behalf.
        if (vm.isTerminationException(exception))
            return {};
        scope.clearException();
        // A promise settles only once, so one that is no longer pending is left alone.
        if (promise->status(vm) == JSC::JSPromise::Status::Pending)
            promise->reject(global, exception->value());
    } else if (promise->status(vm) == JSC::JSPromise::Status::Pending) {
        // A second pending answer: settle once that one settles.
        promise->resolve(global, answer);
    }
    // Drops anything thrown while settling, so it does not escape into the microtask queue; a
    // termination is kept.
    scope.clearExceptionExceptTermination();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Passes the plugin's rejection reason to the loader's promise unchanged. No source is built, so
// the specifier, referrer and mock flag are taken out only to empty the holder.
JSC::EncodedJSValue pending_virtual_module_rejected(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, PendingVirtualModule* holder)
{
    JSC::VM& vm = lexical->vm();
    WTF::String specifier, referrer;
    JSC::JSInternalPromise* promise = nullptr;
    bool mock = false;
    if (!take_holder(lexical, holder, specifier, referrer, promise, mock))
        return JSC::JSValue::encode(JSC::jsUndefined());
    if (promise->status(vm) == JSC::JSPromise::Status::Pending)
        promise->reject(lexical, frame->argument(0));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

}  // namespace kiv::plugins
