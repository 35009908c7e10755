/*
 * Turns a script argument into text or bytes for native code, on the script thread or for
 * asynchronous work. StringOrBuffer::from_js tries array buffers first, then strings, and records
 * in the object's fields what it holds: a pin, a protection, a string reference or an owned copy.
 * StringOrBuffer::drop gives back what those fields record. KivString__toUTF8 supplies the UTF-8
 * view, borrowing characters where it can and transcoding otherwise.
 */
#include "engine/string_or_buffer.h"

#include <JavaScriptCore/StringObject.h>

#include "engine/bridge_internal.h"
#include "engine/strong.h"
#include "sys/release_rules.h"

namespace kiv {

using bridge::decode;

// Packs address and width into one word: with flag 4 set the address stays as it is, otherwise
// utf16_bit is added. No reference is taken, so the result must not outlive the string.
static TaggedText chars_of(const WTF::StringImpl* impl)
{
    const EngineStringHeader* header = EngineStringHeader::of(impl);
    uint64_t address = reinterpret_cast<uint64_t>(header->characters);
    return {(header->flags & 4) ? address : address | TaggedText::utf16_bit, header->length};
}

// The slice of an engine string holds its own reference or its own bytes. A borrowed host string
// gets no such reference, so it must outlive the slice.
Utf8Slice KivString__toUTF8(const KivString& string)
{
    switch (string.tag) {
    case KivStringTag::EngineString: {
        const TaggedText chars = chars_of(string.payload.engine);
        // Well-formed UTF-16 takes the vector routines, counted once and converted with validation
        // in the same pass; lone surrogates (U+FFFD) take the general path.
        if (chars.is_utf16() && chars.length != 0) {
            const char16_t* units = chars.units().data();
            const size_t counted = ::simdutf::utf8_length_from_utf16(units, chars.length);
            ByteList out = ByteList::with_capacity(counted);
            const size_t written = ::simdutf::convert_utf16_to_utf8_safe(units, chars.length, out.unused().data(), counted);
            // The count sizes the buffer exactly: U+00E9 and U+20AC need 2 + 3 = 5 bytes. If the
            // conversion writes another number, the buffer is dropped uncommitted and the general
            // path below starts over.
            if (written == counted) {
                out.commit(written);
                return Utf8Slice::owned(std::move(out));
            }
        }
        // Latin-1 with non-ASCII letters: one vector conversion instead of a loop over the letters
        // (all-ASCII Latin-1 is its own UTF-8, borrowed below).
        if (chars.is_latin1() && chars.length != 0) {
            const std::string_view latin1 = chars.bytes();
            // Each non-ASCII Latin-1 letter takes two bytes in UTF-8, so a four-letter word with
            // one accent becomes 5 bytes and cannot be borrowed.
            if (!::simdutf::validate_ascii(latin1.data(), latin1.size())) {
                ByteList out = ByteList::with_capacity(::simdutf::utf8_length_from_latin1(latin1.data(), latin1.size()));
                out.commit(::simdutf::convert_latin1_to_utf8(latin1.data(), latin1.size(), out.unused().data()));
                return Utf8Slice::owned(std::move(out));
            }
            engine_string_ref(string.payload.engine);
            return Utf8Slice::engine_backed(reinterpret_cast<EngineStringImpl*>(string.payload.engine), latin1);
        }
        // Reached by empty strings and by UTF-16 that the conversion above did not accept. A
        // borrowed result still lacks a reference, which is added below.
        Utf8Slice slice = utf8_slice_of_engine_chars(chars);
        if (slice.tag() != Utf8Slice::Tag::borrowed)
            return slice;
        engine_string_ref(string.payload.engine);
        return Utf8Slice::engine_backed(reinterpret_cast<EngineStringImpl*>(string.payload.engine), slice.view());
    }
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString:
        // The allocated mark shares the pointer word, so it is cleared before the word is read as
        // a TaggedText.
        return TaggedText {string.payload.host.ptr & ~HostString::allocated_bit, string.payload.host.len}.to_utf8_slice();
    default: return Utf8Slice::borrowed({});
    }
}

// Writes `out` only when it returns Read::Value; otherwise the caller's object keeps what it had.
StringOrBuffer::Read StringOrBuffer::from_js(StringOrBuffer* out, JSC::JSGlobalObject* global, EncodedJSValue value, bool is_async, bool accept_string_objects)
{
    JSC::JSValue v = decode(value);
    if (!v || !v.isCell())
        return Read::Neither;
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(value, global, &record)) {
        StringOrBuffer result;
        result.tag = Tag::Buffer;
        if (is_async && JSValue__isWasmMemoryBytes(value)) {
            // memory.grow() detaches a WebAssembly memory's buffer even when pinned, and the memory
            // is freed once collected: the work reads a copy.
            result.slice = Utf8Slice::from_copy(std::string_view(reinterpret_cast<const char*>(record.ptr), record.byte_len));
            // StringOrBuffer::bytes reads buffer.ptr for this tag, so the record must point at the
            // copy. Neither pin nor protection is taken, and both flags stay false.
            record.ptr = reinterpret_cast<uint8_t*>(const_cast<char*>(result.slice.view().data()));
        } else if (is_async) {
            // The result is kept so that drop unpins only what was pinned here. The protection
            // below keeps the value from being collected while the work runs.
            result.pinned = JSValue__pinArrayBuffer(value);
            JSValue__asArrayBuffer(value, global, &record);  // pinning may have moved the bytes
            JSValue__protect(value);
            result.protected_value = true;
        }
        result.buffer = record;
        *out = std::move(result);
        return Read::Value;
    }
    bool is_string = v.isString() || (accept_string_objects && JSC::jsDynamicCast<JSC::StringObject*>(v));
    if (!is_string)
        return Read::Neither;
    KivString string;
    if (!KivString__fromJS(global, value, &string))
        return Read::Thrown;
    StringOrBuffer result;
    if (!is_async) {
        result.tag = Tag::String;
        result.slice = KivString__toUTF8(string);
        result.string = string;
        *out = std::move(result);
        return Read::Value;
    }
    // An engine string that is neither an atom nor a symbol and is 8-bit ASCII can be shared with
    // another thread; anything else is copied into an owned buffer.
    if (string.is_engine() && WTFStringImpl__isThreadSafe(string.payload.engine)) {
        Utf8Slice slice = KivString__toUTF8(string);
        if (slice.tag() == Utf8Slice::Tag::engine_backed) {
            // Both the slice and `string` hold a reference here. The slice's is given back and
            // replaced by a view without one, leaving a single reference for drop to release
            // through `string`.
            slice.release();
            result.tag = Tag::ThreadSafeString;
            result.slice = Utf8Slice::engine_borrowed(reinterpret_cast<EngineStringImpl*>(string.payload.engine), std::string_view(static_cast<const char*>(string.engine_characters()), string.length()));
            result.string = string;  // the conversion's reference keeps the characters
            *out = std::move(result);
            return Read::Value;
        }
        result.slice = std::move(slice).to_owned();
    } else {
        result.slice = std::move(KivString__toUTF8(string)).to_owned();
    }
    // Must follow the copying above, since the slice may have borrowed this string's characters.
    // The result keeps no string, only its own bytes.
    string.deref();
    result.tag = Tag::EncodedSlice;
    // Tells the collector about memory it cannot see, so that large copies count towards its next
    // run. No cell owns the bytes, hence the null.
    if (size_t size = result.slice.size())
        global->vm().heap.reportExtraMemoryAllocated(nullptr, size);
    *out = std::move(result);
    return Read::Value;
}

std::string_view StringOrBuffer::bytes() const
{
    if (tag == Tag::Buffer)
        return {reinterpret_cast<const char*>(buffer.ptr), buffer.byte_len};
    return slice.view();
}

// Each field is reset as it is released, which makes a second call harmless. The value must still
// be alive to be unpinned, so its protection goes last.
void StringOrBuffer::drop()
{
    slice.release();
    string.deref();
    if (tag == Tag::Buffer) {
        EncodedJSValue value = std::exchange(buffer.value, js_value::empty);
        if (std::exchange(pinned, false))
            JSValue__unpinArrayBuffer(value);
        if (std::exchange(protected_value, false))
            JSValue__unprotect(value);
    }
    // With this tag, bytes() reads the emptied slice and no longer the old buffer pointer.
    tag = Tag::EncodedSlice;
}

}  // namespace kiv
