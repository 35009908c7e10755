/*
 * Turns JavaScript option values into UTF-8 strings, integers and hash-algorithm numbers, and
 * throws the argument errors itself. The two property readers fetch a property, test for a pending
 * exception, then for absence, then for the type, and only then convert. Callers must test for
 * failure first, since a failed read and an absent option both carry no value. Algorithm names are
 * looked up in a table whose numbers the token code maps to digests.
 */
#include "node/crypto/csrf_options.h"

#include <cmath>
#include <string>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/StringObject.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/kiv_string.h"
#include "engine/objects.h"
#include "engine/string_or_buffer.h"

namespace kiv {

namespace {

struct AlgorithmName {
    std::string_view name;
    uint8_t number;
};

// Several spellings may share a number. Names must be in lower case, because only the text being
// looked up is folded.
constexpr AlgorithmName algorithm_names[] = {
    { "blake2b256", 0 }, { "blake2b512", 1 }, { "blake2s256", 2 }, { "md4", 3 }, { "md5", 4 }, { "rmd160", 5 },
    { "ripemd160", 5 }, { "sha1", 6 }, { "sha-1", 6 }, { "sha128", 6 }, { "sha224", 7 }, { "sha-224", 7 },
    { "sha256", 8 }, { "sha-256", 8 }, { "sha384", 9 }, { "sha-384", 9 }, { "sha512", 10 }, { "sha-512", 10 },
    { "sha512-224", 11 }, { "sha-512224", 11 }, { "sha-512/224", 11 }, { "sha-512_224", 11 },
    { "sha512-256", 12 }, { "sha-512256", 12 }, { "sha-512/256", 12 }, { "sha-512_256", 12 },
    { "sha3-224", 13 }, { "sha3-256", 14 }, { "sha3-384", 15 }, { "sha3-512", 16 }, { "shake128", 17 },
    { "shake256", 18 },
};

bool equals_ascii_lower(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}

uint8_t hash_algorithm_from_name(std::string_view name)
{
    // The shortest name in the table has 3 characters and the longest, such as "sha-512/224", has
    // 11. A name outside these bounds would need them widened to be found.
    if (name.size() < 3 || name.size() > 11)
        return 255;
    for (const AlgorithmName& entry : algorithm_names)
        if (equals_ascii_lower(name, entry.name))
            return entry.number;
    return 255;
}

}

namespace kiv::csrf_options {

namespace {

constexpr double max_safe_integer = 9007199254740991.0;

bool is_string_or_string_object(JSC::JSValue value)
{
    return value.isString() || (value.isObject() && JSC::jsDynamicCast<JSC::StringObject*>(JSC::asObject(value)));
}

}

Read<Utf8Slice> read_string(EncodedJSValue options, JSC::JSGlobalObject* global, std::string_view name)
{
    EncodedJSValue encoded = JSValue__fastGet(options, global, name.data(), name.size());
    if (JSGlobalObject__hasException(global))
        return { true, std::nullopt };
    // Null counts as absent here, whereas read_integer refuses it as a wrong type.
    if (encoded == js_value::deleted || js_value::is_undefined_or_null(encoded))
        return {};
    if (!is_string_or_string_object(bridge::decode(encoded))) {
        JSGlobalObject::throw_invalid_arg_type_received(global, name, "string", encoded);
        return { true, std::nullopt };
    }
    KivString text;
    if (!KivString__fromJS(global, encoded, &text) || JSGlobalObject__hasException(global))
        return { true, std::nullopt };
    // The text is converted before this function gives up its reference to it.
    Read<Utf8Slice> out { false, KivString__toUTF8(text) };
    text.deref();
    return out;
}

Read<uint64_t> read_integer(EncodedJSValue options, JSC::JSGlobalObject* global, std::string_view name)
{
    EncodedJSValue encoded = JSValue__fastGet(options, global, name.data(), name.size());
    if (JSGlobalObject__hasException(global))
        return { true, std::nullopt };
    if (encoded == js_value::deleted || encoded == js_value::undefined)
        return {};
    if (!js_value::is_number(encoded)) {
        JSGlobalObject::throw_invalid_arg_type_received(global, name, "number", encoded);
        return { true, std::nullopt };
    }
    double number = js_value::as_number(encoded);
    // Refuses NaN, infinities, negatives and fractions such as 1.5, so the cast below is exact.
    // Negative zero passes and becomes 0.
    if (!std::isfinite(number) || number < 0 || number > max_safe_integer || std::trunc(number) != number) {
        std::string message(name);
        message += " must be an integer between 0 and 9007199254740991";
        JSGlobalObject::throw_message(global, message);
        return { true, std::nullopt };
    }
    return { false, static_cast<uint64_t>(number) };
}

// An unknown name is not a failure: it gives 255 with no exception pending, and the caller must
// refuse it. None means that the conversion threw.
std::optional<uint8_t> read_algorithm(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    KivString text;
    if (!KivString__fromJS(global, value, &text) || JSGlobalObject__hasException(global))
        return std::nullopt;
    Utf8Slice utf8 = KivString__toUTF8(text);
    uint8_t number = hash_algorithm_from_name(utf8.view());
    text.deref();
    return number;
}

}
