/*
 * Turns a record of an S3 failure into a JavaScript error object. The structure and the name
 * string are lazy values kept by the runtime global, so errors made under one global share them.
 * The entry point first finds that global, which also registers the two makers, then builds the
 * instance and adds the optional fields.
 */
#include "s3/script/s3_errors.h"

#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv {

namespace {

Host::GlobalObject* runtime_of(JSC::JSGlobalObject* global)
{
    // A function-local static runs the registration once per process, before the first lookup of
    // either lazy value can happen.
    static const bool registered = [] {
        Host::register_lazy_value(lazy_value::s3_error_structure, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            JSC::JSObject* error_prototype = owner->errorStructure(JSC::ErrorType::Error)->storedPrototypeObject();
            // Chaining to Error.prototype makes `instanceof Error` hold; without a stored
            // prototype the object gets a null prototype instead.
            JSC::JSObject* prototype = error_prototype
                ? JSC::constructEmptyObject(owner, error_prototype, 6)
                : JSC::constructEmptyObject(vm, owner->nullPrototypeObjectStructure());
            return JSC::Structure::create(vm, owner, prototype, JSC::TypeInfo(JSC::ErrorInstanceType, JSC::ErrorInstance::StructureFlags), JSC::ErrorInstance::info());
        });
        Host::register_lazy_value(lazy_value::s3_error_name, [](Host::GlobalObject*, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::jsNontrivialString(vm, "S3Error"_s);
        });
        return true;
    }();
    (void)registered;
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    if (!runtime)
        panic_with_message("S3 error made on a thread without a runtime global object");
    return runtime;
}

void put_if_present(JSC::JSGlobalObject* global, JSC::JSObject* error, const KivString& field, WTF::ASCIILiteral name, unsigned attributes)
{
    // An absent field adds no property at all, rather than one set to undefined.
    if (field.tag == KivStringTag::Empty || field.is_dead())
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue value = field.toJS(global);
    if (scope.exception() || value == js_value::empty) {
        // The exception is dropped so that a failed conversion costs one property and not the
        // whole error being reported.
        scope.clearException();
        return;
    }
    error->putDirect(vm, JSC::Identifier::fromString(vm, name), bridge::decode(value), attributes);
}

}  // namespace

EncodedJSValue S3Error__toErrorInstance(const S3ErrorRecord* record, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    Host::GlobalObject* runtime = runtime_of(global);
    auto* structure = JSC::jsCast<JSC::Structure*>(runtime->lazyValue(lazy_value::s3_error_structure));
    WTF::String message = record->message.toOwnedWTFString();
    // A null message becomes the empty string.
    JSC::ErrorInstance* error = JSC::ErrorInstance::create(vm, structure, message.isNull() ? WTF::emptyString() : message, JSC::jsUndefined());
    error->putDirect(vm, vm.propertyNames->name, runtime->lazyValue(lazy_value::s3_error_name), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    put_if_present(global, error, record->code, "code"_s, JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
    put_if_present(global, error, record->path, "path"_s, static_cast<unsigned>(JSC::PropertyAttribute::DontDelete));
    return bridge::encode(error);
}

}  // namespace kiv
