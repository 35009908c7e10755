// TextDecoder and TextEncoder. UTF-8, UTF-16 and the single-byte encodings are decoded here, the
// legacy multi-byte ones through text_codec.h. Results are made at their final size where it is
// known up front (valid UTF-8, ASCII, single-byte, UTF-16 without lone surrogates), so the result
// string or array is the only allocation of a call.
#include "web/class_setup.h"

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/SIMDUTF.h>
#include <wtf/text/StringImpl.h>

#include "base/text_encoding.h"
#include "engine/argument_errors.h"
#include "engine/builtin_functions.h"
#include "engine/error_code_cache.h"
#include "engine/kept_byte_arrays.h"
#include "engine/vm_client_data.h"
#include "web/text_codec.h"
#include "web/text_codec_classes.h"
#include "web/utf16_to_utf8.h"

namespace kiv::web {

using Host::GlobalObject;
using text_codec::Encoding;

// The parent link to the base class's info is what lets jsDynamicCast and inherits recognise these
// cells, and through them the receiver checks below.
const JSC::ClassInfo JSTextDecoder::s_info = { "TextDecoder"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSTextDecoder) };
const JSC::ClassInfo JSTextEncoder::s_info = { "TextEncoder"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSTextEncoder) };

// The encoding and the two flags are set once, here; reset() leaves them alone, so a decoder keeps
// its options from one text to the next and loses only its streaming state.
JSTextDecoder* JSTextDecoder::create(JSC::VM& vm, JSC::Structure* structure, Encoding encoding, bool fatal, bool ignore_bom)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSTextDecoder>(vm)) JSTextDecoder(vm, structure);
    cell->finishCreation(vm);
    cell->encoding = encoding;
    cell->fatal = fatal;
    cell->ignore_bom = ignore_bom;
    return cell;
}

JSC::Structure* JSTextDecoder::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

// The cell's memory belongs to the collector, so only the destructor runs and nothing is deleted.
// The qualified call names the exact destructor, which in turn releases a codec still held in
// `legacy`.
void JSTextDecoder::destroy(JSC::JSCell* cell)
{
    static_cast<JSTextDecoder*>(cell)->JSTextDecoder::~JSTextDecoder();
}

// Back to the state before a first chunk. The decode functions call it when a text ends (a call
// without `stream`) and when a fatal decoder meets an error, so the next call never sees leftovers
// of the text before.
void JSTextDecoder::reset()
{
    // Clearing the count and the flags is enough: `utf8_pending`, `pending_byte` and
    // `lead_surrogate` are read only while these say they hold something.
    utf8_pending_count = 0;
    has_pending_byte = false;
    has_lead_surrogate = false;
    // The next text may begin with its own byte order mark, which has to be recognised again.
    bom_seen = false;
    // Dropping the codec drops its shift state and any cut sequence; decode_legacy makes a fresh
    // one on the next call.
    legacy.reset();
}

JSTextEncoder* JSTextEncoder::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSTextEncoder>(vm)) JSTextEncoder(vm, structure);
    cell->finishCreation(vm);
    return cell;
}

JSC::Structure* JSTextEncoder::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

template<typename Visitor>
void JSTextEncoder::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSTextEncoder*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // `into_result` is the only reference this cell adds to its base's. Left unvisited, the cached
    // structure could be collected while encode_into_result still hands it out.
    visitor.append(self->into_result);
}
DEFINE_VISIT_CHILDREN(JSTextEncoder);

namespace {

// Strings are built into this buffer and adopted without a copy.
using UnitBuffer = WTF::Vector<char16_t, 0, WTF::CrashOnOverflow, 16, WTF::StringImplMalloc>;

// The fatal-mode error of the UTF-16, single-byte and legacy decoders; decode_utf8 words its own
// message. It returns the empty value, so callers can return its result directly.
JSC::EncodedJSValue throw_invalid_data(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, StringView name)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ENCODING_INVALID_ENCODED_DATA, makeString("The encoded data was not valid "_s, name, " data"_s));
}

// The common end of the decoders. A null string means the text could not be allocated, and becomes
// an exception; an empty text has to arrive as a non-null empty string, or it would be reported as
// too long.
JSC::EncodedJSValue string_result(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, WTF::String&& text)
{
    if (text.isNull())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_STRING_TOO_LONG, "Cannot create a string longer than 2^32-1 characters"_s);
    return JSC::JSValue::encode(JSC::jsString(global->vm(), WTFMove(text)));
}

// A Latin-1 copy of bytes known to be ASCII.
WTF::String ascii_string(std::span<const uint8_t> bytes)
{
    return WTF::String(std::span(reinterpret_cast<const LChar*>(bytes.data()), bytes.size()));
}

// The bytes of a whole UTF-8 text (no pending sequence): SIMD for valid input, the engine's
// replacing decoder (one U+FFFD per maximal invalid subpart) otherwise.
WTF::String utf8_string(std::span<const uint8_t> bytes, bool& error)
{
    // `error` is set only on the last path, and a null string comes back when the allocation
    // fails. Testing for ASCII first keeps such text in one byte per character; any other valid
    // text becomes UTF-16 even where Latin-1 could hold it.
    const char* chars = reinterpret_cast<const char*>(bytes.data());
    if (::simdutf::validate_ascii(chars, bytes.size()))
        return ascii_string(bytes);
    if (::simdutf::validate_utf8(chars, bytes.size())) {
        // The exact unit count, so the buffer needs no trimming: the two bytes C3 A9 make one
        // unit, the four bytes F0 9F 98 80 make two (a surrogate pair).
        const size_t units = ::simdutf::utf16_length_from_utf8(chars, bytes.size());
        std::span<char16_t> out;
        auto impl = WTF::StringImpl::tryCreateUninitialized(units, out);
        if (!impl)
            return {};
        ::simdutf::convert_valid_utf8_to_utf16(chars, bytes.size(), out.data());
        return WTF::String(WTFMove(impl));
    }
    // Only a flag: the replaced text is still built, and decode_utf8 decides from `fatal` whether
    // to return it or throw.
    error = true;
    return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size()));
}

// How many bytes at the end of `bytes` start a sequence that is valid so far but cut off.
size_t incomplete_utf8_tail(std::span<const uint8_t> bytes)
{
    // Walks back over continuation bytes to the nearest byte that is not one and judges the
    // sequence from there. For 41 E2 82 the first step skips 82, the second finds E2, which
    // announces three bytes while two are present, so the answer is 2.
    const size_t size = bytes.size();
    // Three steps are enough because a UTF-8 sequence has at most four bytes, so a cut one has at
    // most three. After a complete F0 9F 98 80 all three steps see continuation bytes and the loop
    // ends with 0.
    for (size_t back = 1; back <= 3 && back <= size; back++) {
        const uint8_t byte = bytes[size - back];
        if ((byte & 0xC0) == 0x80)
            continue;
        const uint8_t announced = utf8_sequence_length(byte);
        // The sequence is complete, or the byte announces nothing longer than what is there, so
        // waiting for more input would change nothing. Whatever is wrong with it is left to
        // utf8_string.
        if (announced <= back)
            return 0;
        // The bytes are packed with the first one lowest: E2 82 becomes 0x82E2.
        uint32_t packed = 0;
        for (size_t i = 0; i < back; i++)
            packed |= uint32_t(bytes[size - back + i]) << (8 * i);
        // A start that no further byte could make valid is not held back; it is replaced or
        // reported in this call instead of the next.
        return utf8_decode_code_point(packed, announced, back).prefix_valid ? back : 0;
    }
    return 0;
}

// The order matters: kept bytes are joined on first, then the byte order mark is looked for, then
// a cut tail is set aside, and only what remains is decoded. Looking for the mark before joining
// would miss one split between two chunks.
JSC::EncodedJSValue decode_utf8(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSTextDecoder* decoder, std::span<const uint8_t> input, bool stream)
{
    // A sequence split across calls: the kept bytes go in front (the one case with a copy).
    WTF::Vector<uint8_t> joined;
    std::span<const uint8_t> bytes = input;
    if (decoder->utf8_pending_count) {
        joined.append(std::span<const uint8_t>(decoder->utf8_pending, decoder->utf8_pending_count));
        joined.append(input);
        // The kept bytes now live in `joined`. Without this a final call would leave them counted
        // until the reset, and the tail step below starts from a clean count.
        decoder->utf8_pending_count = 0;
        bytes = joined.span();
    }
    // With `ignore_bom` the mark stays in the text as U+FEFF. `bom_seen` limits the removal to the
    // start of a text: a second EF BB BF right after the first, or in a later chunk, is an
    // ordinary character.
    if (!decoder->ignore_bom && !decoder->bom_seen && bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        bytes = bytes.subspan(3), decoder->bom_seen = true;
    // Only a streamed call holds a cut sequence back, three bytes at most. In a final call the
    // tail stays in `bytes`, where it is invalid and so becomes U+FFFD or the fatal error.
    if (stream) {
        const size_t tail = incomplete_utf8_tail(bytes);
        std::copy(bytes.end() - tail, bytes.end(), decoder->utf8_pending);
        decoder->utf8_pending_count = static_cast<uint8_t>(tail);
        bytes = bytes.first(bytes.size() - tail);
    }
    // Nothing is marked while all the input is still held back. With chunks EF BB and BF the first
    // call keeps two bytes and leaves `bom_seen` false, so the second call joins the three and
    // removes the mark.
    if (!bytes.empty())
        decoder->bom_seen = true;
    bool error = false;
    WTF::String text = bytes.empty() ? WTF::emptyString() : utf8_string(bytes, error);
    if (!stream)
        decoder->reset();
    // A streamed call has not been reset yet, so this is where its kept tail and `bom_seen` go
    // before the exception leaves; the next call then starts a new text.
    if (error && decoder->fatal) {
        decoder->reset();
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ENCODING_INVALID_ENCODED_DATA, "Invalid byte sequence"_s);
    }
    return string_result(global, scope, WTFMove(text));
}

// Two routes: valid, aligned little-endian input is copied whole, and everything else goes unit by
// unit through `take`, which carries an odd byte and an unpaired lead surrogate from one call to
// the next.
JSC::EncodedJSValue decode_utf16(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSTextDecoder* decoder, std::span<const uint8_t> input, bool stream)
{
    const bool big_endian = decoder->encoding == Encoding::utf16be;
    const auto unit_at = [&](uint8_t first, uint8_t second) -> char16_t {
        return big_endian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    };
    size_t position = 0;
    // Removing the mark here lets the copying route below start right after it. It needs a clean
    // start: with a byte or a lead surrogate carried over, input[0] and input[1] are not the first
    // unit of the text.
    if (!decoder->ignore_bom && !decoder->bom_seen && !decoder->has_pending_byte && !decoder->has_lead_surrogate && input.size() >= 2
        && unit_at(input[0], input[1]) == 0xFEFF)
        position = 2, decoder->bom_seen = true;
    // Valid little-endian text with nothing pending is the bytes themselves.
    const size_t rest = input.size() - position;
    // An odd length would leave half a unit over, and carried state would shift or join the first
    // unit, so either sends the text to the slow route. Empty input goes there too, since a final
    // call may still have to report what is pending.
    if (!big_endian && !decoder->has_pending_byte && !decoder->has_lead_surrogate && rest % 2 == 0 && rest) {
        const auto* units = reinterpret_cast<const char16_t*>(input.data() + position);
        // The alignment test comes before the units are read as char16_t; a view may start at an
        // odd address. Valid text cannot end in a lone lead surrogate, so this route leaves
        // nothing to carry over.
        if (reinterpret_cast<uintptr_t>(units) % alignof(char16_t) == 0 && ::simdutf::validate_utf16le(units, rest / 2)) {
            // The text has begun, so a U+FEFF at the start of a later chunk is kept as a
            // character.
            decoder->bom_seen = true;
            std::span<char16_t> out;
            auto impl = WTF::StringImpl::tryCreateUninitialized(rest / 2, out);
            if (impl)
                std::memcpy(out.data(), units, rest);
            // The reset is done whether or not the allocation worked; a null `impl` then reaches
            // string_result as a null string and becomes the exception.
            if (!stream)
                decoder->reset();
            return string_result(global, scope, impl ? WTF::String(WTFMove(impl)) : WTF::String());
        }
    }
    UnitBuffer out;
    // The most that can come out. A carried lead surrogate and a carried byte met by one new byte
    // that completes an 'A' give U+FFFD and 'A': two units from a `rest` of 1, which is 1 / 2 + 2.
    out.reserveInitialCapacity(rest / 2 + 2);
    bool error = false;
    // Handles one whole unit. A lead surrogate produces no output until the following unit is
    // known, which may be in a later call.
    const auto take = [&](char16_t unit) {
        // A mark split across two chunks is only seen here.
        if (!decoder->bom_seen) {
            // Set by the first unit whatever it is, so only a mark in first place is dropped.
            decoder->bom_seen = true;
            if (unit == 0xFEFF && !decoder->ignore_bom)
                return;
        }
        // A held lead followed by anything but a trail costs one U+FFFD, and the new unit is then
        // judged for itself: D83D 0041 gives U+FFFD and 'A', while D83D D83D gives U+FFFD and
        // holds the second lead.
        if (decoder->has_lead_surrogate) {
            decoder->has_lead_surrogate = false;
            if (U16_IS_TRAIL(unit)) {
                out.append(decoder->lead_surrogate);
                out.append(unit);
                return;
            }
            out.append(0xFFFD);
            error = true;
        }
        if (U16_IS_LEAD(unit)) {
            decoder->has_lead_surrogate = true;
            decoder->lead_surrogate = unit;
        } else if (U16_IS_TRAIL(unit)) {
            out.append(0xFFFD);
            error = true;
        } else {
            out.append(unit);
        }
    };
    // Completes the unit cut by the previous call: little-endian 41, then 00, gives 'A'. An empty
    // chunk skips this and leaves the byte pending.
    if (decoder->has_pending_byte && position < input.size()) {
        decoder->has_pending_byte = false;
        take(unit_at(decoder->pending_byte, input[position++]));
    }
    // Written as `position + 1 < size` so that both bytes of the unit are present and an odd last
    // byte stays for the step below.
    for (; position + 1 < input.size(); position += 2)
        take(unit_at(input[position], input[position + 1]));
    if (position < input.size()) {
        decoder->has_pending_byte = true;
        decoder->pending_byte = input[position];
    }
    // The end of the text. A held lead surrogate and an odd byte together count as one unfinished
    // sequence and make a single U+FFFD.
    if (!stream) {
        if (decoder->has_pending_byte || decoder->has_lead_surrogate) {
            out.append(0xFFFD);
            error = true;
        }
        decoder->reset();
    }
    // As in decode_utf8, the state is cleared before throwing even within a stream, and the text
    // collected so far is discarded.
    if (error && decoder->fatal) {
        decoder->reset();
        return throw_invalid_data(global, scope, big_endian ? "UTF-16BE"_s : "UTF-16LE"_s);
    }
    return string_result(global, scope, WTF::String::adopt(WTFMove(out)));
}

// windows-1252, the other single-byte encodings and x-user-defined: one character per byte. Text
// that stays within Latin-1 (windows-1252 maps only 0x80-0x9F elsewhere) becomes a one-byte string,
// as node makes it: half the memory, and the one-byte paths of every later use.
JSC::EncodedJSValue decode_single_byte(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSTextDecoder* decoder, std::span<const uint8_t> bytes)
{
    // unit_of maps every byte below 0x80 to itself, so ASCII input needs no table in any of these
    // encodings.
    if (::simdutf::validate_ascii(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        return string_result(global, scope, ascii_string(bytes));
    // Null for windows-1252 and x-user-defined, which unit_of tells apart by the encoding. The
    // tables start at byte 0x80, hence the subtraction below.
    const char16_t* table = text_codec::single_byte_table(decoder->encoding);
    const auto unit_of = [&](uint8_t byte) -> char16_t {
        if (byte < 0x80)
            return byte;
        if (table)
            return table[byte - 0x80];
        // Maps 0x80 to U+F780 and 0xFF to U+F7FF, within the private use area. These never fit in
        // Latin-1, so such text always ends up two bytes wide.
        if (decoder->encoding == Encoding::x_user_defined)
            return char16_t(0xF700 + byte);
        return windows1252_code_unit(byte);
    };
    // One byte gives one unit, so this is the exact length of the result in either width.
    const size_t size = bytes.size();
    // Starts out optimistic with a one-byte string and moves to a two-byte one only at the first
    // character that does not fit.
    std::span<LChar> narrow;
    auto narrow_impl = WTF::StringImpl::tryCreateUninitialized(size, narrow);
    if (!narrow_impl)
        return string_result(global, scope, {});
    size_t i = 0;
    constexpr size_t block = 32;
    while (i < size) {
        // The block copy holds only for windows-1252, where bytes outside 0x80-0x9F equal their
        // code points. A short remainder at the end takes the byte loop.
        if (decoder->encoding == Encoding::windows1252 && i + block <= size) {
            // A block with no byte in 0x80-0x9F is its own Latin-1 text; eight bytes a word, a
            // byte of 100xxxxx shows as a zero byte after the mask and xor.
            uint64_t control = 0;
            for (size_t k = 0; k < block; k += 8) {
                uint64_t word;
                std::memcpy(&word, bytes.data() + i + k, 8);
                // Byte 0x93 masks to 0x80 and becomes 0, while 0xA9 gives 0x20 and 0x41 gives
                // 0xC0.
                const uint64_t marked = (word & 0xE0E0E0E0E0E0E0E0ull) ^ 0x8080808080808080ull;
                // The usual test for a zero byte in a word. A borrow can also flag a byte above a
                // real zero, but nothing is flagged without one, and only zero or non-zero is used
                // here.
                control |= (marked - 0x0101010101010101ull) & ~marked & 0x8080808080808080ull;
            }
            if (!control) {
                std::memcpy(narrow.data() + i, bytes.data() + i, block);
                i += block;
                continue;
            }
        }
        // Goes byte by byte to the end of this block only, so the block test gets another chance
        // after a stray 0x80-0x9F byte that still fitted.
        const size_t stop = std::min(size, i + block);
        for (; i < stop; i++) {
            const char16_t unit = unit_of(bytes[i]);
            if (unit > 0xFF)
                break;
            narrow[i] = LChar(unit);
        }
        // The inner loop stopped early, at a character above 0xFF; `i` stays on it and the
        // two-byte part takes over from there.
        if (i < stop)
            break;
    }
    // No check of `fatal` is needed here: U+FFFD is above 0xFF, so text that stayed narrow cannot
    // contain an error.
    if (i == size)
        return string_result(global, scope, WTF::String(WTFMove(narrow_impl)));
    // A character past Latin-1 (or a replacement): two-byte text from here on.
    std::span<char16_t> out;
    auto impl = WTF::StringImpl::tryCreateUninitialized(size, out);
    if (!impl)
        return string_result(global, scope, {});
    // The first `i` characters are already decoded and only need widening. After that the narrow
    // string is released, and `narrow` must not be used again.
    std::copy(narrow.begin(), narrow.begin() + i, out.begin());
    narrow_impl = nullptr;
    bool error = false;
    for (; i < size; i++) {
        const char16_t unit = unit_of(bytes[i]);
        // U+FFFD out of unit_of stands for a byte the encoding does not assign. The loop runs to
        // the end either way; `fatal` is looked at once afterwards.
        error |= unit == 0xFFFD;
        out[i] = unit;
    }
    // There is no state to reset, as no byte depends on another. The name goes through a
    // std::string because fromLatin1 reads up to a terminating zero, which a string_view does not
    // promise.
    if (error && decoder->fatal)
        return throw_invalid_data(global, scope, WTF::String::fromLatin1(std::string(text_codec::encoding_name(decoder->encoding)).c_str()));
    return string_result(global, scope, WTF::String(WTFMove(impl)));
}

JSC::EncodedJSValue decode_legacy(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSTextDecoder* decoder, std::span<const uint8_t> bytes, bool stream)
{
    // The codec is made on first use and then kept, since it holds the unfinished sequence and
    // shift state between streamed calls. After a reset() the pointer is null again and the next
    // text gets a fresh codec.
    if (!decoder->legacy) {
        const std::string_view name = text_codec::encoding_name(decoder->encoding);
        decoder->legacy.reset(TextCodec__createForName(name.data(), name.size()));
    }
    bool error = false;
    // The last call of a text flushes, so an unfinished sequence counts as an error there. A fatal
    // decoder also stops at the first error, because its text would be thrown away.
    KivString text = TextCodec__decode(decoder->legacy.get(), bytes.data(), bytes.size(), !stream, decoder->fatal, &error);
    // The codec can go before the result is used: the returned string has its own storage and does
    // not refer to the codec.
    if (!stream || (error && decoder->fatal))
        decoder->reset();
    if (error && decoder->fatal) {
        // A non-empty result holds one reference. Nobody takes it over when an exception is
        // thrown, so it is released here; on the normal path transferToWTFString takes it.
        text.deref();
        return throw_invalid_data(global, scope, WTF::String::fromLatin1(std::string(text_codec::encoding_name(decoder->encoding)).c_str()));
    }
    if (text.tag == KivStringTag::Empty)
        return JSC::JSValue::encode(JSC::jsEmptyString(global->vm()));
    return string_result(global, scope, text.transferToWTFString());
}

// Reads the options, then the input, then hands the bytes to the decoder for the encoding. A call
// without `stream` also ends the current text, so decode() with no arguments flushes what earlier
// chunks left pending.
JSC_DEFINE_HOST_FUNCTION(textDecoderDecode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* decoder = operation_receiver<JSTextDecoder>(global, scope, frame->thisValue(), "TextDecoder"_s, "decode"_s);
    if (!decoder)
        return {};
    bool stream = false;
    // Reading `stream` can run a getter, and that script may detach or resize the input buffer.
    // The options are therefore read before any address or length is taken. A value that is not an
    // object is ignored and means no streaming.
    if (JSC::JSValue options = frame->argument(1); options.isObject()) {
        JSC::JSValue value = JSC::asObject(options)->get(global, JSC::Identifier::fromString(vm, "stream"_s));
        RETURN_IF_EXCEPTION(scope, {});
        stream = value.toBoolean(global);
    }
    std::span<const uint8_t> bytes;
    JSC::JSValue input = frame->argument(0);
    // Covers typed arrays and DataView, honouring the view's own offset and length. A detached or
    // out-of-bounds view counts as empty input, not as an error, so a final call still flushes.
    if (auto* view = input.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBufferView*>(input.asCell()) : nullptr) {
        if (!view->isDetached() && !view->isOutOfBounds())
            bytes = std::span(static_cast<const uint8_t*>(view->vector()), view->byteLength());
    } else if (auto* buffer = input.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBuffer*>(input.asCell()) : nullptr) {
        if (!buffer->impl()->isDetached())
            bytes = std::span(static_cast<const uint8_t*>(buffer->impl()->data()), buffer->impl()->byteLength());
    } else if (!input.isUndefined()) {
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "TextDecoder.decode expects an ArrayBuffer or TypedArray"_s);
    }
    // Every encoding not listed is single-byte, including windows-1252 and x-user-defined, and
    // ignores `stream`. A new multi-byte encoding needs its own case, or its bytes would be mapped
    // one by one.
    switch (decoder->encoding) {
    case Encoding::utf8: return decode_utf8(global, scope, decoder, bytes, stream);
    case Encoding::utf16le:
    case Encoding::utf16be: return decode_utf16(global, scope, decoder, bytes, stream);
    case Encoding::big5:
    case Encoding::euc_jp:
    case Encoding::iso2022_jp:
    case Encoding::shift_jis:
    case Encoding::euc_kr:
    case Encoding::gbk:
    case Encoding::gb18030:
    case Encoding::replacement: return decode_legacy(global, scope, decoder, bytes, stream);
    default: return decode_single_byte(global, scope, decoder, bytes);
    }
}

JSC_DEFINE_HOST_FUNCTION(textDecoderEncoding, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* decoder = attribute_receiver<JSTextDecoder>(global, scope, frame->thisValue(), "TextDecoder"_s, "encoding"_s);
    if (!decoder)
        return {};
    // The canonical name, not the label given to the constructor: a decoder made with " UTF8 "
    // reports "utf-8".
    std::string_view name = text_codec::encoding_name(decoder->encoding);
    return JSC::JSValue::encode(JSC::jsString(global->vm(), WTF::String(std::span(reinterpret_cast<const LChar*>(name.data()), name.size()))));
}

JSC_DEFINE_HOST_FUNCTION(textDecoderFatal, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* decoder = attribute_receiver<JSTextDecoder>(global, scope, frame->thisValue(), "TextDecoder"_s, "fatal"_s);
    // The empty value is returned only when the receiver check failed and has left its exception
    // pending.
    return decoder ? JSC::JSValue::encode(JSC::jsBoolean(decoder->fatal)) : JSC::EncodedJSValue();
}

JSC_DEFINE_HOST_FUNCTION(textDecoderIgnoreBOM, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* decoder = attribute_receiver<JSTextDecoder>(global, scope, frame->thisValue(), "TextDecoder"_s, "ignoreBOM"_s);
    return decoder ? JSC::JSValue::encode(JSC::jsBoolean(decoder->ignore_bom)) : JSC::EncodedJSValue();
}

// Validates in a fixed order: label, `fatal`, `ignoreBOM`, and only then the structure of the new
// object. Each step can throw, and the first failure decides which error the caller sees.
JSC_DEFINE_HOST_FUNCTION(constructTextDecoder, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Encoding encoding = Encoding::utf8;
    JSC::JSValue label = frame->argument(0);
    if (!label.isUndefined()) {
        // Only strings and String objects are accepted; null or a number is refused instead of
        // being converted and looked up.
        if (!label.isString() && !(label.isObject() && JSC::asObject(label)->inherits<JSC::StringObject>()))
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "TextDecoder(encoding) label is invalid"_s);
        // For a String object the conversion may call script, hence the exception check.
        WTF::String text = label.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        std::optional<Encoding> found;
        // No label in the table could match non-ASCII text, and the test makes the narrowing to
        // char below lossless. Otherwise `found` stays empty and leads to the same error as an
        // unknown label.
        if (text.containsOnlyASCII()) {
            std::string ascii(text.length(), '\0');
            for (unsigned i = 0; i < text.length(); i++)
                ascii[i] = static_cast<char>(text[i]);
            found = text_codec::encoding_for_label(ascii);
        }
        // The replacement encoding (the labels of ISO-2022-KR, HZ and the like) is only for
        // documents: the standard's TextDecoder refuses it.
        if (!found || *found == Encoding::replacement)
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ENCODING_NOT_SUPPORTED, makeString("Unsupported encoding label \""_s, text, '"'));
        encoding = *found;
    }
    bool fatal = false;
    bool ignore_bom = false;
    JSC::JSValue options = frame->argument(1);
    // Only undefined means defaults. Null is not an object here, so passing it throws.
    if (!options.isUndefined()) {
        if (!options.isObject())
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "TextDecoder(options) is invalid"_s);
        JSC::JSObject* object = JSC::asObject(options);
        JSC::JSValue value = object->get(global, JSC::Identifier::fromString(vm, "fatal"_s));
        RETURN_IF_EXCEPTION(scope, {});
        // `fatal` follows truthiness, so 1 turns it on, while `ignoreBOM` below must be a real
        // boolean or undefined and throws for 1.
        fatal = value.toBoolean(global);
        value = object->get(global, JSC::Identifier::fromString(vm, "ignoreBOM"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (value.isBoolean())
            ignore_bom = value.asBoolean();
        else if (!value.isUndefined())
            return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "TextDecoder(options) ignoreBOM is invalid. Expected boolean value"_s);
    }
    JSC::Structure* structure = instance_structure(global, scope, frame, text_codec_slots::decoder_structure);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSTextDecoder::create(vm, structure, encoding, fatal, ignore_bom));
}

// An array from createUninitialized holds arbitrary memory, so callers have to write all `length`
// bytes before script can see it. They also check for an exception first, as the allocation may
// fail.
JSC::JSUint8Array* new_bytes(JSC::JSGlobalObject* global, size_t length)
{
    JSC::Structure* structure = global->typedArrayStructure(JSC::TypeUint8, false);
    // Large arrays come from a separate allocator with its own minimum size; smaller ones are
    // ordinary engine arrays.
    if (length >= kept_byte_arrays::minimum)
        return kept_byte_arrays::create(global, structure, length);
    return JSC::JSUint8Array::createUninitialized(global, structure, length);
}

// The UTF-8 length of UTF-16 text whose lone surrogates become U+FFFD (three bytes each).
size_t utf8_length_replacing(std::span<const char16_t> units)
{
    // Has to count exactly what write_code_point writes, because encode() sizes its array from
    // this. 'a', a lone D800 and 'b' give 1 + 3 + 1 = 5 bytes.
    size_t length = 0;
    for (size_t i = 0; i < units.size(); i++) {
        const char16_t unit = units[i];
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (U16_IS_LEAD(unit) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1]))
            length += 4, i++;
        else
            length += 3;
    }
    return length;
}

// Writes the code point that starts at units[i] if it fits in `room`; its unit count, or 0.
size_t write_code_point(std::span<const char16_t> units, size_t i, uint8_t* out, size_t room, size_t& written)
{
    // Returns the units used, 1 or 2, so 0 can only mean that the code point did not fit.
    // `written` is set on success only.
    uint32_t c = units[i];
    size_t used = 1;
    if (U16_IS_LEAD(c) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1]))
        c = U16_GET_SUPPLEMENTARY(c, units[i + 1]), used = 2;
    else if (U16_IS_SURROGATE(c))
        c = 0xFFFD;
    const size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // Checked before the first byte is stored: a code point is written whole or not at all, and
    // the output never ends in a cut sequence.
    if (size > room)
        return 0;
    if (size == 1) {
        out[0] = uint8_t(c);
    } else if (size == 2) {
        out[0] = uint8_t(0xC0 | c >> 6), out[1] = uint8_t(0x80 | (c & 0x3F));
    } else if (size == 3) {
        out[0] = uint8_t(0xE0 | c >> 12), out[1] = uint8_t(0x80 | (c >> 6 & 0x3F)), out[2] = uint8_t(0x80 | (c & 0x3F));
    } else {
        // D83D DE00 is U+1F600: the shifts by 18, 12, 6 and 0 leave 0, 1F, 18 and 0, which gives
        // F0 9F 98 80.
        out[0] = uint8_t(0xF0 | c >> 18), out[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
        out[2] = uint8_t(0x80 | (c >> 6 & 0x3F)), out[3] = uint8_t(0x80 | (c & 0x3F));
    }
    written = size;
    return used;
}

// `read` counts source units, so a surrogate pair adds two and a Latin-1 character one; `written`
// counts bytes.
struct EncodedInto {
    size_t read = 0;
    size_t written = 0;
};

// Characters whose UTF-8 form starts in `bytes` (every byte but a continuation byte starts one).
size_t utf8_lead_bytes(const uint8_t* bytes, size_t count)
{
    // Gives the character count for output made of whole characters: 61 C3 A9 has two such bytes
    // and came from two Latin-1 characters.
    size_t leads = 0;
    for (size_t i = 0; i < count; i++)
        leads += (bytes[i] & 0xC0) != 0x80;
    return leads;
}

EncodedInto encode_latin1_into(std::span<const LChar> chars, uint8_t* out, size_t room)
{
    // Also covers a detached destination, whose `out` is null and whose `room` is 0; nothing below
    // has to test the pointer.
    if (!room || chars.empty())
        return {};
    // A Latin-1 character takes at most two bytes, so with twice the length available the loop can
    // write without checking the room.
    if (chars.size() <= 64 && room >= 2 * chars.size()) {
        // Short text: a plain loop beats the vector routine's set-up; ASCII goes eight bytes at a time.
        const LChar* in = chars.data();
        const size_t size = chars.size();
        size_t at = 0;
        // Converts characters `from` up to `to`, advancing `at`. E9 is split into C0 | 3 and 80 |
        // 29 (hex), which is C3 A9.
        const auto put = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; i++) {
                const LChar c = in[i];
                if (c < 0x80) {
                    out[at++] = c;
                } else {
                    out[at++] = uint8_t(0xC0 | c >> 6);
                    out[at++] = uint8_t(0x80 | (c & 0x3F));
                }
            }
        };
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            // One high bit anywhere means a non-ASCII character in these eight, and the whole
            // group is converted singly. Otherwise the bytes are already UTF-8 and go over as one
            // word.
            if (word & 0x8080808080808080ull) {
                put(i, i + 8);
                continue;
            }
            std::memcpy(out + at, &word, 8);
            at += 8;
        }
        // The last characters, up to seven, that did not fill a word.
        put(i, size);
        return { size, at };
    }
    const char* latin1 = reinterpret_cast<const char*>(chars.data());
    char* output = reinterpret_cast<char*>(out);
    // Cheapest test first. The exact length is worth counting only when `room` lies between one
    // and two bytes a character: below that the text cannot fit whole, above it always does.
    if (room >= 2 * chars.size() || (room >= chars.size() && ::simdutf::utf8_length_from_latin1(latin1, chars.size()) <= room))
        return { chars.size(), ::simdutf::convert_latin1_to_utf8(latin1, chars.size(), output) };
    // Whole characters as far as they fit; how many went is read back from the bytes written.
    const size_t written = ::simdutf::convert_latin1_to_utf8_safe(latin1, chars.size(), output, room);
    return { utf8_lead_bytes(out, written), written };
}

// Lone surrogates become U+FFFD, one code point at a time.
EncodedInto encode_utf16_replacing_into(std::span<const char16_t> units, uint8_t* out, size_t room)
{
    // Stops at the first code point that does not fit, even if a shorter one follows, so `read`
    // marks a clean point from which a caller can go on.
    EncodedInto done;
    while (done.read < units.size() && done.written < room) {
        size_t size = 0;
        const size_t used = write_code_point(units, done.read, out + done.written, room - done.written, size);
        if (!used)
            break;
        done.read += used;
        done.written += size;
    }
    return done;
}

// Picks the cheapest conversion the room allows, and leaves to the replacing loop any text with a
// lone surrogate, which the vector conversions for valid text cannot take.
EncodedInto encode_utf16_into(std::span<const char16_t> units, uint8_t* out, size_t room)
{
    if (!room || units.empty())
        return {};
    char* output = reinterpret_cast<char*>(out);
    // Three bytes a unit is the worst case: a pair needs four bytes for two units. Empty text has
    // already returned, so a result of 0 cannot be a real length, and the replacing loop then
    // starts over from the first unit.
    if (room >= 3 * units.size()) {
        // Room for any text of this length; 0 means a lone surrogate.
        if (const size_t written = ::simdutf::convert_utf16_to_utf8(units.data(), units.size(), output))
            return { units.size(), written };
        return encode_utf16_replacing_into(units, out, room);
    }
    // The two conversions below require valid text, so this test has to come before them.
    if (!::simdutf::validate_utf16(units.data(), units.size()))
        return encode_utf16_replacing_into(units, out, room);
    if (::simdutf::utf8_length_from_utf16(units.data(), units.size()) <= room)
        return { units.size(), ::simdutf::convert_valid_utf16_to_utf8(units.data(), units.size(), output) };
    // Valid text that is too long for the room: the helper reports through `done.read` how many
    // units it used.
    EncodedInto done;
    done.written = convert_valid_utf16_to_utf8_bounded(units.data(), units.size(), output, room, done.read);
    return done;
}

// { read, written }: a plain object with room for just its two properties (half the cell of
// `new Object()`, which matters in loops of short calls). The structure comes from the realm's
// cache of empty objects and the engine's transitions, so every encoder shares it, and is kept by
// the encoder for its realm.
JSC::JSObject* encode_into_result(JSC::JSGlobalObject* global, JSC::VM& vm, JSTextEncoder* encoder, EncodedInto done)
{
    JSC::Structure* structure = encoder->into_result.get();
    // An encoder can be used with a function of another realm. The cached structure belongs to the
    // realm it was made in, so a different `global` replaces it.
    if (!structure || structure->globalObject() != global) {
        const BuiltinNamesTable& names = WebCore::JSVMClientData::from(vm)->builtinNames();
        structure = global->structureCache().emptyObjectStructureForPrototype(global, global->objectPrototype(), 2);
        const JSC::Identifier* keys[2] = { &names.readPublicName(), &names.writtenPublicName() };
        for (JSC::PropertyOffset expected = 0; const JSC::Identifier* key : keys) {
            JSC::PropertyOffset offset;
            // Looks for a transition that already exists before adding one, so that every encoder
            // arrives at the same structure.
            JSC::Structure* next = JSC::Structure::addPropertyTransitionToExistingStructure(structure, *key, 0, offset);
            structure = next ? next : JSC::Structure::addPropertyTransition(vm, structure, *key, 0, offset);
            // The result is filled by slot number.
            RELEASE_ASSERT(offset == expected++);
        }
        // The set goes through the write barrier with the encoder as owner, and visitChildrenImpl
        // then keeps the structure alive.
        encoder->into_result.set(vm, encoder, structure);
    }
    JSC::JSObject* result = JSC::constructEmptyObject(vm, structure);
    // Slot 0 is `read` and slot 1 `written`, following the order of `keys`; reordering those would
    // swap the two numbers.
    result->putDirectOffset(vm, 0, JSC::jsNumber(done.read));
    result->putDirectOffset(vm, 1, JSC::jsNumber(done.written));
    return result;
}

// Creates the array at its exact UTF-8 length for each kind of string. Only text with a lone
// surrogate needs a second array.
JSC_DEFINE_HOST_FUNCTION(textEncoderEncode, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!operation_receiver<JSTextEncoder>(global, scope, frame->thisValue(), "TextEncoder"_s, "encode"_s))
        return {};
    JSC::JSValue input = frame->argument(0);
    // A view of the string (it stays alive on the stack while the array is made), not a copy.
    JSC::JSString* string = input.isUndefined() ? JSC::jsEmptyString(vm) : input.toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Viewing can fail as well as the conversion above, since a string built by concatenation is
    // flattened here.
    auto text = string->view(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSUint8Array* array = nullptr;
    if (text->is8Bit()) {
        auto chars = text->span8();
        const char* latin1 = reinterpret_cast<const char*>(chars.data());
        // ASCII is its own UTF-8, so the bytes are copied as they are.
        if (::simdutf::validate_ascii(latin1, chars.size())) {
            array = new_bytes(global, chars.size());
            RETURN_IF_EXCEPTION(scope, {});
            std::memcpy(array->typedVector(), chars.data(), chars.size());
        } else {
            array = new_bytes(global, ::simdutf::utf8_length_from_latin1(latin1, chars.size()));
            RETURN_IF_EXCEPTION(scope, {});
            ::simdutf::convert_latin1_to_utf8(latin1, chars.size(), reinterpret_cast<char*>(array->typedVector()));
        }
    } else {
        auto units = text->span16();
        // Two passes: the length, then a conversion that validates as it goes. A lone surrogate
        // counts two bytes there (U+FFFD takes three), so text that has one fills the array short.
        const size_t counted = ::simdutf::utf8_length_from_utf16(units.data(), units.size());
        array = new_bytes(global, counted);
        RETURN_IF_EXCEPTION(scope, {});
        // The count is tested first because an empty string has nothing to convert. A result other
        // than `counted` means the first array is wrong; it is dropped and the text is encoded
        // again with replacements.
        if (counted && ::simdutf::convert_utf16_to_utf8_safe(units.data(), units.size(), reinterpret_cast<char*>(array->typedVector()), counted) != counted) {
            const size_t length = utf8_length_replacing(units);
            array = new_bytes(global, length);
            RETURN_IF_EXCEPTION(scope, {});
            uint8_t* out = array->typedVector();
            size_t at = 0;
            // `length` was counted by the same rules, so every code point fits, write_code_point
            // does not return 0 and the loop always advances to the end.
            for (size_t i = 0; i < units.size();) {
                size_t written = 0;
                i += write_code_point(units, i, out + at, length - at, written);
                at += written;
            }
        }
    }
    return JSC::JSValue::encode(array);
}

// `@textEncoderEncodeInto(encoder, source, destination)`, under encodeInto (builtins/
// text_codec_classes.js): the bytes written when `source` is a string that went whole, else the
// { read, written } object.
JSC_DEFINE_HOST_FUNCTION(textEncoderEncodeInto, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The encoder arrives as an argument, not as `this`, because the script builtin behind
    // encodeInto passes its own receiver on.
    auto* encoder = operation_receiver<JSTextEncoder>(global, scope, frame->argument(0), "TextEncoder"_s, "encodeInto"_s);
    if (!encoder)
        return {};
    // A view of the string, not a copy: no reference count to touch on this hot path.
    JSC::JSValue source = frame->argument(1);
    // Converting the source can run script that detaches or shrinks the destination, so it is
    // finished before the destination's address and length are read.
    JSC::JSString* string = source.toString(global);
    RETURN_IF_EXCEPTION(scope, {});
    auto text = string->view(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue target = frame->argument(2);
    auto* destination = target.isCell() ? JSC::jsDynamicCast<JSC::JSUint8Array*>(target.asCell()) : nullptr;
    if (!destination) {
        JSGlobalObject::throw_invalid_arg_received(global, "dest", "an instance of Uint8Array", JSC::JSValue::encode(target));
        return {};
    }
    // A detached or out-of-bounds destination has no room: the encoders then report 0 read and 0
    // written instead of failing.
    uint8_t* out = destination->isDetached() || destination->isOutOfBounds() ? nullptr : destination->typedVector();
    const size_t room = out ? destination->length() : 0;
    const EncodedInto done = text->is8Bit() ? encode_latin1_into(text->span8(), out, room) : encode_utf16_into(text->span16(), out, room);
    // A bare number saves making an object. It is enough only when the source was a string to
    // begin with, since then the number read is that string's own length; for a converted value,
    // or a partial write, both counts are returned.
    if (source.isString() && done.read == text->length())
        return JSC::JSValue::encode(JSC::jsNumber(done.written));
    return JSC::JSValue::encode(encode_into_result(global, vm, encoder, done));
}

JSC_DEFINE_HOST_FUNCTION(textEncoderEncoding, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!attribute_receiver<JSTextEncoder>(global, scope, frame->thisValue(), "TextEncoder"_s, "encoding"_s))
        return {};
    return JSC::JSValue::encode(JSC::jsNontrivialString(global->vm(), "utf-8"_s));
}

// util.inspect's views, as node's: a TextEncoder as the plain "{ encoding: 'utf-8' }" (inspected
// with the caller's options), a TextDecoder as "TextDecoder { encoding, fatal, ignoreBOM }" named by
// its constructor (inspected with inspect's defaults); "[TextEncoder]" and "[TextDecoder]" past the
// depth.
JSC_DEFINE_HOST_FUNCTION(textEncoderInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A direct cast with its own error, unlike the other methods, which use the shared receiver
    // check.
    if (!JSC::jsDynamicCast<JSTextEncoder*>(frame->thisValue()))
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type TextEncoder"_s);
    auto call = inspect_call(global, scope, frame);
    if (!call)
        return {};
    // Past the depth no object is built, only the bracketed name, which is looked up on the
    // receiver so that a subclass can show its own.
    if (inspect_past_depth(*call)) {
        WTF::String name = inspected_class_name(global, scope, frame->thisValue(), "TextEncoder"_s);
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(inspect_past_depth_name(global, scope, *call, name, "TextEncoder"_s)));
    }
    JSC::JSObject* shown = JSC::constructEmptyObject(global);
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "encoding"_s), JSC::jsNontrivialString(vm, "utf-8"_s));
    WTF::String text = inspect_text_with(global, scope, *call, shown, call->options);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsString(vm, text));
}

JSC_DEFINE_HOST_FUNCTION(textDecoderInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* decoder = JSC::jsDynamicCast<JSTextDecoder*>(frame->thisValue());
    if (!decoder)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, "Value of \"this\" must be of type TextDecoder"_s);
    auto call = inspect_call(global, scope, frame);
    if (!call)
        return {};
    // Needed on both paths: for the bracketed form past the depth and as the prefix of the full
    // form.
    WTF::String class_name = inspected_class_name(global, scope, decoder, "TextDecoder"_s);
    RETURN_IF_EXCEPTION(scope, {});
    if (inspect_past_depth(*call))
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(inspect_past_depth_name(global, scope, *call, class_name, "TextDecoder"_s)));
    std::string_view name = text_codec::encoding_name(decoder->encoding);
    // The properties are printed in the order in which they are added here.
    JSC::JSObject* shown = JSC::constructEmptyObject(global);
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "encoding"_s), JSC::jsString(vm, WTF::String(std::span(reinterpret_cast<const LChar*>(name.data()), name.size()))));
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "fatal"_s), JSC::jsBoolean(decoder->fatal));
    shown->putDirect(vm, JSC::Identifier::fromString(vm, "ignoreBOM"_s), JSC::jsBoolean(decoder->ignore_bom));
    // Null options select inspect's defaults, where textEncoderInspect passes the caller's options
    // on.
    WTF::String text = inspect_text_with(global, scope, *call, shown, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsString(vm, makeString(class_name, ' ', text)));
}

// Takes no notice of its arguments: a TextEncoder has no options and always writes UTF-8.
JSC_DEFINE_HOST_FUNCTION(constructTextEncoder, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::Structure* structure = instance_structure(global, scope, frame, text_codec_slots::encoder_structure);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSTextEncoder::create(global->vm(), structure));
}

}  // namespace

// Only registers how to make things. Each realm builds its classes when one is first asked for, so
// a program that uses neither class pays for neither.
void install_text_codec_classes()
{
    // One run makes the prototype, the constructor and the structure together, so that instances
    // and `TextDecoder.prototype` share the same prototype object.
    Host::register_lazy_value(text_codec_slots::decoder_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_function(vm, global, prototype, "decode"_s, 0, textDecoderDecode);
        put_getter(vm, global, prototype, "encoding"_s, textDecoderEncoding);
        put_getter(vm, global, prototype, "fatal"_s, textDecoderFatal);
        put_getter(vm, global, prototype, "ignoreBOM"_s, textDecoderIgnoreBOM);
        put_inspect(vm, global, prototype, textDecoderInspect);
        // A plain call goes to callWithoutNew, and `new` goes to constructTextDecoder.
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "TextDecoder"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructTextDecoder);
        link_constructor(vm, constructor, prototype, "TextDecoder"_s);
        // Fills the constructor's slot from inside the structure's maker. Were the constructor
        // made separately, it could end up linked to a second prototype.
        global->setLazyValue(text_codec_slots::decoder_constructor, constructor);
        return JSTextDecoder::createStructure(vm, global, prototype);
    });
    // When the constructor is asked for first, this goes by way of the structure slot, whose maker
    // stores the constructor as a side effect.
    Host::register_lazy_value(text_codec_slots::decoder_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, text_codec_slots::decoder_structure, text_codec_slots::decoder_constructor);
    });
    Host::register_lazy_value(text_codec_slots::encoder_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_function(vm, global, prototype, "encode"_s, 0, textEncoderEncode);
        const auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
        // The native half of encodeInto, under a private name that ordinary script cannot spell.
        // Its three parameters are the encoder, the source and the destination.
        global->putDirect(vm, names.textEncoderEncodeIntoPrivateName(), JSC::JSFunction::create(vm, global, 3, "textEncoderEncodeInto"_s, textEncoderEncodeInto, JSC::ImplementationVisibility::Private),
            JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
        // The public encodeInto is a script builtin that calls the private function above, so the
        // private one has to be in place on this realm's global.
        prototype->putDirect(vm, JSC::Identifier::fromString(vm, "encodeInto"_s), builtins::create_builtin_function(global, builtins::BuiltinFunctionId::textCodecClassesEncodeInto), 0);
        put_getter(vm, global, prototype, "encoding"_s, textEncoderEncoding);
        put_inspect(vm, global, prototype, textEncoderInspect);
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "TextEncoder"_s, callWithoutNew, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructTextEncoder);
        link_constructor(vm, constructor, prototype, "TextEncoder"_s);
        global->setLazyValue(text_codec_slots::encoder_constructor, constructor);
        return JSTextEncoder::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(text_codec_slots::encoder_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, text_codec_slots::encoder_structure, text_codec_slots::encoder_constructor);
    });
    // Both global names resolve to the constructor slots, so the first mention of a name in script
    // sets off the makers above.
    Host::register_lazy_global("TextDecoder", Host::LazyGlobalKind::Value, text_codec_slots::decoder_constructor);
    Host::register_lazy_global("TextEncoder", Host::LazyGlobalKind::Value, text_codec_slots::encoder_constructor);
}

}  // namespace kiv::web
