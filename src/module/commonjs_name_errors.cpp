/*
 * Rewords a ReferenceError about a CommonJS name such as `require` so that its message points to
 * ES module scope as the cause. The function that takes a value edits the error object's message
 * in place; the one that takes a throw scope lifts the pending exception, calls the first and
 * throws the same exception again. Errors of other types or about other names keep their message.
 * The advice to rename the file is added only when a package.json is found that makes it a module.
 */
#include "module/commonjs_name_errors.h"

#include <array>
#include <string>
#include <string_view>

#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "module/specifier_resolution.h"
#include "resolver/package_json.h"
#include "resolver/resolver.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

namespace {

// The name a missing-variable message is about, in the engine's wording or node's; empty when the
// message is about another name or is not such a message.
std::string_view commonjs_name_of(std::string_view message)
{
    static constexpr std::array<std::string_view, 5> names = { "require", "module", "exports", "__filename", "__dirname" };
    constexpr std::string_view engine_prefix = "Can't find variable: ";
    constexpr std::string_view node_suffix = " is not defined";
    std::string_view name;
    if (message.starts_with(engine_prefix))
        name = message.substr(engine_prefix.size());
    else if (message.ends_with(node_suffix))
        name = message.substr(0, message.size() - node_suffix.size());
    // The whole remainder has to match: "Can't find variable: require" leaves `require`, while
    // "foo.module is not defined" leaves `foo.module` and finds nothing. The result views the
    // static table, so it does not depend on the message's lifetime.
    for (std::string_view candidate : names) {
        if (name == candidate)
            return candidate;
    }
    return {};
}

// The package.json whose "type": "module" makes the file `key` (a path, maybe with a query or
// fragment) an ES module for its ".js" extension; empty otherwise.
std::string module_package_of_js_file(std::string_view key)
{
    if (!key.starts_with('/'))
        return {};
    std::string_view path = key.substr(0, key.find_first_of("?#"));
    if (!path.ends_with(".js"))
        return {};
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine)
        return {};
    // "/app/lib/a.js?v=2" gives "/app/lib"; "/a.js" gives an empty string, which stands for the
    // root.
    std::string directory(path.substr(0, path.rfind('/')));
    if (directory.empty())
        directory = "/";
    resolver::DirInfo* info = vm_resolver(*machine).dir_info_cached(directory);
    if (!info || info->module_type() != 2 || !info->package_json_for_module_type)
        return {};
    return info->package_json_for_module_type->path;
}

}  // namespace

// Returns false only when a termination exception is pending, and leaves it pending; otherwise
// returns true, whether or not the message changed. The new text fits neither wording looked for,
// so a second call on the same error changes nothing.
bool explain_commonjs_name_error(Host::GlobalObject* global, JSC::JSValue key, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (!key.isString())
        return true;
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(value);
    if (!error || error->errorType() != JSC::ErrorType::ReferenceError)
        return true;
    JSC::JSValue message_value = error->getDirect(vm, vm.propertyNames->message);
    std::string message = message_value && message_value.isString() ? bridge::utf8_from_string(WTF::String(JSC::asString(message_value)->value(global))) : std::string();
    std::string_view name = commonjs_name_of(message);
    if (!name.empty() && !scope.exception()) {
        std::string text = std::string(name) + " is not defined in ES module scope";
        if (name == "require")
            text += ", you can use import instead";
        std::string key_text = bridge::utf8_from_string(WTF::String(JSC::asString(key)->value(global)));
        if (std::string manifest = module_package_of_js_file(key_text); !manifest.empty()) {
            text += "\nThis file is being treated as an ES module because it has a '.js' file extension and '" + manifest
                + "' contains \"type\": \"module\". To treat it as a CommonJS script, rename it to use the '.cjs' file extension.";
        }
        // The same error object is kept, so script that holds it sees the new text; DontEnum keeps
        // the message out of property enumeration.
        error->putDirect(vm, vm.propertyNames->message, JSC::jsString(vm, WTF::String::fromUTF8(text)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
    // Reading a string can throw, for example when a rope cannot be flattened for lack of memory.
    // Such an exception is dropped so that it does not hide the error being explained.
    if (JSC::Exception* pending = scope.exception()) {
        if (vm.isTerminationException(pending))
            return false;
        scope.clearException();
    }
    return true;
}

void explain_commonjs_name_error(Host::GlobalObject* global, JSC::JSValue key, JSC::ThrowScope& scope)
{
    JSC::VM& vm = global->vm();
    JSC::Exception* exception = scope.exception();
    if (!exception || vm.isTerminationException(exception) || !key.isString())
        return;
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(exception->value());
    if (!error || error->errorType() != JSC::ErrorType::ReferenceError)
        return;
    // Has to come before the call: the other overload takes a pending exception for a failure of
    // its own and would skip the rewording.
    scope.clearException();
    // On false a termination is already pending, and rethrowing the old exception would replace
    // it.
    if (!explain_commonjs_name_error(global, key, exception->value()))
        return;
    // Throwing the Exception object rather than its value keeps the stack captured at the first
    // throw.
    scope.throwException(global, exception);
}

}  // namespace kiv::module_loader
