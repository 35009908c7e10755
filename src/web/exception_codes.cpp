// The Web error factory: the error a native exception code becomes (DOMExceptions for the named
// codes, script errors for the others).
#include "web/web_classes.h"

#include <JavaScriptCore/ExceptionHelpers.h>

#include "engine/error_code_cache.h"
#include "engine/kiv_string.h"
#include "engine/web_exceptions.h"

namespace kiv::web {

namespace {

// A row's position in the table is its code, so the struct holds no number. Both members are
// literals with static storage, which means a row owns nothing and the table can be constexpr.
struct NamedCode {
    ASCIILiteral name;
    ASCIILiteral message;
};

// Codes 0 to 31: the name and the default message (leading spaces included where they stand);
// code 9 is thrown as a script SyntaxError.
constexpr NamedCode named_codes[] = {
    { "IndexSizeError"_s, "The index is not in the allowed range."_s },
    { "HierarchyRequestError"_s, "The operation would yield an incorrect node tree."_s },
    { "WrongDocumentError"_s, "The object is in the wrong document."_s },
    { "InvalidCharacterError"_s, "The string contains invalid characters."_s },
    { "NoModificationAllowedError"_s, "The object can not be modified."_s },
    { "NotFoundError"_s, "The object can not be found here."_s },
    { "NotSupportedError"_s, "The operation is not supported."_s },
    { "InUseAttributeError"_s, "The attribute is in use."_s },
    { "InvalidStateError"_s, "The object is in an invalid state."_s },
    { "SyntaxError"_s, "The string did not match the expected pattern."_s },
    { "InvalidModificationError"_s, " The object can not be modified in this way."_s },
    { "NamespaceError"_s, "The operation is not allowed by Namespaces in XML."_s },
    { "InvalidAccessError"_s, "The object does not support the operation or argument."_s },
    { "TypeMismatchError"_s, "The type of an object was incompatible with the expected type of the parameter associated to the object."_s },
    { "SecurityError"_s, "The operation is insecure."_s },
    { "NetworkError"_s, " A network error occurred."_s },
    { "AbortError"_s, "The operation was aborted."_s },
    { "URLMismatchError"_s, "The given URL does not match another URL."_s },
    { "QuotaExceededError"_s, "The quota has been exceeded."_s },
    { "TimeoutError"_s, "The operation timed out."_s },
    { "InvalidNodeTypeError"_s, "The supplied node is incorrect or has an incorrect ancestor for this operation."_s },
    { "DataCloneError"_s, "The object can not be cloned."_s },
    { "EncodingError"_s, "The encoding operation (either encoded or decoding) failed."_s },
    { "NotReadableError"_s, "The I/O read operation failed."_s },
    { "UnknownError"_s, "The operation failed for an unknown transient reason (e.g. out of memory)."_s },
    { "ConstraintError"_s, "A mutation operation in a transaction failed because a constraint was not satisfied."_s },
    { "DataError"_s, "Provided data is inadequate."_s },
    { "TransactionInactiveError"_s, "A request was placed against a transaction which is currently not active, or which is finished."_s },
    { "ReadOnlyError"_s, "The mutating operation was attempted in a \"readonly\" transaction."_s },
    { "VersionError"_s, "An attempt was made to open a database using a lower version than the existing version."_s },
    { "OperationError"_s, "The operation failed for an operation-specific reason."_s },
    { "NotAllowedError"_s, "The request is not allowed by the user agent or the platform in the current context, possibly because the user denied permission."_s },
};
// Lookup is by position: an inserted or removed row would shift the name and message of each code
// after it. The assertion catches a changed count, but not two rows that swapped places, so order
// must be checked by hand.
static_assert(std::size(named_codes) == 32);

// Null and empty messages are treated alike: both give the fallback. A caller therefore cannot ask
// for an empty message through this helper.
WTF::String or_default(const WTF::String& message, ASCIILiteral fallback)
{
    return message.isEmpty() ? WTF::String(fallback) : message;
}

// Adapts create_exception_for_code to the bridge's calling form: the host string becomes a
// WTF::String and the resulting value is encoded. The choice of error stays in one function,
// whichever side asks.
EncodedJSValue make_for_bridge(JSC::JSGlobalObject* global, uint8_t code, const HostString& message)
{
    return bridge::encode(create_exception_for_code(global, code, Host::toStringCopy(message)));
}

}  // namespace

// The checks run in a fixed order: pending termination, the two syntax error codes, the table,
// then the script and host errors. The function hands the error back as a value and does not throw
// it itself; that is left to the caller.
JSC::JSValue create_exception_for_code(JSC::JSGlobalObject* global, uint8_t code, const WTF::String& message)
{
    JSC::VM& vm = global->vm();
    // While the VM is being terminated no new error object is built. Callers get undefined here,
    // so they must not assume that the result is an object.
    if (vm.hasPendingTerminationException())
        return JSC::jsUndefined();
    using C = WebExceptionCode;
    // SyntaxError is the script's own error class, not a DOMException.
    if (code == static_cast<uint8_t>(C::SyntaxError) || code == static_cast<uint8_t>(C::JSSyntaxError))
        return message.isEmpty() ? JSC::createSyntaxError(global) : JSC::createSyntaxError(global, message);
    // Codes 0 to 31 except 9 get past this test into the table. Row 9 is not read, but it must
    // stay so that 10 still lands on InvalidModificationError. For example, code 18 with an empty
    // message gives a QuotaExceededError saying "The quota has been exceeded."
    if (code < std::size(named_codes)) {
        const NamedCode& named = named_codes[code];
        return create_dom_exception(global, WTF::String(named.name), or_default(message, named.message));
    }
    // The code arrives as a raw byte and may match no enumerator, so the default branch is needed
    // even if each enumerator gets a case.
    switch (static_cast<C>(code)) {
    case C::RangeError:
        return JSC::createRangeError(global, or_default(message, "Bad value"_s));
    case C::TypeError:
        return JSC::createTypeError(global, or_default(message, "Type error"_s));
    // This case and the out-of-memory one ignore the caller's message and use the engine's own
    // error.
    case C::StackOverflowError:
        return JSC::createStackOverflowError(global);
    case C::OutOfMemoryError:
        return JSC::createOutOfMemoryError(global);
    case C::ExistingExceptionError: {
        // Nothing new: the exception already pending is the error.
        auto scope = DECLARE_CATCH_SCOPE(vm);
        // The exception is read but not cleared, so it is still pending on the VM after the
        // return. Its value is whatever was thrown, which in JavaScript need not be an Error
        // object. With nothing pending the result is undefined.
        JSC::Exception* pending = scope.exception();
        return pending ? pending->value() : JSC::jsUndefined();
    }
    case C::InvalidThisError:
        return Host::createError(global, ErrorCode::ERR_INVALID_THIS, or_default(message, "Expected this to be of a different type"_s));
    case C::InvalidURLError:
        return Host::createError(global, ErrorCode::ERR_INVALID_URL, or_default(message, "Invalid URL"_s));
    case C::CryptoOperationFailedError:
        return Host::createError(global, ErrorCode::ERR_CRYPTO_OPERATION_FAILED, or_default(message, "Crypto operation failed"_s));
    // Unlike its neighbours, this case has no default text: an empty message is passed on as it
    // is.
    case C::EventRecursionError:
        return Host::createError(global, ErrorCode::ERR_EVENT_RECURSION, message);
    // A message given by the caller is dropped here, even when it is not empty.
    default:
        // Codes past the table: a DOMException without name or message.
        return create_dom_exception(global, emptyString(), emptyString());
    }
}

// Hands the engine the function to call for native codes. It has to run before the first code is
// turned into an error through that hook.
void install_exception_codes()
{
    set_web_exception_factory(make_for_bridge);
}

}  // namespace kiv::web
