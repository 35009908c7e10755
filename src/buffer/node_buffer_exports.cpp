// The exports object of node:buffer: the class, SlowBuffer, the limits, INSPECT_MAX_BYTES, atob and
// btoa, transcode, isAscii and isUtf8.
#include "buffer/node_buffer_exports.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <wtf/text/StringBuilder.h>

#include "base/simdutf.h"
#include "buffer/buffer_natives.h"
#include "buffer/encodings.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "web/blob.h"
#include "web/object_urls.h"
#include "web/web_classes.h"

namespace kiv::buffer {

using Host::GlobalObject;
using JSC::JSValue;

namespace {

// Builds the exports object of node:buffer and implements most of the native functions stored in
// it. register_node_buffer_exports gives the engine make_exports as the builder of one slot;
// node_buffer_exports reads that slot, and the global atob and btoa take their functions from the
// same object. The host functions share a pattern: a helper checks or converts the argument,
// throws through the scope and returns an empty optional, and the caller then returns an empty
// value so the exception stands. The mutable state is inspectMaxBytes, kept on the runtime global
// that calling_global picks.
GlobalObject* calling_global(JSC::JSGlobalObject* global)
{
    // The static_cast is valid only for a runtime global. For another kind of global the main one
    // stands in, and the default one when there is no main global.
    if (Host::is_runtime_global(global))
        return static_cast<GlobalObject*>(global);
    GlobalObject* main = Host::mainGlobalObject();
    return main ? main : Host::defaultGlobalObject(global);
}

JSC_DEFINE_HOST_FUNCTION(getInspectMaxBytes, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    return JSValue::encode(JSC::jsNumber(calling_global(global)->inspectMaxBytes));
}

JSC_DEFINE_HOST_FUNCTION(setInspectMaxBytes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    // The type is tested without conversion, so the string "50" is rejected rather than read as
    // 50.
    if (!value.isNumber())
        return Host::throwInvalidArgTypeError(scope, global, "INSPECT_MAX_BYTES"_s, "number"_s, value);
    double number = value.asNumber();
    // NaN compares false with every number, so the sign test alone would let it in. Infinity and
    // fractions pass and are stored as they are.
    if (std::isnan(number) || number < 0)
        return Host::throwOutOfRangeErrorWithText(scope, global, "INSPECT_MAX_BYTES"_s, ">= 0"_s, value);
    calling_global(global)->inspectMaxBytes = number;
    return JSValue::encode(JSC::jsUndefined());
}

// Returns the empty value, so a caller can throw and leave in one statement.
JSC::EncodedJSValue throw_invalid_character(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    JSC::throwException(global, scope, web::create_dom_exception(global, "InvalidCharacterError"_s, message));
    return {};
}

// `${input}` of a required argument.
std::optional<WTF::String> input_text(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    // Only a call with no arguments counts as missing. An explicit undefined is converted like
    // other values, so btoa(undefined) encodes the nine letters of "undefined".
    if (!frame->argumentCount()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The \"input\" argument must be specified"_s);
        return std::nullopt;
    }
    // The conversion can run script through an object's toString, and it throws for a symbol. The
    // empty optional then tells the caller that an exception is already pending.
    WTF::String text = frame->uncheckedArgument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    return text;
}

// Forgiving base64: ASCII whitespace anywhere, "=" only at the end and at most two, a length that
// is not one more than a multiple of four; the bytes as a Latin-1 string.
JSC_DEFINE_HOST_FUNCTION(bufferAtob, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto text = input_text(global, scope, frame);
    if (!text)
        return {};
    // significant counts padding as well as data and ends equal to kept.size(); equals lets the
    // length rule below take the padding off again.
    size_t significant = 0;
    size_t equals = 0;
    WTF::Vector<LChar> kept;
    kept.reserveInitialCapacity(text->length());
    for (unsigned i = 0; i < text->length(); i++) {
        char16_t c = (*text)[i];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
            continue;
        // A character that passes this test is ASCII, which makes the narrowing to LChar below
        // lossless.
        bool alphabet = isASCIIAlphanumeric(c) || c == '+' || c == '/';
        if (!alphabet && c != '=')
            return throw_invalid_character(global, scope, "Invalid character"_s);
        significant++;
        if (c == '=') {
            equals++;
            if (equals > 2)
                return throw_invalid_character(global, scope, "Invalid character"_s);
        } else if (equals) {
            // Data after padding: "YQ==YQ==" fails at its second "Y".
            return throw_invalid_character(global, scope, "Invalid character"_s);
        }
        kept.append(LChar(c));
    }
    // Padding is optional, but when present it must complete the last group of four. "YQ==" has 4
    // significant characters, 2 of them data, so remainder becomes 2 and passes. "YQ" gives 2
    // directly. "YQ=" leaves 3 with an "=" present and is rejected.
    size_t remainder = significant % 4;
    if (!remainder)
        remainder = (significant - equals) % 4;
    else if (equals)
        return throw_invalid_character(global, scope, "Invalid character"_s);
    // A single leftover character carries 6 bits, too few for a byte. Only unpadded input can
    // leave 1, such as the five characters of "YWJjZ", because at most two "=" are taken off a
    // multiple of four.
    if (remainder == 1)
        return throw_invalid_character(global, scope, "The string to be decoded is not correctly encoded."_s);
    // Four characters give three bytes, and the extra 3 covers a partial last group: 6 characters
    // get 6 / 4 * 3 + 3 = 6 bytes of room for the 4 they decode to. written then cuts off the
    // unused tail.
    WTF::Vector<uint8_t> bytes(kept.size() / 4 * 3 + 3);
    size_t written = decode_base64(kept.span(), bytes.mutableSpan().data(), bytes.size());
    RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, bytes.span().first(written), Encoding::latin1)));
}

JSC_DEFINE_HOST_FUNCTION(bufferBtoa, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto text = input_text(global, scope, frame);
    if (!text)
        return {};
    // An 8-bit string stores one Latin-1 byte per character, so its storage is encoded directly
    // with no range check.
    if (text->is8Bit())
        RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, text->span8(), Encoding::base64)));
    // A 16-bit string may still hold only characters up to 0xFF, so its width alone does not
    // reject it. U+00E9 narrows to the byte E9, while U+20AC throws.
    auto units = text->span16();
    WTF::Vector<uint8_t> narrowed(units.size());
    for (size_t i = 0; i < units.size(); i++) {
        if (units[i] > 0xFF)
            return throw_invalid_character(global, scope, "Invalid character"_s);
        narrowed[i] = uint8_t(units[i]);
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(to_string_from_bytes(global, scope, narrowed.span(), Encoding::base64)));
}

// The bytes of an ArrayBuffer or of a view's window, for isAscii and isUtf8.
std::optional<std::span<const uint8_t>> validated_input(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue input)
{
    // asCell may be called only on a cell, so that test has to come before the cast.
    if (auto* buffer = input.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBuffer*>(input.asCell()) : nullptr) {
        if (buffer->impl()->isDetached()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_STATE, "Invalid state: Cannot validate on a detached buffer"_s);
            return std::nullopt;
        }
        return std::span<const uint8_t>(buffer->impl()->span());
    }
    if (auto* view = as_view(input)) {
        if (view->isDetached()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_STATE, "Invalid state: Cannot validate on a detached buffer"_s);
            return std::nullopt;
        }
        // A view can fall outside a resizable buffer that has shrunk. It counts as empty here, not
        // as an error.
        if (view->isOutOfBounds())
            return std::span<const uint8_t>();
        return std::span<const uint8_t>(view_bytes(view), view->byteLength());
    }
    Host::throwInvalidArgInstanceError(scope, global, "input"_s, "ArrayBuffer, Buffer, or TypedArray"_s, input);
    return std::nullopt;
}

JSC_DEFINE_HOST_FUNCTION(bufferIsAscii, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto bytes = validated_input(global, scope, frame->argument(0));
    // The optional signals failure, not the span: an empty span is valid input and the answer for
    // it is true.
    if (!bytes)
        return {};
    return JSValue::encode(JSC::jsBoolean(::simdutf::validate_ascii(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

JSC_DEFINE_HOST_FUNCTION(bufferIsUtf8, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto bytes = validated_input(global, scope, frame->argument(0));
    if (!bytes)
        return {};
    return JSValue::encode(JSC::jsBoolean(::simdutf::validate_utf8(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

// The code goes both into the message and into error.code, so a script can test it without parsing
// text such as "Unable to transcode Buffer [U_INVALID_CHAR_FOUND]".
JSC::EncodedJSValue throw_transcode_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral code)
{
    JSC::VM& vm = global->vm();
    auto* error = JSC::createError(global, makeString("Unable to transcode Buffer ["_s, code, ']'));
    error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String(code)));
    JSC::throwException(global, scope, error);
    return {};
}

// The encodings transcode knows: UTF-8, UTF-16LE, Latin-1 and ASCII.
bool transcodable(Encoding::Code code)
{
    // Encoding::invalid is absent from this list, so the one test in bufferTranscode rejects
    // unknown names together with known encodings such as hex.
    return code == Encoding::utf8 || code == Encoding::ucs2 || code == Encoding::utf16le || code == Encoding::latin1 || code == Encoding::ascii;
}

// transcode(source, fromEncoding, toEncoding): the text of the source re-encoded. Characters the
// target cannot hold become "?"; UTF-16 input must be whole, well-formed units.
JSC_DEFINE_HOST_FUNCTION(bufferTranscode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue source = frame->argument(0);
    auto* view = as_uint8_array(source);
    if (!view)
        return Host::throwInvalidArgInstanceError(scope, global, "source"_s, "Buffer or Uint8Array"_s, source);
    std::span<const uint8_t> bytes(view_bytes(view), view->byteLength());
    // An empty source returns before the encoding names are read, so a bad name goes unreported in
    // that case.
    if (bytes.empty())
        RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
    // Keeps two failures apart: an empty optional means the conversion threw, Encoding::invalid
    // means the text names no encoding. The exception checks after the calls must therefore come
    // before *from and *to are read.
    auto name_of = [&](JSValue value) -> std::optional<Encoding::Code> {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        return parse_encoding_name(text).value_or(Encoding::invalid);
    };
    auto from = name_of(frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    auto to = name_of(frame->argument(2));
    RETURN_IF_EXCEPTION(scope, {});
    if (!transcodable(*from) || !transcodable(*to))
        return throw_transcode_error(global, scope, "U_ILLEGAL_ARGUMENT_ERROR"_s);

    // Decode to UTF-16.
    WTF::Vector<char16_t> units;
    // UTF-16 is the meeting point: each source is decoded to units and each target is encoded from
    // them, so no pair of encodings needs code of its own.
    switch (*from) {
    case Encoding::utf8: {
        // Malformed sequences become U+FFFD here, whereas malformed UTF-16 input below is an
        // error.
        WTF::String text = WTF::String::fromUTF8ReplacingInvalidSequences(bytes);
        // WTF can hold decoded text as 8-bit Latin-1, whose characters must be widened one by one
        // to become UTF-16 units.
        if (text.is8Bit()) {
            for (LChar c : text.span8())
                units.append(c);
        } else {
            units.append(text.span16());
        }
        break;
    }
    case Encoding::ucs2:
    case Encoding::utf16le: {
        // An odd size has to be refused first, because size / 2 would drop the last byte: 5 bytes
        // would be judged as 2 units. An unpaired surrogate fails the validation.
        if (bytes.size() % 2 || !::simdutf::validate_utf16le(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2))
            return throw_transcode_error(global, scope, "U_INVALID_CHAR_FOUND"_s);
        units.resize(bytes.size() / 2);
        std::memcpy(units.mutableSpan().data(), bytes.data(), bytes.size());
        break;
    }
    // A byte with its high bit set is not ASCII and becomes U+FFFD, which later turns into EF BF
    // BD in UTF-8 and "?" in Latin-1 or ASCII.
    case Encoding::ascii:
        for (uint8_t byte : bytes)
            units.append(byte < 0x80 ? char16_t(byte) : char16_t(0xFFFD));
        break;
    // Only Latin-1 is left after the transcodable test. Its byte values equal the code points, so
    // widening is the whole decoding.
    default:
        for (uint8_t byte : bytes)
            units.append(byte);
        break;
    }

    // Encode into the target.
    WTF::Vector<uint8_t> output;
    switch (*to) {
    case Encoding::utf8: {
        // The length must be computed under the same replacement rule as the conversion, because
        // the converter is given no output size to stop at.
        output.resize(kiv::simdutf::utf8_length_from_utf16_with_replacement(units.span().data(), units.size()));
        kiv::simdutf::convert_utf16_to_utf8_with_replacement(units.span().data(), units.size(), reinterpret_cast<char*>(output.mutableSpan().data()));
        break;
    }
    case Encoding::ucs2:
    case Encoding::utf16le:
        output.resize(units.size() * 2);
        std::memcpy(output.mutableSpan().data(), units.span().data(), output.size());
        break;
    default: {
        // ASCII holds values below 0x80 and Latin-1 values below 0x100, so U+00E9 stays E9 in
        // Latin-1 and becomes "?" in ASCII.
        const char16_t limit = *to == Encoding::ascii ? 0x80 : 0x100;
        for (size_t i = 0; i < units.size(); i++) {
            char16_t unit = units[i];
            // A pair is one character, so one "?".
            if (U16_IS_LEAD(unit) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1]))
                i++;
            // For a skipped pair, unit is still the lead surrogate. Surrogates start at 0xD800,
            // above both limits, so D83D DE00 adds a single "?".
            output.append(unit < limit ? uint8_t(unit) : uint8_t('?'));
        }
        break;
    }
    }
    RELEASE_AND_RETURN(scope, JSValue::encode(create_buffer(global, output.span().data(), output.size())));
}

// The lookup in register_node_buffer_exports finds atob and btoa in this object by name and calls
// asCell on the result, so both have to be stored here under exactly these names.
JSC::JSObject* make_exports(GlobalObject* global, JSC::VM& vm)
{
    JSC::JSObject* exports = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, JSValue value) {
        exports->putDirect(vm, JSC::Identifier::fromString(vm, name), value);
    };
    auto function = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction native) {
        put(name, JSC::JSFunction::create(vm, global, length, name, native, JSC::ImplementationVisibility::Public));
    };
    put("Buffer"_s, buffer_constructor(global));
    put("SlowBuffer"_s, slow_buffer_function(global));
    // An accessor rather than a stored number, so that each read and write goes to the field on
    // the runtime global and a new value takes effect outside this object too.
    auto* accessor = JSC::GetterSetter::create(vm, global,
        JSC::JSFunction::create(vm, global, 0, "get INSPECT_MAX_BYTES"_s, getInspectMaxBytes, JSC::ImplementationVisibility::Public),
        JSC::JSFunction::create(vm, global, 1, "set INSPECT_MAX_BYTES"_s, setInspectMaxBytes, JSC::ImplementationVisibility::Public));
    exports->putDirectAccessor(global, JSC::Identifier::fromString(vm, "INSPECT_MAX_BYTES"_s), accessor, static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
    put("kMaxLength"_s, JSC::jsNumber(double(max_length)));
    put("kStringMaxLength"_s, JSC::jsNumber(double(max_string_length)));
    JSC::JSObject* constants = JSC::constructEmptyObject(global);
    constants->putDirect(vm, JSC::Identifier::fromString(vm, "MAX_LENGTH"_s), JSC::jsNumber(double(max_length)));
    constants->putDirect(vm, JSC::Identifier::fromString(vm, "MAX_STRING_LENGTH"_s), JSC::jsNumber(double(max_string_length)));
    put("constants"_s, constants);
    function("atob"_s, 1, bufferAtob);
    function("btoa"_s, 1, bufferBtoa);
    function("transcode"_s, 3, bufferTranscode);
    function("isAscii"_s, 1, bufferIsAscii);
    function("isUtf8"_s, 1, bufferIsUtf8);
    put("Blob"_s, JSValue::decode(web::blob_constructor(global)));
    put("File"_s, JSValue::decode(web::file_constructor(global)));
    function("resolveObjectURL"_s, 1, web::resolve_object_url);
    return exports;
}

}  // namespace

JSC::JSObject* node_buffer_exports(GlobalObject* global)
{
    // register_node_buffer_exports supplies the builder of this slot, so it has to run before the
    // first call. jsCast asserts that the slot holds an object; it converts nothing.
    return JSC::jsCast<JSC::JSObject*>(global->lazyValue(buffer_slots::node_buffer_exports));
}

void register_node_buffer_exports()
{
    // The initializer of a function-local static runs once, so calling this function again
    // registers nothing twice.
    static const bool registered = [] {
        Host::register_lazy_value(buffer_slots::node_buffer_exports, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return make_exports(global, vm);
        });
        // The globals are the module's own functions.
        static constexpr auto exported = [](GlobalObject* global, ASCIILiteral name) -> JSC::JSCell* {
            // Going through node_buffer_exports means that asking for the global atob alone builds
            // the whole exports object if it does not exist yet.
            JSC::JSValue value = node_buffer_exports(global)->getDirect(global->vm(), JSC::Identifier::fromString(global->vm(), name));
            return value.asCell();
        };
        Host::register_lazy_value(buffer_slots::global_atob, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            return exported(global, "atob"_s);
        });
        Host::register_lazy_value(buffer_slots::global_btoa, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            return exported(global, "btoa"_s);
        });
        // Ties each global name to its slot; the builders registered above fill those slots.
        Host::register_lazy_global("atob", Host::LazyGlobalKind::Value, buffer_slots::global_atob, 0);
        Host::register_lazy_global("btoa", Host::LazyGlobalKind::Value, buffer_slots::global_btoa, 0);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::buffer
