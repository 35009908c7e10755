/*
 * Makes JavaScript error objects from numbers of the error table, and throws them. A creator first
 * settles on the global object to work in, takes the code's structure from that global's cache,
 * building it on a miss, and then instantiates the error with its message. Without a runtime
 * global object the structure is built for that one error and not kept. An exception raised while
 * the engine makes the instance comes back as the result, so callers get a value in either case.
 * The bridge functions at the end turn borrowed or formatted text into a String and take the same
 * path.
 */
#include "engine/error_code_cache.h"

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"

namespace kiv {

using bridge::encode;
using WTF::String;

namespace Host {

// The class-info macros name this helper unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

// The link to the base class info is what lets jsCast and the inherits check in visitChildrenImpl
// recognise the cell.
const JSC::ClassInfo ErrorCodeCache::s_info = {"ErrorCodeCache"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(ErrorCodeCache)};

JSC::Structure* ErrorCodeCache::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
{
    return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

ErrorCodeCache* ErrorCodeCache::create(JSC::VM& vm, JSC::Structure* structure)
{
    // The collector owns the memory, so nothing deletes the cache. Its slots start null, which
    // createError reads as "not built yet".
    auto* cache = new (NotNull, JSC::allocateCell<ErrorCodeCache>(vm)) ErrorCodeCache(vm, structure);
    cache->finishCreation(vm);
    return cache;
}

ErrorCodeCache* ErrorCodeCache::ensure(GlobalObject* global)
{
    // Registered on first use, so no start-up step has to remember it.
    static const bool registered = [] {
        // The static's initialiser runs once per process, even when threads race to it, while the
        // cache itself belongs to one global object. Registration has to come before the lazyValue
        // call below, because it supplies the function that makes the cell.
        register_lazy_value(error_code_cache_value_id, [](GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            return ErrorCodeCache::create(vm, ErrorCodeCache::createStructure(vm, owner));
        });
        return true;
    }();
    (void)registered;
    return JSC::jsCast<ErrorCodeCache*>(global->lazyValue(error_code_cache_value_id));
}

// The slots are what keeps the cached structures alive. A structure left unvisited could be
// collected while its slot still pointed at it.
template<typename Visitor>
void ErrorCodeCache::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* cache = JSC::jsCast<ErrorCodeCache*>(cell);
    ASSERT_GC_OBJECT_INHERITS(cache, info());
    Base::visitChildren(cache, visitor);
    // Slots of codes not used yet are null, which append accepts, so no test is needed.
    for (auto& slot : cache->m_structures)
        visitor.append(slot);
}

DEFINE_VISIT_CHILDREN(ErrorCodeCache);

// Copies bytes one to one as Latin-1 characters, so the text has to be ASCII; a multi-byte UTF-8
// sequence would come out as several characters.
static String ascii_text(std::string_view text) { return String(std::span(reinterpret_cast<const LChar*>(text.data()), text.size())); }

// isEmpty is true for a null String as well, so null and "" both give the empty JS string.
static JSC::JSValue string_or_empty(JSC::VM& vm, const String& text) { return text.isEmpty() ? JSC::jsEmptyString(vm) : JSC::jsString(vm, text); }

// An engine error instance made at the current frame; an exception raised meanwhile takes its place
// (cleared unless it is the termination exception).
static JSC::JSValue instantiate(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::Structure* structure, JSC::ErrorType type, JSC::JSValue message, JSC::JSValue options)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::ErrorInstance* error = JSC::ErrorInstance::create(global, structure, message, options, nullptr, JSC::TypeNothing, type, true);
    if (JSC::Exception* exception = scope.exception()) {
        // The termination exception has to stay pending so that the script unwinds; cleared here,
        // a terminated script would carry on.
        if (!vm.isTerminationException(exception))
            scope.clearException();
        return exception->value();
    }
    return error;
}

// `code` must be a row of the table, since it indexes both the rows and the slots directly.
JSC::JSValue ErrorCodeCache::createError(JSC::VM& vm, GlobalObject* global, ErrorCode code, JSC::JSValue message, JSC::JSValue options)
{
    ErrorCodeCache* cache = ensure(global);
    const auto index = static_cast<uint16_t>(code);
    const ErrorCodeRow& row = error_code_rows[index];
    // The cast holds because ErrorKind uses the engine's numbers: TypeError is 5 in both.
    auto type = static_cast<JSC::ErrorType>(row.type);
    JSC::WriteBarrier<JSC::Structure>& slot = cache->m_structures[index];
    if (!slot) {
        JSC::Structure* structure = createErrorStructure(vm, global, type, ascii_text(row.name()), ascii_text(row.code()));
        // set names the cache as owner, so the collector learns of the new reference even when it
        // has already marked the cache.
        slot.set(vm, cache, structure);
    }
    return instantiate(vm, global, slot.get(), type, message, options);
}

// The prototypes' toString: name, " [", code, "]: ", message, each read and converted in turn.
JSC_DEFINE_HOST_FUNCTION(errorCodeToString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue receiver = frame->thisValue();
    // All three properties are read before the first one is converted, an order that getters and
    // toString methods can observe. A property that is missing shows as "undefined". With name
    // "TypeError", code "ERR_X" and message "bad" the result is "TypeError [ERR_X]: bad".
    JSC::JSValue name = receiver.get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue code = receiver.get(global, JSC::Identifier::fromString(vm, "code"_s));
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue message = receiver.get(global, vm.propertyNames->message);
    RETURN_IF_EXCEPTION(scope, {});
    String name_text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    String code_text = code.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    String message_text = message.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsString(vm, makeString(name_text, " ["_s, code_text, "]: "_s, message_text)));
}

JSC::Structure* createErrorStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::ErrorType type, const String& name, const String& code)
{
    JSC::Structure* base_structure = global->errorStructure(type);
    JSC::JSObject* base = base_structure->storedPrototypeObject();
    // Inheriting from the global's own prototype for this kind keeps a coded TypeError an
    // `instanceof` that global's TypeError.
    JSC::JSObject* prototype = JSC::constructEmptyObject(global, base, JSC::JSFinalObject::defaultInlineCapacity);
    // Attributes 0 leave the three properties writable, enumerable and deletable. They sit on the
    // shared prototype, so a change made there shows in every error of the structure that has no
    // own property of that name.
    prototype->putDirect(vm, vm.propertyNames->name, string_or_empty(vm, name), 0);
    prototype->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), string_or_empty(vm, code), 0);
    prototype->putDirect(vm, vm.propertyNames->toString,
        JSC::JSFunction::create(vm, global, 0, "toString"_s, errorCodeToString, JSC::ImplementationVisibility::Public), 0);
    // The class of the global's own error structure: a runtime global's errors make their `stack`
    // with the runtime's formatter (stack_error_structures.cpp), coded ones too.
    return JSC::Structure::create(vm, global, prototype, base_structure->typeInfo(), base_structure->classInfoForCells());
}

GlobalObject* errorGlobalObject(JSC::JSGlobalObject* global)
{
    if (is_runtime_global(global))
        return JSC::jsCast<GlobalObject*>(global);
    GlobalObject* fallback = defaultGlobalObject(nullptr);
    // The thread's default of another VM cannot make values for this one.
    if (fallback && global && &fallback->vm() != &global->vm())
        return nullptr;
    // A null `global` has no VM to compare with, so the thread's default is returned as it is.
    return fallback;
}

JSC::JSValue createErrorWithCode(JSC::VM& vm, GlobalObject* global, ErrorCode code, const String& message)
{
    return ErrorCodeCache::createError(vm, global, code, string_or_empty(vm, message), JSC::jsUndefined());
}

JSC::JSValue createError(JSC::JSGlobalObject* global, ErrorCode code, const String& message)
{
    if (GlobalObject* target = errorGlobalObject(global))
        return createErrorWithCode(target->vm(), target, code, message);
    // No runtime global object to cache in: a structure of its own in `global`.
    JSC::VM& vm = global->vm();
    const ErrorCodeRow& row = error_code_row(code);
    auto type = static_cast<JSC::ErrorType>(row.type);
    // Two errors of one code made on this path share neither prototype nor structure.
    JSC::Structure* structure = createErrorStructure(vm, global, type, ascii_text(row.name()), ascii_text(row.code()));
    return instantiate(vm, global, structure, type, string_or_empty(vm, message), JSC::jsUndefined());
}

void throwError(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue error)
{
    // An exception already pending wins (the termination exception is never replaced).
    if (scope.exception())
        return;
    // Throwing the engine's exception object itself keeps the stack it captured at the first
    // throw.
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(error))
        scope.throwException(global, exception);
    else
        scope.throwException(global, error);
}

JSC::EncodedJSValue throwErrorWithCode(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ErrorCode code, const String& message)
{
    // When making the error failed, the value createError returned in its place is what gets
    // thrown.
    throwError(global, scope, createError(global, code, message));
    return {};
}

}  // namespace Host

EncodedJSValue ErrorCode__createError(JSC::JSGlobalObject* global, uint16_t code, const KivString* message)
{
    // A null pointer gives a null String, which string_or_empty later turns into the empty
    // message.
    String text = message ? message->toWTFString() : String();
    return encode(Host::createError(global, static_cast<ErrorCode>(code), text));
}

namespace JSGlobalObject {

EncodedJSValue create_error_fmt(ErrorCode code, JSC::JSGlobalObject* global, std::string_view format, std::initializer_list<std::string_view> arguments)
{
    // Without arguments the format is the message itself, so a "{}" in it stays as written.
    std::string text = arguments.size() ? format_message(format, arguments) : std::string(format);
    // `text` and `message` live until this function returns, and the callee makes its String from
    // them before that, so passing a pointer to a local is enough.
    KivString message = text.empty() ? KivString::empty() : KivString::host(HostString::utf8(text));
    return ErrorCode__createError(global, static_cast<uint16_t>(code), &message);
}

}  // namespace JSGlobalObject

}  // namespace kiv
