/*
 * Answers the engine's questions about how to show a runtime value. Some classes are recognised by
 * the name in their ClassInfo and the script-made fetch classes by their prototype chain. For a
 * recognised object getInternalProperties calls its toJSON and turns the result into an array of
 * name and value pairs. Reading that result runs no getters, but the toJSON call itself does run
 * code.
 */
#include "inspector/injected_script_host.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/PropertyNameArray.h>

#include "engine/global_object.h"
#include "web/web_classes.h"

namespace kiv::inspector {

namespace {

// Compares the name of the cell's own class, so an object whose ClassInfo has another name does
// not match even if it derives from this one. A null `info` matches nothing.
bool class_is_exactly(const JSC::ClassInfo* info, WTF::ASCIILiteral name)
{
    return info && WTF::StringView(info->className) == WTF::StringView(name);
}

// The native classes whose state the inspector shows from what their toJSON gives.
bool shows_its_json(const JSC::ClassInfo* info)
{
    for (WTF::ASCIILiteral name : { "URLSearchParams"_s, "Cookie"_s, "CookieMap"_s }) {
        if (class_is_exactly(info, name))
            return true;
    }
    return false;
}

// Headers and FormData are script classes: an instance has the prototype of the global's class,
// which exists once the class was made (no instance can exist before).
bool is_fetch_data_object(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    // The static_cast below is valid only for the runtime's own global type, so other globals are
    // turned away first.
    if (!Host::is_runtime_global(global))
        return false;
    auto* runtime = static_cast<Host::GlobalObject*>(global);
    JSC::VM& vm = global->vm();
    // The fetch classes in their row order: Headers, Request, Response, FormData.
    for (unsigned row : { 0u, 3u }) {
        // The row is added to the base index, so 0 and 3 pick Headers and FormData. The lookup
        // does not make the class; a class not made yet gives null and its row is skipped.
        JSC::JSCell* made = runtime->lazyValueIfMade(lazy_value::fetch_classes + row);
        JSC::JSObject* constructor = made ? made->getObject() : nullptr;
        JSC::JSValue prototype = constructor ? constructor->getDirect(vm, vm.propertyNames->prototype) : JSC::JSValue();
        if (!prototype || !prototype.isObject())
            continue;
        // Walking the whole chain also matches instances of subclasses: for `class A extends
        // Headers`, the second step reaches the prototype of Headers. The direct reads run no
        // script.
        for (JSC::JSValue step = object->getPrototypeDirect(); step.isObject(); step = JSC::asObject(step)->getPrototypeDirect()) {
            if (step == prototype)
                return true;
        }
    }
    return false;
}

// Builds one row of the list, such as {name: "a", value: "1"} for an entry `a` with the value "1".
JSC::JSObject* internal_property(JSC::VM& vm, JSC::JSGlobalObject* global, const WTF::String& name, JSC::JSValue value)
{
    JSC::JSObject* property = JSC::constructEmptyObject(global);
    property->putDirect(vm, vm.propertyNames->name, JSC::jsString(vm, name));
    property->putDirect(vm, JSC::Identifier::fromString(vm, "value"_s), value);
    return property;
}

// Each enumerable string key of `object` with the value in its slot (an accessor shows as itself:
// no getter runs while the inspector looks).
void append_properties(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSArray* result, JSC::JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = value.getObject();
    // A toJSON that returned a primitive has no properties, so the list stays empty.
    if (!object)
        return;
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->getPropertyNames(global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, );
    for (const JSC::Identifier& name : names) {
        JSC::JSValue stored = object->getDirect(vm, name);
        result->push(global, internal_property(vm, global, name.string(), stored ? stored : JSC::jsUndefined()));
        RETURN_IF_EXCEPTION(scope, );
    }
}

}  // namespace

// Numbers, booleans, null and undefined are not cells and have no class to ask for. DOMException
// is tested with inherits, so derived classes count; the other two must match by name exactly.
JSC::JSValue KivInjectedScriptHost::subtype(JSC::JSGlobalObject*, JSC::JSValue value)
{
    if (!value.isCell())
        return JSC::jsUndefined();
    const JSC::ClassInfo* info = value.asCell()->classInfo();
    if (value.asCell()->inherits<web::JSDOMException>() || class_is_exactly(info, "BuildMessage"_s) || class_is_exactly(info, "ResolveMessage"_s))
        return JSC::jsNontrivialString(value.asCell()->vm(), "error"_s);
    return JSC::jsUndefined();
}

// The empty JSValue means that the object is none of these classes, or that an exception is
// pending. A recognised object gives an array, which is empty if its toJSON is not callable.
JSC::JSValue KivInjectedScriptHost::getInternalProperties(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue value)
{
    if (!value.isObject() || !(shows_its_json(value.asCell()->classInfo()) || is_fetch_data_object(global, value.getObject())))
        return {};
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = value.getObject();
    JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    // This lookup and the call below can run the program's code and throw, hence the check after
    // each step.
    JSC::JSValue to_json = object->get(global, vm.propertyNames->toJSON);
    RETURN_IF_EXCEPTION(scope, {});
    auto call_data = JSC::getCallData(to_json);
    if (call_data.type == JSC::CallData::Type::None)
        return result;
    JSC::MarkedArgumentBuffer no_arguments;
    JSC::JSValue json = JSC::call(global, to_json, call_data, object, no_arguments);
    RETURN_IF_EXCEPTION(scope, {});
    append_properties(vm, global, result, json);
    RETURN_IF_EXCEPTION(scope, {});
    return result;
}

}  // namespace kiv::inspector
