/*
 * Resolves module specifiers on behalf of script. The entry points check and convert their JS
 * arguments, and most then reach resolve_core, which asks plugins, the built-in names and finally
 * the VM's resolver. import.meta.resolve answers many specifiers by URL rules alone, and require's
 * path first offers the request to a replaced Module._resolveFilename. Failures travel as a
 * pending exception, so callers must check for one before reading a result. The calls share the
 * service slots and the VM's resolver with its log, which is reset around each resolution.
 */
#include "module/script_resolution.h"

#include "module/module_hooks.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/URL.h>
#include <unistd.h>

#include "engine/bridge_internal.h"
#include "engine/argument_errors.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/import_meta.h"
#include "module/module_loader.h"
#include "module/plugins/runtime_plugins.h"
#include "module/specifier_resolution.h"
#include "resolver/builtin_module_names.h"
#include "resolver/fs_cache.h"
#include "resolver/resolve_path.h"
#include "resolver/specifier_entry.h"
#include "sys/path.h"
#include "vm/errors/message_objects.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

using JSC::JSValue;

namespace {

JSValue string_value(JSC::VM& vm, std::string_view utf8)
{
    // A null text is swapped for the empty string, so the caller gets a JS string either way.
    WTF::String text = bridge::string_from_utf8(utf8);
    return JSC::jsString(vm, text.isNull() ? WTF::emptyString() : text);
}

// Through the resolver's listing of the parent, which the resolution reads anyway.
bool is_directory(std::string_view path)
{
    // A trailing slash settles it without a lookup: "/a/b/" is a directory, and the empty path is
    // not.
    if (path.empty() || path.ends_with('/'))
        return !path.empty();
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    resolver::FileSystem& fs = resolver::FileSystem::init();
    // For "/etc" the slash is at 0 and the parent would come out empty, so "/" is named outright.
    resolver::EntriesOption listing = fs.read_directory(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    resolver::Entry* entry = listing.entries ? listing.entries->get(path.substr(slash + 1)) : nullptr;
    if (!entry)
        return false;
    // An entry whose kind is still unknown has it determined by the file system object. The
    // acquire load keeps the read of the stored kind from moving ahead of the flag test.
    resolver::EntryKind kind = entry->need_stat.load(std::memory_order_acquire) ? fs.entry_kind(*entry) : entry->kind();
    return kind == resolver::EntryKind::dir;
}

// The path of a "file://" URL; empty when the text does not parse.
std::string path_of_file_url(std::string_view text)
{
    WTF::URL url(bridge::string_from_utf8(text));
    if (!url.isValid() || !url.protocolIsFile())
        return {};
    return bridge::utf8_from_string(url.fileSystemPath());
}

// Characters as the engine counts them (UTF-16 units) of UTF-8 text.
size_t utf16_length(std::string_view utf8)
{
    size_t length = 0;
    // Continuation bytes (10xxxxxx) add nothing. A lead byte adds one unit, or two from 0xF0 on,
    // where the character needs a surrogate pair: C3 A9 counts 1 and F0 9F 98 80 counts 2.
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80)
            length += byte >= 0xF0 ? 2 : 1;
    }
    return length;
}

// Tests for an array whose prototype is still this global's own Array.prototype. Instances of
// array subclasses and arrays made by another global object fail it, and callers then ignore their
// contents.
bool is_ordinary_array(JSC::JSGlobalObject* global, JSValue value)
{
    if (!JSC::isJSArray(value))
        return false;
    JSC::JSObject* array = JSC::asObject(value);
    return array->getPrototypeDirect() == global->arrayPrototype();
}

void throw_plain_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    // An exception that is already pending wins over the plain message.
    if (!scope.exception())
        JSC::throwException(global, scope, JSC::createError(global, message));
}

// Throws a ResolveMessage for a failed resolution: the resolver's own message when it left one with
// resolve data, else the text made from the error code.
void throw_resolve_failure(Host::GlobalObject* global, JSC::ThrowScope& scope, logger::Log& log, std::string_view specifier, std::string_view from,
    AnyErrorCode error, ImportKind kind)
{
    errors::ResolveMessage message;
    bool from_log = false;
    // The first log entry with resolve data supplies the message. This relies on the log having
    // been reset before the resolution, or an older failure could be reported in its place.
    for (const logger::Msg& entry : log.messages) {
        if (entry.metadata.has_resolve()) {
            message = errors::ResolveMessage::from_log_message(entry, std::string(from));
            from_log = true;
            break;
        }
    }
    if (!from_log) {
        message.text = errors::ResolveMessage::fmt(specifier, from, error, static_cast<uint8_t>(kind));
        message.import_kind = static_cast<uint8_t>(kind);
        // Finds where the specifier stands in the made-up text, so that the message can point at
        // it. Offset and length are 16-bit fields: a position beyond UINT16_MAX leaves both unset,
        // and a longer length is cut to the maximum.
        size_t at = message.text.find(specifier);
        if (at != std::string::npos && at <= UINT16_MAX) {
            message.specifier_offset = static_cast<uint16_t>(at);
            message.specifier_length = static_cast<uint16_t>(std::min<size_t>(specifier.size(), UINT16_MAX));
        }
        message.referrer = std::string(from);
    }
    // Cleared only now, after the message has been built from the log's entries, so that they do
    // not turn up in a later resolution.
    log.reset();
    EncodedJSValue thrown = errors::create_resolve_message(global, std::move(message));
    // Building the message object can itself throw; that exception then stands in for the resolve
    // failure.
    if (scope.exception())
        return;
    JSC::throwException(global, scope, bridge::decode(thrown));
}

// Plugins, built-in names, then the VM's resolve; the shared core of every script-facing resolve.
SyncResolveResult resolve_core(Host::GlobalObject* global, std::string_view specifier, std::string_view from, bool is_esm, ImportKind failure_kind,
    const std::vector<std::string>* lookup_directories)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    SyncResolveResult result;
    ScriptResolutionServices& services = script_resolution_services();
    // Plugins come before the built-in names, so a plugin can take over any name that
    // offered_to_plugins lets through. Only a string answer ends the search; any other answer is
    // dropped and resolution goes on as if no plugin had matched.
    if (!specifier.empty() && services.run_resolve_plugins && resolver::SpecifierEntry::offered_to_plugins(specifier)) {
        auto [plugin_namespace, path] = resolver::SpecifierEntry::plugin_namespace_and_path(specifier);
        JSValue answer = services.run_resolve_plugins(global, plugin_namespace, path, from);
        RETURN_IF_EXCEPTION(scope, result);
        if (answer && answer.isString()) {
            result.value = answer;
            result.ok = true;
            return result;
        }
    }
    // Built-in names are answered before the virtual machine is looked up, so they resolve even on
    // a global object that has none.
    if (auto alias = BuiltinModuleAlias::get_runtime(specifier)) {
        result.value = string_value(vm, alias->path);
        result.ok = true;
        return result;
    }
    VirtualMachine* machine = global->virtualMachine();
    if (!machine) {
        throw_plain_error(global, scope, "module resolution needs the runtime's virtual machine"_s);
        return result;
    }
    if (from.starts_with("file://"))
        from.remove_prefix(7);
    // Relative referrers (the "undefined" of a missing one included) are taken from the top-level
    // directory, as code without a file is.
    std::string source;
    // With the top-level directory "/proj", the referrer "src/a.js" becomes "/proj/src/a.js",
    // while an empty or "undefined" referrer becomes "/proj" itself. The join works in a local
    // buffer, so its result is copied into `source` before the buffer goes out of scope.
    if (from.starts_with('/')) {
        source = from;
    } else {
        source = top_level_directory();
        if (!from.empty() && from != "undefined") {
            char buffer[4096];
            source = std::string(path::join_abs_string(top_level_directory(), from, std::span(buffer, sizeof buffer)));
        }
    }
    // Whatever is not listed as a directory counts as a file, and that includes a referrer that
    // does not exist on disk.
    bool source_is_file = !is_directory(source);

    resolver::Resolver& resolver = vm_resolver(*machine);
    logger::Log& log = vm_resolver_log(*machine);
    // The resolver belongs to the VM and its log outlives a call. Starting empty ensures that
    // throw_resolve_failure sees the messages of this resolution only.
    log.reset();
    std::optional<std::vector<std::string>> saved_directories;
    if (lookup_directories) {
        // The resolver's own directories are set aside for this one call and put back right after
        // resolve_specifier. Nothing in between returns; an early return added there would have to
        // restore them, or later resolutions would search the caller's directories.
        saved_directories = std::move(resolver.base_directories);
        // Relative lookup directories are taken from the current directory, as node's path.resolve does.
        std::vector<std::string> directories;
        directories.reserve(lookup_directories->size());
        char cwd[4096];
        bool have_cwd = false;
        for (const std::string& directory : *lookup_directories) {
            if (directory.starts_with('/')) {
                directories.push_back(directory);
                continue;
            }
            // The current directory is read only once a relative entry turns up. With "/w" as
            // current directory, "lib" becomes "/w/lib"; if it cannot be read, the top-level
            // directory takes its place.
            if (!have_cwd)
                have_cwd = ::getcwd(cwd, sizeof cwd) != nullptr;
            char buffer[4096];
            directories.emplace_back(path::join_abs_string(have_cwd ? std::string_view(cwd) : std::string_view(top_level_directory()), directory, std::span(buffer, sizeof buffer)));
        }
        resolver.base_directories = std::move(directories);
    }
    ResolveOutcome outcome;
    AnyErrorCode error = resolve_specifier(*machine, outcome, specifier, source, is_esm, source_is_file, failure_kind == ImportKind::require_resolve);
    if (lookup_directories)
        resolver.base_directories = std::move(saved_directories);
    if (error && outcome.package_map_failure) {
        // node's own error for what the package's maps refuse.
        log.reset();
        // Warnings gathered on the way are emitted on failure as well as on success. Emitting can
        // throw, and that exception then replaces the resolution error, hence the check that
        // follows.
        module_loader::emit_package_map_warnings(global, outcome.warnings, from, !is_esm);
        RETURN_IF_EXCEPTION(scope, result);
        if (outcome.package_map_failure->error == resolver::PackageMapError::unparsable_package_json) {
            // node's own: the JSON parser's SyntaxError, named after the file, with no code.
            const resolver::PackageMapFailure& unparsable = *outcome.package_map_failure;
            JSC::JSObject* thrown = JSC::createSyntaxError(global, WTF::String::fromUTF8(unparsable.message.c_str()));
            thrown->putDirect(vm, JSC::Identifier::fromString(vm, "path"_s), string_value(vm, unparsable.package_json_path));
            JSC::throwException(global, scope, thrown);
            return result;
        }
        // Applies to require only, and only when the failure names a package.json. An import, or a
        // failure without that path, takes the general package map error further down.
        if (!is_esm && outcome.package_map_failure->error == resolver::PackageMapError::module_not_found
            && !outcome.package_map_failure->package_json_path.empty()) {
            // A folder whose "main" names no file, with no index to stand in: the resolver's own
            // words as the resolve failure, naming the package.json and the request as node does.
            errors::ResolveMessage message;
            message.text = outcome.package_map_failure->message;
            message.import_kind = static_cast<uint8_t>(failure_kind);
            message.referrer = std::string(from);
            EncodedJSValue encoded = errors::create_resolve_message(global, std::move(message));
            RETURN_IF_EXCEPTION(scope, result);
            JSValue thrown = bridge::decode(encoded);
            // The object is extended before it is thrown, so that script catching the error
            // already finds both properties on it.
            if (thrown.isObject()) {
                JSC::JSObject* object = JSC::asObject(thrown);
                object->putDirect(vm, JSC::Identifier::fromString(vm, "path"_s), string_value(vm, outcome.package_map_failure->package_json_path));
                object->putDirect(vm, JSC::Identifier::fromString(vm, "requestPath"_s), string_value(vm, specifier));
            }
            JSC::throwException(global, scope, thrown);
            return result;
        }
        // The remaining map failures get their code and text from package_map_error, which is told
        // through !is_esm whether the request came from require.
        module_loader::NodeModuleError failure = module_loader::package_map_error(*outcome.package_map_failure, from, !is_esm);
        KivString message = KivString::host(HostString::utf8(failure.message));
        JSC::JSValue thrown = JSValue::decode(ErrorCode__createError(global, static_cast<uint16_t>(failure.code), &message));
        RETURN_IF_EXCEPTION(scope, result);
        JSC::throwException(global, scope, thrown);
        return result;
    }
    if (error) {
        throw_resolve_failure(global, scope, log, specifier, from, error, failure_kind);
        return result;
    }
    log.reset();
    module_loader::emit_package_map_warnings(global, outcome.warnings, from, !is_esm);
    RETURN_IF_EXCEPTION(scope, result);
    // The query goes back onto the path, so "/a/b.js" found for a request with "?v=1" is returned
    // as "/a/b.js?v=1".
    result.value = string_value(vm, outcome.path + outcome.query);
    result.ok = true;
    return result;
}

// A pending exception ends the call; a string is returned; anything else is thrown.
JSC::EncodedJSValue finish_result(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::EncodedJSValue encoded)
{
    RETURN_IF_EXCEPTION(scope, {});
    JSValue value = JSValue::decode(encoded);
    if (value.isString())
        return encoded;
    JSC::throwException(global, scope, value);
    return {};
}

// The first step of import.meta.resolveSync and @resolveSync: a virtual module answers at once.
std::optional<JSValue> virtual_module_answer(Host::GlobalObject* global, JSValue specifier, JSValue from)
{
    // The result has three states: nullopt means that no virtual module answered, a value is the
    // answer, and an empty JSValue goes with a pending exception. Callers therefore check for an
    // exception before they look at the optional. A specifier that is not a string is left for the
    // later steps to convert or refuse.
    auto resolve = script_resolution_services().virtual_module_resolve;
    if (!resolve || !specifier.isString())
        return std::nullopt;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Asked on every require: the texts stay engine strings, with no UTF-8 round trip.
    WTF::String specifier_text = JSC::asString(specifier)->value(global);
    RETURN_IF_EXCEPTION(scope, JSValue());
    WTF::String importer = from.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, JSValue());
    std::optional<WTF::String> answer = resolve(global, specifier_text, importer);
    if (!answer)
        return std::nullopt;
    // When the answer equals the request, the caller's own string value is handed back and no new
    // one is allocated.
    if (*answer == specifier_text)
        return specifier;
    return JSValue(JSC::jsString(vm, *answer));
}

Host::GlobalObject* runtime_global(JSC::JSGlobalObject* global)
{
    return Host::defaultGlobalObject(global);
}

// SyncResolveResult reports exhausted memory as a flag, and this turns the flag into an exception.
// Callers release their own throw scope first, because this function declares one and throws under
// it.
JSC::EncodedJSValue throw_out_of_memory(JSC::JSGlobalObject* global)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::throwOutOfMemoryError(global, scope);
    return {};
}

JSC::EncodedJSValue resolve_sync_bridge(JSC::JSGlobalObject* lexical, JSValue specifier, JSValue from, bool is_esm, bool is_user_require_resolve,
    const std::vector<std::string>* lookup_directories)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    // Conversion can run a script's toString, so each one is followed by an exception check. The
    // specifier is converted and tested for emptiness before the referrer is touched, which fixes
    // the order script can observe.
    WTF::String specifier_text = specifier.toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    if (specifier_text.isEmpty()) {
        JSC::throwException(lexical, scope,
            bridge::create_error_with_code(lexical, JSC::ErrorType::TypeError, "ERR_INVALID_ARG_VALUE"_s, "The argument 'id' must be a non-empty string. Received ''"_s));
        return {};
    }
    WTF::String from_text = from.toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    SyncResolveResult result = resolve_sync(global, bridge::utf8_from_string(specifier_text), bridge::utf8_from_string(from_text), is_esm, is_user_require_resolve, lookup_directories);
    if (result.out_of_memory) {
        scope.release();
        return throw_out_of_memory(lexical);
    }
    RETURN_IF_EXCEPTION(scope, {});
    if (!result.ok)
        return {};
    return JSValue::encode(result.value);
}

JSC_DEFINE_HOST_FUNCTION(kivResolveSync, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(lexical->vm());
    SyncResolveResult result = resolve_for_script(runtime_global(lexical), frame);
    if (result.out_of_memory) {
        scope.release();
        return throw_out_of_memory(lexical);
    }
    // Each failure in resolve_for_script leaves an exception pending, so the value is read only
    // after this check.
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(result.value);
}

JSC_DEFINE_HOST_FUNCTION(kivResolve, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    // A catch scope, because failures here, wrong arguments included, become a rejected promise
    // instead of a thrown error. Exhausted memory is the exception: it is thrown at the caller
    // directly.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    SyncResolveResult result = resolve_for_script(runtime_global(lexical), frame);
    if (result.out_of_memory) {
        auto throw_scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwOutOfMemoryError(lexical, throw_scope);
        return {};
    }
    if (JSC::Exception* exception = scope.exception()) {
        // A termination must go on unwinding the script, so it stays pending and is not turned
        // into a rejection. Other exceptions are cleared before the promise is made, since
        // creating it should not start with one pending.
        if (vm.isTerminationException(exception))
            return {};
        scope.clearException();
        return JSValue::encode(JSC::JSPromise::rejectedPromise(lexical, exception->value()));
    }
    return JSValue::encode(JSC::JSPromise::resolvedPromise(lexical, result.value));
}

}  // namespace

// One table for the whole process, made on first use. A slot may be unset, so the code here tests
// each one before calling it and treats an unset slot as a service with no answer.
ScriptResolutionServices& script_resolution_services()
{
    static ScriptResolutionServices services;
    return services;
}

SyncResolveResult resolve_sync(Host::GlobalObject* global, std::string_view specifier, std::string_view referrer, bool is_esm, bool is_user_require_resolve,
    const std::vector<std::string>* lookup_directories)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // is_esm takes precedence: is_user_require_resolve matters only for a require, where it
    // separates require.resolve from a plain call. The kind shapes the error message, and
    // resolve_core also derives its require_resolve flag from it.
    ImportKind kind = is_esm ? ImportKind::import_statement
        : is_user_require_resolve    ? ImportKind::require_resolve
                                     : ImportKind::require_call;
    // Declared outside the branch because `specifier` becomes a view of it and is used until the
    // end of the function.
    std::string converted;
    if (specifier.starts_with("file://")) {
        converted = path_of_file_url(specifier);
        specifier = converted;
    }
    if (referrer.starts_with("file://"))
        referrer.remove_prefix(7);
    // The limit is measured in UTF-16 units, after a file URL has been turned into a path. A name
    // over it fails here, before plugins or the resolver see it. Without a virtual machine there
    // is no shared log, so an empty local one is passed.
    if (utf16_length(specifier) > resolver::SpecifierEntry::max_specifier_length) {
        VirtualMachine* machine = global->virtualMachine();
        logger::Log empty;
        throw_resolve_failure(global, scope, machine ? vm_resolver_log(*machine) : empty, specifier, referrer, AnyError::from_name("NameTooLong"), kind);
        return {};
    }
    RELEASE_AND_RETURN(scope, resolve_core(global, specifier, referrer, is_esm, kind, lookup_directories));
}

SyncResolveResult resolve_for_script(Host::GlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = frame->argumentCount();
    if (count == 0) {
        throw_plain_error(global, scope, "Expected a specifier and a from path"_s);
        return {};
    }
    // Checks run from left to right, each with its own message: a lone null is told that the
    // specifier must be a string, not that the from path is missing.
    if (frame->uncheckedArgument(0).isUndefinedOrNull()) {
        throw_plain_error(global, scope, "specifier must be a string"_s);
        return {};
    }
    if (count == 1) {
        throw_plain_error(global, scope, "Expected a from path"_s);
        return {};
    }
    if (frame->uncheckedArgument(1).isUndefinedOrNull()) {
        throw_plain_error(global, scope, "from must be a string"_s);
        return {};
    }
    bool is_esm = true;
    // Tested by argument count, so an explicit undefined in third place is refused like any other
    // value that is not a boolean. Leaving the argument out means an import.
    if (count >= 3) {
        JSValue esm = frame->uncheckedArgument(2);
        if (!esm.isBoolean()) {
            throw_plain_error(global, scope, "esm must be a boolean"_s);
            return {};
        }
        is_esm = esm.asBoolean();
    }
    // Values other than null and undefined are converted, not refused, so a number is resolved by
    // its text. Both conversions can run script and throw.
    std::string specifier = bridge::utf8_from_string(frame->uncheckedArgument(0).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    std::string from = bridge::utf8_from_string(frame->uncheckedArgument(1).toWTFString(global));
    RETURN_IF_EXCEPTION(scope, {});
    if (from.starts_with("file://"))
        from = path_of_file_url(from);
    ImportKind kind = is_esm ? ImportKind::import_statement : ImportKind::require_call;
    // Enters resolve_core directly, without the file URL and length steps of resolve_sync. The
    // scope is released because resolve_core checks and reports exceptions under its own.
    RELEASE_AND_RETURN(scope, resolve_core(global, specifier, from, is_esm, kind, nullptr));
}

JSC::EncodedJSValue ModuleLoader__resolveSync(JSC::JSGlobalObject* global, JSValue specifier, JSValue from, bool is_esm, bool is_user_require_resolve)
{
    return resolve_sync_bridge(global, specifier, from, is_esm, is_user_require_resolve, nullptr);
}

JSC::EncodedJSValue ModuleLoader__resolveSyncWithPaths(JSC::JSGlobalObject* global, JSValue specifier, JSValue from, bool is_esm, bool is_user_require_resolve,
    std::span<const std::string> paths)
{
    // Copied into a vector because the shared code takes a pointer to one, where null means "no
    // lookup directories". An empty list is therefore not the same as none: it still replaces the
    // resolver's directories for the call.
    std::vector<std::string> directories(paths.begin(), paths.end());
    return resolve_sync_bridge(global, specifier, from, is_esm, is_user_require_resolve, &directories);
}

JSC::EncodedJSValue jsFunctionImportMetaResolveSync(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = frame->argumentCount();
    if (count == 0 || frame->uncheckedArgument(0).isUndefinedOrNull()) {
        JSC::throwTypeError(global, scope, "expects a string"_s);
        return {};
    }
    JSValue specifier = frame->uncheckedArgument(0);
    JSValue this_value = frame->thisValue();
    JSValue from = JSC::jsUndefined();
    bool is_esm = true;
    // With one argument the referrer comes from `this`: a string is taken as it stands, an object
    // supplies its `path`. If that is not a string, the referrer stays undefined, and resolve_core
    // then starts from the top-level directory.
    if (count == 1) {
        if (this_value.isString()) {
            from = this_value;
        } else if (!this_value.isObject()) {
            JSC::throwTypeError(global, scope, "import.meta.resolveSync must be bound to an import.meta object"_s);
            return {};
        } else {
            JSValue path = this_value.get(global, JSC::Identifier::fromString(vm, "path"_s));
            RETURN_IF_EXCEPTION(scope, {});
            if (path.isString())
                from = path;
        }
    } else {
        // Only a third argument of exactly false selects require rules; undefined, 0 or a missing
        // argument keeps import rules.
        is_esm = count == 2 ? true : !(frame->uncheckedArgument(2).isBoolean() && !frame->uncheckedArgument(2).asBoolean());
        JSValue second = frame->uncheckedArgument(1);
        JSValue candidate;
        // The second argument has three forms: an object whose `paths` array supplies the referrer
        // from its first element, a boolean that sets is_esm, or the referrer itself. In this
        // branch a string `this` is the only fallback, and `this.path` is not read.
        if (second.isObject()) {
            JSValue paths = JSC::asObject(second)->get(global, JSC::Identifier::fromString(vm, "paths"_s));
            RETURN_IF_EXCEPTION(scope, {});
            candidate = second;
            if (is_ordinary_array(global, paths) && JSC::asArray(paths)->length() > 0) {
                candidate = JSC::asArray(paths)->getIndex(global, 0);
                RETURN_IF_EXCEPTION(scope, {});
            }
        } else if (second.isBoolean()) {
            is_esm = second.asBoolean();
        } else {
            candidate = second;
        }
        // The candidate is still the empty JSValue when the second argument was a boolean. An
        // empty value passes for a cell, so isString would follow a null pointer; the first test
        // has to stay in front.
        if (candidate && candidate.isString())
            from = candidate;
        else if (this_value.isString())
            from = this_value;
    }
    Host::GlobalObject* runtime = runtime_global(global);
    // Virtual modules are asked before the ordinary resolution, so one of them can answer for a
    // name that also exists on disk.
    std::optional<JSValue> virtual_answer = virtual_module_answer(runtime, specifier, from);
    RETURN_IF_EXCEPTION(scope, {});
    if (virtual_answer)
        return JSValue::encode(*virtual_answer);
    JSC::EncodedJSValue result = ModuleLoader__resolveSync(global, specifier, from, is_esm, false);
    return finish_result(global, scope, result);
}

JSC::EncodedJSValue jsFunctionImportMetaResolve(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = frame->argumentCount();
    // A call without arguments resolves the text "undefined", the same text an explicit undefined
    // converts to.
    WTF::String specifier_wtf = count > 0 ? frame->uncheckedArgument(0).toWTFString(global) : "undefined"_s;
    RETURN_IF_EXCEPTION(scope, {});
    std::string specifier = bridge::utf8_from_string(specifier_wtf);

    // A null string means "no parent given", which differs from an empty one: a caller's "" is
    // kept, and only null leads to the fallback on `this` below.
    WTF::String parent;
    if (count >= 2 && !frame->uncheckedArgument(1).isUndefined()) {
        JSValue second = frame->uncheckedArgument(1);
        JSValue candidate = second;
        bool taken = second.isString();
        if (second.isObject() && !second.isCallable()) {
            JSC::JSObject* object = JSC::asObject(second);
            JSValue paths = object->get(global, JSC::Identifier::fromString(vm, "paths"_s));
            RETURN_IF_EXCEPTION(scope, {});
            // node's parent URL: a string or a URL (an object with `href` and `protocol`).
            JSValue href = object->get(global, JSC::Identifier::fromString(vm, "href"_s));
            RETURN_IF_EXCEPTION(scope, {});
            // `protocol` is read only when `href` is a string, which spares other objects a getter
            // call. Otherwise it stays the empty JSValue, and the later test checks for that
            // before calling isString.
            JSValue protocol = href.isString() ? object->get(global, JSC::Identifier::fromString(vm, "protocol"_s)) : JSValue();
            RETURN_IF_EXCEPTION(scope, {});
            // `paths` wins over `href` when an object has both, and only its first element is
            // used. If that element is not a string, the argument still counts as accepted, but
            // the parent stays null and comes from `this`.
            if (is_ordinary_array(global, paths) && JSC::asArray(paths)->length() > 0) {
                candidate = JSC::asArray(paths)->getIndex(global, 0);
                RETURN_IF_EXCEPTION(scope, {});
                taken = true;
            } else if (href.isString() && protocol && protocol.isString()) {
                candidate = href;
                taken = true;
            }
        }
        // Reached by null, numbers, functions and objects with neither form. An explicit undefined
        // never gets here, since it counts as an argument left out.
        if (!taken) {
            JSGlobalObject::throw_invalid_arg_type_received(global, "parentURL", "string or an instance of URL", JSValue::encode(second));
            return {};
        }
        if (candidate.isString()) {
            parent = JSC::asString(candidate)->value(global);
            RETURN_IF_EXCEPTION(scope, {});
        }
    }
    if (parent.isNull()) {
        JSValue this_value = frame->thisValue();
        JSValue path;
        if (this_value.isObject()) {
            path = this_value.get(global, JSC::Identifier::fromString(vm, "path"_s));
            RETURN_IF_EXCEPTION(scope, {});
        }
        // `path` is still empty when `this` is not an object, for instance after the function was
        // detached from import.meta, so emptiness is tested before the type.
        if (!path || !path.isString()) {
            JSC::throwTypeError(global, scope, "import.meta.resolve must be bound to an import.meta object"_s);
            return {};
        }
        parent = JSC::asString(path)->value(global);
        RETURN_IF_EXCEPTION(scope, {});
        // A module loaded over the network has no path of its own: its URL is the parent.
        JSValue url = this_value.get(global, JSC::Identifier::fromString(vm, "url"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (url.isString()) {
            WTF::String url_text = JSC::asString(url)->value(global);
            RETURN_IF_EXCEPTION(scope, {});
            if (url_text.startsWith("https:"_s) || url_text.startsWith("http:"_s))
                parent = url_text;
        }
    }

    // Registered module hooks answer as they do for imports.
    if (module_hooks::active() && count < 2) {
        // Hooks are asked only when no second argument was passed, so the parent here comes from
        // import.meta. A file URL is turned into a path first; an http parent is passed on as its
        // URL.
        std::string parent_key = parent.startsWith("file://"_s) ? bridge::utf8_from_string(WTF::URL(parent).fileSystemPath()) : bridge::utf8_from_string(parent);
        RELEASE_AND_RETURN(scope, module_hooks::resolve_url(runtime_global(global), specifier_wtf, parent_key));
    }

    // Relative and absolute specifiers are URLs against the parent; nothing is looked up on disk.
    if (specifier.starts_with("./") || specifier.starts_with("../") || specifier.starts_with("/") || specifier.starts_with("file://")) {
        WTF::URL base = parent.startsWith("file://"_s) ? WTF::URL(parent) : WTF::URL(file_url_text_of_path(parent));
        if (!base.isValid()) {
            JSC::throwTypeError(global, scope, "`parent` is not a valid Filepath / URL"_s);
            return {};
        }
        WTF::URL joined(base, specifier_wtf);
        return JSValue::encode(JSC::jsString(vm, joined.string()));
    }
    // Returned as written, with no check that such a module exists.
    if (specifier.starts_with("node:") || specifier.starts_with("kiv:"))
        return JSValue::encode(JSC::jsString(vm, specifier_wtf));
    // Another absolute URL ("https://...", "some:thing") resolves to itself, as in node; data: and
    // blob: URLs, bare names, and anything a plugin may claim go on to the resolver.
    if (!specifier.starts_with("data:") && !specifier.starts_with("blob:") && !plugins::plugins_registered()) {
        WTF::URL absolute { specifier_wtf };
        // "some:thing" has a scheme of four letters and is returned here. A scheme of one letter,
        // as in "c:/x", is not accepted and goes on to the resolver.
        if (absolute.isValid() && absolute.protocol().length() > 1)
            return JSValue::encode(JSC::jsString(vm, absolute.string()));
    }

    // A package folder asked for by name ("pkg/", "@scope/pkg/sub/"): node's answer is that folder's
    // URL, not a file in it; the package is found as for its main file.
    std::string package_name;
    std::string folder_rest;
    if (specifier.ends_with('/') && !specifier.starts_with('#') && specifier.find(':') == std::string::npos) {
        // For "@scope/pkg/sub/" the search starts after the first slash, at 7, and finds the one
        // at 10: the name is "@scope/pkg" and the rest "sub/". "pkg/" gives "pkg" and an empty
        // rest. "@scope/" has no second slash, so it stays whole. From here on only the package
        // name is resolved.
        size_t name_end = specifier.find('/', specifier.starts_with('@') ? specifier.find('/') + 1 : 0);
        if (name_end != std::string::npos && name_end > 0) {
            package_name = specifier.substr(0, name_end);
            folder_rest = specifier.substr(name_end + 1);
            specifier = package_name;
        }
    }
    SyncResolveResult result = resolve_sync(runtime_global(global), specifier, bridge::utf8_from_string(parent), true, false);
    if (result.out_of_memory) {
        scope.release();
        return throw_out_of_memory(global);
    }
    RETURN_IF_EXCEPTION(scope, {});
    if (result.ok && !package_name.empty() && result.value.isString()) {
        std::string found = bridge::utf8_from_string(JSC::asString(result.value)->value(global));
        RETURN_IF_EXCEPTION(scope, {});
        std::string marker = "/node_modules/" + package_name + "/";
        // The last match is the innermost node_modules:
        // "/p/node_modules/a/node_modules/pkg/lib/i.js" with the rest "sub/" gives the folder
        // "/p/node_modules/a/node_modules/pkg/sub/". The subfolder itself is not looked up. If the
        // package was found outside such a folder, the marker is missing and the URL of its main
        // file is returned below.
        if (size_t at = found.rfind(marker); found.starts_with('/') && at != std::string::npos) {
            std::string folder = found.substr(0, at + marker.size()) + folder_rest;
            return JSValue::encode(JSC::jsString(vm, file_url_text_of_path(bridge::string_from_utf8(folder))));
        }
    }
    if (!result.ok)
        return {};
    if (!result.value.isString()) {
        JSC::throwException(global, scope, result.value);
        return {};
    }
    WTF::String resolved = JSC::asString(result.value)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Only absolute paths become file URLs. Other answers, such as a built-in name, are returned
    // unchanged.
    if (resolved.startsWith('/'))
        return JSValue::encode(JSC::jsString(vm, file_url_text_of_path(resolved)));
    return JSValue::encode(result.value);
}

JSC::EncodedJSValue resolve_sync_private(JSC::JSGlobalObject* lexical, JSValue id, JSValue from, bool is_esm, bool is_user_require_resolve, JSValue paths)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    // Three sources are asked in turn: virtual modules, a replaced Module._resolveFilename, and
    // the ordinary resolution. The override therefore does not see requests that a virtual module
    // has answered.
    std::optional<JSValue> virtual_answer = virtual_module_answer(global, id, from);
    RETURN_IF_EXCEPTION(scope, {});
    if (virtual_answer)
        return JSValue::encode(*virtual_answer);

    ScriptResolutionServices& services = script_resolution_services();
    // Imports skip the override. An empty value means that there is none, and the request goes to
    // resolve_sync_without_override.
    JSValue replacement = !is_esm && services.resolve_filename_override ? services.resolve_filename_override(global) : JSValue();
    RETURN_IF_EXCEPTION(scope, {});
    if (replacement) {
        // Looks up the module object of the requiring file, because the override expects that
        // object and not a path. Without an entry it receives undefined.
        JSValue parent = services.require_map_get ? services.require_map_get(global, from) : JSC::jsUndefined();
        RETURN_IF_EXCEPTION(scope, {});
        if (!parent)
            parent = JSC::jsUndefined();
        JSValue filename = services.commonjs_module_filename ? services.commonjs_module_filename(parent) : JSValue();
        // The requiring file's name, taken from its module object if it has one and otherwise from
        // `from`, is compared with the VM's main path to give the override its third argument.
        WTF::String main_text = (filename ? filename : from).toWTFString(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        VirtualMachine* machine = global->virtualMachine();
        bool is_main = machine && bridge::utf8_from_string(main_text) == machine->main_path;

        JSC::MarkedArgumentBuffer arguments;
        arguments.append(id);
        arguments.append(parent);
        arguments.append(JSC::jsBoolean(is_main));
        // The options object is added only when paths were given, so an override that looks at its
        // argument count sees three without them and four with them.
        if (!paths.isUndefinedOrNull()) {
            JSC::JSObject* options = JSC::constructEmptyObject(lexical);
            options->putDirect(vm, JSC::Identifier::fromString(vm, "paths"_s), paths);
            arguments.append(options);
        }
        ASSERT(!arguments.hasOverflowed());
        auto call_data = JSC::getCallData(replacement);
        if (call_data.type == JSC::CallData::Type::None) {
            JSC::throwTypeError(lexical, scope, "Module._resolveFilename is not a function"_s);
            return {};
        }
        JSValue result = JSC::call(lexical, replacement, call_data, parent, arguments);
        RETURN_IF_EXCEPTION(scope, {});
        // require.resolve hands the override's result to the script as it is, whatever its type.
        // The other callers need a module name, so for them the result is converted to a string,
        // which can throw.
        if (is_user_require_resolve)
            return JSValue::encode(result);
        JSC::JSString* text = result.toString(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        std::string name = bridge::utf8_from_string(text->value(lexical));
        RETURN_IF_EXCEPTION(scope, {});
        // A name found among node's built-in modules is exchanged for the prefixed name at the
        // same index, so later steps see one spelling for each module. An index below 0 means that
        // the name is no built-in, and the text is returned as it came.
        int index = builtin_modules::node_module_index(name);
        if (index >= 0)
            return JSValue::encode(string_value(vm, builtin_modules::node_prefixed_names()[static_cast<size_t>(index)]));
        return JSValue::encode(text);
    }
    RELEASE_AND_RETURN(scope, resolve_sync_without_override(lexical, id, from, is_esm, is_user_require_resolve, paths));
}

JSC::EncodedJSValue resolve_sync_without_override(JSC::JSGlobalObject* lexical, JSValue id, JSValue from, bool is_esm, bool is_user_require_resolve, JSValue paths)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!is_esm && !paths.isUndefinedOrNull()) {
        bool array = JSC::isArray(lexical, paths);
        RETURN_IF_EXCEPTION(scope, {});
        if (!array)
            return Host::throwInvalidArgValueErrorWithString(scope, lexical, "option.paths"_s, paths, "is invalid"_s);
        // Checked here because the shared bridge code converts its specifier: without this test an
        // id of 42 would be resolved as "42" instead of being refused.
        if (!id.isString())
            return Host::throwInvalidArgTypeError(scope, lexical, "id"_s, "string"_s, id);
        JSC::JSObject* list = JSC::asObject(paths);
        // `length` is read once, and the elements go through ordinary property reads, so getters
        // and toString may run script. Each step can throw, and the list of directories is
        // complete before any resolution starts.
        uint64_t length = JSC::toLength(lexical, list);
        RETURN_IF_EXCEPTION(scope, {});
        std::vector<std::string> directories;
        for (uint64_t i = 0; i < length; i++) {
            JSValue element = list->get(lexical, i);
            RETURN_IF_EXCEPTION(scope, {});
            WTF::String text = element.toWTFString(lexical);
            RETURN_IF_EXCEPTION(scope, {});
            directories.push_back(bridge::utf8_from_string(text));
        }
        JSC::EncodedJSValue result = ModuleLoader__resolveSyncWithPaths(lexical, id, from, false, is_user_require_resolve, directories);
        return finish_result(lexical, scope, result);
    }
    // The error names the argument as the script knows it: "request" for require.resolve, "id" for
    // the others.
    if (!id.isString())
        return Host::throwInvalidArgTypeError(scope, lexical, is_user_require_resolve ? "request"_s : "id"_s, "string"_s, id);
    JSC::EncodedJSValue result = ModuleLoader__resolveSync(lexical, id, from, is_esm, is_user_require_resolve);
    return finish_result(lexical, scope, result);
}

JSC::EncodedJSValue jsFunctionResolveSyncPrivate(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    // Flags must be exactly true; a missing or merely truthy argument counts as false.
    // frame->argument yields undefined past the end, so no count check is needed.
    auto exactly_true = [](JSValue value) { return value.isBoolean() && value.asBoolean(); };
    return resolve_sync_private(global, frame->argument(0), frame->argument(1), exactly_true(frame->argument(2)), exactly_true(frame->argument(3)),
        frame->argument(4));
}

// Reports "not found" as the value false and not as an exception; an exception comes only from
// reading or converting the elements of `paths`.
JSValue find_path(Host::GlobalObject* global, std::string_view request, JSValue paths)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    VirtualMachine* machine = global->virtualMachine();
    if (!machine)
        return JSC::jsBoolean(false);
    // Resolves by require rules with the directory itself as the starting point, hence the two
    // false arguments. The log is reset on both sides, so a failed attempt leaves no message for a
    // later resolution to report. An empty directory stands for the top-level one.
    auto resolve_from_dir = [&](std::string_view directory) -> std::optional<std::string> {
        ResolveOutcome outcome;
        vm_resolver_log(*machine).reset();
        std::string source = directory.empty() ? top_level_directory() : std::string(directory);
        AnyErrorCode error = resolve_specifier(*machine, outcome, request, source, false, false);
        vm_resolver_log(*machine).reset();
        if (error)
            return std::nullopt;
        return outcome.path;
    };
    if (!paths || paths.isUndefined()) {
        // Without paths only an absolute request can be found; "x" or "./x" answers false at once.
        if (!request.starts_with('/'))
            return JSC::jsBoolean(false);
        std::optional<std::string> found = resolve_from_dir({});
        return found ? string_value(vm, *found) : JSC::jsBoolean(false);
    }
    if (!paths.isObject())
        return JSC::jsBoolean(false);
    JSC::JSObject* list = JSC::asObject(paths);
    uint64_t length = JSC::toLength(global, list);
    RETURN_IF_EXCEPTION(scope, {});
    length = std::min<uint64_t>(length, (uint64_t(1) << 51) - 1);
    // Directories are tried in order and the first hit ends the loop, so later elements are
    // neither read nor converted.
    for (uint64_t i = 0; i < length; i++) {
        JSValue element = list->get(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::String directory = element.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (std::optional<std::string> found = resolve_from_dir(bridge::utf8_from_string(directory)))
            return string_value(vm, *found);
    }
    return JSC::jsBoolean(false);
}

void register_script_resolution()
{
    // Only these two are published by name; the other entry points of this module are reached by
    // direct calls.
    Host::register_kiv_function("resolve", kivResolve);
    Host::register_kiv_function("resolveSync", kivResolveSync);
}

}  // namespace kiv::module_loader
