// DOMException: the error class of the Web's named exceptions (abort and timeout reasons among them).
#include "web/class_setup.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/error_code_cache.h"
#include "engine/generated/generated_class.h"
#include "engine/stack_traces.h"
#include "web/web_globals.h"

namespace kiv::web {

using Host::GlobalObject;


// Implements the error object scripts know as DOMException: a cell with a name, a message and a
// numeric code that is worked out from the name when the cell is made. Scripts come in through the
// native constructor and C++ through create_dom_exception; both take the structure from a lazy
// slot, create the cell and then give it an own stack. The accessors on the prototype check their
// receiver and read the cell's fields. The initializer of the structure slot builds prototype,
// constructor and constants in one go, so the constructor slot is filled as a side effect of
// asking for the structure.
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

// Put on both the constructor and the prototype. The values run from 1 to 25 without a gap, while
// legacy_codes has no name for 2, 6 and 16, so no exception ever carries those three as its code.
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
    // The match is exact and case-sensitive: "AbortError" gives 20, while "aborterror" or a name a
    // script made up falls through to 0.
    for (auto& [known, code] : legacy_codes) {
        if (name == known)
            return code;
    }
    return 0;
}

JSDOMException* getter_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral attribute)
{
    // A null result tells the getters to return the empty value, which is how a host function
    // leaves when an exception is pending.
    return attribute_receiver<JSDOMException>(global, scope, frame->thisValue(), "DOMException"_s, attribute);
}

// A DOMException has an own `stack` like other errors: "Name: message" and the frames of the place
// it was made, in the error text every error gets (or what Error.prepareStackTrace makes of them).
// `skip`: frames of the runtime's own making on top (the native constructor).
void capture_stack(JSC::JSGlobalObject* global, JSDOMException* exception, size_t skip)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Without a limit on the global object 10 frames are taken. A limit of 0 skips the walk, yet
    // the stack text is still computed, from an empty list of frames.
    const size_t limit = global->stackTraceLimit().value_or(10);
    WTF::Vector<JSC::StackFrame> frames;
    if (limit)
        vm.interpreter.getStackTrace(exception, frames, skip, limit);
    uint32_t line = 0;
    uint32_t column = 0;
    WTF::String url;
    // This can run a script's prepareStackTrace, hence the exception check right after it. The
    // line, column and url it fills in are not used further.
    JSC::JSValue stack = bridge::decode(computeErrorInfoValue(vm, std::span<const JSC::StackFrame>(frames.span()), line, column, url, exception));
    RETURN_IF_EXCEPTION(scope, void());
    // An empty result leaves the exception without an own stack.
    if (stack)
        exception->putDirect(vm, vm.propertyNames->stack, stack, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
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
    // Only undefined selects the empty default. null is converted like other values, so new
    // DOMException(null) has the message "null".
    WTF::String message = frame->argument(0).isUndefined() ? emptyString() : frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String name = "Error"_s;
    // The second argument is either a dictionary or the name itself: "AbortError" and { name:
    // "AbortError" } both end with that name and code 20. null is neither an object nor undefined,
    // so it is converted and gives the name "null" with code 0.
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
        // Presence is asked for apart from the value: { cause: undefined } gives the exception an
        // own cause that is undefined, while a dictionary without the member gives it no cause
        // property.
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
    // new.target differs from the callee for a script subclass or Reflect.construct. The structure
    // then has to carry that constructor's prototype, and looking the prototype up can run script
    // and throw.
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSDOMException* exception = JSDOMException::create(vm, structure, name, message);
    if (has_cause)
        exception->putDirect(vm, vm.propertyNames->cause, cause, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    // Comes after the cause is in place, so script that runs while the stack is computed is handed
    // an exception that already has it.
    capture_stack(global, exception, 1);
    RETURN_IF_EXCEPTION(scope, {});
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
    // The cell is finished before its fields are assigned. The code is derived from the name once,
    // at this point, and no other line in the class's code changes it.
    auto* cell = new (NotNull, JSC::allocateCell<JSDOMException>(vm)) JSDOMException(vm, structure);
    cell->finishCreation(vm);
    cell->name = name;
    cell->message = message;
    cell->code = legacy_code(name);
    return cell;
}

JSC::Structure* JSDOMException::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    // The cell type of the runtime's native wrappers: the formatter asks the registered native
    // printers about it, and the error printer's one prints it as an error.
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(static_cast<JSC::JSType>(generated_class_cell_type), StructureFlags), info());
}

bool is_dom_exception(EncodedJSValue value)
{
    // The order of the tests matters: an empty value must be ruled out before isCell, and asCell
    // may only be used on a cell. Instances of script subclasses pass too, since they are cells of
    // the same class.
    JSC::JSValue decoded = bridge::decode(value);
    return decoded && decoded.isCell() && JSC::jsDynamicCast<JSDOMException*>(decoded.asCell());
}

void JSDOMException::destroy(JSC::JSCell* cell)
{
    // The cell owns WTF::String members whose buffers the garbage collector does not release by
    // itself, so the destructor has to run when the cell is swept. The qualified call names this
    // class's destructor directly.
    static_cast<JSDOMException*>(cell)->JSDOMException::~JSDOMException();
}

JSDOMException* create_dom_exception(JSC::JSGlobalObject* global, const WTF::String& name, const WTF::String& message)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSDOMException* exception = JSDOMException::create(vm, structure_of(global, web_slots::dom_exception_structure), name, message);
    // Native code asks for a reason, not for a script's prepareStackTrace failure: that one is dropped.
    capture_stack(global, exception, 0);
    // A termination exception is left pending, because clearing it would let a VM that was told to
    // stop go on running. The exception object is returned in either case, at worst without its
    // stack.
    if (scope.exception() && !vm.hasPendingTerminationException())
        scope.clearException();
    return exception;
}

void install_dom_exception()
{
    Host::register_lazy_value(web_slots::dom_exception_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        // Inheriting from Error.prototype is what makes a DOMException an instanceof Error.
        JSC::JSObject* prototype = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, global->errorPrototype(), JSC::JSFinalObject::defaultInlineCapacity));
        put_getter(vm, global, prototype, "code"_s, domExceptionCode);
        put_getter(vm, global, prototype, "name"_s, domExceptionName);
        put_getter(vm, global, prototype, "message"_s, domExceptionMessage);
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "DOMException"_s, callDOMException, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructDOMException);
        // DontEnum is left out on purpose of the set, so the constants show up in enumeration but
        // can be neither changed nor deleted.
        auto attributes = static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete);
        for (auto& [name, value] : constants) {
            prototype->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
            constructor->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsNumber(value), attributes);
        }
        link_constructor(vm, constructor, prototype, "DOMException"_s);
        // The constructor slot must be filled inside this initializer: constructor_made_with asks
        // for the structure and then expects to find the constructor already there.
        global->setLazyValue(web_slots::dom_exception_constructor, constructor);
        return JSDOMException::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(web_slots::dom_exception_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        // Whichever slot is asked for first, the pair is built once by the structure's
        // initializer, so prototype.constructor and the global DOMException are the same function.
        return constructor_made_with(global, web_slots::dom_exception_structure, web_slots::dom_exception_constructor);
    });
    Host::register_lazy_global("DOMException", Host::LazyGlobalKind::Value, web_slots::dom_exception_constructor);
}

}  // namespace kiv::web
