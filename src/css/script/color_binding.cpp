// Kiv.color: the arguments read into a colour, the colour written in the asked form.

#include "css/script/color_binding.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "css/color/color_formats.h"
#include "css/color/css_color.h"
#include "engine/argument_errors.h"
#include "engine/kiv_namespace.h"
#include "sys/output.h"

namespace kiv::css_script {

namespace {

using JSC::JSValue;
using css::OutputColorFormat;

// Argument errors report this name, and it is the same text that register_kiv_color registers, so
// the two change together.
constexpr std::string_view function_name = "color";

// Each byte becomes the character with the same code, without decoding, so a byte above 0x7F stays
// one character where utf8_string would read it as part of a sequence.
JSValue latin1_string(JSC::VM& vm, std::string_view bytes)
{
    return JSC::jsString(vm, WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes.data()), bytes.size())));
}

JSValue utf8_string(JSC::VM& vm, std::string_view bytes)
{
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size())));
}

// A channel: a number truncated to a 32-bit integer (NaN 0, saturating) and clamped to 0..255.
std::optional<uint8_t> component_from_js(JSC::JSGlobalObject* global, JSValue value, std::string_view name)
{
    // Nothing is coerced: the string "12" or a missing property throws. An empty result therefore
    // means that an exception is pending, and callers must return at once.
    if (!value.isNumber()) {
        JSGlobalObject::throw_invalid_argument_type(global, function_name, name, "integer");
        return std::nullopt;
    }
    double number = value.asNumber();
    // NaN has to be caught first, since it fails both comparisons below and converting it to an
    // integer is undefined.
    if (std::isnan(number))
        return 0;
    if (number <= 0)
        return 0;
    // Infinity ends here too, so the cast below sees only values strictly between 0 and 255; 254.9
    // gives 254.
    if (number >= 255)
        return 255;
    return static_cast<uint8_t>(std::trunc(number));
}

// The bounds are tested before the cast because converting a double outside the int64 range is
// undefined behaviour.
int64_t saturating_int64(double value)
{
    if (std::isnan(value))
        return 0;
    // The literal is 2^63, one past the largest int64, so a value equal to it must saturate as
    // well.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// 0xAARRGGBB after reducing modulo 2^32 - 1 toward negative infinity.
css::CssColor color_from_number(JSValue value)
{
    int64_t n = value.isInt32() ? value.asInt32() : saturating_int64(value.asNumber());
    constexpr int64_t modulus = 4294967295;
    // The remainder takes the sign of n, so a negative one is shifted up: -1 becomes 4294967294,
    // or 0xFFFFFFFE, read as alpha 255, red 255, green 255, blue 254.
    int64_t v = n % modulus;
    if (v < 0)
        v += modulus;
    uint32_t word = static_cast<uint32_t>(v);
    // The top byte is alpha, so a number no larger than 0xFFFFFF has alpha 0: 0xFF8000 gives red
    // 255, green 128, blue 0, alpha 0.
    return css::CssColor::rgba(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24));
}

// Length and elements are read as ordinary properties, which can run script, so each read is
// followed by an exception check before its value is used.
std::optional<css::CssColor> color_from_array(JSC::JSGlobalObject* global, JSC::JSObject* array)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue length_value = array->get(global, vm.propertyNames->length);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    double length = length_value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    // This also bounds the loop to the four slots of channels and names. A NaN length differs from
    // both numbers and is rejected here.
    if (length != 3 && length != 4) {
        scope.release();
        JSGlobalObject::throw_message(global, "Expected array length 3 or 4");
        return std::nullopt;
    }
    static constexpr std::string_view names[] = {"[0]", "[1]", "[2]", "[3]"};
    // With three elements the preset 255 stays, making the colour opaque. A fourth element is a
    // byte from 0 to 255, unlike the fractional "a" of an object.
    uint8_t channels[4] = {0, 0, 0, 255};
    for (unsigned i = 0; i < unsigned(length); i++) {
        JSValue element = array->get(global, i);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        auto channel = component_from_js(global, element, names[i]);
        if (!channel)
            return std::nullopt;
        channels[i] = *channel;
    }
    return css::CssColor::rgba(channels[0], channels[1], channels[2], channels[3]);
}

// The channels r, g and b are required, because a missing one reads as undefined and throws; only
// "a" may be left out.
std::optional<css::CssColor> color_from_object(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    uint8_t channels[3];
    static constexpr const char* names[] = {"r", "g", "b"};
    for (int i = 0; i < 3; i++) {
        JSValue value = object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(names[i])));
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        auto channel = component_from_js(global, value, names[i]);
        if (!channel)
            return std::nullopt;
        channels[i] = *channel;
    }
    JSValue alpha_value = object->get(global, JSC::Identifier::fromString(vm, "a"_s));
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    // Alpha is a fraction scaled by 255 and is not clamped as the channels are: 0.5 gives 127.5,
    // cut to 127, while 2 gives 510, whose low byte is 254.
    uint8_t alpha = 255;
    // Absent, null, undefined, "" and non-numbers mean opaque; a number wraps to 8 bits.
    if (alpha_value.isNumber())
        alpha = static_cast<uint8_t>(saturating_int64(alpha_value.asNumber() * 255.0) & 0xff);
    return css::CssColor::rgba(channels[0], channels[1], channels[2], alpha);
}

// Decides between reading by index and reading by channel name. A plain object that merely has a
// length is not matched and goes to color_from_object.
bool is_array_like(JSC::JSObject* object)
{
    return object->inherits<JSC::JSArray>() || JSC::isTypedView(object->type());
}

// kivColor sends only the number, array and object formats here, so the null at the end is not
// reached from it.
JSValue bytes_result(JSC::JSGlobalObject* global, const css::RGBA& bytes, OutputColorFormat format)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    switch (format) {
    case OutputColorFormat::number:
        // Alpha is dropped: red 255, green 128, blue 0 gives 16744448. Passed back in as input,
        // that number reads with alpha 0.
        return JSC::jsNumber(int32_t(bytes.red) * 65536 + int32_t(bytes.green) * 256 + int32_t(bytes.blue));
    case OutputColorFormat::rgb_array:
    case OutputColorFormat::rgba_array: {
        unsigned count = format == OutputColorFormat::rgb_array ? 3 : 4;
        JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, count);
        RETURN_IF_EXCEPTION(scope, {});
        const uint8_t values[] = {bytes.red, bytes.green, bytes.blue, bytes.alpha};
        for (unsigned i = 0; i < count; i++) {
            array->putDirectIndex(global, i, JSC::jsNumber(values[i]));
            RETURN_IF_EXCEPTION(scope, {});
        }
        return array;
    }
    case OutputColorFormat::rgb_object:
    case OutputColorFormat::rgba_object: {
        bool with_alpha = format == OutputColorFormat::rgba_object;
        JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), with_alpha ? 4 : 3);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "r"_s), JSC::jsNumber(bytes.red));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "g"_s), JSC::jsNumber(bytes.green));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "b"_s), JSC::jsNumber(bytes.blue));
        // The object carries alpha as a fraction, where rgba_array keeps the byte: 128 becomes
        // about 0.502.
        if (with_alpha)
            object->putDirect(vm, JSC::Identifier::fromString(vm, "a"_s), JSC::jsNumber(double(bytes.alpha / 255.0f)));
        return object;
    }
    default:
        return JSC::jsNull();
    }
}

// The format is checked before the input is read, so a bad format throws even when the colour
// could not be parsed. Arguments of the wrong type throw, while text without a readable colour
// returns null.
JSC_DEFINE_HOST_FUNCTION(kivColor, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue input = frame->argument(0);
    JSValue format_value = frame->argument(1);
    // Only undefined is refused. A null input is not an object, so it reaches the text branch as
    // "null".
    if (input.isUndefined()) {
        JSGlobalObject::throw_invalid_argument_type(global, function_name, "input", "string, number, or object");
        return {};
    }

    OutputColorFormat format = OutputColorFormat::css;
    if (!format_value.isUndefinedOrNull()) {
        bool is_string = format_value.isString()
            || (format_value.isObject() && format_value.getObject()->inherits<JSC::StringObject>());
        if (!is_string) {
            JSGlobalObject::throw_invalid_argument_type(global, function_name, "format", "string");
            return {};
        }
        // Converting a String object can run its own toString, hence the exception check before
        // the name is used.
        WTF::String name = format_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::CString utf8 = name.utf8();
        auto found = css::output_color_format_from_name(std::string_view(utf8.data(), utf8.length()));
        if (!found) {
            JSGlobalObject::throw_invalid_argument_type(global, function_name, "format", "OutputColorFormat string");
            return {};
        }
        format = *found;
    }

    std::optional<css::CssColor> color;
    if (input.isNumber()) {
        color = color_from_number(input);
    } else if (input.isObject() && is_array_like(input.getObject())) {
        // An empty result here means a pending exception, so the empty value is returned; in the
        // text branch below it means no colour was found, and the result is null.
        color = color_from_array(global, input.getObject());
        if (!color)
            return {};
    } else if (input.isObject()) {
        // Every other object, String wrappers included, is read for its channels.
        color = color_from_object(global, input.getObject());
        if (!color)
            return {};
    } else {
        WTF::String text = input.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        WTF::CString utf8 = text.utf8();
        // Only the first colour is read; what follows it is not looked at.
        color = css::CssColor::parse_first(std::string_view(utf8.data(), utf8.length()));
        if (!color)
            return JSValue::encode(JSC::jsNull());
    }

    // This must come before the escape test below, which knows only the three concrete forms. The
    // input has been read by now, so unreadable text gives null even at depth 0.
    if (format == OutputColorFormat::ansi) {
        switch (Output::color_depth()) {
        case 0:
            return JSValue::encode(JSC::jsEmptyString(vm));
        case 1:
            format = OutputColorFormat::ansi_16;
            break;
        case 2:
            format = OutputColorFormat::ansi_256;
            break;
        default:
            format = OutputColorFormat::ansi_16m;
            break;
        }
    }
    // Formats count as text unless listed here, so a new array, object or number form must be
    // added to this test and to bytes_result.
    bool text_format = format != OutputColorFormat::number && format != OutputColorFormat::rgb_array
        && format != OutputColorFormat::rgba_array && format != OutputColorFormat::rgb_object
        && format != OutputColorFormat::rgba_object;
    // A colour for which prints_only_as_css holds comes back as CSS text even when a number, array
    // or object was asked for, so callers can receive a string for those formats.
    if (text_format || css::prints_only_as_css(*color)) {
        std::string text = css::format_color_text(*color, text_format ? format : OutputColorFormat::css);
        bool escape = format == OutputColorFormat::ansi_16 || format == OutputColorFormat::ansi_256
            || format == OutputColorFormat::ansi_16m;
        RELEASE_AND_RETURN(scope, JSValue::encode(escape ? latin1_string(vm, text) : utf8_string(vm, text)));
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(bytes_result(global, css::color_to_rgba8(*color), format)));
}

}

void register_kiv_color() { Host::register_kiv_function("color", kivColor); }

}
