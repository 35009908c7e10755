/*
 * Carries resolution and loading from the native loader to the functions internal:module_hooks
 * exports, and turns their answers back into loader terms. The synchronous resolve and load pass
 * the answer straight to resolved_key and load_outcome; the async variants return the script's
 * value, and those same two readers take the answer once it has settled. The registering functions
 * set a per-thread flag after their script call returned without an exception, and active reads
 * it. Failures travel as a pending engine exception, so a caller checks the return value before it
 * uses an out parameter.
 */
#include "module/module_hooks.h"

#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"
#include "module/fetch_state.h"
#include "module/module_loader.h"
#include "vm/virtual_machine.h"

namespace kiv::module_hooks {

namespace {

// Set by the first registration on this thread; the hooks are never unregistered.
thread_local bool hooks_registered = false;

// fromUTF8 gives a null string when the bytes are not valid UTF-8, so the text must already be
// UTF-8 to arrive intact.
WTF::String to_wtf(std::string_view text)
{
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// A function of internal:module_hooks, or the empty value with the failure thrown.
JSC::JSValue hooks_function(Host::GlobalObject* global, ASCIILiteral name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue exports = builtins::require_id(global, builtins::module_id::internal_module_hooks);
    RETURN_IF_EXCEPTION(scope, {});
    // Exports that are not an object give undefined instead of an exception here; the callers find
    // it not callable and throw the TypeError themselves.
    if (!exports || !exports.isObject())
        return JSC::jsUndefined();
    RELEASE_AND_RETURN(scope, exports.getObject()->get(global, JSC::Identifier::fromString(vm, name)));
}

JSC::JSValue call_hooks(Host::GlobalObject* global, ASCIILiteral name, const JSC::MarkedArgumentBuffer& arguments)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue function = hooks_function(global, name);
    // An exception from the lookup has to leave before getCallData, because the function value is
    // empty then.
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "The module hooks are not built"_s);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::call(global, function, call_data, JSC::jsUndefined(), arguments));
}

// A URL the resolve chain gave, as the loader's module key: files as paths (a query kept), built-in
// and data URLs as the loader's own resolution names them, any other scheme as written.
std::string key_of_url(const std::string& url)
{
    if (url.starts_with("file:")) {
        WTF::URL parsed { to_wtf(url) };
        if (parsed.isValid() && parsed.protocolIsFile()) {
            std::string path = bridge::utf8_from_string(parsed.fileSystemPath());
            if (parsed.hasQuery()) {
                path += '?';
                path += bridge::utf8_from_string(parsed.query().toString());
            }
            return path;
        }
        // A file: URL that does not parse stays as written instead of failing here.
        return url;
    }
    if (url.starts_with("node:") || url.starts_with("data:")) {
        if (VirtualMachine* machine = VirtualMachine::get()) {
            std::string key;
            std::string error;
            // A failed resolution is not reported: the error text is dropped and the URL itself
            // becomes the key, as it does when there is no virtual machine.
            if (module_loader::resolve_module_key(*machine, url, {}, 2, key, error))
                return key;
        }
    }
    return url;
}

}  // namespace

bool active()
{
    return hooks_registered;
}

EncodedJSValue register_from_call(Host::GlobalObject* global, JSC::CallFrame* call_frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    // The arguments are forwarded in number and order as they came, so checking them and filling
    // in defaults is left to the script function.
    for (size_t i = 0; i < call_frame->argumentCount(); i++)
        arguments.append(call_frame->uncheckedArgument(i));
    JSC::JSValue result = call_hooks(global, "register"_s, arguments);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    // Reached only when the script call did not throw. A failed registration leaves the flag as it
    // was, so hooks registered earlier stay active.
    hooks_registered = true;
    return JSC::JSValue::encode(result);
}

bool register_command_line_loaders(Host::GlobalObject* global, const std::vector<std::string>& loaders, const std::vector<std::string>& required)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The function is looked up and checked before the argument arrays are built, so a missing
    // export fails without allocating them.
    JSC::JSValue function = hooks_function(global, "registerCommandLineLoaders"_s);
    RETURN_IF_EXCEPTION(scope, false);
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "The module hooks are not built"_s);
        return false;
    }
    JSC::MarkedArgumentBuffer arguments;
    // The order is the calling convention: the loaders become the first array and the required
    // modules the second. An empty list is still passed, as an empty array.
    for (const std::vector<std::string>* texts : { &loaders, &required }) {
        // The strings are collected in a marked buffer because each new string can start a garbage
        // collection, which must see the earlier ones.
        JSC::MarkedArgumentBuffer list;
        for (const std::string& text : *texts)
            list.append(JSC::jsString(vm, to_wtf(text)));
        arguments.append(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), list));
        RETURN_IF_EXCEPTION(scope, false);
    }
    JSC::call(global, function, call_data, JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, false);
    hooks_registered = true;
    return true;
}

bool enable_network_imports(Host::GlobalObject* global, const std::vector<std::string>& required)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer list;
    for (const std::string& text : required)
        list.append(JSC::jsString(vm, to_wtf(text)));
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), list));
    RETURN_IF_EXCEPTION(scope, false);
    call_hooks(global, "enableNetworkImports"_s, arguments);
    RETURN_IF_EXCEPTION(scope, false);
    // No hooks module was named here, but the flag is set all the same so that active reports
    // true.
    hooks_registered = true;
    return true;
}

EncodedJSValue resolve_url(Host::GlobalObject* global, const WTF::String& specifier, std::string_view referrer, std::string_view type_attribute)
{
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, specifier));
    // An empty referrer or type reaches the script as undefined, not as an empty string.
    arguments.append(referrer.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(referrer)));
    arguments.append(type_attribute.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(type_attribute)));
    // Only three arguments go in, and the answer is returned unread, unlike in resolve. An empty
    // value from call_hooks is encoded as it is, with the exception still pending for the caller.
    return JSC::JSValue::encode(call_hooks(global, "resolveSync"_s, arguments));
}

bool resolve(Host::GlobalObject* global, const WTF::String& specifier, std::string_view referrer, std::string& key, std::string& type)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, specifier));
    arguments.append(referrer.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(referrer)));
    // The incoming type is copied into the arguments before resolved_key overwrites the same
    // string with the outgoing one.
    arguments.append(type.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(type)));
    // This fourth argument sets the call apart from resolve_url; the answer is then read as a pair
    // of URL and type.
    arguments.append(JSC::jsBoolean(true));
    JSC::JSValue answer = call_hooks(global, "resolveSync"_s, arguments);
    RETURN_IF_EXCEPTION(scope, false);
    RELEASE_AND_RETURN(scope, resolved_key(global, answer, key, type));
}

EncodedJSValue resolve_async(Host::GlobalObject* global, const WTF::String& specifier, std::string_view referrer, std::string_view type)
{
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, specifier));
    arguments.append(referrer.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(referrer)));
    arguments.append(type.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(type)));
    // The script's return value goes back without being waited for. Once it has settled, the
    // answer belongs in resolved_key, the reader that resolve uses too.
    return JSC::JSValue::encode(call_hooks(global, "resolveAsync"_s, arguments));
}

bool resolved_key(Host::GlobalObject* global, JSC::JSValue answer, std::string& key, std::string& type)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The answer is read by index, 0 for the URL and 1 for the type. Each read can run script and
    // throw, hence the check after each one.
    JSC::JSObject* pair = answer.getObject();
    if (!pair) {
        JSC::throwTypeError(global, scope, "The module hooks gave no URL"_s);
        return false;
    }
    JSC::JSValue url = pair->getIndex(global, 0);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSValue resolved_type = pair->getIndex(global, 1);
    RETURN_IF_EXCEPTION(scope, false);
    // The key is assigned before the exception check, so after a false return it may already have
    // been overwritten and must not be used.
    key = key_of_url(bridge::utf8_from_string(url.toWTFString(global)));
    RETURN_IF_EXCEPTION(scope, false);
    // Anything but a string, undefined included, clears the type instead of keeping the one that
    // was passed in.
    type = resolved_type.isString() ? bridge::utf8_from_string(resolved_type.toWTFString(global)) : std::string();
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

LoadOutcome load(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute, module_loader::ResolvedSourceResult& result)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, key));
    arguments.append(type_attribute.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(type_attribute)));
    JSC::JSValue answer = call_hooks(global, "loadSync"_s, arguments);
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    RELEASE_AND_RETURN(scope, load_outcome(global, key, answer, result));
}

EncodedJSValue load_async(Host::GlobalObject* global, const WTF::String& key, std::string_view type_attribute)
{
    JSC::VM& vm = global->vm();
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, key));
    arguments.append(type_attribute.empty() ? JSC::jsUndefined() : JSC::jsString(vm, to_wtf(type_attribute)));
    return JSC::JSValue::encode(call_hooks(global, "loadAsync"_s, arguments));
}

LoadOutcome load_outcome(Host::GlobalObject* global, const WTF::String& key, JSC::JSValue answer, module_loader::ResolvedSourceResult& result)
{
    using module_loader::ResolvedSourceTag;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // An answer that is not an object leaves the module to the loader's own steps, just as a
    // truthy unchanged property does below.
    if (!answer.isObject())
        return LoadOutcome::own_steps;
    JSC::JSObject* object = answer.getObject();
    JSC::JSValue unchanged = object->get(global, JSC::Identifier::fromString(vm, "unchanged"_s));
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    if (unchanged.toBoolean(global))
        return LoadOutcome::own_steps;
    WTF::String format = object->get(global, JSC::Identifier::fromString(vm, "format"_s)).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    JSC::JSValue source = object->get(global, JSC::Identifier::fromString(vm, "source"_s));
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    // This test stands before the source is turned into text, so a wasm answer fails without that
    // conversion.
    if (format == "wasm"_s) {
        JSC::throwException(global, scope, JSC::createError(global, makeString("A WebAssembly source from a load hook is not supported: "_s, key)));
        return LoadOutcome::failed;
    }
    std::string text = bridge::utf8_from_string(source.toWTFString(global));
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    JSC::JSValue response_url = object->get(global, JSC::Identifier::fromString(vm, "responseURL"_s));
    RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    // The address is noted under the module's key only when the hooks gave it as a string;
    // otherwise nothing is noted for this load.
    if (response_url.isString()) {
        module_loader::note_response_url(bridge::utf8_from_string(key), bridge::utf8_from_string(response_url.toWTFString(global)));
        RETURN_IF_EXCEPTION(scope, LoadOutcome::failed);
    }
    // Every step that can fail lies above this line, so a failed outcome leaves the caller's
    // result untouched.
    module_loader::ResolvedSource& record = result.source;
    record.specifier = bridge::utf8_from_string(key);
    record.source_code = std::move(text);
    // Only commonjs and json are told apart. Any other format that gets here is loaded as an ES
    // module, including a missing one, which was read as the text "undefined".
    if (format == "commonjs"_s)
        record.tag = ResolvedSourceTag::CommonJsByType;
    else if (format == "json"_s)
        record.tag = ResolvedSourceTag::JsonText;
    else
        record.tag = ResolvedSourceTag::EsmByType;
    result.success = true;
    return LoadOutcome::record;
}

}  // namespace kiv::module_hooks
