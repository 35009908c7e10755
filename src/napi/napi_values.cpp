// Primitive values, strings, symbols, BigInts, objects, arrays, dates, type queries and coercions.

#include <JavaScriptCore/DateInstance.h>
#include <wtf/DateMath.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Symbol.h>

#include <cmath>

#include "napi/napi_env.h"
#include "napi/napi_references.h"

using namespace kiv::napi;

namespace {

// Every double headed for script passes through here. The engine encodes other kinds of values in
// NaN bit patterns, so a NaN with an unusual payload supplied by an addon could be read back as a
// pointer or another tagged value. Purifying first reduces every NaN to the one pattern the engine
// accepts.
JSC::JSValue number_value(double value)
{
    return JSC::jsNumber(JSC::purifyNaN(value));
}

// Converts without undefined behaviour: casting a NaN, an infinity or an out-of-range double to
// int64_t is undefined in C++, so these cases must be settled before the final cast. NaN and both
// infinities give 0, while finite values beyond the range clamp to the nearer limit, so 1e19
// becomes INT64_MAX.
int64_t saturating_int64(double number)
{
    if (std::isnan(number) || std::isinf(number))
        return 0;
    // The bound is 2^63, since INT64_MAX itself has no exact double. The largest double below it,
    // 2^63 - 1024, still passes on to the cast.
    if (number >= 9223372036854775808.0)
        return INT64_MAX;
    if (number <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(number);
}

size_t utf8_length(const WTF::String& text)
{
    if (text.is8Bit()) {
        size_t length = 0;
        // Units from 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes C3 A9.
        for (LChar c : text.span8())
            length += c < 0x80 ? 1 : 2;
        return length;
    }
    size_t length = 0;
    // Each half of a surrogate pair counts two, so a pair adds up to the four bytes of its code
    // point. The units 0x61, 0x20AC, 0xD83D, 0xDE00 count 1 + 3 + 2 + 2 = 8.
    for (UChar c : text.span16())
        length += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
    return length;
}

// Writes whole characters only, at most `capacity` bytes; returns the bytes written.
size_t write_utf8(const WTF::String& text, char* out, size_t capacity)
{
    size_t written = 0;
    // Encodes one code point into a local array and copies it out only if all its bytes fit;
    // otherwise nothing is written and false is returned. Callers must stop at the first false, or
    // a shorter later character could land after a skipped one. With capacity 3, U+0061 is
    // written, then U+20AC needs three more bytes and is refused, leaving `written` at 1.
    auto put = [&](uint32_t code_point) {
        char bytes[4];
        size_t count;
        if (code_point < 0x80) {
            bytes[0] = static_cast<char>(code_point);
            count = 1;
        } else if (code_point < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
            bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
            count = 2;
        } else if (code_point < 0x10000) {
            // U+20AC gives E0 | 2, 80 | 02 and 80 | 2C, that is E2 82 AC.
            bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
            bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
            count = 3;
        } else {
            // U+1F600 gives F0 9F 98 80: the top three bits of the code point, then three groups
            // of six.
            bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
            bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
            count = 4;
        }
        if (written + count > capacity)
            return false;
        std::memcpy(out + written, bytes, count);
        written += count;
        return true;
    };
    if (text.is8Bit()) {
        for (LChar c : text.span8()) {
            if (!put(c))
                break;
        }
        return written;
    }
    auto units = text.span16();
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t unit = units[i];
        // The bounds test must come before units[i + 1] is read. A high surrogate at the very end,
        // or one not followed by a low surrogate, falls through to the replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits, offset by 0x10000: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            uint32_t code_point = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            if (!put(code_point))
                break;
            // The low half was consumed with the high one; without this step it would be seen
            // again as an unpaired surrogate.
            ++i;
            continue;
        }
        // An unpaired surrogate has no valid UTF-8 form, so the replacement character U+FFFD is
        // written in its place.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        if (!put(unit))
            break;
    }
    return written;
}

// Counts units, not bytes, up to the first zero unit. The text must be non-null and terminated, so
// callers reject null before asking for it.
template<typename Unit>
size_t measure(const Unit* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

}  // namespace

NAPI_EXPORT napi_status napi_create_int32(napi_env env, int32_t value, napi_value* result)
{
    // This macro also brings `napi_env_record` into scope, which the rest of the function relies
    // on, so it has to stay the first statement in each entry point.
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, JSC::jsNumber(value));
    NAPI_OK();
}

// Values above INT32_MAX stay positive: 4294967295 reaches script as that number, not as -1.
NAPI_EXPORT napi_status napi_create_uint32(napi_env env, uint32_t value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, JSC::jsNumber(value));
    NAPI_OK();
}

// Script numbers are doubles, so integers beyond 2^53 in magnitude may be rounded:
// 9007199254740993 arrives as 9007199254740992. The BigInt functions below keep all 64 bits.
NAPI_EXPORT napi_status napi_create_int64(napi_env env, int64_t value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, JSC::jsNumber(static_cast<double>(value)));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_double(napi_env env, double value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, number_value(value));
    NAPI_OK();
}

// Shared opening of the numeric getters. It expects parameters named `env`, `value` and `result`,
// and is deliberately no block of its own: the JSValue it declares must remain visible to the
// caller. Nothing is coerced, so a numeric string such as "5" is refused with
// napi_number_expected.
#define NAPI_NUMBER_ARGUMENT(value_name) \
    NAPI_ENV_CHECK(env); \
    NAPI_PENDING_CHECK(); \
    NAPI_GC_CHECK(); \
    NAPI_ARG_CHECK(value && result); \
    JSC::JSValue value_name = from_napi(napi_env_record, value); \
    if (!value_name.isNumber()) \
    NAPI_RETURN(napi_number_expected)

NAPI_EXPORT napi_status napi_get_value_double(napi_env env, napi_value value, double* result)
{
    NAPI_NUMBER_ARGUMENT(number);
    *result = number.asNumber();
    NAPI_OK();
}

// Doubles are converted as script's `| 0` does: the fraction is dropped and the rest wraps modulo
// 2^32, with NaN and infinities giving 0. So 4294967297 reads as 1 and 2147483648 as -2147483648.
NAPI_EXPORT napi_status napi_get_value_int32(napi_env env, napi_value value, int32_t* result)
{
    NAPI_NUMBER_ARGUMENT(number);
    *result = number.isInt32() ? number.asInt32() : JSC::toInt32(number.asDouble());
    NAPI_OK();
}

// Wraps modulo 2^32 like the signed getter, so -1 reads as 4294967295 on both the integer and the
// double path.
NAPI_EXPORT napi_status napi_get_value_uint32(napi_env env, napi_value value, uint32_t* result)
{
    NAPI_NUMBER_ARGUMENT(number);
    *result = number.isInt32() ? static_cast<uint32_t>(number.asInt32()) : JSC::toUInt32(number.asDouble());
    NAPI_OK();
}

// Unlike the 32-bit getters, this one clamps finite out-of-range numbers instead of wrapping them.
NAPI_EXPORT napi_status napi_get_value_int64(napi_env env, napi_value value, int64_t* result)
{
    NAPI_NUMBER_ARGUMENT(number);
    *result = number.isInt32() ? number.asInt32() : saturating_int64(number.asDouble());
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_boolean(napi_env env, bool value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, JSC::jsBoolean(value));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_null(napi_env env, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, JSC::jsNull());
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_undefined(napi_env env, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = to_napi(napi_env_record, JSC::jsUndefined());
    NAPI_OK();
}

// Strict about the type: truthy or falsy values of other types are refused, and
// napi_coerce_to_bool is the way to convert them.
NAPI_EXPORT napi_status napi_get_value_bool(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result);
    JSC::JSValue boolean = from_napi(napi_env_record, value);
    if (!boolean.isBoolean())
        NAPI_RETURN(napi_boolean_expected);
    *result = boolean.asBoolean();
    NAPI_OK();
}

// Strings.

namespace {

// Going through memcpy permits any alignment. `size` must not exceed 8; when it is smaller, the
// remaining bytes of the word stay zero, so equal inputs give equal words.
ALWAYS_INLINE uint64_t load_word(const uint8_t* bytes, size_t size)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, size);
    return word;
}

// A slot of the short-string cache from the text's bytes: words mixed by multiplication, the slot
// taken from the top bits, where the mixing is best.
ALWAYS_INLINE size_t short_string_slot(const uint8_t* bytes, size_t size)
{
    // The shift by 56 at the end leaves eight bits, a slot from 0 to 255. With a smaller table the
    // index could run past its end, and with a larger one the upper slots would never be used.
    static_assert(GlobalState::short_string_slots == 256);
    constexpr uint64_t mixer = 0x9E3779B97F4A7C15ull;
    // Seeding with size + 1 keeps the hash nonzero for the empty text, which reads no bytes and
    // lands in slot 0x9E, and gives texts of different lengths different starting points.
    uint64_t hash = (size + 1) * mixer;
    // Each branch reads every byte without leaving the text. Thirteen bytes are read as words at 0
    // and 5; four to seven bytes as two overlapping 4-byte loads, one from each end; one to three
    // bytes as first, middle and last, which for a single byte is the same byte three times.
    if (size >= 8) {
        for (size_t at = 0; at + 8 < size; at += 8)
            hash = (hash ^ load_word(bytes + at, 8)) * mixer;
        // The last word overlaps the one before when the size is not a multiple of eight.
        hash = (hash ^ load_word(bytes + size - 8, 8)) * mixer;
    } else if (size >= 4)
        hash = (hash ^ (load_word(bytes, 4) << 32 | load_word(bytes + size - 4, 4))) * mixer;
    else if (size)
        hash = (hash ^ (bytes[0] | bytes[size / 2] << 8 | bytes[size - 1] << 16)) * mixer;
    return hash >> 56;
}

// Short texts compared in words rather than through a call to memcmp.
ALWAYS_INLINE bool same_bytes(const uint8_t* left, const uint8_t* right, size_t size)
{
    // Short sizes need their own loop because the overlapping load below starts at size - 8, which
    // would lie before the text.
    if (size < 8) {
        for (size_t at = 0; at < size; ++at) {
            if (left[at] != right[at])
                return false;
        }
        return true;
    }
    for (size_t at = 0; at + 8 < size; at += 8) {
        if (load_word(left + at, 8) != load_word(right + at, 8))
            return false;
    }
    // Covers the tail the loop left: for 13 bytes the loop compares 0 to 7 and this compares 5 to
    // 12. For exactly 8 bytes the loop does nothing and this is the whole comparison.
    return load_word(left + size - 8, 8) == load_word(right + size - 8, 8);
}

// Addons hand out the same short texts again and again (names, keys, fixed messages), so those come
// from a small cache of engine strings instead of two allocations per call. A string has no identity
// a script could tell apart, so handing the same one out twice is invisible.
template<typename EngineUnit>
JSC::JSString* short_string(NapiEnv* env, std::span<const EngineUnit> units)
{
    GlobalState* state = env->state;
    // The hash covers raw bytes, so the same text given as Latin-1 and as UTF-16 usually falls
    // into different slots. The hash only picks the slot; the comparison below decides whether the
    // cached string is the right one.
    auto& slot = state->short_strings[short_string_slot(reinterpret_cast<const uint8_t*>(units.data()), units.size_bytes())];
    // The slot may be empty, may hold a string without a flat buffer to compare, or may hold a
    // different text with the same slot number. All of these fall through to making a new string.
    if (JSC::JSString* cached = slot.get()) {
        const WTF::StringImpl* impl = cached->tryGetValueImpl();
        if (impl && impl->length() == units.size()) {
            // A Latin-1 request can meet a cached string stored in 16-bit units. The word
            // comparison is only valid when both sides have one byte per character, so the mixed
            // case uses WTF::equal.
            if constexpr (std::is_same_v<EngineUnit, LChar>) {
                if (impl->is8Bit() ? same_bytes(impl->span8().data(), units.data(), units.size()) : WTF::equal(impl, units))
                    return cached;
            } else if (WTF::equal(impl, units))
                return cached;
        }
    }
    JSC::VM& vm = *env->vm;
    JSC::JSString* made = JSC::jsString(vm, WTF::String(units));
    // The newcomer replaces whatever was in the slot; there is no chaining, so a lookup costs at
    // most one comparison. The store names `state` as the owner so that the collector learns of
    // the new reference.
    slot.set(vm, state, made);
    return made;
}

// Null when the text could not be allocated.
template<typename EngineUnit>
JSC::JSString* make_string(NapiEnv* env, std::span<const EngineUnit> units)
{
    // The limit is in units, not bytes. Longer texts are made afresh on each call and never enter
    // the cache.
    if (units.size() <= GlobalState::short_string_max_length)
        return short_string(env, units);
    WTF::String text(units);
    if (text.isNull())
        return nullptr;
    return JSC::jsString(*env->vm, WTFMove(text));
}

// Latin-1 and UTF-16 texts are copied unchanged (unpaired surrogates stay as they are).
template<typename Unit, typename EngineUnit>
napi_status create_string_of(napi_env env, const Unit* str, size_t length, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    // A null text is accepted only with length 0. This also refuses null combined with
    // napi_auto_length, which would otherwise send a null pointer to be measured.
    NAPI_ARG_CHECK(str || length == 0);
    if (!str)
        length = 0;
    else if (length == napi_auto_length)
        length = measure(str);
    else
        NAPI_ARG_CHECK(length <= INT32_MAX);
    JSC::JSString* text = make_string(napi_env_record, std::span(reinterpret_cast<const EngineUnit*>(str), length));
    if (!text)
        NAPI_RETURN(napi_generic_failure);
    *result = hand_out(napi_env_record, text);
    NAPI_OK();
}

}  // namespace

NAPI_EXPORT napi_status napi_create_string_latin1(napi_env env, const char* str, size_t length, napi_value* result)
{
    return create_string_of<char, LChar>(env, str, length, result);
}

// A property key is an ordinary string here, made by the same path and sharing the same
// short-string cache, so the two functions can be used interchangeably.
NAPI_EXPORT napi_status node_api_create_property_key_latin1(napi_env env, const char* str, size_t length, napi_value* result)
{
    return napi_create_string_latin1(env, str, length, result);
}

NAPI_EXPORT napi_status napi_create_string_utf16(napi_env env, const char16_t* str, size_t length, napi_value* result)
{
    return create_string_of<char16_t, UChar>(env, str, length, result);
}

NAPI_EXPORT napi_status node_api_create_property_key_utf16(napi_env env, const char16_t* str, size_t length, napi_value* result)
{
    return napi_create_string_utf16(env, str, length, result);
}

// `length` is in bytes. Text with any byte above 0x7F must be decoded, since C3 A9 taken as
// Latin-1 would become two characters instead of one; such text also bypasses the short-string
// cache.
NAPI_EXPORT napi_status napi_create_string_utf8(napi_env env, const char* str, size_t length, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    NAPI_ARG_CHECK(str || length == 0);
    if (!str)
        length = 0;
    else if (length == napi_auto_length)
        length = std::strlen(str);
    else
        NAPI_ARG_CHECK(length <= INT32_MAX);
    // ASCII, the common case, is Latin-1 already and needs no decoding.
    auto bytes = std::span(reinterpret_cast<const LChar*>(str), length);
    JSC::JSString* text = WTF::charactersAreAllASCII(bytes)
        ? make_string(napi_env_record, bytes)
        : JSC::jsString(*napi_env_record->vm, decode_utf8(str, length));
    if (!text)
        NAPI_RETURN(napi_generic_failure);
    *result = hand_out(napi_env_record, text);
    NAPI_OK();
}

NAPI_EXPORT napi_status node_api_create_property_key_utf8(napi_env env, const char* str, size_t length, napi_value* result)
{
    return napi_create_string_utf8(env, str, length, result);
}

namespace {

// External strings are copied: the engine's own strings are made from the characters and the
// addon's finalizer runs once, on a later turn, as it would once an external string was dropped.
template<typename Unit>
napi_status create_external_string(napi_env env, const Unit* str, size_t length, napi_finalize finalize_callback, void* finalize_hint, napi_value* result, bool* copied)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(str && result);
    if (length == napi_auto_length)
        length = measure(str);
    // Checked after measuring, so an empty terminated text is refused too. On this and the earlier
    // error returns the finalizer has not been queued, and the buffer remains the addon's to
    // release.
    NAPI_ARG_CHECK(length > 0 && length <= INT32_MAX);
    WTF::String text;
    if constexpr (sizeof(Unit) == 1)
        text = WTF::String(std::span(reinterpret_cast<const LChar*>(str), length));
    else
        text = WTF::String(std::span(reinterpret_cast<const UChar*>(str), length));
    *result = hand_out(napi_env_record, JSC::jsString(*napi_env_record->vm, text));
    // Queued only once the characters have been copied, because the finalizer may free `str`. It
    // receives the original pointer as its data.
    if (finalize_callback)
        napi_env_record->defer_finalizer(finalize_callback, const_cast<Unit*>(str), finalize_hint);
    if (copied)
        *copied = true;
    NAPI_OK();
}

}  // namespace

NAPI_EXPORT napi_status node_api_create_external_string_latin1(napi_env env, char* str, size_t length, napi_finalize finalize_callback, void* finalize_hint, napi_value* result, bool* copied)
{
    return create_external_string(env, str, length, finalize_callback, finalize_hint, result, copied);
}

NAPI_EXPORT napi_status node_api_create_external_string_utf16(napi_env env, char16_t* str, size_t length, napi_finalize finalize_callback, void* finalize_hint, napi_value* result, bool* copied)
{
    return create_external_string(env, str, length, finalize_callback, finalize_hint, result, copied);
}

// Shared opening of the string getters; expects parameters named `env` and `value`, and leaves
// `string_value` declared as well as the text. The second pending check is needed because reading
// the value may have to flatten a concatenated string, which can throw when memory runs out.
#define NAPI_STRING_ARGUMENT(text_name) \
    NAPI_ENV_CHECK(env); \
    NAPI_GC_CHECK(); \
    NAPI_PENDING_CHECK(); \
    NAPI_ARG_CHECK(value); \
    JSC::JSValue string_value = from_napi(napi_env_record, value); \
    if (!string_value.isString()) \
    NAPI_RETURN(napi_string_expected); \
    WTF::String text_name = JSC::asString(string_value)->value(napi_env_record->global); \
    NAPI_PENDING_CHECK()

namespace {

// Reads into a buffer of `bufsize` units: at most bufsize - 1 of them and a terminator. `write`
// copies whole characters and returns how many units it wrote; `full` is the length unbuffered.
template<typename Unit, typename Write, typename Full>
napi_status read_string(napi_env env, napi_value value, Unit* buf, size_t bufsize, size_t* result, Write&& write, Full&& full)
{
    NAPI_STRING_ARGUMENT(text);
    // A null buffer asks for the length alone, so `result` becomes mandatory. The count leaves out
    // the terminator, which a later call with a buffer writes in addition.
    if (!buf) {
        NAPI_ARG_CHECK(result);
        *result = full(text);
        NAPI_OK();
    }
    // Must be handled before bufsize - 1 is computed, which would wrap to a huge capacity. Nothing
    // is written here, not even a terminator.
    if (bufsize == 0) {
        if (result)
            *result = 0;
        NAPI_OK();
    }
    // What is reported is the number of units written, not the full length, so truncation is not
    // signalled. Reading U+0061 U+20AC as UTF-8 with bufsize 4 leaves room for three bytes: only
    // the first character fits, buf[1] is the terminator and the count is 1.
    size_t count = write(text, buf, bufsize - 1);
    buf[count] = 0;
    if (result)
        *result = count;
    NAPI_OK();
}

// Truncates by unit, so a UTF-16 copy can end between the halves of a surrogate pair. The one-byte
// form keeps just the low eight bits of each unit: U+20AC becomes 0xAC.
template<typename Unit>
size_t copy_units(const WTF::String& text, Unit* out, size_t capacity)
{
    size_t count = std::min<size_t>(text.length(), capacity);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<Unit>(sizeof(Unit) == 1 ? (text[i] & 0xFF) : text[i]);
    return count;
}

size_t length_of(const WTF::String& text)
{
    return text.length();
}

}  // namespace

NAPI_EXPORT napi_status napi_get_value_string_latin1(napi_env env, napi_value value, char* buf, size_t bufsize, size_t* result)
{
    return read_string(env, value, buf, bufsize, result, copy_units<char>, length_of);
}

NAPI_EXPORT napi_status napi_get_value_string_utf8(napi_env env, napi_value value, char* buf, size_t bufsize, size_t* result)
{
    return read_string(env, value, buf, bufsize, result, write_utf8, utf8_length);
}

NAPI_EXPORT napi_status napi_get_value_string_utf16(napi_env env, napi_value value, char16_t* buf, size_t bufsize, size_t* result)
{
    return read_string(env, value, buf, bufsize, result, copy_units<char16_t>, length_of);
}

// Symbols.

NAPI_EXPORT napi_status napi_create_symbol(napi_env env, napi_value description, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    JSC::VM& vm = *napi_env_record->vm;
    // A missing description, undefined and null are treated alike and give a symbol without a
    // description. Anything else must be a string; it is not coerced.
    JSC::JSValue text = description ? from_napi(napi_env_record, description) : JSC::jsUndefined();
    if (text.isUndefinedOrNull()) {
        *result = hand_out(napi_env_record, JSC::Symbol::create(vm));
        NAPI_OK();
    }
    if (!text.isString())
        NAPI_RETURN(napi_string_expected);
    WTF::String value = JSC::asString(text)->value(napi_env_record->global);
    NAPI_PENDING_CHECK();
    JSC::Symbol* symbol = value.isEmpty() ? JSC::Symbol::create(vm) : JSC::Symbol::createWithDescription(vm, value);
    *result = hand_out(napi_env_record, symbol);
    NAPI_OK();
}

NAPI_EXPORT napi_status node_api_symbol_for(napi_env env, const char* utf8description, size_t length, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    NAPI_ARG_CHECK(utf8description || length == 0);
    JSC::VM& vm = *napi_env_record->vm;
    // The text is the key in the VM's symbol registry, so repeated calls with the same text yield
    // the same symbol, the one script gets from Symbol.for. A null text with length 0 stands for
    // the empty key.
    WTF::String text = utf8description ? decode_utf8(utf8description, length) : WTF::emptyString();
    *result = hand_out(napi_env_record, JSC::Symbol::create(vm, vm.symbolRegistry().symbolForKey(text)));
    NAPI_OK();
}

// BigInts.

NAPI_EXPORT napi_status napi_create_bigint_int64(napi_env env, int64_t value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    // Creating a BigInt allocates and can throw, so the exception check has to come before the
    // result is handed out.
    JSC::JSBigInt* bigint = JSC::JSBigInt::createFrom(napi_env_record->global, value);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, bigint);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_bigint_uint64(napi_env env, uint64_t value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(result);
    JSC::JSBigInt* bigint = JSC::JSBigInt::createFrom(napi_env_record->global, value);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, bigint);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_bigint_words(napi_env env, int sign_bit, size_t word_count, const uint64_t* words, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result && words && word_count <= UINT32_MAX);
    JSC::VM& vm = *napi_env_record->vm;
    JSC::JSGlobalObject* global = napi_env_record->global;
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Counts that pass the argument check but exceed this limit are reported as a script
    // exception, so the addon sees napi_pending_exception rather than an invalid argument.
    if (word_count > 2147483646) {
        JSC::throwOutOfMemoryError(global, scope);
        NAPI_RETURN(napi_pending_exception);
    }
    // Words come least significant first, and a BigInt must not carry zero digits at its top,
    // because its length is taken as its size elsewhere, such as in the `lossless` tests below.
    // The words {5, 0, 0} are stored as one digit.
    size_t used = word_count;
    while (used && !words[used - 1])
        --used;
    // Zero has no digits and no sign, so `sign_bit` is ignored here and no negative zero can
    // arise.
    if (!used) {
        JSC::JSBigInt* zero = JSC::JSBigInt::createFrom(global, static_cast<int32_t>(0));
        NAPI_POST_CHECK();
        *result = hand_out(napi_env_record, zero);
        NAPI_OK();
    }
    JSC::JSBigInt* bigint = JSC::JSBigInt::createWithLength(global, static_cast<unsigned>(used));
    NAPI_POST_CHECK();
    // Every digit of the new BigInt has to be set before it is handed out; `used` is both its
    // length and the bound of this loop.
    for (size_t i = 0; i < used; ++i)
        bigint->setDigit(i, words[i]);
    bigint->setSign(sign_bit != 0);
    *result = hand_out(napi_env_record, bigint);
    NAPI_OK();
}

namespace {

JSC::JSBigInt* bigint_of(NapiEnv* napi_env_record, napi_value value)
{
    JSC::JSValue bigint = from_napi(napi_env_record, value);
    return bigint.isHeapBigInt() ? bigint.asHeapBigInt() : nullptr;
}

}  // namespace

NAPI_EXPORT napi_status napi_get_value_bigint_int64(napi_env env, napi_value value, int64_t* result, bool* lossless)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result && lossless);
    JSC::JSBigInt* bigint = bigint_of(napi_env_record, value);
    if (!bigint)
        NAPI_RETURN(napi_bigint_expected);
    *result = JSC::JSBigInt::toBigInt64(bigint);
    // The conversion above keeps the low 64 bits, so the digits must be examined to learn whether
    // anything was lost. Zero has no digits at all, which is why length 0 is handled before
    // digit(0) is read.
    unsigned length = bigint->length();
    if (length == 0)
        *lossless = true;
    else if (length > 1)
        *lossless = false;
    else {
        // The signed range is lopsided: a magnitude of 2^63 fits only when negative. So
        // -9223372036854775808n is lossless, while 9223372036854775808n reads as INT64_MIN with
        // `lossless` false.
        uint64_t magnitude = bigint->digit(0);
        *lossless = bigint->sign() ? magnitude <= (uint64_t(1) << 63) : magnitude < (uint64_t(1) << 63);
    }
    NAPI_OK();
}

// Negative values wrap modulo 2^64 and are marked as lossy: -1n reads as 18446744073709551615 with
// `lossless` false.
NAPI_EXPORT napi_status napi_get_value_bigint_uint64(napi_env env, napi_value value, uint64_t* result, bool* lossless)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result && lossless);
    JSC::JSBigInt* bigint = bigint_of(napi_env_record, value);
    if (!bigint)
        NAPI_RETURN(napi_bigint_expected);
    *result = JSC::JSBigInt::toBigUInt64(bigint);
    *lossless = bigint->length() <= 1 && !bigint->sign();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_value_bigint_words(napi_env env, napi_value value, int* sign_bit, size_t* word_count, uint64_t* words)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && word_count);
    JSC::JSBigInt* bigint = bigint_of(napi_env_record, value);
    if (!bigint)
        NAPI_RETURN(napi_bigint_expected);
    size_t length = bigint->length();
    // Leaving out both outputs asks for the number of words needed. Leaving out only one of them
    // is an error, caught just below.
    if (!sign_bit && !words) {
        *word_count = length;
        NAPI_OK();
    }
    NAPI_ARG_CHECK(sign_bit && words);
    *sign_bit = bigint->sign() ? 1 : 0;
    // `word_count` is the capacity on entry and the full length on return, so it must be read
    // before it is overwritten. For a three-word value and capacity 2, the two low words are
    // copied and 3 is reported, which tells the addon the copy was cut. With spare capacity, the
    // extra words are left untouched.
    size_t copy = std::min(*word_count, length);
    for (size_t i = 0; i < copy; ++i)
        words[i] = bigint->digit(i);
    *word_count = length;
    NAPI_OK();
}

// Objects, arrays, dates, type queries and coercions.

NAPI_EXPORT napi_status napi_create_object(napi_env env, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = hand_out(napi_env_record, JSC::constructEmptyObject(napi_env_record->global));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_array(napi_env env, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    JSC::JSArray* array = JSC::constructEmptyArray(napi_env_record->global, nullptr);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, array);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_array_with_length(napi_env env, size_t length, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    // Only the low 32 bits count, read as signed, and negative results become 0. A length of
    // 4294967301 makes an array of length 5, and 3000000000 makes an empty one.
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(length));
    JSC::JSArray* array = JSC::constructEmptyArray(napi_env_record->global, nullptr, low > 0 ? static_cast<unsigned>(low) : 0);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, array);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_array_length(napi_env env, napi_value value, uint32_t* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    // A missing handle becomes the empty value and is reported as not an array. The emptiness test
    // below must come first, because the engine's empty value can pass isCell() with no cell
    // behind it.
    JSC::JSValue array = value ? from_napi(napi_env_record, value) : JSC::JSValue();
    if (!array || !array.isCell() || !JSC::isJSArray(array))
        NAPI_RETURN(napi_array_expected);
    *result = JSC::asArray(array)->length();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_is_array(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    // A missing handle answers false rather than an error.
    JSC::JSValue array = value ? from_napi(napi_env_record, value) : JSC::JSValue();
    *result = array && array.isCell() && JSC::isJSArray(array);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_create_date(napi_env env, double time, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result);
    JSC::VM& vm = *napi_env_record->vm;
    // Clipping drops fractions of a millisecond and turns times beyond 8.64e15 in magnitude into
    // NaN. Such input therefore gives an invalid date, not a failure, and napi_get_date_value
    // reads it back as NaN.
    auto* date = JSC::DateInstance::create(vm, napi_env_record->global->dateStructure(), WTF::timeClip(time));
    *result = hand_out(napi_env_record, date);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_get_date_value(napi_env env, napi_value value, double* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(from_napi(napi_env_record, value));
    if (!date)
        NAPI_RETURN(napi_date_expected);
    *result = date->internalNumber();
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_is_date(napi_env env, napi_value value, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(result);
    *result = value && JSC::jsDynamicCast<JSC::DateInstance*>(from_napi(napi_env_record, value));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_typeof(napi_env env, napi_value value, napi_valuetype* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_GC_CHECK();
    NAPI_ARG_CHECK(value && result);
    JSC::JSValue v = from_napi(napi_env_record, value);
    // The tests for primitives and null come before the one for objects, so null is reported as
    // napi_null, unlike script's typeof. Among objects the external test comes first, since an
    // external is itself an object and would otherwise be reported as a plain one.
    if (v.isString())
        *result = napi_string;
    else if (v.isBigInt())
        *result = napi_bigint;
    else if (v.isSymbol())
        *result = napi_symbol;
    else if (v.isNumber())
        *result = napi_number;
    else if (v.isNull())
        *result = napi_null;
    else if (v.isUndefined())
        *result = napi_undefined;
    else if (v.isBoolean())
        *result = napi_boolean;
    else if (v.isObject())
        *result = JSC::jsDynamicCast<NapiExternal*>(v) ? napi_external : v.isCallable() ? napi_function : napi_object;
    else
        NAPI_RETURN(napi_generic_failure);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_strict_equals(napi_env env, napi_value lhs, napi_value rhs, bool* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_ARG_CHECK(result && lhs && rhs);
    JSC::VM& vm = *napi_env_record->vm;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Comparing strings may have to flatten them and can throw, so the answer is held locally and
    // stored only after the check. Script's === rules apply: NaN does not equal itself.
    bool equal = JSC::JSValue::strictEqual(napi_env_record->global, from_napi(napi_env_record, lhs), from_napi(napi_env_record, rhs));
    NAPI_POST_CHECK();
    *result = equal;
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_coerce_to_bool(napi_env env, napi_value value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    *result = to_napi(napi_env_record, JSC::jsBoolean(from_napi(napi_env_record, value).toBoolean(napi_env_record->global)));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_coerce_to_number(napi_env env, napi_value value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    // Conversion may run script, such as an object's valueOf, and throws for symbols and BigInts.
    // The number means nothing until the check below has passed.
    double number = from_napi(napi_env_record, value).toNumber(napi_env_record->global);
    NAPI_POST_CHECK();
    *result = to_napi(napi_env_record, number_value(number));
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_coerce_to_object(napi_env env, napi_value value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    // Primitives get a wrapper object and objects come back as themselves; null and undefined
    // throw, which the check below reports before the pointer is used.
    JSC::JSObject* object = from_napi(napi_env_record, value).toObject(napi_env_record->global);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, object);
    NAPI_OK();
}

NAPI_EXPORT napi_status napi_coerce_to_string(napi_env env, napi_value value, napi_value* result)
{
    NAPI_ENV_CHECK(env);
    NAPI_PENDING_CHECK();
    NAPI_ARG_CHECK(value && result);
    JSC::JSValue v = from_napi(napi_env_record, value);
    // A string converts to itself, so the caller's own handle is returned and no new one is made.
    if (v.isString()) {
        *result = value;
        NAPI_OK();
    }
    // May run script through toString or valueOf, and throws for symbols, so the result is checked
    // before being handed out.
    JSC::JSString* string = v.toString(napi_env_record->global);
    NAPI_POST_CHECK();
    *result = hand_out(napi_env_record, string);
    NAPI_OK();
}
