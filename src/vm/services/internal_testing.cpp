/*
 * Native functions that let test scripts reach runtime internals: loop counters,
 * regular-expression escaping, UTF-8 and percent decoding, code formatting and argument
 * conversions. The host functions in the unnamed namespace do the work, and the `create_*`
 * functions at the end wrap them in JavaScript function objects. A host function that fails leaves
 * an exception pending and returns an empty value, so each conversion that may run script is
 * followed by an exception check. The allocation-limit setter and `toUTF16AllocSentinel` are
 * linked through `stringAllocationLimit`: a limit set by the first governs later calls of the
 * second.
 */
#include "vm/services/internal_testing.h"

#include <algorithm>
#include <cmath>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/text/WTFString.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/error_code_cache.h"
#include "engine/kiv_string.h"
#include "sys/string_formatters.h"
#include "base/text_encoding.h"
#include "toolchain/highlighter.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::internal_testing {

// Remembers the limit last set so that the setter can hand back the previous one. The decoder
// below does not read it; it compares against `stringAllocationLimit`, into which the setter
// stores the same number.
std::atomic<uint64_t> synthetic_allocation_limit { 4294967295ull };

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are all
// 0x80 or above and match none of the cases. With the wildcard flag `a-b*` becomes `a\x2db.*`;
// without it, `a\x2db\*`.
std::string escape_regexp(std::string_view text, bool package_name_wildcard)
{
    std::string out;
    // Only a guess at the growth: a hyphen takes four bytes instead of one, so text with many of
    // them still makes the string grow.
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        switch (c) {
        case '-':
            // The hex form is valid in every regular-expression mode, whereas `\-` is a syntax
            // error in Unicode mode outside a character class. It also cannot be taken for a range
            // inside a class.
            out += "\\x2d";
            break;
        case '*':
            out += package_name_wildcard ? ".*" : "\\*";
            break;
        case '$': case '(': case ')': case '+': case '.': case '?': case '[': case '\\': case ']':
        case '^': case '{': case '|': case '}':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// The three numbers are read one after another, so they need not belong to the same instant. A
// thread without a virtual machine, event loop or socket loop reports 0 for the counts concerned
// instead of throwing.
JSC_DEFINE_HOST_FUNCTION(getActiveTasks, (JSC::JSGlobalObject* lexical, JSC::CallFrame*))
{
    JSC::VM& vm = lexical->vm();
    VirtualMachine* machine = VirtualMachine::get();
    SocketLoop* loop = SocketLoop::thread_loop();
    JSC::JSObject* result = JSC::constructEmptyObject(lexical);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "activeTasks"_s), JSC::jsNumber(machine ? static_cast<double>(machine->keep_alive_count) : 0));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "concurrentRef"_s),
        JSC::jsNumber(machine && machine->event_loop ? machine->event_loop->concurrent_ref.load(std::memory_order_acquire) : 0));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "numPolls"_s), JSC::jsNumber(loop ? loop->num_polls : 0));
    return JSC::JSValue::encode(result);
}

// Shared body of the two escaping functions, which differ only in the wildcard flag. The argument
// must already be a string primitive: a number or a String object is refused, not converted.
JSC::EncodedJSValue escape(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, bool package_name_wildcard)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue input = frame->argument(0);
    if (!input.isString()) {
        JSC::throwTypeError(lexical, scope, "expected string argument"_s);
        return {};
    }
    // Reading the characters may have to flatten a string built by concatenation, which can run
    // out of memory, hence the check that follows.
    WTF::String text = input.toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    // Every escaped character is ASCII, so the other characters pass through in UTF-8 unchanged.
    auto utf8 = text.utf8();
    // The length is passed explicitly here and on the way back, so a NUL character inside the text
    // does not cut it short.
    std::string escaped = escape_regexp(std::string_view(utf8.data(), utf8.length()), package_name_wildcard);
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(escaped.data()), escaped.size()))));
}

JSC_DEFINE_HOST_FUNCTION(jsEscapeRegExp, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    return escape(lexical, frame, false);
}

JSC_DEFINE_HOST_FUNCTION(jsEscapeRegExpForPackageNameMatching, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    return escape(lexical, frame, true);
}

// Sets both limits and returns the old one. The number is truncated and raised to the minimum: 0
// gives 1048576, and 2000000.9 gives 2000000.
JSC_DEFINE_HOST_FUNCTION(setSyntheticAllocationLimitForTesting, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1) {
        JSGlobalObject::throw_not_enough_arguments(lexical, "setSyntheticAllocationLimitForTesting", 1, 0);
        return {};
    }
    JSC::JSValue value = frame->argument(0);
    if (!value.isNumber()) {
        JSC::throwTypeError(lexical, scope, "setSyntheticAllocationLimitForTesting expects a number"_s);
        return {};
    }
    double number = value.asNumber();
    uint64_t wanted = 0;
    // As a double this constant rounds to 2^64, so everything from 2^64 up, infinity included, is
    // caught here. Casting such a value to `uint64_t` would be undefined behaviour.
    if (number >= 18446744073709551615.0)
        wanted = UINT64_MAX;
    else if (number > 0)
        wanted = static_cast<uint64_t>(number);  // NaN and negatives count as 0
    uint64_t limit = std::max<uint64_t>(wanted, minimum_synthetic_allocation_limit);
    // The exchange reads the old limit and writes the new one in a single step, so concurrent
    // callers each get the value they replaced. The store after it is separate, so another thread
    // may briefly see the two variables differ.
    uint64_t previous = synthetic_allocation_limit.exchange(limit, std::memory_order_acq_rel);
    stringAllocationLimit.store(limit, std::memory_order_relaxed);
    // A double holds integers exactly only up to 2^53, so a larger limit comes back rounded.
    // `UINT64_MAX` is returned as 2^64, which the setter turns into `UINT64_MAX` again, so passing
    // the result back restores the limit.
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<double>(previous)));
}

JSC_DEFINE_HOST_FUNCTION(toUTF16AllocSentinel, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1) {
        JSC::throwTypeError(lexical, scope, "toUTF16AllocSentinel: expected 1 argument"_s);
        return {};
    }
    // The cast gives null for anything but a Uint8Array, other typed arrays and plain ArrayBuffers
    // included.
    auto* array = JSC::jsDynamicCast<JSC::JSUint8Array*>(frame->argument(0));
    if (!array) {
        JSC::throwTypeError(lexical, scope, "toUTF16AllocSentinel: expected a Uint8Array"_s);
        return {};
    }
    std::span<const char8_t> bytes(reinterpret_cast<const char8_t*>(array->typedVector()), array->length());
    // Ill-formed sequences become U+FFFD.
    WTF::String decoded = WTF::String::fromUTF8ReplacingInvalidSequences(bytes);
    // A null string for non-empty input means that the decoder could not allocate its result.
    // Empty input is let through, since a null or empty result is correct there.
    if (decoded.isNull() && !bytes.empty()) {
        JSC::throwException(lexical, scope, JSC::createError(lexical, "OutOfMemory toUTF16AllocForReal failed"_s));
        return {};
    }
    // The limit counts UTF-16 units after decoding, not input bytes, and a string of exactly the
    // limit passes. With a limit of 1048576, 1048577 ASCII bytes are refused, but 1048577 bytes of
    // two-byte characters are not.
    if (decoded.length() > stringAllocationLimit.load(std::memory_order_relaxed)) {
        JSGlobalObject__throwStringTooLongError(lexical);
        return {};
    }
    // Latin-1 storage only for ASCII text: other units stay 16-bit.
    if (decoded.is8Bit() && !decoded.containsOnlyASCII()) {
        // Latin-1 values equal the code points U+0000 to U+00FF, so widening each byte to 16 bits
        // changes the storage and not the text.
        std::span<char16_t> units;
        auto wide = WTF::String::createUninitialized(decoded.length(), units);
        auto narrow = decoded.span8();
        for (size_t i = 0; i < narrow.size(); ++i)
            units[i] = narrow[i];
        // `narrow` points into the old string, so the replacement has to wait until the copy is
        // finished.
        decoded = WTFMove(wide);
    }
    return JSC::JSValue::encode(JSC::jsString(vm, WTFMove(decoded)));
}

// The runtime's percent-decoder over a string's Latin-1 form or a view's bytes; anything else is
// undefined.
JSC_DEFINE_HOST_FUNCTION(decodeURIComponentSIMD, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    if (!value.isCell())
        return JSC::JSValue::encode(JSC::jsUndefined());
    // `text` owns the characters that `bytes` points into and must live until decoding ends. It
    // stays null for a view, which is how the code further down tells the two kinds of input
    // apart.
    WTF::String text;
    std::span<const uint8_t> bytes;
    if (value.isString()) {
        text = JSC::asString(value)->value(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        // A string may be stored in 16-bit units even when all of them would fit in a byte, so it
        // is narrowed here instead of being refused for its storage.
        if (!text.is8Bit()) {
            auto units = text.span16();
            std::span<LChar> narrow;
            RefPtr<WTF::StringImpl> latin1 = WTF::StringImpl::tryCreateUninitialized(units.size(), narrow);
            if (!latin1) {
                JSC::throwOutOfMemoryError(lexical, scope);
                return {};
            }
            // U+00E9 becomes the byte 0xE9, while U+20AC does not fit and ends the call with an
            // error.
            for (size_t i = 0; i < units.size(); ++i) {
                if (units[i] > 0xFF) {
                    JSC::throwException(lexical, scope, JSC::createError(lexical, "Invalid character in input"_s));
                    return {};
                }
                narrow[i] = LChar(units[i]);
            }
            // Releases the 16-bit string that `units` points into, so it must come after the loop.
            text = WTF::String(WTFMove(latin1));
        }
        bytes = text.span8();
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        // A detached view leaves `bytes` empty, so it decodes as empty text and does not throw.
        if (!view->isDetached())
            bytes = std::span(static_cast<const uint8_t*>(view->vector()), view->byteLength());
    } else {
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    std::u16string decoded;
    if (!percent_decode_to_utf16(bytes.data(), bytes.size(), decoded)) {
        // No escape: the bytes are the text.
        if (!text.isNull())
            return JSC::JSValue::encode(value);
        // The bytes are taken as Latin-1 here, one character each, not as UTF-8.
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::jsString(vm, WTF::String(bytes))));
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::jsString(vm, WTF::String(std::span<const char16_t>(decoded.data(), decoded.size())))));
}

JSC::EncodedJSValue throw_missing_arguments(JSC::JSGlobalObject* lexical, JSC::ThrowScope& scope)
{
    return Host::throwErrorWithCode(lexical, scope, ErrorCode::ERR_MISSING_ARGS, "Not enough arguments"_s);
}

// The code printers of the testing module: PowerShell escaping and the terminal highlighter, plain or
// with secrets masked.
JSC_DEFINE_HOST_FUNCTION(fmtString, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2)
        return throw_missing_arguments(lexical, scope);
    // Both arguments are converted with ToString, the code first, so a user-defined `toString` on
    // it runs before the formatter name is looked at.
    WTF::String code = frame->argument(0).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String formatter = frame->argument(1).toWTFString(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    // The names must match exactly. Kinds 1 and 2 share the highlighter and differ only in its
    // last flag; -1 stands for an unknown name.
    int kind = formatter == "escape-powershell"_s ? 0 : formatter == "highlight-javascript"_s ? 1 : formatter == "highlight-javascript-redacted"_s ? 2 : -1;
    if (kind < 0) {
        return Host::throwErrorWithCode(lexical, scope, ErrorCode::ERR_INVALID_ARG_TYPE,
            "Argument 2 ('formatter') to Formatter.fmtString must be one of: \"escape-powershell\", \"highlight-javascript\", \"highlight-javascript-redacted\""_s);
    }
    // `text` borrows from `utf8`, so `utf8` has to stay alive until the formatter has written its
    // output.
    auto utf8 = code.utf8();
    std::string_view text(utf8.data(), utf8.length());
    fmt::StringSink sink;
    if (kind == 0)
        fmt::escape_powershell { text }.write(sink);
    else
        fmt::highlight_js { text, true, false, kind == 2 }.write(sink);
    WTF::String result = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(sink.text.data()), sink.text.size()));
    // As in the UTF-8 decoder above, null for non-empty output means a failed allocation.
    if (result.isNull() && !sink.text.empty()) {
        JSC::throwOutOfMemoryError(lexical, scope);
        return {};
    }
    return JSC::JSValue::encode(JSC::jsString(vm, result));
}

// An argument past the end of the call reads as undefined, so omitted, undefined and null all
// select the default.
bool absent(JSC::JSValue value) { return value.isUndefinedOrNull(); }

// Web IDL `long`: ToInt32 of the number (NaN and infinities give 0).
JSC_DEFINE_HOST_FUNCTION(bindgenAdd, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argumentCount())
        return throw_missing_arguments(lexical, scope);
    int32_t a = frame->argument(0).toInt32(lexical);
    RETURN_IF_EXCEPTION(scope, {});
    // The default of the second operand: `add(5)` gives 4.
    int32_t b = -1;
    if (!absent(frame->argument(1))) {
        b = frame->argument(1).toInt32(lexical);
        RETURN_IF_EXCEPTION(scope, {});
    }
    // The sum is checked, not wrapped: 2147483647 plus 1 throws. Wrapping happens only earlier, in
    // ToInt32, where 4294967297 becomes 1.
    int32_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        JSC::throwException(lexical, scope, JSC::createError(lexical, "Integer overflow while adding"_s));
        return {};
    }
    return JSC::JSValue::encode(JSC::jsNumber(sum));
}

// Conversions of the binding generator's optional and ranged arguments: a boolean, an unsigned
// 64-bit number, a number clamped to [0, 100] with a default, a Web IDL `octet`.
JSC_DEFINE_HOST_FUNCTION(bindgenRequiredAndOptionalArg, (JSC::JSGlobalObject* lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argumentCount())
        return throw_missing_arguments(lexical, scope);
    // ToBoolean runs no script and cannot throw, so no exception check follows.
    bool negate = frame->argument(0).toBoolean(lexical);
    bool has_b = !absent(frame->argument(1));
    uint64_t b = 0;
    if (has_b) {
        JSC::JSValue value = frame->argument(1);
        if (value.isInt32() && value.asInt32() >= 0) {
            b = static_cast<uint64_t>(value.asInt32());
        } else {
            double number = value.toNumber(lexical);
            RETURN_IF_EXCEPTION(scope, {});
            // NaN and the infinities count as 0, and fractions are dropped toward zero.
            double truncated = std::isfinite(number) ? std::trunc(number) : 0;
            // Within the signed range the value goes through `int64_t`, because casting a negative
            // double straight to an unsigned type is undefined. -1 becomes 2^64 - 1.
            if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0) {
                b = static_cast<uint64_t>(static_cast<int64_t>(truncated));  // exact, wrapping below zero
            } else {
                // Larger magnitudes are reduced modulo 2^64: 2^64 + 4096 gives 4096. `fmod` keeps
                // the sign of its first operand, so a negative remainder is shifted up by 2^64,
                // and the last comparison keeps the cast in range.
                double reduced = std::fmod(truncated, 18446744073709551616.0);
                if (reduced < 0)
                    reduced += 18446744073709551616.0;
                b = reduced >= 18446744073709551616.0 ? 0 : static_cast<uint64_t>(reduced);
            }
        }
    }
    double c = 42;
    if (!absent(frame->argument(2))) {
        double number = frame->argument(2).toNumber(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        // Truncation comes before the range test, so 100.9 is accepted as 100 and -0.5 as 0, while
        // 101.5 is refused and shown as 101. NaN and infinities are kept as they are so that the
        // message can name them.
        double truncated = std::isfinite(number) ? std::trunc(number) : number;
        if (!std::isfinite(truncated) || truncated < 0 || truncated > 100) {
            WTF::String shown = JSC::jsNumber(truncated).toWTFString(lexical);
            RETURN_IF_EXCEPTION(scope, {});
            JSC::throwTypeError(lexical, scope, makeString("Value "_s, shown, " is outside the range [0, 100]"_s));
            return {};
        }
        c = truncated;
    }
    bool has_d = !absent(frame->argument(3));
    uint32_t d = 0;
    if (has_d) {
        double number = frame->argument(3).toNumber(lexical);
        RETURN_IF_EXCEPTION(scope, {});
        if (std::isfinite(number)) {
            // Reduces modulo 256 instead of clamping: 300 gives 44 and -1 gives 255.
            double reduced = std::fmod(std::trunc(number), 256.0);
            d = static_cast<uint32_t>(reduced < 0 ? reduced + 256 : reduced);
        }
    }
    // Without b the first argument has no effect: with c and d left out as well, the result is 42
    // + 0 + 123456 = 123498.
    if (!has_b)
        return JSC::JSValue::encode(JSC::jsNumber(c + d + 123456));
    // Wrapping 32-bit arithmetic on the low half of b.
    uint32_t g = (static_cast<uint32_t>(b) + static_cast<uint32_t>(c)) * (has_d ? d : 1u);
    // Negating in unsigned arithmetic avoids signed overflow. With b = 8, the default c and d = 2,
    // g is (8 + 42) * 2 = 100, and negation returns -100. A d of 0 makes the product 0, whereas an
    // omitted d multiplies by 1.
    if (negate)
        g = 0u - g;
    return JSC::JSValue::encode(JSC::jsNumber(static_cast<int32_t>(g)));
}

// Both counts live in the virtual machine and are reported as 0 on a thread that has none.
JSC_DEFINE_HOST_FUNCTION(getCounters, (JSC::JSGlobalObject* lexical, JSC::CallFrame*))
{
    JSC::VM& vm = lexical->vm();
    VirtualMachine* machine = VirtualMachine::get();
    JSC::JSObject* result = JSC::constructEmptyObject(lexical);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "spawnSync_blocking"_s), JSC::jsNumber(machine ? machine->spawn_sync_blocking_count : 0));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "spawn_memfd"_s), JSC::jsNumber(machine ? machine->spawn_memfd_count : 0));
    return JSC::JSValue::encode(result);
}

// `length` and `name` only set what script sees as the function's properties; argument counts are
// checked by the native functions themselves. Each call makes a new function object.
JSC::JSValue function(Host::GlobalObject* global, unsigned length, const WTF::String& name, JSC::NativeFunction native)
{
    return JSC::JSFunction::create(global->vm(), global, length, name, native, JSC::ImplementationVisibility::Public);
}

}  // namespace

JSC::JSValue create_get_active_tasks(Host::GlobalObject* global) { return function(global, 0, "getActiveTasks"_s, getActiveTasks); }
JSC::JSValue create_get_counters(Host::GlobalObject* global) { return function(global, 0, "getCounters"_s, getCounters); }
JSC::JSValue create_escape_regexp(Host::GlobalObject* global) { return function(global, 1, "jsEscapeRegExp"_s, jsEscapeRegExp); }
JSC::JSValue create_escape_regexp_for_package_names(Host::GlobalObject* global)
{
    return function(global, 1, "jsEscapeRegExpForPackageNameMatching"_s, jsEscapeRegExpForPackageNameMatching);
}
JSC::JSValue create_set_synthetic_allocation_limit(Host::GlobalObject* global)
{
    return function(global, 1, "setSyntheticAllocationLimitForTesting"_s, setSyntheticAllocationLimitForTesting);
}
JSC::JSValue create_to_utf16_alloc_sentinel(Host::GlobalObject* global) { return function(global, 1, "toUTF16AllocSentinel"_s, toUTF16AllocSentinel); }
JSC::JSValue create_fmt_string(Host::GlobalObject* global) { return function(global, 3, "fmtString"_s, fmtString); }
// Returns a plain object holding the two functions. Attributes of 0 leave its properties writable,
// enumerable and configurable.
JSC::JSValue create_bindgen(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "add"_s), function(global, 3, "add"_s, bindgenAdd), 0);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "requiredAndOptionalArg"_s),
        function(global, 4, "requiredAndOptionalArg"_s, bindgenRequiredAndOptionalArg), 0);
    return object;
}
JSC::JSValue create_decode_uri_component(Host::GlobalObject* global)
{
    // The name script sees differs from that of the native function.
    return function(global, 1, "jsFunctionDecodeURIComponentSIMD"_s, decodeURIComponentSIMD);
}

}  // namespace kiv::internal_testing
