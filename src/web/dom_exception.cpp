// DOMException: the error class of the Web's named exceptions (abort and timeout reasons among them).
#include "web/web_classes.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/error_code_cache.h"

namespace kiv::web {

using Host::GlobalObject;

void web_put_getter(JSC::VM& vm, GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction function);
void web_link_constructor(JSC::VM& vm, JSC::JSObject* constructor, JSC::JSObject* prototype, ASCIILiteral name);

const JSC::ClassInfo JSDOMException::s_info = { "DOMException"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSDOMException) };

namespace {

// The legacy codes of the named exceptions; every other name has code 0.
constexpr std::pair<ASCIILiteral, uint8_t> legacy_codes[] = {
    { "IndexSizeError"_s, 1 }, { "HierarchyRequestError"_s, 3 }, { "WrongDocumentError"_s, 4 },
    { "InvalidCharacterError"_s, 5 }, { "NoModificationAllowedError"_s, 7 }, { "NotFoundError"_s, 8 },
    { "NotSupportedError"_s, 9 }, { "InUseAttributeError"_s, 10 }, { "InvalidStateError"_s, 11 },
    { "SyntaxError"_s, 12 }, { "InvalidModificationError"_s, 13 }, { "NamespaceError"_s, 14 },
    { "InvalidAccessError"_s, 15 }, { "TypeMismatchError"_s, 17 }, { "SecurityError"_s, 18 },
    { "NetworkError"_s, 19 }, { "AbortError"_s, 20 }, { "URLMismatchError"_s, 21 },
    { "QuotaExceededError"_s, 22 }, { "TimeoutError"_s, 23 }, { "InvalidNodeTypeError"_s, 24 },
    { "DataCloneError"_s, 25 },
};

constexpr std::pair<ASCIILiteral, uint8_t> constants[] = {
    { "INDEX_SIZE_ERR"_s, 1 }, { "DOMSTRING_SIZE_ERR"_s, 2 }, { "HIERARCHY_REQUEST_ERR"_s, 3 },
    { "WRONG_DOCUMENT_ERR"_s, 4 }, { "INVALID_CHARACTER_ERR"_s, 5 }, { "NO_DATA_ALLOWED_ERR"_s, 6 },
    { "NO_MODIFICATION_ALLOWED_ERR"_s, 7 }, { "NOT_FOUND_ERR"_s, 8 }, { "NOT_SUPPORTED_ERR"_s, 9 },
    { "INUSE_ATTRIBUTE_ERR"_s, 10 }, { "INVALID_STATE_ERR"_s, 11 }, { "SYNTAX_ERR"_s, 12 },
    { "INVALID_MODIFICATION_ERR"_s, 13 }, { "NAMESPACE_ERR"_s, 14 }, { "INVALID_ACCESS_ERR"_s, 15 },
    { "VALIDATION_ERR"_s, 16 }, { "TYPE_MISMATCH_ERR"_s, 17 }, { "SECURITY_ERR"_s, 18 },
    { "NETWORK_ERR"_s, 19 }, { "ABORT_ERR"_s, 20 }, { "URL_MISMATCH_ERR"_s, 21 },
    { "QUOTA_EXCEEDED_ERR"_s, 22 }, { "TIMEOUT_ERR"_s, 23 }, { "INVALID_NODE_TYPE_ERR"_s, 24 },
    { "DATA_CLONE_ERR"_s, 25 },
};

uint8_t legacy_code(const WTF::String& name)
{
    for (auto& [known, code] : legacy_codes) {
        if (name == known)
            return code;
    }
    return 0;
}

JSDOMException* getter_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral attribute)
{
    if (auto* exception = JSC::jsDynamicCast<JSDOMException*>(frame->thisValue()))
        return exception;
    JSC::throwTypeError(global, scope, makeString("The DOMException."_s, attribute, " getter can only be used on instances of DOMException"_s));
    return nullptr;
}

JSC_DEFINE_HOST_FUNCTION(domExceptionCode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSDOMException* exception = getter_receiver(global, scope, frame, "code"_s);
    if (!exception)
        return {};
    return JSC::JSValue::encode(JSC::jsNumber(exception->code));
}

JSC_DEFINE_HOST_FUNCTION(domExceptionName, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSDOMException* exception = getter_receiver(global, scope, frame, "name"_s);
    if (!exception)
        return {};
    return JSC::JSValue::encode(JSC::jsString(global->vm(), exception->name));
}

JSC_DEFINE_HOST_FUNCTION(domExceptionMessage, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSDOMException* exception = getter_receiver(global, scope, frame, "message"_s);
    if (!exception)
        return {};
    return JSC::JSValue::encode(JSC::jsString(global->vm(), exception->message));
}

JSC_DEFINE_HOST_FUNCTION(constructDOMException, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String message = frame->argument(0).isUndefined() ? emptyString() : frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String name = "Error"_s;
    JSC::JSValue options = frame->argument(1);
    JSC::JSValue cause;
    bool has_cause = false;
    if (options.isObject()) {
        JSC::JSObject* object = JSC::asObject(options);
        JSC::JSValue value = object->get(global, vm.propertyNames->name);
        RETURN_IF_EXCEPTION(scope, {});
        if (!value.isUndefined()) {
            name = value.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, {});
        }
        has_cause = object->hasProperty(global, vm.propertyNames->cause);
        RETURN_IF_EXCEPTION(scope, {});
        if (has_cause) {
            cause = object->get(global, vm.propertyNames->cause);
            RETURN_IF_EXCEPTION(scope, {});
        }
    } else if (!options.isUndefined()) {
        name = options.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::Structure* structure = structure_of(global, web_slots::dom_exception_structure);
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSDOMException* exception = JSDOMException::create(vm, structure, name, message);
    if (has_cause)
        exception->putDirect(vm, vm.propertyNames->cause, cause, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return JSC::JSValue::encode(exception);
}

JSC_DEFINE_HOST_FUNCTION(callDOMException, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "DOMException"_s);
}

}  // namespace

JSDOMException* JSDOMException::create(JSC::VM& vm, JSC::Structure* structure, const WTF::String& name, const WTF::String& message)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSDOMException>(vm)) JSDOMException(vm, structure);
    cell->finishCreation(vm);
    cell->name = name;
    cell->message = message;
    cell->code = legacy_code(name);
    return cell;
}

JSC::Structure* JSDOMException::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

void JSDOMException::destroy(JSC::JSCell* cell)
{
    static_cast<JSDOMException*>(cell)->JSDOMException::~JSDOMException();
}

JSDOMException* create_dom_exception(JSC::JSGlobalObject* global, const WTF::String& name, const WTF::String& message)
{
    return JSDOMException::create(global->vm(), structure_of(global, web_slots::dom_exception_structure), name, message);
}

void install_dom_exception()
{
    Host::register_lazy_value(web_slots::dom_exception_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, global->errorPrototype(), JSC::JSFinalObject::defaultInlineCapacity));
        web_put_getter(vm, global, prototype, "code"_s, domExceptionCode);
        web_put_getter(vm, global, prototype, "name"_s, domExceptionName);
        web_put_getter(vm, global, prototype, "message"_s, domExceptionMessage);
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "DOMException"_s, callDOMException, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructDOMException);
        auto attributes = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
        for (auto& [name, value] : constants) {
            prototype->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
            constructor->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
        }
        web_link_constructor(vm, constructor, prototype, "DOMException"_s);
        global->setLazyValue(web_slots::dom_exception_constructor, constructor);
        return JSDOMException::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::dom_exception_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, web_slots::dom_exception_structure, web_slots::dom_exception_constructor);
    });
    Host::register_lazy_global("DOMException", Host::LazyGlobalKind::Value, web_slots::dom_exception_constructor);
}

}  // namespace kiv::web
