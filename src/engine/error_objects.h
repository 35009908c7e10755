#pragma once
// Error objects made by native code: system errors from the system layer's record, errors from
// native text, aggregate errors. None of these throws what it makes: the caller throws it
// (VM__throwError) or rejects a promise with it.

#include <cstddef>

#include "engine/error_codes.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"
#include "sys/system_error.h"

namespace kiv {

// An Error with own, non-deletable `code`, `path`, `dest`, `fd`, `syscall`, `hostname`, `errno`
// (empty strings and a negative fd are left out; errno is stored as the record holds it, negated).
EncodedJSValue SystemError__toErrorInstance(const SystemError* error, JSC::JSGlobalObject* global);
// Node's ERR_SYSTEM_ERROR of the operating-system helpers: "A system error occurred: <syscall>
// returned <code> (<message>)", with `info`, `syscall` and `errno`.
EncodedJSValue SystemError__createForSyscall(const SystemError* error, JSC::JSGlobalObject* global);

// An AggregateError over `count` values; empty (out-of-memory error pending) when the array cannot
// be made.
EncodedJSValue JSGlobalObject__createAggregateError(JSC::JSGlobalObject* global, const EncodedJSValue* errors, size_t count, const HostString* message);
EncodedJSValue JSGlobalObject__createAggregateErrorWithArray(JSC::JSGlobalObject* global, EncodedJSValue errors, const KivString* message, EncodedJSValue cause);

// Null (0) when the message cannot become a string (too long); nothing is thrown then.
EncodedJSValue HostString__toErrorInstance(const HostString* message, JSC::JSGlobalObject* global);
EncodedJSValue HostString__toTypeErrorInstance(const HostString* message, JSC::JSGlobalObject* global);
EncodedJSValue HostString__toSyntaxErrorInstance(const HostString* message, JSC::JSGlobalObject* global);
EncodedJSValue HostString__toRangeErrorInstance(const HostString* message, JSC::JSGlobalObject* global);
EncodedJSValue KivString__toErrorInstance(const KivString* message, JSC::JSGlobalObject* global);

// An error of the kind with the message and an own `code` property holding the code text.
EncodedJSValue JSGlobalObject__createErrorWithCode(JSC::JSGlobalObject* global, ErrorKind kind, std::string_view code, const KivString* message);

}  // namespace kiv
