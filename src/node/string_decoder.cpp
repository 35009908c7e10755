// node:string_decoder's StringDecoder: text from a stream of byte chunks that never splits a UTF-8
// character, a UTF-16 unit or surrogate pair, or a base64 group. At most one unfinished character
// (four bytes) is held between writes; everything else is decoded at once by the Buffer decoder.
#include "engine/lazy_values.h"
#include "node/string_decoder.h"

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Symbol.h>

#include "buffer/buffer_class.h"
#include "engine/buffer_encoding.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"

namespace kiv::node {

namespace {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

// Lazy value slots of the global object (engine/lazy_values.def).
namespace slots {
// Reading this slot also fills the constructor slot, because one maker builds the prototype, the
// constructor and the structure together.
inline constexpr unsigned structure = lazy_value::string_decoder_structure;
inline constexpr unsigned constructor = lazy_value::string_decoder_constructor;
inline constexpr unsigned private_slot = lazy_value::string_decoder_private_symbol; // the symbol under which StringDecoder.call(obj) keeps its decoder
}  // namespace slots

// The state consists of plain numbers and bytes with no references to other cells. The class
// therefore needs neither a visitor for the garbage collector nor a destructor, and can live in
// the general cell space.
class JSStringDecoder final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    static JSStringDecoder* create(JSC::VM& vm, JSC::Structure* structure, Encoding::Code encoding)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSStringDecoder>(vm)) JSStringDecoder(vm, structure);
        cell->finishCreation(vm);
        // Set after construction, and expected to be a code that decoder_encoding returned, where
        // utf16le has already become ucs2. The checks in stateful and tail name ucs2 alone.
        cell->encoding = encoding;
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    DECLARE_INFO;

    // In the remaining encodings, such as latin1, ascii and hex, a byte is decoded without regard
    // to its neighbours. Nothing has to wait for the next chunk, and write passes such bytes
    // straight to decode.
    bool stateful() const
    {
        return encoding == Encoding::utf8 || encoding == Encoding::ucs2 || encoding == Encoding::base64 || encoding == Encoding::base64url;
    }
    // Used by end, so that the decoder can start on a new stream. The bytes are zeroed too because
    // a script can read them through lastChar.
    void clear()
    {
        last_need = last_total = 0;
        std::memset(last_char, 0, sizeof last_char);
    }

    // Zero means nothing is held. Otherwise the first last_total - last_need bytes of last_char
    // are the held ones: after E2 82, the start of a three-byte character, the values are need 1
    // and total 3, so two bytes are held.
    uint8_t last_need = 0;  // bytes still missing from the held character
    uint8_t last_total = 0; // its length when complete (3 for a base64 group)
    // Bytes past the held count have no meaning for decoding and may be left over from an earlier
    // character.
    uint8_t last_char[4] = {};
    Encoding::Code encoding = Encoding::utf8; // ucs2 stands for both UTF-16LE names

private:
    JSStringDecoder(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

const JSC::ClassInfo JSStringDecoder::s_info = { "StringDecoder"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSStringDecoder) };

// The default covers utf8. A decoder whose argument was parsed as utf16le reports "ucs2", since
// decoder_encoding changed the code before it was stored.
ASCIILiteral encoding_name(Encoding::Code code)
{
    switch (code) {
    case Encoding::ucs2: return "ucs2"_s;
    case Encoding::utf16le: return "utf16le"_s;
    case Encoding::latin1: return "latin1"_s;
    case Encoding::ascii: return "ascii"_s;
    case Encoding::base64: return "base64"_s;
    case Encoding::base64url: return "base64url"_s;
    case Encoding::hex: return "hex"_s;
    default: return "utf8"_s;
    }
}

// callStringDecoder stores under this key and receiver looks under it, so both must get it here.
// It is a private symbol, which keeps the property out of a script's own key listings.
JSC::Identifier private_name(JSC::JSGlobalObject* global)
{
    auto* symbol = JSC::jsCast<JSC::Symbol*>(JSC::jsCast<Host::GlobalObject*>(global)->lazyValue(slots::private_slot));
    return JSC::Identifier::fromUid(symbol->privateName());
}

// Accepts a decoder itself or an object that was given one by StringDecoder.call(obj). Null means
// an exception is pending, and the callers return at once.
JSStringDecoder* receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue self, ASCIILiteral name)
{
    if (auto* decoder = self.isCell() ? JSC::jsDynamicCast<JSStringDecoder*>(self.asCell()) : nullptr)
        return decoder;
    if (self.isObject()) {
        // An ordinary get follows the prototype chain, so an object that inherits from one holding
        // a decoder is accepted as well. The read can throw, hence the check after it.
        JSC::JSValue held = JSC::asObject(self)->get(global, private_name(global));
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (auto* decoder = held.isCell() ? JSC::jsDynamicCast<JSStringDecoder*>(held.asCell()) : nullptr)
            return decoder;
    }
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, makeString("Can only call StringDecoder."_s, name, " on instances of StringDecoder"_s));
    return nullptr;
}

// The bytes of a typed array or DataView that is not detached.
std::optional<std::span<const uint8_t>> view_bytes(JSC::JSValue value)
{
    // An ArrayBuffer is not a view and gives nothing, like any other value that is not a typed
    // array or DataView. The callers turn that into an error of their own.
    auto* view = value.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value.asCell()) : nullptr;
    if (!view || view->isDetached())
        return std::nullopt;
    // A view whose resizable buffer has shrunk below it counts as empty and is not an error,
    // unlike a detached one.
    if (view->isOutOfBounds())
        return std::span<const uint8_t>();
    return std::span(static_cast<const uint8_t*>(view->vector()), view->byteLength());
}

// Decoding never fails but for a string too long; null then, with the exception pending.
JSC::JSString* decode(JSC::JSGlobalObject* global, Encoding::Code code, std::span<const uint8_t> bytes)
{
    // Answers without calling the decoder, so callers may pass an empty range, for example when
    // tail holds back all of its bytes.
    if (bytes.empty())
        return JSC::jsEmptyString(global->vm());
    JSC::JSValue text = JSC::JSValue::decode(encode_bytes_to_js(code, global, bytes.data(), bytes.size()));
    return text ? text.toString(global) : nullptr;
}

// A null on either side means that a decode failed with its exception pending, and it is passed
// on. This lets callers nest decode and tail calls without checking each one. An empty side
// returns the other string as it is, so no new string is built.
JSC::JSString* join(JSC::JSGlobalObject* global, JSC::JSString* first, JSC::JSString* second)
{
    if (!first || !second)
        return nullptr;
    if (!first->length())
        return second;
    if (!second->length())
        return first;
    return JSC::jsString(global, first, second);
}

// Whether held UTF-8 bytes can still become one character as more continuation bytes come.
bool can_complete(const uint8_t* held, size_t count)
{
    // The caller must pass at least one byte. F0 alone ends in a lead byte and can go on; for F0
    // 9F the lead is one before the last; for F0 9F 98 it is two before. A run with no lead byte
    // within that reach cannot become a character.
    const auto lead = [](uint8_t b) { return b >= 0xC0 && b <= 0xF7; };
    const auto continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    const uint8_t last = held[count - 1];
    if (lead(last))
        return true;
    if (!continuation(last) || count < 2)
        return false;
    if (lead(held[count - 2]))
        return true;
    return continuation(held[count - 2]) && count >= 3 && held[count - 3] >= 0xE0 && held[count - 3] <= 0xF7;
}

// Decodes bytes from `offset` and holds back an unfinished character at the end.
JSC::JSString* tail(JSC::JSGlobalObject* global, JSStringDecoder* decoder, std::span<const uint8_t> bytes, size_t offset)
{
    // The caller makes sure that nothing is held any more and that offset is at most n. The switch
    // decides how many bytes at the end to keep and records what they still need; the bytes
    // between offset and the kept ones are decoded.
    const size_t n = bytes.size();
    size_t keep = 0;
    switch (decoder->encoding) {
    case Encoding::ucs2:
        // Must come before the look at bytes[n - 1], which would otherwise be a byte that was
        // already consumed.
        if (n == offset)
            return JSC::jsEmptyString(global->vm());
        // An odd count leaves half a unit: of 3 bytes, 2 are decoded and 1 is held. With an even
        // count the last byte is the high half of the last unit, and D8 to DB there marks the
        // first half of a surrogate pair. So 3D D8 is held with need 2 and total 4, until 00 DE
        // completes U+1F600.
        if ((n - offset) % 2)
            decoder->last_need = 1, decoder->last_total = 2, keep = 1;
        else if (bytes[n - 1] >= 0xD8 && bytes[n - 1] <= 0xDB)
            decoder->last_need = 2, decoder->last_total = 4, keep = 2;
        break;
    case Encoding::base64:
    case Encoding::base64url:
        // Base64 turns 3 bytes into 4 characters, and a shorter group in mid-stream would put an
        // incomplete group into the text. Of 5 bytes, 3 are decoded and 2 are held with need 1.
        if (size_t r = (n - offset) % 3)
            decoder->last_need = uint8_t(3 - r), decoder->last_total = 3, keep = r;
        break;
    default: {
        // Looks back at most three bytes, never before `offset`.
        const auto set = [&](uint8_t need, uint8_t total) {
            // The number of bytes to keep follows from the two values: set(1, 3) keeps 2 bytes.
            decoder->last_need = need, decoder->last_total = total, keep = total - need;
        };
        const auto continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };
        if (n == offset)
            break;
        const uint8_t last = bytes[n - 1];
        // A lead byte in the last place has nothing after it yet, so it is held alone, and its
        // range tells the full length: E2 gives need 2 and total 3.
        if (last >= 0xC0 && last <= 0xDF)
            set(1, 2);
        else if (last >= 0xE0 && last <= 0xEF)
            set(2, 3);
        else if (last >= 0xF0 && last <= 0xF7)
            set(3, 4);
        else if (continuation(last) && n - offset >= 2) {
            // Finds the lead byte behind one or two continuation bytes. F0 9F needs 2 more and F0
            // 9F 98 needs 1. Complete characters match no case and are decoded now: in C3 A9 the
            // byte before the last is a two-byte lead, and in E2 82 AC the byte two before the
            // last is not in F0 to F7.
            const uint8_t before = bytes[n - 2];
            if (before >= 0xE0 && before <= 0xEF)
                set(1, 3);
            else if (before >= 0xF0 && before <= 0xF7)
                set(2, 4);
            else if (continuation(before) && n - offset >= 3 && bytes[n - 3] >= 0xF0 && bytes[n - 3] <= 0xF7)
                set(1, 4);
        }
        break;
    }
    }
    if (keep)
        std::memcpy(decoder->last_char, bytes.data() + n - keep, keep);
    return decode(global, decoder->encoding, bytes.subspan(offset, n - offset - keep));
}

// Runs in two steps: first the held character is completed or given up with bytes from the start
// of the chunk, then tail handles what is left. The variable consumed marks the border between the
// two.
JSC::JSString* write(JSC::JSGlobalObject* global, JSStringDecoder* decoder, std::span<const uint8_t> bytes)
{
    const size_t n = bytes.size();
    if (!n)
        return JSC::jsEmptyString(global->vm());
    // Must precede the steps below, which assume an encoding that tail has a case for.
    if (!decoder->stateful())
        return decode(global, decoder->encoding, bytes);
    if (!decoder->last_need)
        return tail(global, decoder, bytes, 0);
    const size_t held = decoder->last_total - decoder->last_need;
    JSC::JSString* text = nullptr;
    size_t consumed = 0;
    bool done = false;
    if (decoder->encoding == Encoding::utf8) {
        // A byte that cannot continue the held character ends it as a broken sequence.
        const size_t look = std::min<size_t>(n, decoder->last_need);
        // Only the bytes the held character still needs are examined. With E2 held and the chunk
        // 82 41, the byte 41 fails at k = 1: 82 joins the held byte, the two are decoded as a
        // broken sequence, and 41 is left for tail as an ordinary character.
        for (size_t k = 0; k < look; k++) {
            if ((bytes[k] & 0xC0) != 0x80) {
                std::memcpy(decoder->last_char + held, bytes.data(), k);
                text = decode(global, Encoding::utf8, std::span<const uint8_t>(decoder->last_char, held + k));
                consumed = k, done = true;
                break;
            }
        }
    }
    // The chunk is too short to complete the character, so all of it is appended to the held
    // bytes.
    if (!done && n < decoder->last_need) {
        std::memcpy(decoder->last_char + held, bytes.data(), n);
        if (decoder->encoding == Encoding::utf8 && !can_complete(decoder->last_char, held + n)) {
            text = decode(global, Encoding::utf8, std::span<const uint8_t>(decoder->last_char, held + n));
            consumed = n;
        } else {
            // With F0 held and need 3, the chunk 9F lowers need to 2, and the next call computes 2
            // held bytes from the total of 4. The empty string says that nothing can be shown yet.
            decoder->last_need -= uint8_t(n);
            return JSC::jsEmptyString(global->vm());
        }
    } else if (!done) {
        // Takes exactly the missing bytes and leaves the rest. With E2 82 held and the chunk AC
        // 41, the euro sign is decoded from three bytes, consumed becomes 1, and tail decodes the
        // "A".
        std::memcpy(decoder->last_char + held, bytes.data(), decoder->last_need);
        text = decode(global, decoder->encoding, std::span<const uint8_t>(decoder->last_char, decoder->last_total));
        consumed = decoder->last_need;
    }
    if (!text || !text->length())
        return text;
    // Cleared before tail runs, because tail sets the field only when it holds something back.
    // Otherwise the old count would make the next write add to a character that is already
    // finished.
    decoder->last_need = 0;
    if (consumed == n)
        return text;
    return join(global, text, tail(global, decoder, bytes, consumed));
}

// Decodes a last chunk if there is one, then whatever is still held, complete or not. A held E2 82
// is decoded as a broken sequence, and one or two held base64 bytes form the final short group.
JSC::JSString* end(JSC::JSGlobalObject* global, JSStringDecoder* decoder, std::span<const uint8_t> bytes)
{
    JSC::JSString* result = bytes.empty() ? JSC::jsEmptyString(global->vm()) : write(global, decoder, bytes);
    if (result && decoder->stateful() && decoder->last_need) {
        const bool base64 = decoder->encoding == Encoding::base64 || decoder->encoding == Encoding::base64url;
        const size_t held = base64 ? 3 - decoder->last_need : decoder->last_total - decoder->last_need;
        result = join(global, result, decode(global, decoder->encoding, std::span<const uint8_t>(decoder->last_char, held)));
    }
    // Runs even when decoding failed, so the decoder is empty afterwards in either case.
    decoder->clear();
    return result;
}

// Null stands for a pending exception throughout the decoding functions; here it becomes the empty
// value that a host function returns in that case.
JSC::EncodedJSValue string_or_exception(JSC::JSString* text)
{
    return text ? JSC::JSValue::encode(text) : JSC::EncodedJSValue();
}

JSC::EncodedJSValue throw_not_enough_arguments(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "Not enough arguments"_s);
}

JSC_DEFINE_HOST_FUNCTION(decoderWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "write"_s);
    if (!decoder)
        return {};
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    JSC::JSValue input = frame->uncheckedArgument(0);
    // A string is returned unchanged and leaves the held bytes alone: they still wait for the next
    // chunk of bytes.
    if (input.isString())
        return JSC::JSValue::encode(input);
    auto bytes = view_bytes(input);
    if (!bytes)
        return Host::throwInvalidArgInstanceError(scope, global, "buf"_s, "Buffer, TypedArray, or DataView"_s, input);
    RELEASE_AND_RETURN(scope, string_or_exception(write(global, decoder, *bytes)));
}

JSC_DEFINE_HOST_FUNCTION(decoderEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "end"_s);
    if (!decoder)
        return {};
    // Stays empty when no argument is passed, so end() just gives out what is held and resets the
    // decoder.
    std::span<const uint8_t> bytes;
    if (frame->argumentCount() >= 1) {
        auto view = view_bytes(frame->uncheckedArgument(0));
        if (!view)
            return JSC::throwVMTypeError(global, scope, "Expected Uint8Array"_s);
        bytes = *view;
    }
    RELEASE_AND_RETURN(scope, string_or_exception(end(global, decoder, bytes)));
}

JSC_DEFINE_HOST_FUNCTION(decoderText, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "text"_s);
    if (!decoder)
        return {};
    if (frame->argumentCount() < 2)
        return throw_not_enough_arguments(global, scope);
    auto bytes = view_bytes(frame->uncheckedArgument(0));
    if (!bytes)
        return JSC::throwVMTypeError(global, scope, "Expected Uint8Array"_s);
    const int32_t offset = frame->uncheckedArgument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // An offset outside the input gives an empty string and leaves the decoder as it was. The
    // negative test has to come first, since a negative number cast to size_t would be huge. An
    // offset equal to the size passes and gives an empty range.
    if (offset < 0 || size_t(offset) > bytes->size())
        return JSC::JSValue::encode(JSC::jsEmptyString(global->vm()));
    RELEASE_AND_RETURN(scope, string_or_exception(write(global, decoder, bytes->subspan(offset))));
}

JSC_DEFINE_HOST_FUNCTION(decoderLastChar, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "lastChar"_s);
    if (!decoder)
        return {};
    // Hands over all four bytes whatever number is held; a script has to use lastTotal and
    // lastNeed to know how many of them count.
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(buffer::create_buffer(global, decoder->last_char, sizeof decoder->last_char)));
}

JSC_DEFINE_HOST_FUNCTION(decoderLastNeed, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "lastNeed"_s);
    return decoder ? JSC::JSValue::encode(JSC::jsNumber(decoder->last_need)) : JSC::EncodedJSValue();
}

JSC_DEFINE_HOST_FUNCTION(decoderLastTotal, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "lastTotal"_s);
    // Keeps its value after a character has been completed, because write resets only last_need.
    // It returns to 0 when end clears the decoder.
    return decoder ? JSC::JSValue::encode(JSC::jsNumber(decoder->last_total)) : JSC::EncodedJSValue();
}

JSC_DEFINE_HOST_FUNCTION(decoderEncoding, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSStringDecoder* decoder = receiver(global, scope, frame->thisValue(), "encoding"_s);
    return decoder ? JSC::JSValue::encode(JSC::jsNontrivialString(global->vm(), encoding_name(decoder->encoding))) : JSC::EncodedJSValue();
}

// The encoding a constructor argument names; nothing with an exception pending.
std::optional<Encoding::Code> decoder_encoding(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue name)
{
    // A missing argument reads as undefined, so new StringDecoder() decodes UTF-8.
    if (name.isUndefinedOrNull())
        return Encoding::utf8;
    Encoding::Code code = Encoding::invalid;
    // Only strings are parsed. Any other value keeps the code invalid and ends in the error below,
    // with its text in the message.
    if (name.isString()) {
        auto parsed = parse_encoding_arg(global, JSC::JSValue::encode(name));
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        code = parsed.value_or(Encoding::invalid);
    }
    if (code == Encoding::utf16le)
        return Encoding::ucs2;
    // The name for raw buffers is recognised by the parser but refused here along with unknown
    // names, as a decoder has to produce text.
    if (code != Encoding::invalid && code != Encoding::buffer)
        return code;
    // The conversion can throw by itself, for a symbol for instance. That exception is then the
    // one the caller sees.
    WTF::String text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_UNKNOWN_ENCODING, makeString("Unknown encoding: "_s, text));
    return std::nullopt;
}

JSC::Structure* decoder_structure(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<JSC::Structure*>(JSC::jsCast<Host::GlobalObject*>(global)->lazyValue(slots::structure));
}

JSC_DEFINE_HOST_FUNCTION(constructStringDecoder, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The encoding is checked before any object is made, so a bad name leaves nothing behind.
    auto code = decoder_encoding(global, scope, frame->argument(0));
    if (!code)
        return {};
    JSC::Structure* structure = decoder_structure(global);
    // With class Sub extends StringDecoder, new.target is Sub, and the structure has to lead to
    // Sub.prototype so that its methods are found. Plain construction skips this and shares the
    // global object's structure. Reading the subclass's prototype can throw.
    if (JSC::JSObject* new_target = frame->newTarget().getObject(); new_target && new_target != frame->jsCallee()) {
        structure = JSC::InternalFunction::createSubclassStructure(global, new_target, structure);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSStringDecoder::create(vm, structure, *code));
}

// Called without new: StringDecoder.call(object, encoding) gives `object` a decoder of its own (the
// old way of subclassing) and returns it; otherwise a new decoder.
JSC_DEFINE_HOST_FUNCTION(callStringDecoder, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto code = decoder_encoding(global, scope, frame->argument(0));
    if (!code)
        return {};
    JSStringDecoder* decoder = JSStringDecoder::create(vm, decoder_structure(global), *code);
    // A plain call can pass a scope object as `this`: normalise it first.
    JSC::JSValue self = frame->thisValue().toThis(global, JSC::ECMAMode::strict());
    // A call without a receiver of its own, on the constructor itself or on the global object has
    // no object to equip. It answers with the decoder, as new would.
    if (!self.isObject() || self == frame->jsCallee() || self == global->globalThis())
        return JSC::JSValue::encode(decoder);
    JSC::JSObject* object = JSC::asObject(self);
    // From here on receiver finds the decoder through the object. Calling again on the same object
    // replaces the decoder, and bytes held by the old one are dropped with it.
    object->putDirect(vm, private_name(global), decoder, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    // An own property, so that encoding can be read even if the object does not inherit the getter
    // from StringDecoder.prototype.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "encoding"_s), JSC::jsNontrivialString(vm, encoding_name(*code)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return JSC::JSValue::encode(object);
}

void put_method(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    prototype->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public), 0);
}

// Passes no setter. The function's own name is "get " plus the property name, which is how
// JavaScript names getters.
void put_getter(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype, ASCIILiteral name, JSC::NativeFunction function)
{
    auto* getter = JSC::JSFunction::create(vm, global, 0, makeString("get "_s, name), function, JSC::ImplementationVisibility::Public);
    prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, name), JSC::GetterSetter::create(vm, global, getter, nullptr),
        static_cast<unsigned>(JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
}

}  // namespace

JSC::JSObject* string_decoder_constructor(Host::GlobalObject* global)
{
    // The slot needs its maker, so register_string_decoder must have run before the first call.
    return JSC::jsCast<JSC::JSObject*>(global->lazyValue(slots::constructor));
}

void register_string_decoder()
{
    // The initialiser of a static local runs once even if several threads arrive together, so the
    // makers are registered a single time per process.
    static const bool registered = [] {
        Host::register_lazy_value(slots::structure, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            JSC::JSObject* prototype = JSC::constructEmptyObject(global);
            put_getter(vm, global, prototype, "lastChar"_s, decoderLastChar);
            put_getter(vm, global, prototype, "lastNeed"_s, decoderLastNeed);
            put_getter(vm, global, prototype, "lastTotal"_s, decoderLastTotal);
            put_getter(vm, global, prototype, "encoding"_s, decoderEncoding);
            put_method(vm, global, prototype, "write"_s, 1, decoderWrite);
            put_method(vm, global, prototype, "end"_s, 1, decoderEnd);
            put_method(vm, global, prototype, "text"_s, 2, decoderText);
            prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "StringDecoder"_s),
                static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
            // The function has two entries: callStringDecoder for a call without new and
            // constructStringDecoder for new.
            auto* constructor = JSC::JSFunction::create(vm, global, 0, "StringDecoder"_s, callStringDecoder,
                JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructStringDecoder);
            constructor->putDirect(vm, vm.propertyNames->prototype, prototype,
                static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::ReadOnly));
            // Prototype and constructor refer to each other, so this link has to wait until both
            // exist.
            prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
            // Stores the constructor in its slot as part of the same build, so instances and the
            // constructor share one prototype whichever slot is read first.
            global->setLazyValue(slots::constructor, constructor);
            return JSStringDecoder::createStructure(vm, global, prototype);
        });
        Host::register_lazy_value(slots::constructor, [](Host::GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            // Read for its side effect: making the structure fills the constructor slot, and the
            // next line only picks up the result. Building a second constructor here would give it
            // a prototype that instances do not have.
            global->lazyValue(slots::structure);
            return global->lazyValueIfMade(slots::constructor);
        });
        // One symbol per global object, so an object equipped under one global object is looked up
        // with a different key under another.
        Host::register_lazy_value(slots::private_slot, [](Host::GlobalObject*, JSC::VM& vm) -> JSC::JSCell* {
            Ref<WTF::PrivateSymbolImpl> uid = WTF::PrivateSymbolImpl::create(*WTF::String("StringDecoder"_s).impl());
            return JSC::Symbol::create(vm, uid.get());
        });
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::node
