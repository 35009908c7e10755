#pragma once
// The native exception codes of the Web classes and the bridge function that makes the error of a
// code. The factory itself lives with the Web classes (they own DOMException), which install it at
// start-up. Engine-free.

#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// Codes 0 to 31 are DOMException names; 32 and above map to script errors. 42 and above make an
// unnamed DOMException.
enum class WebExceptionCode : uint8_t {
    IndexSizeError = 0,
    HierarchyRequestError,
    WrongDocumentError,
    InvalidCharacterError,
    NoModificationAllowedError,
    NotFoundError,
    NotSupportedError,
    InUseAttributeError,
    InvalidStateError,
    SyntaxError,
    InvalidModificationError,
    NamespaceError,
    InvalidAccessError,
    TypeMismatchError,
    SecurityError,
    NetworkError,
    AbortError,
    URLMismatchError,
    QuotaExceededError,
    TimeoutError,
    InvalidNodeTypeError,
    DataCloneError,
    EncodingError,
    NotReadableError,
    UnknownError,
    ConstraintError,
    DataError,
    TransactionInactiveError,
    ReadOnlyError,
    VersionError,
    OperationError,
    NotAllowedError,
    RangeError = 32,
    TypeError = 33,
    JSSyntaxError = 34,
    StackOverflowError = 35,
    OutOfMemoryError = 36,
    ExistingExceptionError = 37,
    InvalidThisError = 38,
    InvalidURLError = 39,
    CryptoOperationFailedError = 40,
    EventRecursionError = 41,
};

// Makes the error of a code with a message (empty: the code's default text). Installed by the Web
// classes; returns the empty value when a termination is pending.
using WebExceptionFactory = EncodedJSValue (*)(JSC::JSGlobalObject* global, uint8_t code, const HostString& message);
void set_web_exception_factory(WebExceptionFactory factory);

// The error the Web error factory makes for `code`, the message copied. Nothing is thrown. Code 37
// (an exception already pending) gives that exception's value.
EncodedJSValue HostString__toDOMExceptionInstance(const HostString* message, JSC::JSGlobalObject* global, uint8_t code);

}  // namespace kiv
