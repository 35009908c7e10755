/*
 * Supplies native functions and lazy values of the `Kiv` namespace: HTML escaping, terminal text,
 * buffer joining, JSON Lines, file mappings, an editor launcher, hashing and process diagnostics.
 * Host functions turn their arguments into engine strings, byte views or numbers, hand the work to
 * a helper, and wrap the result as a script value. Converting an argument may run script and
 * throw, so the throw scope is checked before the converted value is used. The registration
 * function at the end binds it all and calls the registrars of other subsystems. Two settings
 * outlive a call: the editor choice, kept per thread, and the collector level, kept on the VM if
 * there is one.
 */
#include "cli/engine_services/kiv_utilities.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <mimalloc.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSONObject.h>

#include "base/terminal_text.h"
#include "bundler/script/build_job.h"
#include "bundler/script/graph_binding.h"
#include "cli/editor_detection.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/module_services.h"
#include "engine/string_or_buffer.h"
#include "engine/vm_setup.h"
#include "module/builtins/internal_module_registry.h"
#include "css/script/color_binding.h"
#include "image/script/image_object.h"
#include "markdown/script/markdown_binding.h"
#include "module/builtins/lazy_bindings.h"
#include "redis/script/redis_client.h"
#include "webview/script/webview_binding.h"
#include "s3/script/s3_client.h"
#include "sql/mysql/script/mysql_binding.h"
#include "sql/postgres/script/postgres_binding.h"
#include "sql/sqlite/script/sqlite_module.h"
#include "standalone/payload_reader.h"
#include "sys/env_map.h"
#include "sys/mapping_faults.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/sys_error.h"
#include "shell/script/shell_interface.h"
#include "shell/script/shell_interpreter_binding.h"
#include "sys/which.h"
#include "vm/loop_milestones.h"
#include "vm/services/one_shot_digest.h"
#include "vm/virtual_machine.h"
#include "web/blob.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;
namespace JSGlobalObject = kiv::JSGlobalObject;

// Makes the property key for a literal name. Identifiers are interned per VM, hence the VM
// argument.
JSC::Identifier identifier(JSC::VM& vm, ASCIILiteral name)
{
    return JSC::Identifier::fromString(vm, name);
}

// Builds an engine string from UTF-16 units. WTF::String copies the span, so a caller may pass a
// local vector that dies when it returns.
JSValue string_from_units(JSC::VM& vm, std::span<const char16_t> units)
{
    // The data pointer of an empty vector may be null, so an empty span takes the VM's shared
    // empty string and is not wrapped.
    if (units.empty())
        return JSC::jsEmptyString(vm);
    return JSC::jsString(vm, WTF::String(std::span<const UChar>(reinterpret_cast<const UChar*>(units.data()), units.size())));
}

// The Latin-1 counterpart: each byte becomes one code unit from 0 to 255, so 0xE9 turns into
// U+00E9. UTF-8 input would not be decoded.
JSValue string_from_latin1(JSC::VM& vm, std::span<const uint8_t> units)
{
    if (units.empty())
        return JSC::jsEmptyString(vm);
    return JSC::jsString(vm, WTF::String(std::span<const LChar>(units.data(), units.size())));
}

// The argument as a resolved engine string; null with the exception pending.
JSC::JSString* text_argument(JSC::JSGlobalObject* global, JSValue value)
{
    // For an object, toString may run script and throw, so callers check their scope before they
    // use the pointer.
    return value.isString() ? JSC::asString(value) : value.toString(global);
}

// ---- collection and clocks ----

JSC_DEFINE_HOST_FUNCTION(kivGc, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // toBoolean runs no script and cannot throw, so this function needs no throw scope. A missing
    // argument reads as undefined and gives false.
    bool force = frame->argument(0).toBoolean(global);
    VirtualMachine* vm = VirtualMachine::get();
    // With no VM there is nothing to collect, and the answer is 0.
    uint64_t heap = vm ? vm->garbage_collect(force) : 0;
    return JSValue::encode(JSC::jsNumber(static_cast<double>(heap)));
}

JSC_DEFINE_HOST_FUNCTION(kivNanoseconds, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    uint64_t now = milestones::monotonic_ns();
    uint64_t start = milestones::process_start_ns();
    // The comparison keeps the unsigned subtraction from wrapping if the clock is not past the
    // recorded start. A double holds whole nanoseconds exactly up to 2^53, about 104 days of
    // running time; beyond that the result is rounded.
    return JSValue::encode(JSC::jsNumber(static_cast<double>(now > start ? now - start : 0)));
}

// ---- HTML text ----

constexpr uint8_t html_extra(uint32_t unit)
{
    // Gives what an escape adds beyond the unit it replaces: `&quot;` is six units for one, so 5.
    // These numbers must match the replacements in write_escaped, because escape_html sizes its
    // buffer from them and write_escaped does not check bounds.
    switch (unit) {
    case '"': return 5;   // &quot;
    case '&': return 4;   // &amp;
    case '\'': return 5;  // &#x27;
    case '<': return 3;   // &lt;
    case '>': return 3;   // &gt;
    default: return 0;
    }
}

// Copies the units before `first` as they are and escapes the rest. The caller guarantees that
// nothing before `first` needs escaping and that `out` has room for the full escaped length.
template<typename Unit>
void write_escaped(std::span<const Unit> text, size_t first, Unit* out)
{
    for (size_t i = 0; i < first; i++)
        *out++ = text[i];
    for (size_t i = first; i < text.size(); i++) {
        const char* replacement = nullptr;
        switch (text[i]) {
        case '"': replacement = "&quot;"; break;
        case '&': replacement = "&amp;"; break;
        case '\'': replacement = "&#x27;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        // The `continue` applies to the loop over the text, so an ordinary unit skips the copy
        // below, where `replacement` would still be null.
        default: *out++ = text[i]; continue;
        }
        for (; *replacement; replacement++)
            *out++ = static_cast<Unit>(*replacement);
    }
}

// The escaped form, or the string itself when nothing needs escaping (no allocation).
template<typename Unit>
JSValue escape_html(JSC::JSGlobalObject* global, JSC::JSString* original, std::span<const Unit> text)
{
    JSC::VM& vm = global->vm();
    size_t first = 0;
    // Stops at the first unit that needs escaping. What lies before it is not examined again,
    // neither when counting nor when writing.
    while (first < text.size() && !html_extra(text[first]))
        first++;
    if (first == text.size())
        return original;
    // Counted in 64 bits, so the growth cannot wrap before the limit is tested. For `a<b&c` the 5
    // units gain 3 for `<` and 4 for `&`, which gives the 12 units of `a&lt;b&amp;c`.
    uint64_t length = text.size();
    for (size_t i = first; i < text.size(); i++)
        length += html_extra(text[i]);
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (length > static_cast<uint64_t>(JSC::JSString::MaxLength)) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // The replacements are plain ASCII, so the result can keep the storage width of the input and
    // Latin-1 text stays at one byte per unit.
    if constexpr (sizeof(Unit) == 1) {
        std::span<LChar> out;
        // The try form returns null when memory runs out, which becomes a script exception here;
        // the plain form would abort the process.
        RefPtr<WTF::StringImpl> result = WTF::StringImpl::tryCreateUninitialized<LChar>(static_cast<size_t>(length), out);
        if (!result) {
            JSC::throwOutOfMemoryError(global, scope);
            return {};
        }
        write_escaped<LChar>(text, first, out.data());
        return JSC::jsString(vm, WTF::String(result.releaseNonNull()));
    } else {
        std::span<char16_t> out;
        RefPtr<WTF::StringImpl> result = WTF::StringImpl::tryCreateUninitialized<char16_t>(static_cast<size_t>(length), out);
        if (!result) {
            JSC::throwOutOfMemoryError(global, scope);
            return {};
        }
        write_escaped<char16_t>(text, first, out.data());
        return JSC::jsString(vm, WTF::String(result.releaseNonNull()));
    }
}

// Resolves the argument to flat text and picks the 8-bit or 16-bit escape_html by how that text is
// stored. Objects go through their own toString first, so script may run before the text is read.
JSC_DEFINE_HOST_FUNCTION(kivEscapeHTML, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    // Their string forms hold nothing to escape.
    if (value.isNumber() || value.isBoolean() || value.isUndefinedOrNull())
        RELEASE_AND_RETURN(scope, JSValue::encode(value.toString(global)));
    JSC::JSString* string = text_argument(global, value);
    RETURN_IF_EXCEPTION(scope, {});
    // A string built by concatenation is flattened here, which allocates and can fail, hence a
    // second exception check after the one for the conversion.
    const WTF::String& text = string->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (text.isEmpty())
        return JSValue::encode(string);
    if (text.is8Bit())
        RELEASE_AND_RETURN(scope, JSValue::encode(escape_html<LChar>(global, string, text.span8())));
    RELEASE_AND_RETURN(scope, JSValue::encode(escape_html<UChar>(global, string, text.span16())));
}

// ---- terminal text ----

JSC_DEFINE_HOST_FUNCTION(kivStripANSI, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* string = text_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const WTF::String& text = string->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (text.isEmpty())
        return JSValue::encode(JSC::jsEmptyString(vm));
    // Both branches do the same work at the width the text is stored in, so Latin-1 input is not
    // widened.
    if (text.is8Bit()) {
        auto units = text.span8();
        // Stripping can only shorten the text, so a buffer as long as the input is enough.
        std::vector<uint8_t> out(units.size());
        // The marker `nothing_removed` is told apart from a count, so untouched text returns the
        // caller's own string without a copy. A count of 0 means the text was all escape sequences
        // and gives the empty string.
        size_t kept = ANSI::stripEscapeSequences(units.data(), units.size(), out.data());
        if (kept == ANSI::nothing_removed)
            return JSValue::encode(string);
        return JSValue::encode(string_from_latin1(vm, std::span<const uint8_t>(out.data(), kept)));
    }
    auto units = text.span16();
    std::vector<char16_t> out(units.size());
    size_t kept = ANSI::stripEscapeSequences(reinterpret_cast<const char16_t*>(units.data()), units.size(), out.data());
    if (kept == ANSI::nothing_removed)
        return JSValue::encode(string);
    return JSValue::encode(string_from_units(vm, std::span<const char16_t>(out.data(), kept)));
}

// ToIntegerOrInfinity, undefined giving `fallback`; -0 and NaN become 0.
std::optional<double> integer_or_infinity(JSC::JSGlobalObject* global, JSValue value, double fallback)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Undefined takes the fallback here because the conversion would turn it into 0. That lets
    // kivSliceAnsi read an omitted end as infinity, meaning no upper bound.
    if (value.isUndefined())
        return fallback;
    double number = value.toIntegerOrInfinity(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    return number == 0 ? 0.0 : number;
}

// Converts the text, the start, the end and then the options, in that order, before it calls
// sliceAnsi. Each step may run script, so the first one to throw decides the error. Empty text
// returns before the other arguments are looked at.
JSC_DEFINE_HOST_FUNCTION(kivSliceAnsi, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* string = text_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const WTF::String& text = string->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (text.isEmpty())
        return JSValue::encode(JSC::jsEmptyString(vm));
    std::optional<double> start = integer_or_infinity(global, frame->argument(1), 0);
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<double> end = integer_or_infinity(global, frame->argument(2), std::numeric_limits<double>::infinity());
    RETURN_IF_EXCEPTION(scope, {});

    JSC::JSString* ellipsis_string = nullptr;
    bool ambiguous_as_wide = false;
    // The fourth argument is overloaded: a string is the ellipsis, a boolean is ambiguousIsNarrow,
    // and an object may carry both. The fifth counts only after a string or undefined, and only
    // when it is exactly false. So the arguments ("text", 0, 3, "~", false) give the ellipsis "~"
    // with ambiguous_as_wide true. Null or a number in fourth place changes nothing.
    if (frame->argumentCount() >= 4) {
        JSValue fourth = frame->uncheckedArgument(3);
        bool fifth_is_false = frame->argumentCount() >= 5 && frame->uncheckedArgument(4).isFalse();
        if (fourth.isString()) {
            ellipsis_string = JSC::asString(fourth);
            ambiguous_as_wide = fifth_is_false;
        } else if (fourth.isBoolean()) {
            // Script says whether ambiguous characters are narrow while the slicing code asks
            // whether they are wide, so the value is inverted.
            ambiguous_as_wide = fourth.isFalse();
        } else if (fourth.isObject()) {
            JSC::JSObject* options = JSC::asObject(fourth);
            JSValue ellipsis = options->get(global, identifier(vm, "ellipsis"_s));
            RETURN_IF_EXCEPTION(scope, {});
            // An ellipsis that is not a string is ignored, not converted.
            if (ellipsis.isString())
                ellipsis_string = JSC::asString(ellipsis);
            JSValue narrow = options->get(global, identifier(vm, "ambiguousIsNarrow"_s));
            RETURN_IF_EXCEPTION(scope, {});
            if (!narrow.isUndefined())
                ambiguous_as_wide = !narrow.toBoolean(global);
        } else if (fourth.isUndefined()) {
            ambiguous_as_wide = fifth_is_false;
        }
    }

    SliceEllipsis ellipsis;
    // Declared outside the block below because `ellipsis` holds bare pointers into these
    // characters until sliceAnsi has returned.
    WTF::String ellipsis_text;
    if (ellipsis_string) {
        ellipsis_text = ellipsis_string->value(global);
        RETURN_IF_EXCEPTION(scope, {});
        uint64_t width = 0;
        if (ellipsis_text.is8Bit()) {
            width = stringWidthLatin1(ellipsis_text.span8().data(), ellipsis_text.length());
            ellipsis.latin1 = ellipsis_text.span8().data();
        } else {
            auto units = reinterpret_cast<const char16_t*>(ellipsis_text.span16().data());
            width = stringWidthUtf16(units, ellipsis_text.length(), true, ambiguous_as_wide);
            ellipsis.utf16 = units;
        }
        ellipsis.length = width ? ellipsis_text.length() : 0;
        // An ellipsis that takes up no columns, such as an empty string, is reset to the default,
        // which also drops the pointer set above.
        if (!width)
            ellipsis = {};
    }

    // The output is UTF-16 for both input widths, since a Latin-1 text may be combined with a
    // 16-bit ellipsis.
    std::u16string out;
    SliceOutcome outcome = text.is8Bit()
        ? sliceAnsi(text.span8().data(), text.length(), *start, *end, ellipsis, ambiguous_as_wide, out)
        : sliceAnsi(reinterpret_cast<const char16_t*>(text.span16().data()), text.length(), *start, *end, ellipsis, ambiguous_as_wide, out);
    // Nothing was cut, so the original string is returned and `out` is not used.
    if (outcome == SliceOutcome::unchanged)
        return JSValue::encode(string);
    return JSValue::encode(string_from_units(vm, std::span<const char16_t>(out.data(), out.size())));
}

// Wraps text to a number of columns. Empty text returns at once. A column count of 0 returns the
// string as it came, but only after the options were read, so their getters still run and may
// throw.
JSC_DEFINE_HOST_FUNCTION(kivWrapAnsi, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* string = text_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const WTF::String& text = string->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (text.isEmpty())
        return JSValue::encode(JSC::jsEmptyString(vm));

    // Integers, doubles, booleans, undefined and null are settled here without calling script;
    // other values go through toNumber, which may run script and throw. Fractions are cut toward
    // zero, so 80.9 gives 80, and NaN gives 0.
    JSValue columns_value = frame->argument(1);
    double columns_number = 0;
    if (columns_value.isInt32())
        columns_number = columns_value.asInt32();
    else if (columns_value.isDouble())
        columns_number = std::isnan(columns_value.asDouble()) ? 0 : std::trunc(columns_value.asDouble());
    else if (columns_value.isBoolean())
        columns_number = columns_value.isTrue() ? 1 : 0;
    else if (!columns_value.isUndefinedOrNull()) {
        double number = columns_value.toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        columns_number = std::isnan(number) ? 0 : std::trunc(number);
    }
    // Negative and infinite counts end as 0 too, which means no wrapping: both -5 and Infinity
    // return the text unchanged.
    uint64_t columns = columns_number > 0 && std::isfinite(columns_number) ? static_cast<uint64_t>(columns_number) : 0;

    WrapAnsiOptions options;
    if (JSValue third = frame->argument(2); third.isObject()) {
        JSC::JSObject* object = JSC::asObject(third);
        struct Key {
            ASCIILiteral name;
            bool* field;
        };
        // Pairs each option name with the field it fills, and the getters run in this order. An
        // option left undefined keeps the default from WrapAnsiOptions; any other value, null
        // included, counts by its truthiness.
        const Key keys[] = { { "hard"_s, &options.hard }, { "wordWrap"_s, &options.wordWrap }, { "trim"_s, &options.trim }, { "ambiguousIsNarrow"_s, &options.ambiguousIsNarrow } };
        for (const Key& key : keys) {
            JSValue value = object->get(global, identifier(vm, key.name));
            RETURN_IF_EXCEPTION(scope, {});
            if (!value.isUndefined())
                *key.field = value.toBoolean(global);
        }
    }
    if (!columns)
        return JSValue::encode(string);
    if (text.is8Bit()) {
        std::vector<uint8_t> out;
        wrapAnsi(text.span8().data(), text.length(), columns, options, out);
        return JSValue::encode(string_from_latin1(vm, out));
    }
    std::vector<char16_t> out;
    wrapAnsi(reinterpret_cast<const char16_t*>(text.span16().data()), text.length(), columns, options, out);
    return JSValue::encode(string_from_units(vm, out));
}

// ---- bytes ----

JSC_DEFINE_HOST_FUNCTION(kivConcatArrayBuffers, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Works in two passes: the first checks each element and adds up the sizes, the second copies
    // bytes until the total is reached. The result is allocated between them, at its final size.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!frame->argumentCount())
        return JSC::throwVMTypeError(global, scope, "Expected at least one argument"_s);
    JSValue list = frame->uncheckedArgument(0);
    if (!JSC::isArray(global, list)) {
        // isArray can itself throw, for instance on a revoked Proxy, so a pending exception takes
        // precedence over the type error below.
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::throwVMTypeError(global, scope, "Argument must be an array"_s);
    }
    uint64_t limit = UINT64_MAX;
    // A maximum that is not a number is ignored, and so is NaN. The upper comparison keeps the
    // cast in range: 2^64 and above, Infinity included, leave the limit at UINT64_MAX. A fraction
    // is cut, so 10.7 allows 10 bytes.
    if (JSValue max = frame->argument(1); max.isNumber()) {
        double number = max.asNumber();
        if (number < 0)
            return JSC::throwVMRangeError(global, scope, "Maximum length must be >= 0"_s);
        if (!std::isnan(number) && number < 18446744073709551615.0)
            limit = static_cast<uint64_t>(number);
    }
    bool as_uint8_array = frame->argument(2).toBoolean(global);

    JSC::JSObject* array = JSC::asObject(list);
    uint64_t count = JSC::toLength(global, array);
    RETURN_IF_EXCEPTION(scope, {});
    // Views are read twice (size, then copy); the elements are taken once so a getter cannot
    // hand over a different buffer between the two passes.
    JSC::MarkedArgumentBuffer parts;
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; i++) {
        JSValue element = array->get(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        ArrayBufferViewRecord view;
        if (!JSValue__asArrayBuffer(bridge::encode(element), global, &view))
            return JSC::throwVMTypeError(global, scope, "Expected TypedArray"_s);
        // A null pointer marks a view without bytes; it adds nothing here and is passed over in
        // the copying pass.
        total += view.ptr ? view.byte_len : 0;
        // The buffer also keeps the element alive for the collector while the getters of later
        // elements run.
        parts.append(element);
    }
    // The limit is applied before the size test, so a very long list with a small maximum is still
    // accepted. Two parts of 6 bytes with a limit of 8 give a total of 8: the whole first part and
    // 2 bytes of the second.
    total = std::min(total, limit);
    // This is 4294967294 bytes, just under 4 GiB. INT32_MAX is widened before the multiplication,
    // which would overflow in 32 bits.
    if (total > static_cast<uint64_t>(INT32_MAX) * 2) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    // The memory starts uninitialized, so the loop and the memset below must between them write
    // each of the `total` bytes before script gets the buffer.
    auto buffer = JSC::ArrayBuffer::tryCreateUninitialized(total, 1);
    if (!buffer) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    uint8_t* out = static_cast<uint8_t*>(buffer->data());
    uint64_t written = 0;
    for (size_t i = 0; i < parts.size() && written < total; i++) {
        ArrayBufferViewRecord view;
        // The view is looked up again because a getter run during the first pass may have resized
        // or detached a buffer that was already measured, and a pointer kept from then could be
        // stale.
        if (!JSValue__asArrayBuffer(bridge::encode(parts.at(i)), global, &view) || !view.ptr)
            continue;
        uint64_t take = std::min<uint64_t>(view.byte_len, total - written);
        std::memcpy(out + written, view.ptr, take);
        written += take;
    }
    // Reached when a buffer shrank after it was measured. The rest is zeroed so that script cannot
    // see leftover heap contents.
    if (written < total)
        std::memset(out + written, 0, total - written);
    if (as_uint8_array) {
        // Taken before the call below, which moves `buffer` away; the order in which arguments are
        // evaluated is not fixed.
        size_t length = buffer->byteLength();
        RELEASE_AND_RETURN(scope, JSValue::encode(JSC::JSUint8Array::create(global, global->typedArrayStructureWithTypedArrayType<JSC::TypeUint8>(), WTFMove(buffer), 0, length)));
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::JSArrayBuffer::create(vm, global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer))));
}

// ---- JSON Lines ----

struct JsonLinesOutcome {
    size_t read = 0;       // units consumed: up to the end of the last value taken
    bool done = false;     // the whole range was consumed
    JSValue error;         // the SyntaxError of a complete line that is no JSON
};

// Parses the lines of units [start, end): every line that ends with a line feed, and the last one
// when it parses (a last line that does not may still be arriving). Stops at the first bad line.
template<typename Line>
JsonLinesOutcome parse_json_lines(JSC::JSGlobalObject* global, size_t start, size_t end, const auto& unit_at, const Line& line_text, JSC::MarkedArgumentBuffer& values)
{
    JSC::VM& vm = global->vm();
    // A catch scope, because a failed parse becomes part of the outcome instead of travelling on
    // as an exception.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JsonLinesOutcome outcome;
    outcome.read = start;
    size_t i = start;
    while (i < end) {
        size_t stop = i;
        while (stop < end && unit_at(stop) != '\n')
            stop++;
        // Only a line that ends in a line feed is complete, and only then is a failed parse an
        // error. Take `{"a":1}`, a line feed, then `{"b"`: the first line has 7 units, so with its
        // line feed `read` becomes 8. The rest fails to parse, and the outcome is one value, read
        // 8, done false and no error.
        bool complete = stop < end;
        size_t next = complete ? stop + 1 : stop;
        // A blank line gives no value but is still consumed. The carriage return counts as blank,
        // so empty lines in text with CRLF endings are skipped too.
        bool blank = true;
        for (size_t k = i; k < stop && blank; k++) {
            auto unit = unit_at(k);
            blank = unit == ' ' || unit == '\t' || unit == '\r';
        }
        if (!blank) {
            WTF::String text = line_text(i, stop);
            JSValue value = JSC::JSONParseWithException(global, text);
            if (JSC::Exception* exception = scope.exception()) {
                // A request to terminate the script must keep unwinding, so it is left pending,
                // and both callers find it with their exception check.
                if (vm.hasPendingTerminationException())
                    return outcome;
                scope.clearException();
                // Whether or not an error is stored, `read` still points at the start of the
                // failed line, because it moves only after a line has been taken.
                if (complete)
                    outcome.error = exception->value();
                return outcome;
            }
            values.append(value);
        }
        i = next;
        outcome.read = i;
    }
    // An empty range skips the loop and counts as done, with `read` equal to `start`.
    outcome.done = outcome.read == end;
    return outcome;
}

// The input's units and how to read them, then the parse over [start, end) clamped to the input.
// False when the input is neither text nor bytes.
bool run_json_lines(JSC::JSGlobalObject* global, JSValue input, std::optional<double> start_arg, std::optional<double> end_arg, JSC::MarkedArgumentBuffer& values, JsonLinesOutcome& outcome)
{
    auto clamp = [](std::optional<double> value, size_t length, size_t fallback) -> size_t {
        if (!value || std::isnan(*value))
            return fallback;
        // The two comparisons also catch the infinities, so the cast sees only values inside the
        // input. With a length of 10, -3 gives 0, 4 stays 4 and 99 gives 10.
        return *value <= 0 ? 0 : *value >= static_cast<double>(length) ? length : static_cast<size_t>(*value);
    };
    if (input.isString()) {
        const WTF::String& text = JSC::asString(input)->value(global);
        size_t length = text.length();
        size_t start = clamp(start_arg, length, 0), end = clamp(end_arg, length, length);
        // An end before the start is treated as an empty range: no values, `read` equal to the
        // start, and done true.
        if (end < start)
            end = start;
        // Positions in a string count UTF-16 units, while the branch for buffers counts bytes.
        // `read` comes back in the same measure as the start and end passed in.
        auto unit_at = [&](size_t k) -> char16_t { return text[k]; };
        auto line = [&](size_t from, size_t to) { return text.substring(from, to - from); };
        outcome = parse_json_lines(global, start, end, unit_at, line, values);
        return true;
    }
    ArrayBufferViewRecord view;
    if (!JSValue__asArrayBuffer(bridge::encode(input), global, &view))
        return false;
    const uint8_t* bytes = view.ptr;
    // A view without a pointer has length 0, so the range is empty and unit_at never dereferences
    // null.
    size_t length = bytes ? view.byte_len : 0;
    size_t start = clamp(start_arg, length, 0), end = clamp(end_arg, length, length);
    if (end < start)
        end = start;
    auto unit_at = [&](size_t k) -> uint8_t { return bytes[k]; };
    // Lines are split on raw bytes and decoded afterwards. The line feed byte does not occur
    // inside a multi-byte UTF-8 sequence, so splitting there cuts no character. Invalid bytes
    // become replacement characters and do not by themselves fail the line.
    auto line = [&](size_t from, size_t to) { return WTF::String::fromUTF8ReplacingInvalidSequences(std::span<const char8_t>(reinterpret_cast<const char8_t*>(bytes + from), to - from)); };
    outcome = parse_json_lines(global, start, end, unit_at, line, values);
    return true;
}

// The whole-input form: a single bad line throws, and the values parsed before it are dropped.
JSC_DEFINE_HOST_FUNCTION(jsonlParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Keeps the parsed values visible to the collector until constructArray has stored them.
    JSC::MarkedArgumentBuffer values;
    JsonLinesOutcome outcome;
    if (!run_json_lines(global, frame->argument(0), std::nullopt, std::nullopt, values, outcome))
        return JSC::throwVMTypeError(global, scope, "Expected a string or buffer"_s);
    // Parse errors were already moved into the outcome, so what can still be pending from the
    // parser here is a termination, which must win over the tests below.
    RETURN_IF_EXCEPTION(scope, {});
    if (outcome.error) {
        JSC::throwException(global, scope, outcome.error);
        return {};
    }
    if (!outcome.done) {
        // The last line did not parse; without more input to wait for, that is the error.
        const WTF::String message = "JSON Parse error: unexpected end of input"_s;
        JSC::throwException(global, scope, JSC::createSyntaxError(global, message));
        return {};
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values)));
}

// The streaming form: a bad line is reported in `error` instead of thrown, so the values before it
// still reach the caller. Passing `read` back as the second argument continues from where this
// call stopped.
JSC_DEFINE_HOST_FUNCTION(jsonlParseChunk, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::optional<double> start, end;
    // Both positions are converted before the input's bytes are looked up, since a valueOf method
    // may run script that changes or detaches the buffer.
    if (JSValue value = frame->argument(1); !value.isUndefined()) {
        start = value.toIntegerOrInfinity(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (JSValue value = frame->argument(2); !value.isUndefined()) {
        end = value.toIntegerOrInfinity(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::MarkedArgumentBuffer values;
    JsonLinesOutcome outcome;
    if (!run_json_lines(global, frame->argument(0), start, end, values, outcome))
        return JSC::throwVMTypeError(global, scope, "Expected a string or buffer"_s);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), 4);
    result->putDirect(vm, identifier(vm, "values"_s), array);
    result->putDirect(vm, identifier(vm, "read"_s), JSC::jsNumber(static_cast<double>(outcome.read)));
    result->putDirect(vm, identifier(vm, "done"_s), JSC::jsBoolean(outcome.done));
    result->putDirect(vm, identifier(vm, "error"_s), outcome.error ? outcome.error : JSC::jsNull());
    return JSValue::encode(result);
}

// Builds the `Kiv.JSONL` object. The numbers 1 and 3 become the script-visible `length` of the
// functions.
JSValue make_jsonl(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
    object->putDirect(vm, identifier(vm, "parse"_s), JSC::JSFunction::create(vm, global, 1, "parse"_s, jsonlParse, JSC::ImplementationVisibility::Public));
    object->putDirect(vm, identifier(vm, "parseChunk"_s), JSC::JSFunction::create(vm, global, 3, "parseChunk"_s, jsonlParseChunk, JSC::ImplementationVisibility::Public));
    return object;
}

// ---- heap ----

JSC_DEFINE_HOST_FUNCTION(kivGenerateHeapSnapshot, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    EncodedJSValue snapshot = JSGlobalObject__generateHeapSnapshot(global);
    // Zero encodes the engine's empty value, which must not reach script, so it is replaced with
    // undefined.
    if (!snapshot)
        return JSValue::encode(JSC::jsUndefined());
    return static_cast<JSC::EncodedJSValue>(snapshot);
}

// ---- Kiv.unsafe ----

// The collector aggression of this thread's VM (0 to 2), which KIV_GARBAGE_COLLECTOR_LEVEL sets at
// start-up and the rejection reporter reads.
JSC_DEFINE_HOST_FUNCTION(unsafeGcAggressionLevel, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Holds the level for a thread that has no VM, so reading and setting behave the same there.
    static thread_local uint8_t without_vm = 0;
    VirtualMachine* owner = VirtualMachine::get();
    uint8_t& gc_aggression_level = owner ? owner->gc_level : without_vm;
    // Taken before any write, because `gc_aggression_level` is a reference and would show the new
    // level afterwards.
    JSValue previous = JSC::jsNumber(gc_aggression_level);
    JSValue value = frame->argument(0);
    // Called without an argument, or with null, the function is a plain getter.
    if (value.isUndefinedOrNull())
        return JSValue::encode(previous);
    int32_t level;
    if (value.isInt32()) {
        level = value.asInt32();
    } else if (value.isDouble()) {
        double number = value.asDouble();
        // NaN sets the level to 0, unlike other unusable numbers, which leave it as it was.
        if (std::isnan(number)) {
            gc_aggression_level = 0;
            return JSValue::encode(previous);
        }
        // Casting a double outside the range of int32_t is undefined behaviour, so such values are
        // pinned to the ends, where the test below rejects them. 1.9 becomes 1 and is accepted;
        // 1e12 becomes INT32_MAX and is ignored.
        level = number >= 2147483647.0 ? INT32_MAX : number <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(number);
    } else {
        level = value.toInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    // The unsigned cast turns negative numbers into large ones, so one comparison admits exactly
    // 0, 1 and 2. For example, -1 becomes 4294967295 and leaves the level alone.
    if (static_cast<uint32_t>(level) <= 2)
        gc_aggression_level = static_cast<uint8_t>(level);
    return JSValue::encode(previous);
}

// Turns raw bytes into string units without decoding: the 16-bit integer arrays give UTF-16 units,
// other accepted types give Latin-1. The UTF-8 bytes C3 A9 therefore come out as two characters,
// U+00C3 and U+00A9. The bytes are copied, so later writes to the buffer do not alter the string.
JSC_DEFINE_HOST_FUNCTION(unsafeArrayBufferToString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    JSValue value = frame->argument(0);
    JSC::JSCell* cell = value.isCell() ? value.asCell() : nullptr;
    JSC::JSType type = cell ? cell->type() : JSC::CellType;
    ArrayBufferViewRecord view;
    // The range test relies on the order of the JSType enumerators between ArrayBufferType and
    // BigUint64ArrayType. It stands before the view lookup, so a value of another type is refused
    // without being looked up.
    if (!cell || type < JSC::ArrayBufferType || type > JSC::BigUint64ArrayType || !JSValue__asArrayBuffer(bridge::encode(value), global, &view)) {
        JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, "Expected an ArrayBuffer"));
        return {};
    }
    size_t length = view.ptr ? view.byte_len : 0;
    if (type == JSC::Int16ArrayType || type == JSC::Uint16ArrayType) {
        std::vector<char16_t> units(length / 2);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!units.empty())
            std::memcpy(units.data(), view.ptr, units.size() * 2);
        return JSValue::encode(string_from_units(vm, units));
    }
    return JSValue::encode(string_from_latin1(vm, std::span<const uint8_t>(view.ptr, length)));
}

// mi_stats_print_out calls this with pieces of its report as text; the context argument is not
// needed.
void write_allocator_stats(const char* text, void*)
{
    Output::write_str(false, text);
}

JSC_DEFINE_HOST_FUNCTION(unsafeMimallocDump, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    mi_stats_print_out(write_allocator_stats, nullptr);
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(unsafeMemoryFootprint, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // Resident pages of the process, the nearest Linux figure to a task's footprint.
    FILE* file = std::fopen("/proc/self/statm", "re");
    // Where /proc is not mounted the answer is undefined, the same as for a line that cannot be
    // parsed.
    if (!file)
        return JSValue::encode(JSC::jsUndefined());
    unsigned long long size = 0, resident = 0;
    int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2)
        return JSValue::encode(JSC::jsUndefined());
    // statm counts in pages, and its second field is the resident size. 5000 pages of 4096 bytes
    // give 20480000. The product is formed in doubles, so it cannot overflow an integer.
    return JSValue::encode(JSC::jsNumber(static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE))));
}

// Builds the `Kiv.unsafe` object from a table. Each function gets a script-visible `length` of 1,
// even those that read no argument.
JSValue make_unsafe(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 4);
    struct Row {
        ASCIILiteral name;
        JSC::NativeFunction function;
    };
    const Row rows[] = {
        { "gcAggressionLevel"_s, unsafeGcAggressionLevel },
        { "arrayBufferToString"_s, unsafeArrayBufferToString },
        { "mimallocDump"_s, unsafeMimallocDump },
        { "memoryFootprint"_s, unsafeMemoryFootprint },
    };
    for (const Row& row : rows) {
        JSC::Identifier name = identifier(vm, row.name);
        object->putDirect(vm, name, JSC::JSFunction::create(vm, global, 1, name.string(), row.function, JSC::ImplementationVisibility::Public));
    }
    return object;
}

// ---- memory maps ----

// A Kiv.mmap mapping: its length, and the guard that turns a read past the end of a file that shrank
// into an error instead of a SIGBUS.
struct ScriptMapping {
    // Must stay equal to the length given to mmap, because unmap_bytes passes it to munmap to
    // release the whole range.
    size_t length;
    mapping_faults::Guard* guard;
};

// The release callback that kivMmap hands over together with the mapped memory. It deletes the
// ScriptMapping behind `context`, so it may run only once for a mapping.
void unmap_bytes(void* bytes, void* context)
{
    auto* mapping = static_cast<ScriptMapping*>(context);
    // Released first: the range may be mapped again by anyone once it is unmapped.
    mapping_faults::release(mapping->guard);
    while (::munmap(bytes, mapping->length) == -1 && errno == EINTR) { }
    delete mapping;
}

// Throws an errno value as a script error that names the system call, and the path when one is
// given. The number is a parameter because calls made after the failure, such as close, may
// overwrite errno. The empty return value lets a host function return this call directly.
JSC::EncodedJSValue throw_system_error(JSC::JSGlobalObject* global, int errnum, SyscallTag tag, std::string_view path)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    SystemError error = (path.empty() ? SysError::from_errno(errnum, tag) : SysError::with_path(errnum, tag, path)).to_system_error();
    JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
    return {};
}

// An integer option, absent when missing, undefined or null; false with the exception pending.
bool read_size_option(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name, std::optional<int64_t>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = options->get(global, identifier(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefinedOrNull())
        return true;
    double number = value.toIntegerOrInfinity(global);
    RETURN_IF_EXCEPTION(scope, false);
    // The first literal rounds to 2^63, the smallest double too large for int64_t, so the cast
    // sees only values that fit. Infinity becomes INT64_MAX.
    out = number >= 9223372036854775807.0 ? INT64_MAX : number <= -9223372036854775808.0 ? INT64_MIN : static_cast<int64_t>(number);
    return true;
}

// Maps a file into memory and returns a view over the mapping itself, not a copy. The path is
// resolved and the options are read before the file is opened, so script that runs in a getter
// cannot leave a descriptor open by throwing.
JSC_DEFINE_HOST_FUNCTION(kivMmap, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue path_value = frame->argument(0);
    // String objects, including instances of String subclasses, are accepted like primitive
    // strings. Numbers and other objects are refused, not converted.
    bool is_text = path_value.isString() || (path_value.isObject() && (path_value.getObject()->type() == JSC::StringObjectType || path_value.getObject()->type() == JSC::DerivedStringObjectType));
    if (!is_text) {
        JSGlobalObject::throw_message(global, "Expected a path");
        return {};
    }
    WTF::String path_text = path_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string path = bridge::utf8_from_string(path_text);
    // The limit counts UTF-8 bytes, not characters.
    if (path.size() > 1024) {
        JSGlobalObject::throw_message(global, "Path too long");
        return {};
    }
    // One byte longer than the path limit, for the terminating NUL that open needs. `absolute`
    // points into this array. Joining a short relative path to a long base directory can still
    // overflow it, hence the second length error.
    char joined[1025];
    std::string_view part = path;
    auto absolute = path_join_into_buf_z(top_level_directory(), std::span<char>(joined, sizeof joined), std::span(&part, 1));
    if (!absolute) {
        JSGlobalObject::throw_message(global, "Path too long");
        return {};
    }

    // By default writes through the view reach the file; with `shared` false they stay private to
    // this process.
    bool shared = true;
    std::optional<int64_t> size;
    std::optional<int64_t> offset;
    if (frame->argumentCount() >= 2 && !frame->uncheckedArgument(1).isUndefinedOrNull()) {
        JSValue options_value = frame->uncheckedArgument(1);
        if (!options_value.isObject()) {
            JSGlobalObject::throw_message(global, "Expected options to be an object");
            return {};
        }
        JSC::JSObject* options = JSC::asObject(options_value);
        JSValue shared_value = options->get(global, identifier(vm, "shared"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (!shared_value.isUndefinedOrNull())
            shared = shared_value.toBoolean(global);
        if (!read_size_option(global, options, "size"_s, size))
            return {};
        if (size && *size < 0) {
            JSGlobalObject::throw_message(global, "size must be a non-negative integer");
            return {};
        }
        if (!read_size_option(global, options, "offset"_s, offset))
            return {};
        if (offset && *offset < 0) {
            JSGlobalObject::throw_message(global, "offset must be a non-negative integer");
            return {};
        }
    }
    const int64_t page = sysconf(_SC_PAGESIZE);
    // mmap demands an offset that is a multiple of the page size, so the value is rounded down.
    // With 4096-byte pages an offset of 5000 becomes 4096, and the view begins at byte 4096 of the
    // file.
    const int64_t start = offset ? *offset - *offset % page : 0;

    // Opened for reading and writing in both modes, so a file the process may not write fails here
    // even when `shared` is false.
    int fd = ::open(absolute->data(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return throw_system_error(global, errno, SyscallTag::open, path);
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // Saved first, since close may change errno.
        int error = errno;
        ::close(fd);
        return throw_system_error(global, error, SyscallTag::fstat, {});
    }
    // Counted from the rounded start: a file of 10000 bytes mapped from 4096 leaves 5904, and a
    // `size` of 100 cuts that to 100. A start at or past the end of the file leaves 0, which mmap
    // refuses with EINVAL.
    int64_t length = status.st_size > start ? status.st_size - start : 0;
    if (size)
        length = std::min(length, *size);
    void* bytes = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, shared ? MAP_SHARED : MAP_PRIVATE, fd, start);
    // Saved before the descriptor is closed. Closing it does not end the mapping, which keeps its
    // own reference to the file.
    int error = errno;
    ::close(fd);
    if (bytes == MAP_FAILED)
        return throw_system_error(global, error, SyscallTag::mmap, {});
    const void* owner = JSC::jsCast<Host::GlobalObject*>(global)->virtualMachine();
    // Both the mapped range and this record are handed on with the view, and unmap_bytes is the
    // function that releases them.
    auto* mapping = new ScriptMapping { static_cast<size_t>(length), mapping_faults::guard(bytes, static_cast<size_t>(length), *absolute, owner) };
    RELEASE_AND_RETURN(scope, static_cast<JSC::EncodedJSValue>(JSGlobalObject__createTypedArrayOverExternalMemory(global, 49, bytes, static_cast<size_t>(length), unmap_bytes, mapping)));
}

// ---- the editor launcher ----

using EditorKind = Editor::Kind;

// The editor in use. A kind other than `none` together with an empty name means it was found by
// auto-detection.
struct EditorContext {
    std::string name;
    std::string path;
    EditorKind kind = EditorKind::none;
};
// Kept between calls, so an editor chosen once through the `editor` option stays in force for
// later calls on this thread and is not detected again.
thread_local EditorContext editor_context;

// The kind and path for a name (an absolute path, or an editor's command word), or from the
// environment and the installed editors when the name is empty.
void detect_editor(EditorContext& context)
{
    Editor::Lookup lookup = Editor::process_lookup();
    // Looks variables up in the process's EnvMap and treats an empty value as unset. The text is
    // copied out because the map returns a view.
    lookup.environment = [](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string_view> value = EnvMap::process().get(name);
        return value && !value->empty() ? std::optional<std::string>(*value) : std::nullopt;
    };
    lookup.search_path = std::string(EnvMap::process().get("PATH").value_or(""));
    lookup.directory = std::string(top_level_directory());
    Editor::Detected found = Editor::detect(context.name.empty() ? std::nullopt : std::optional<std::string_view>(context.name), lookup);
    context.kind = found.kind;
    context.path = std::move(found.path);
}

// Thread body that starts the editor and waits for it to exit. It takes ownership of the word list
// on its first line. If the spawn fails the thread simply ends, since the script call has already
// returned.
void* run_editor(void* argument)
{
    std::unique_ptr<std::vector<std::string>> words(static_cast<std::vector<std::string>*>(argument));
    pthread_setname_np(pthread_self(), "Open Editor");
    // Holds pointers into the strings of `words`, which must therefore stay unchanged until the
    // spawn. The closing null marks the end of the list, as argv requires.
    std::vector<char*> argv;
    for (std::string& word : *words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn does not search PATH, unlike posix_spawnp, so the first word must already be a
    // usable path.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status;
        // Waiting reaps the child, which would otherwise remain as a zombie. A signal that
        // interrupts the wait just restarts it.
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) { }
    }
    return nullptr;
}

// A text option; none when absent, undefined, null or empty. False with the exception pending.
bool read_text_option(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name, std::string& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Cleared first, so an empty `out` after a true result means no option was given, whatever the
    // caller had in it.
    out.clear();
    JSValue value = options->get(global, identifier(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefinedOrNull() || (value.isString() && !JSC::asString(value)->length()))
        return true;
    // Values that are not strings are converted, so a numeric line of 12 arrives as the text "12".
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    out = bridge::utf8_from_string(text);
    return true;
}

// Settles the editor, builds its command line and starts it on a separate thread, so the call
// returns without waiting for the editor. The path is checked after the editor, so a call that
// names an editor but has no path throws and still changes the remembered choice.
JSC_DEFINE_HOST_FUNCTION(kivOpenInEditor, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string path;
    if (frame->argumentCount() >= 1) {
        WTF::String text = frame->uncheckedArgument(0).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        path = bridge::utf8_from_string(text);
    }
    EditorContext& context = editor_context;
    std::string line, column;
    if (JSValue options_value = frame->argument(1); !options_value.isUndefinedOrNull() && options_value.isObject()) {
        JSC::JSObject* options = JSC::asObject(options_value);
        std::string editor;
        if (!read_text_option(global, options, "editor"_s, editor))
            return {};
        // Naming the editor already in use skips detection, because the context still holds its
        // kind and path.
        if (!editor.empty() && editor != context.name) {
            // Put back when the new name leads nowhere, so a mistyped name does not lose an editor
            // that was found earlier.
            EditorContext previous = context;
            context = EditorContext { editor, {}, EditorKind::none };
            detect_editor(context);
            if (context.kind == EditorKind::none) {
                context = previous;
                JSGlobalObject::throw_message(global, "Could not find editor \"" + editor + "\"");
                return {};
            }
        }
        if (!read_text_option(global, options, "line"_s, line) || !read_text_option(global, options, "column"_s, column))
            return {};
    }
    // The name is empty here, since a name that could not be resolved was rolled back above, so
    // this call auto-detects. If that fails the kind stays `none` and the next call tries again.
    if (context.kind == EditorKind::none) {
        detect_editor(context);
        if (context.kind == EditorKind::none) {
            JSGlobalObject::throw_message(global, "Failed to auto-detect editor");
            return {};
        }
    }
    if (path.empty()) {
        JSGlobalObject::throw_message(global, "No file path specified");
        return {};
    }
    // The 2 stands for the colons in `path:line:column`; the whole text may take up to 2048 bytes.
    if (path.size() + line.size() + column.size() + 2 > 2048) {
        JSGlobalObject::throw_message(global, "Opening editor failed WriteFailed");
        return {};
    }

    auto words = std::make_unique<std::vector<std::string>>();
    words->push_back(context.path);
    // Builds `path`, `path:line` or `path:line:column`. A column without a line is dropped, since
    // it would otherwise sit where the line belongs.
    auto located = [&](bool with_column) {
        std::string text = path;
        if (!line.empty()) {
            text += ":" + line;
            if (with_column && !column.empty())
                text += ":" + column;
        }
        return text;
    };
    switch (context.kind) {
    case EditorKind::sublime:
    case EditorKind::atom: words->push_back(located(true)); break;
    case EditorKind::idea:
    case EditorKind::webstorm: words->push_back(located(false)); break;
    case EditorKind::vscode:
        if (!line.empty())
            words->push_back("--goto");
        words->push_back(located(true));
        break;
    case EditorKind::textmate:
        if (!line.empty()) {
            words->push_back("--line");
            words->push_back(column.empty() ? line : line + ":" + column);
        }
        words->push_back(path);
        break;
    case EditorKind::vim:
    case EditorKind::neovim:
    case EditorKind::emacs:
        // Terminal editors take the line as "+N" before the file.
        if (!line.empty())
            words->push_back("+" + line);
        words->push_back(path);
        break;
    default: words->push_back(path); break;
    }

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    // Nothing joins this thread, so it is detached and its resources are freed when run_editor
    // returns.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // The pointer is only lent until the thread is known to have started. On failure the
    // unique_ptr still frees the list; on success it must let go, because run_editor deletes the
    // list itself.
    int started = pthread_create(&thread, &attributes, run_editor, words.get());
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        JSGlobalObject::throw_message(global, "Opening editor failed ThreadSpawnFailed");
        return {};
    }
    (void)words.release();
    return JSValue::encode(JSC::jsUndefined());
}

// ---- SHA-512/256 ----

JSC_DEFINE_HOST_FUNCTION(kivSha, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // Sorts the first argument into text or bytes on one side and a Blob on the other, and the
    // second into an encoding name or an output array, then leaves the hashing to digest::sha.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue input_value = frame->argument(0);
    JSValue output_value = frame->argument(1);
    // These scopes keep both arguments alive past their last mention, so the collector cannot take
    // them while sha still works with their bytes.
    JSC::EnsureStillAliveScope keep_input(input_value);
    JSC::EnsureStillAliveScope keep_output(output_value);

    digest::Input input;
    StringOrBuffer text;
    StringOrBuffer::Read read = StringOrBuffer::from_js(&text, global, bridge::encode(input_value), false, true);
    if (read == StringOrBuffer::Read::Thrown)
        return {};
    // from_js has three outcomes: an exception, a value, or neither. The last falls through to the
    // Blob test.
    if (read == StringOrBuffer::Read::Value) {
        input = std::move(text);
    } else if (web::Blob* blob = web::blob_of(bridge::encode(input_value))) {
        // The namespace refuses file Blobs as it reads its arguments, before any hashing.
        if (blob->store && blob->store->is_file()) {
            JSGlobalObject::throw_(global, "File blob cannot be used here");
            return {};
        }
        // A Blob is described as a window: the bytes of its store, plus the offset and size that
        // say which part of them counts. Without a store, `store_bytes` stays empty.
        digest::BlobInput window;
        window.store = !blob->store ? digest::BlobInput::Store::other : blob->store->is_file() ? digest::BlobInput::Store::file : digest::BlobInput::Store::memory;
        if (blob->store && !blob->store->is_file())
            window.store_bytes = std::span<const uint8_t>(blob->store->bytes.data(), blob->store->bytes.size());
        window.offset = blob->offset;
        window.size = blob->size;
        input = window;
    } else {
        JSGlobalObject::throw_message(global, "expected string, buffer, TypedArray, or Blob");
        return {};
    }

    digest::ShaOption option;
    // Declared at this level because `option` keeps a pointer to its string until sha has
    // returned.
    StringOrBuffer encoding;
    if (!output_value.isUndefinedOrNull()) {
        // An output value that is neither a string nor a buffer leaves `option` as constructed,
        // the same as leaving it out.
        if (output_value.isString()) {
            if (StringOrBuffer::from_js(&encoding, global, bridge::encode(output_value), false, true) == StringOrBuffer::Read::Thrown)
                return {};
            option.kind = digest::ShaOption::Kind::encoding;
            option.encoding = &encoding.string;
        } else if (JSValue__asArrayBuffer(bridge::encode(output_value), global, &option.array)) {
            option.kind = digest::ShaOption::Kind::typed_array;
        }
    }
    digest::Result result = digest::sha(global, std::move(input), option);
    if (!result)
        return {};
    return static_cast<JSC::EncodedJSValue>(*result);
}

// ---- members whose subsystem is not here ----

// Kiv.sql (and Kiv.postgres) and Kiv.SQL: exports of kiv:sql, which the first read loads.
template<const char* export_name>
JSValue kiv_sql_export(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue exports = builtins::require_id(global, builtins::module_id::kiv_sql);
    // Loading the module runs its code and may throw, so this is checked before the export is
    // read.
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, exports.get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(export_name))));
}

// Named arrays, because a string literal cannot be a template argument while the address of a
// static array can.
constexpr char sql_export_name[] = "sql";
constexpr char sql_class_export_name[] = "SQL";

}  // namespace

// Plain functions are registered directly. Lazy members are given a callback that builds the
// value, so modules such as kiv:sql are not loaded by registration itself.
void register_kiv_utilities()
{
    Host::register_kiv_function("gc", kivGc);
    Host::register_kiv_function("nanoseconds", kivNanoseconds);
    Host::register_kiv_function("escapeHTML", kivEscapeHTML);
    Host::register_kiv_function("stripANSI", kivStripANSI);
    Host::register_kiv_function("sliceAnsi", kivSliceAnsi);
    Host::register_kiv_function("wrapAnsi", kivWrapAnsi);
    Host::register_kiv_function("concatArrayBuffers", kivConcatArrayBuffers);
    Host::register_kiv_function("generateHeapSnapshot", kivGenerateHeapSnapshot);
    Host::register_kiv_function("mmap", kivMmap);
    Host::register_kiv_function("openInEditor", kivOpenInEditor);
    Host::register_kiv_function("sha", kivSha);
    bundler_script::register_kiv_build();
    Host::register_kiv_lazy("enableANSIColors", [](Host::GlobalObject*, JSC::JSObject*) -> JSValue { return JSC::jsBoolean(Output::stdout_colors || Output::stderr_colors); });
    Host::register_kiv_lazy("unsafe", make_unsafe);
    Host::register_kiv_lazy("JSONL", make_jsonl);
    register_kiv_glob();
    // The files a standalone executable carries beside its modules, as Blobs named by their
    // virtual paths; none in the plain runtime.
    Host::register_kiv_lazy("embeddedFiles", [](Host::GlobalObject* global, JSC::JSObject*) -> JSValue {
        JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
        const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed();
        if (!graph || !list)
            return list;
        // Counted apart from the position in the graph, so files that are skipped leave no holes
        // in the array.
        unsigned index = 0;
        for (const standalone::EmbeddedFile& file : graph->files()) {
            if (file.loader != standalone::loader_file)
                continue;
            JSValue blob = JSValue::decode(web::create_file_blob(global, std::string(file.name), WTF::String()));
            // Defines the element directly on the array, without going through setters that script
            // may have put on a prototype.
            list->putDirectIndex(global, index++, blob);
        }
        return list;
    });
    css_script::register_kiv_color();
    markdown_script::register_kiv_markdown();
    shell::register_script_interface();
    shell::register_shell_interpreter();
    register_kiv_archive();
    register_kiv_router();
    register_testing_hooks();
    register_env_file_parser();
    bundler_script::register_dev_module_graph();
    image_script::register_kiv_image();
    Host::register_kiv_lazy("sql", kiv_sql_export<sql_export_name>);
    // One value under both names.
    Host::register_kiv_lazy("postgres", [](Host::GlobalObject* global, JSC::JSObject* kiv) -> JSValue {
        return kiv->get(global, JSC::Identifier::fromString(global->vm(), "sql"_s));
    });
    Host::register_kiv_lazy("SQL", kiv_sql_export<sql_class_export_name>);
    // Kiv.WebView: the class of internal:webview, loaded on the first read.
    Host::register_kiv_lazy("WebView", [](Host::GlobalObject* global, JSC::JSObject*) -> JSValue {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSValue exports = builtins::require_id(global, builtins::module_id::internal_webview);
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, exports.get(global, JSC::Identifier::fromString(vm, "WebView"_s)));
    });
    builtins::register_lazy_binding(builtins::lazy_binding::webview_binding, webview_script::create_webview_binding);
    redis_script::register_kiv_redis();
    s3_script::register_kiv_s3();
    mysql_script::register_mysql_classes();
    builtins::register_lazy_binding(builtins::lazy_binding::mysql_binding, mysql_script::create_mysql_binding);
    builtins::register_lazy_binding(builtins::lazy_binding::sql, sqlite_script::create_sqlite_module_object);
    builtins::register_lazy_binding(builtins::lazy_binding::postgres_binding, postgres_script::create_postgres_binding);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
// Lets start-up call the same function in a build without the engine, where there is no namespace
// to fill.
void register_kiv_utilities() { }
}  // namespace kiv::cli

#endif
