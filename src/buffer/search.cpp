// The search behind buf.indexOf, buf.lastIndexOf and buf.includes: offsets, needle encoding, and
// forward and backward matching over the vector kernels.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>

#include "base/simd_kernels.h"
#include "buffer/buffer_natives.h"
#include "buffer/encodings.h"
#include "engine/error_builders.h"

namespace kiv::buffer {

using JSC::JSValue;

namespace {

// Finds a byte, a string or a byte array in a buffer, searching from either end.
// index_of_implementation resolves the arguments and the start offset, then picks a helper: the
// byte helpers for a number, the others once the needle has been turned into bytes. The helpers
// expect a nonempty needle, so empty ones are answered before a helper runs. Results are byte
// indexes from the start of the buffer, or -1. Converting an argument can run script, so the
// receiver's length is read again before its bytes are used.
constexpr double offset_limit = 2147483648.0;

int64_t forward_byte(const uint8_t* bytes, size_t length, size_t from, uint8_t byte)
{
    // Matches in the first 16 bytes are found by one vector compare, before memchr's set-up.
#if defined(__SSE2__)
    if (length - from >= 16) {
        // Bit i of mask is set when the byte at from + i matches, so the lowest set bit is the
        // first match: a mask of 0b101000 has 3 trailing zeros and gives from + 3.
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(byte)))));
        if (mask)
            return int64_t(from + size_t(__builtin_ctz(mask)));
        from += 16;
        if (from == length)
            return -1;
    }
#endif
    const void* found = std::memchr(bytes + from, byte, length - from);
    return found ? static_cast<const uint8_t*>(found) - bytes : -1;
}

// The last index at or below `from` holding the byte.
int64_t backward_byte(const uint8_t* bytes, size_t from, uint8_t byte)
{
    // from is an index and memrchr takes a count, hence the + 1 that includes the byte at from.
    // from must be below the buffer's length.
    const void* found = memrchr(bytes, byte, from + 1);
    return found ? static_cast<const uint8_t*>(found) - bytes : -1;
}

int64_t forward_bytes(std::span<const uint8_t> haystack, size_t from, std::span<const uint8_t> needle)
{
    // The order of the tests matters: the subtraction cannot wrap once from is known to lie
    // inside.
    if (from >= haystack.size() || needle.size() > haystack.size() - from)
        return -1;
    if (needle.size() == 1)
        return forward_byte(haystack.data(), haystack.size(), from, needle[0]);
    // memchr skips to each occurrence of the needle's first byte, which is fastest while that byte
    // is rare; once it keeps turning up without a match, the kernel's two-byte filter takes over.
    const uint8_t* base = haystack.data();
    const uint8_t* position = base + from;
    // The last index where the whole needle still fits: 10 bytes and a needle of 3 give 7. memchr
    // looks no further, so the memcmp after it stays inside the haystack.
    const uint8_t* last_start = base + haystack.size() - needle.size();
    for (unsigned misses = 0; misses < 8; misses++) {
        position = static_cast<const uint8_t*>(std::memchr(position, needle[0], size_t(last_start - position) + 1));
        if (!position)
            return -1;
        if (!std::memcmp(position + 1, needle.data() + 1, needle.size() - 1))
            return position - base;
        // A miss at the last start ends the search. Otherwise position is still at or below
        // last_start, so the kernel call after the loop gets at least needle.size() bytes.
        if (position++ == last_start)
            return -1;
    }
    const uint8_t* found = SimdStrings__indexOfSubstring(position, size_t(base + haystack.size() - position), needle.data(), needle.size());
    return found ? found - base : -1;
}

// The last position at or below `from` where all of the needle lies in the window and matches.
int64_t backward_bytes(std::span<const uint8_t> window, int64_t from, std::span<const uint8_t> needle)
{
    if (needle.size() > window.size())
        return -1;
    int64_t position = std::min<int64_t>(from, int64_t(window.size() - needle.size()));
    while (position >= 0) {
        int64_t candidate = backward_byte(window.data(), size_t(position), needle[0]);
        if (candidate < 0)
            return -1;
        if (!std::memcmp(window.data() + candidate, needle.data(), needle.size()))
            return candidate;
        // Positions strictly fall. A miss at 0 makes this -1, which ends the loop before the cast
        // to size_t could wrap.
        position = candidate - 1;
    }
    return -1;
}

// UTF-16 unit search: the result is twice the unit index, so always even.
int64_t forward_units(std::span<const uint8_t> haystack, size_t from, std::span<const uint8_t> needle)
{
    // Halving drops an odd trailing byte, and from / 2 rounds an odd start down: 5 begins at unit
    // 2, byte 4.
    size_t units = haystack.size() / 2;
    size_t needle_units = needle.size() / 2;
    for (size_t i = from / 2; i + needle_units <= units; i++) {
        if (!std::memcmp(haystack.data() + 2 * i, needle.data(), needle_units * 2))
            return int64_t(2 * i);
    }
    return -1;
}

}  // namespace

int64_t index_of_byte(const uint8_t* bytes, size_t length, uint8_t byte)
{
    return length ? forward_byte(bytes, length, 0, byte) : -1;
}

// Returns -1 both for no match and after a throw, so the caller has to check for an exception to
// tell them apart.
int64_t index_of_implementation(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, JSC::JSArrayBufferView* receiver, bool backward)
{
    const size_t length = receiver->byteLength();
    if (!length)
        return -1;
    JSValue value = frame->argumentCount() > 0 ? frame->uncheckedArgument(0) : JSC::jsUndefined();
    JSValue offset_value = frame->argumentCount() > 1 ? frame->uncheckedArgument(1) : JSC::jsUndefined();
    JSValue encoding_value = frame->argumentCount() > 2 ? frame->uncheckedArgument(2) : JSC::jsUndefined();

    double offset;
    if (offset_value.isUndefined())
        offset = std::numeric_limits<double>::quiet_NaN();
    else if (offset_value.isString()) {
        // In indexOf(value, encoding) the string takes the encoding's place, and the offset keeps
        // its default.
        encoding_value = offset_value;
        offset = std::numeric_limits<double>::quiet_NaN();
    } else {
        offset = offset_value.toNumber(global);
        RETURN_IF_EXCEPTION(scope, -1);
    }
    // NaN stands for a missing offset and for one that is no number, such as {}. null converts to
    // 0, so it differs from undefined in a backward search.
    if (std::isnan(offset))
        offset = backward ? double(length) : 0;
    // Casting an out-of-range double to an integer is undefined, so infinities are made finite
    // first: Infinity becomes 2147483648.
    offset = std::clamp(offset, -offset_limit, offset_limit);
    int64_t o = int64_t(offset);

    if (value.isNumber()) {
        // The number wraps modulo 256: 353 searches for 97, and -1 for 255.
        uint8_t byte = uint8_t(JSC::toInt32(value.asNumber()));
        size_t now = receiver->byteLength();
        if (receiver->isDetached() || !now)
            return -1;
        int64_t h = o;
        // Negative offsets count from the end. With 10 bytes, -3 becomes 7; -12 is still negative,
        // so a forward search starts at 0 and a backward one has nothing to look at.
        if (h < 0) {
            h += int64_t(now);
            if (h < 0) {
                if (backward)
                    return -1;
                h = 0;
            }
        }
        if (h >= int64_t(now)) {
            if (!backward)
                return -1;
            h = int64_t(now) - 1;
        }
        const uint8_t* bytes = view_bytes(receiver);
        if (!backward)
            return forward_byte(bytes, now, size_t(h), byte);
        int64_t top = std::min<int64_t>(h + 1, int64_t(offset_limit)) - 1;
        return backward_byte(bytes, size_t(top), byte);
    }

    Encoding::Code encoding = Encoding::utf8;
    bool unknown_encoding = false;
    WTF::String encoding_name;
    if (!encoding_value.isUndefined()) {
        encoding_name = encoding_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, -1);
        auto code = parse_encoding_name(encoding_name);
        unknown_encoding = !code;
        encoding = code.value_or(Encoding::utf8);
    }
    auto* needle_view = as_uint8_array(value);
    if (!value.isString() && !needle_view) {
        Host::throwInvalidArgTypeError(scope, global, "value"_s, "number, string, Buffer, or Uint8Array"_s, value);
        return -1;
    }
    // An unknown encoding is an error only for a string needle. With a byte array the search goes
    // on as for utf8.
    if (value.isString() && unknown_encoding) {
        Host::throwUnknownEncodingError(scope, global, WTF::StringView(encoding_name));
        return -1;
    }
    const int64_t now = int64_t(receiver->byteLength());
    if (receiver->isDetached() || !now)
        return -1;
    // A detached needle is answered like an empty one: the result is the offset, brought into the
    // range 0 to now.
    if (needle_view && needle_view->isDetached())
        return o < 0 ? std::max<int64_t>(o + now, 0) : std::min<int64_t>(o, now);
    const int64_t n = needle_view ? int64_t(needle_view->byteLength()) : int64_t(JSC::asString(value)->length());
    // With now 10 and n 3, an offset of -4 becomes 6. At 9 the needle does not fit: forward gives
    // -1, backward continues and backward_bytes lowers the start to 7. With n 0 the offset itself
    // is the answer, at most now, so 15 gives 10.
    if (o < 0) {
        o += now;
        if (o < 0) {
            if (backward && n > 0)
                return -1;
            o = 0;
        }
        if (!n)
            return o;
    } else if (o + n <= now) {
        if (!n)
            return o;
    } else if (n > 0) {
        if (!backward)
            return -1;
        o = now - 1;
    } else {
        return now;
    }

    std::span<const uint8_t> needle;
    JSC::JSUint8Array* encoded = nullptr;
    if (needle_view)
        needle = { view_bytes(needle_view), needle_view->byteLength() };
    else {
        auto text = JSC::asString(value)->view(global);
        RETURN_IF_EXCEPTION(scope, -1);
        encoded = create_from_string(global, text, encoding);
        RETURN_IF_EXCEPTION(scope, -1);
        needle = { encoded->typedVector(), encoded->byteLength() };
        // A nonempty string can still encode to no bytes, and the searches read needle[0].
        if (needle.empty())
            return o;
    }
    std::span<const uint8_t> haystack { view_bytes(receiver), size_t(now) };
    int64_t result;
    // Backward, the window ends where a match starting at o would end. The unit search needs a
    // whole unit on both sides: a one-byte needle would give it zero units to compare, and that
    // matches anywhere.
    if (backward)
        result = backward_bytes(haystack.first(size_t(std::min<int64_t>(o + int64_t(needle.size()), now))), o, needle);
    else if (encoding == Encoding::ucs2)
        result = now == 1 || needle.size() == 1 ? -1 : forward_units(haystack, size_t(o), needle);
    else
        result = forward_bytes(haystack, size_t(o), needle);
    // needle points into the storage of encoded, so the collector must not free that array before
    // the search is done.
    JSC::ensureStillAliveHere(encoded);
    return result;
}

}  // namespace kiv::buffer
