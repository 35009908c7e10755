#include "buffer/encodings.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <wtf/Vector.h>
#include <wtf/text/AtomString.h>
#include <wtf/text/ExternalStringImpl.h>
#include <wtf/text/StringView.h>

#include "base/simd_kernels.h"
#include "base/simdutf.h"
#include "buffer/buffer_class.h"
#include "buffer/copy_bytes.h"
#include "engine/collector_conn.h"
#include "engine/error_builders.h"
#include "engine/large_result_pacing.h"
#include "web/utf16_to_utf8.h"
#include "base/cpu_features.h"

namespace kiv::buffer {

using JSC::JSValue;

namespace {

// simdutf's AVX2 kernels can return with the upper halves of the vector registers in use; the next
// legacy-SSE instruction (most of ours) then pays a state change, and the kernel's next entry
// another. A vzeroupper after them avoids both.
#if defined(__x86_64__)
[[gnu::target("avx")]] void zero_upper_with_avx() { __builtin_ia32_vzeroupper(); }
void clear_vector_upper_state()
{
    if (cpu::has(cpu::avx))
        zero_upper_with_avx();
}
#else
void clear_vector_upper_state() { }
#endif

struct EncodingName {
    ASCIILiteral text;
    Encoding::Code code;
};

constexpr EncodingName engine_names[] = {
    { "utf8"_s, Encoding::utf8 }, { "utf-8"_s, Encoding::utf8 }, { "hex"_s, Encoding::hex },
    { "base64"_s, Encoding::base64 }, { "latin1"_s, Encoding::latin1 }, { "binary"_s, Encoding::latin1 },
    { "ascii"_s, Encoding::ascii }, { "ucs2"_s, Encoding::ucs2 }, { "ucs-2"_s, Encoding::ucs2 },
    { "utf16le"_s, Encoding::ucs2 }, { "utf-16le"_s, Encoding::ucs2 }, { "base64url"_s, Encoding::base64url },
};

// A name of 3 to 9 bytes as two integers made of (possibly overlapping) fixed-size reads, which
// with the length tell the name: a few integer compares per entry instead of a memcmp call each,
// which were a tenth of the cost of a 1 KB toString.
struct NameKey {
    uint64_t low = 0;
    uint64_t high = 0;
    size_t length = 0;
    bool operator==(const NameKey&) const = default;
};

template<typename Read>
constexpr NameKey name_key(size_t length, Read&& read)
{
    if (length >= 8)
        return { read(0, 8), read(length - 8, 8), length };
    if (length >= 4)
        return { read(0, 4) | read(length - 4, 4) << 32, 0, length };
    return { read(0, 2) | read(2, 1) << 16, 0, length };
}

NameKey name_key(std::span<const LChar> name)
{
    const uint8_t* p = name.data();
    return name_key(name.size(), [p](size_t at, size_t count) -> uint64_t {
        switch (count) {
        case 8: { uint64_t v; std::memcpy(&v, p + at, 8); return v; }
        case 4: { uint32_t v; std::memcpy(&v, p + at, 4); return v; }
        case 2: { uint16_t v; std::memcpy(&v, p + at, 2); return v; }
        default: return p[at];
        }
    });
}

struct PackedName {
    NameKey key;
    Encoding::Code code;
};

constexpr PackedName pack_name(std::string_view text, Encoding::Code code)
{
    NameKey key = name_key(text.size(), [text](size_t at, size_t count) {
        uint64_t value = 0;
        for (size_t i = 0; i < count; i++)
            value |= uint64_t(uint8_t(text[at + i])) << (8 * i);
        return value;
    });
    return { key, code };
}

constexpr PackedName packed_names[] = {
    pack_name("utf8", Encoding::utf8), pack_name("utf-8", Encoding::utf8), pack_name("hex", Encoding::hex),
    pack_name("base64", Encoding::base64), pack_name("latin1", Encoding::latin1), pack_name("binary", Encoding::latin1),
    pack_name("ascii", Encoding::ascii), pack_name("ucs2", Encoding::ucs2), pack_name("ucs-2", Encoding::ucs2),
    pack_name("utf16le", Encoding::ucs2), pack_name("utf-16le", Encoding::ucs2), pack_name("base64url", Encoding::base64url),
};
static_assert(std::size(packed_names) == std::size(engine_names));

bool is_high_surrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool is_low_surrogate(char16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// One code point of UTF-16 text from `units[i]`: its UTF-8 form in `out` (1 to 4 bytes, U+FFFD for
// an unpaired surrogate) and the units it took.
unsigned encode_utf8_at(std::span<const char16_t> units, size_t i, uint8_t out[4], size_t& taken)
{
    uint32_t c = units[i];
    taken = 1;
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        taken = 2;
    } else if ((c & 0xF800) == 0xD800) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (c >> 18));
    out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

// UTF-8 of UTF-16 text into at most `room` bytes, unpaired surrogates as U+FFFD. A character that
// does not fit whole ends the writing, or with `split_last` gives its leading bytes to fill the room.
size_t write_utf16_as_utf8(std::span<const char16_t> units, uint8_t* output, size_t room, bool split_last)
{
    // A lone high surrogate, alone or not, is written as U+FFFD like any unpaired surrogate, the
    // 3 bytes Buffer.from and byteLength count for it.
    if (room >= units.size() * 3 || !split_last) {
        if (::simdutf::validate_utf16(units.data(), units.size())) {
            if (room >= units.size() * 3)
                return ::simdutf::convert_valid_utf16_to_utf8(units.data(), units.size(), reinterpret_cast<char*>(output));
            size_t read = 0;
            return web::convert_valid_utf16_to_utf8_bounded(units.data(), units.size(), reinterpret_cast<char*>(output), room, read);
        }
    }
    size_t written = 0;
    size_t i = 0;
    while (i < units.size() && written < room) {
        // ASCII runs go straight through.
        if (units[i] < 0x80) {
            output[written++] = uint8_t(units[i++]);
            continue;
        }
        uint8_t bytes[4];
        size_t taken;
        unsigned count = encode_utf8_at(units, i, bytes, taken);
        if (written + count > room) {
            if (split_last) {
                std::memcpy(output + written, bytes, room - written);
                written = room;
            }
            break;
        }
        std::memcpy(output + written, bytes, count);
        written += count;
        i += taken;
    }
    return written;
}

// UTF-8 of Latin-1 text, whole characters only.
size_t write_latin1_as_utf8(std::span<const LChar> text, uint8_t* output, size_t room)
{
    const char* input = reinterpret_cast<const char*>(text.data());
    if (room >= text.size() * 2)
        return ::simdutf::convert_latin1_to_utf8(input, text.size(), reinterpret_cast<char*>(output));
    return ::simdutf::convert_latin1_to_utf8_safe(input, text.size(), reinterpret_cast<char*>(output), room);
}

// Base64 sextets of both alphabets; 0xFF for every other byte.
constexpr std::array<uint8_t, 256> base64_values = [] {
    std::array<uint8_t, 256> table {};
    for (auto& value : table)
        value = 0xFF;
    for (int i = 0; i < 26; i++) {
        table['A' + i] = uint8_t(i);
        table['a' + i] = uint8_t(26 + i);
    }
    for (int i = 0; i < 10; i++)
        table['0' + i] = uint8_t(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}();

// The lenient decoder: characters outside both alphabets are skipped, the first "=" ends the text, a
// final group of 2 or 3 characters gives 1 or 2 bytes.
size_t decode_base64_lenient(std::span<const LChar> text, uint8_t* output, size_t room)
{
    size_t written = 0;
    uint32_t group = 0;
    unsigned count = 0;
    for (LChar c : text) {
        if (c == '=')
            break;
        uint8_t value = base64_values[c];
        if (value == 0xFF)
            continue;
        group = group << 6 | value;
        if (++count == 4) {
            uint8_t bytes[3] = { uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group) };
            for (uint8_t byte : bytes) {
                if (written == room)
                    return written;
                output[written++] = byte;
            }
            group = 0;
            count = 0;
        }
    }
    if (count >= 2 && written < room)
        output[written++] = uint8_t(group >> (count == 2 ? 4 : 10));
    if (count == 3 && written < room)
        output[written++] = uint8_t(group >> 2);
    return written;
}

bool is_base64_trim_space(LChar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::span<const LChar> trim_base64(std::span<const LChar> text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && is_base64_trim_space(text[start]))
        start++;
    while (end > start && is_base64_trim_space(text[end - 1]))
        end--;
    return text.subspan(start, end - start);
}

// Low 8 bits of each unit: how base64 reads UTF-16 text.
WTF::Vector<LChar> narrow_units(std::span<const char16_t> units)
{
    WTF::Vector<LChar> narrowed(units.size());
    if (!units.empty())
        SimdStrings__copyUTF16ToLatin1(units.data(), units.size(), narrowed.mutableSpan().data());
    return narrowed;
}

size_t decode_base64_text(WTF::StringView text, uint8_t* output, size_t room)
{
    if (text.is8Bit())
        return decode_base64(text.span8(), output, room);
    auto narrowed = narrow_units(text.span16());
    return decode_base64(narrowed.span(), output, room);
}

size_t base64_decoded_upper_bound(std::span<const LChar> text)
{
    text = trim_base64(text);
    return ::simdutf::maximal_binary_length_from_base64(reinterpret_cast<const char*>(text.data()), text.size());
}

// Results longer than this are made in the process allocator and handed to the engine as external
// strings: the engine's own large allocations go back to the system when freed, so every long
// result paid for its pages again.
constexpr size_t external_string_threshold = 32767;

// Short results report their memory to the collector in batches: each report runs the collector's
// timer arithmetic, a sixth of the cost of making a 1 KB string. The collector still counts every
// byte, at most one batch late.
constexpr size_t memory_report_batch = 64 * 1024;
struct PendingMemoryReport {
    const JSC::VM* vm = nullptr;
    size_t bytes = 0;
};
thread_local PendingMemoryReport pending_memory_report;

JSValue finish_string(JSC::VM& vm, WTF::String&& string)
{
    clear_vector_upper_state();
    kiv::engine::hand_back_collector_conn(vm);
    if (string.length() == 1 && string[0] < 256)
        return JSC::jsSingleCharacterString(vm, LChar(string[0]));
    if (string.length() > external_string_threshold)
        return JSC::jsString(vm, WTFMove(string));
    // Taking the cost marks it reported, so the new cell reports nothing itself.
    size_t cost = string.impl()->cost();
    JSC::JSString* cell = JSC::jsString(vm, WTFMove(string));
    PendingMemoryReport& pending = pending_memory_report;
    if (pending.vm != &vm)
        pending = { &vm, 0 };
    pending.bytes += cost;
    if (pending.bytes >= memory_report_batch) {
        size_t bytes = std::exchange(pending.bytes, 0);
        vm.heap.reportExtraMemoryAllocated(cell, bytes);
    }
    return cell;
}

template<typename Character>
WTF::String external_string(Character* data, size_t length)
{
    return WTF::String(Ref<WTF::StringImpl>(WTF::ExternalStringImpl::create(std::span<const Character>(data, length),
        [](WTF::ExternalStringImpl*, void* buffer, unsigned) { free(buffer); })));
}

// A new string of `length` characters, filled by `fill`; empty when the memory cannot be had.
template<typename Character, typename Fill>
WTF::String new_string(size_t length, Fill&& fill)
{
    if (length > external_string_threshold) {
        auto* data = static_cast<Character*>(malloc(length * sizeof(Character)));
        if (!data)
            return {};
        fill(data);
        return external_string(data, length);
    }
    std::span<Character> data;
    RefPtr<WTF::StringImpl> impl = WTF::StringImpl::tryCreateUninitialized(length, data);
    if (!impl)
        return {};
    fill(data.data());
    return WTF::String(WTFMove(impl));
}

// Fills a new string of `length` characters: 8-bit for LChar, 16-bit for char16_t.
template<typename Character, typename Fill>
JSValue string_result(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, size_t length, Fill&& fill)
{
    large_result_pacing::note(global->vm(), length * sizeof(Character));
    WTF::String string = new_string<Character>(length, fill);
    if (string.isNull()) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return finish_string(global->vm(), WTFMove(string));
}

// The engine's atoms of the names, as this thread's atom table made them: a name written in a
// script's source is that atom, so its address tells the name before any parse. Each holds one
// reference for the thread's life: a bare address could later belong to another string. Made again
// (the old ones kept) when the thread runs another VM, whose atoms may come from another table.
struct EncodingAtoms {
    const JSC::VM* vm = nullptr;
    const WTF::StringImpl* atoms[std::size(engine_names)] = {};
};
thread_local EncodingAtoms encoding_atoms;

NEVER_INLINE void make_encoding_atoms(EncodingAtoms& atoms, const JSC::VM& vm)
{
    for (size_t i = 0; i < std::size(engine_names); i++)
        atoms.atoms[i] = WTF::AtomString(engine_names[i].text).releaseImpl().leakRef();
    atoms.vm = &vm;
}

}  // namespace

std::optional<Encoding::Code> encoding_of_atom(const JSC::VM& vm, const WTF::StringImpl* name)
{
    EncodingAtoms& atoms = encoding_atoms;
    if (atoms.vm != &vm) [[unlikely]]
        make_encoding_atoms(atoms, vm);
    for (size_t i = 0; i < std::size(engine_names); i++) {
        if (atoms.atoms[i] == name)
            return engine_names[i].code;
    }
    return std::nullopt;
}

std::optional<Encoding::Code> parse_encoding_name(WTF::StringView name)
{
    if (name.length() < 3 || name.length() > 9)
        return std::nullopt;
    // Names are nearly always written in lower case: an exact compare first, case folding after.
    if (name.is8Bit()) {
        auto bytes = name.span8();
        const NameKey key = name_key(bytes);
        for (const PackedName& entry : packed_names) {
            if (entry.key == key)
                return entry.code;
        }
    }
    for (const EncodingName& entry : engine_names) {
        if (entry.text.length() == name.length() && WTF::equalIgnoringASCIICase(name, WTF::StringView(entry.text)))
            return entry.code;
    }
    return std::nullopt;
}

std::optional<Encoding::Code> parse_encoding_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, bool validate)
{
    // A view, not a String: the engine's string counts are atomic, and one ref per call showed.
    if (value.isString()) {
        auto view = JSC::asString(value)->view(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        if (auto code = parse_encoding_name(view))
            return code;
        Host::throwUnknownEncodingError(scope, global, view);
        return std::nullopt;
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    if (auto code = parse_encoding_name(text))
        return code;
    if (validate && !value.isString()) {
        Host::throwInvalidArgTypeError(scope, global, "encoding"_s, "string"_s, value);
        return std::nullopt;
    }
    Host::throwUnknownEncodingError(scope, global, WTF::StringView(text));
    return std::nullopt;
}

size_t byte_length(WTF::StringView text, Encoding::Code encoding)
{
    const size_t length = text.length();
    if (!length)
        return 0;
    switch (encoding) {
    case Encoding::ucs2:
    case Encoding::utf16le: return length * 2;
    case Encoding::latin1:
    case Encoding::ascii: return length;
    case Encoding::base64:
    case Encoding::base64url: {
        size_t n = length;
        if (text[n - 1] == '=') {
            n--;
            if (length > 2 && text[n - 1] == '=')
                n--;
        }
        return n * 3 / 4;
    }
    case Encoding::hex: return length / 2;
    default:
        if (text.is8Bit())
            return ::simdutf::utf8_length_from_latin1(reinterpret_cast<const char*>(text.span8().data()), length);
        // An unpaired surrogate is written as U+FFFD, 3 bytes: the count is the size of what the
        // text encodes to, so callers that size a buffer (or a Content-Length) by it lose nothing.
        if (::simdutf::validate_utf16(text.span16().data(), length))
            return ::simdutf::utf8_length_from_utf16(text.span16().data(), length);
        return kiv::simdutf::utf8_length_from_utf16_with_replacement(text.span16().data(), length);
    }
}

size_t decode_base64(std::span<const LChar> text, uint8_t* output, size_t room)
{
    text = trim_base64(text);
    if (text.empty() || !room)
        return 0;
    const char* input = reinterpret_cast<const char*>(text.data());
    size_t bound = ::simdutf::maximal_binary_length_from_base64(input, text.size());
    if (bound <= room) {
        size_t written = room;
        auto result = ::simdutf::base64_to_binary_safe(input, text.size(), reinterpret_cast<char*>(output), written, ::simdutf::base64_default_or_url);
        clear_vector_upper_state();
        if (result.error == ::simdutf::error_code::SUCCESS)
            return written;
        return decode_base64_lenient(text, output, room);
    }
    // Only the first `room` bytes are wanted: decode whole, then keep them.
    WTF::Vector<uint8_t> whole(bound);
    size_t written = decode_base64(text, whole.mutableSpan().data(), bound);
    written = std::min(written, room);
    std::memcpy(output, whole.span().data(), written);
    return written;
}

size_t decode_hex(WTF::StringView text, uint8_t* output, size_t room)
{
    size_t count = std::min<size_t>(text.length() / 2, room);
    if (!count)
        return 0;
    if (text.is8Bit())
        return SimdStrings__decodeHexLatin1(text.span8().data(), output, count);
    return SimdStrings__decodeHexUTF16(text.span16().data(), output, count);
}

JSC::JSUint8Array* create_from_string(JSC::JSGlobalObject* global, WTF::StringView text, Encoding::Code encoding)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const size_t length = text.length();
    auto make = [&](size_t size) -> JSC::JSUint8Array* {
        JSC::JSUint8Array* buffer = create_uninitialized(global, size);
        RETURN_IF_EXCEPTION(scope, nullptr);
        return buffer;
    };
    switch (encoding) {
    case Encoding::utf8: {
        if (text.is8Bit()) {
            auto span = text.span8();
            size_t size = ::simdutf::utf8_length_from_latin1(reinterpret_cast<const char*>(span.data()), length);
            auto* buffer = make(size);
            if (buffer && size)
                write_latin1_as_utf8(span, buffer->typedVector(), size);
            return buffer;
        }
        auto units = text.span16();
        bool valid = ::simdutf::validate_utf16(units.data(), length);
        size_t size = valid ? ::simdutf::utf8_length_from_utf16(units.data(), length) : kiv::simdutf::utf8_length_from_utf16_with_replacement(units.data(), length);
        auto* buffer = make(size);
        if (!buffer || !size)
            return buffer;
        if (valid)
            ::simdutf::convert_valid_utf16_to_utf8(units.data(), length, reinterpret_cast<char*>(buffer->typedVector()));
        else
            kiv::simdutf::convert_utf16_to_utf8_with_replacement(units.data(), length, reinterpret_cast<char*>(buffer->typedVector()));
        return buffer;
    }
    case Encoding::ucs2:
    case Encoding::utf16le: {
        auto* buffer = make(length * 2);
        if (!buffer || !length)
            return buffer;
        if (text.is8Bit())
            (void)::simdutf::convert_latin1_to_utf16le(reinterpret_cast<const char*>(text.span8().data()), length, reinterpret_cast<char16_t*>(buffer->typedVector()));
        else
            copy_bytes(buffer->typedVector(), reinterpret_cast<const uint8_t*>(text.span16().data()), length * 2);
        return buffer;
    }
    case Encoding::latin1:
    case Encoding::ascii: {
        auto* buffer = make(length);
        if (!buffer || !length)
            return buffer;
        if (text.is8Bit())
            copy_bytes(buffer->typedVector(), text.span8().data(), length);
        else
            SimdStrings__copyUTF16ToLatin1(text.span16().data(), length, buffer->typedVector());
        return buffer;
    }
    case Encoding::base64:
    case Encoding::base64url: {
        WTF::Vector<LChar> narrowed;
        std::span<const LChar> characters;
        if (text.is8Bit())
            characters = text.span8();
        else {
            narrowed = narrow_units(text.span16());
            characters = narrowed.span();
        }
        size_t bound = base64_decoded_upper_bound(characters);
        auto* buffer = make(bound);
        if (!buffer || !bound)
            return buffer;
        size_t written = decode_base64(characters, buffer->typedVector(), bound);
        if (written == bound)
            return buffer;
        // Skipped characters made the bound too large: keep exactly the bytes.
        RELEASE_AND_RETURN(scope, create_buffer(global, buffer->typedVector(), written));
    }
    case Encoding::hex: {
        size_t bound = length / 2;
        auto* buffer = make(bound);
        if (!buffer || !bound)
            return buffer;
        size_t written = decode_hex(text, buffer->typedVector(), bound);
        if (written == bound)
            return buffer;
        RELEASE_AND_RETURN(scope, create_buffer(global, buffer->typedVector(), written));
    }
    default:
        JSC::throwTypeError(global, scope, "An error occurred while decoding the string"_s);
        return nullptr;
    }
}

JSValue to_string_from_bytes(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, std::span<const uint8_t> bytes, Encoding::Code encoding)
{
    JSC::VM& vm = global->vm();
    const size_t n = bytes.size();
    if (!n)
        return JSC::jsEmptyString(vm);
    if (n > max_string_length || (encoding == Encoding::hex && n >= 1073741824) || ((encoding == Encoding::base64 || encoding == Encoding::base64url) && n >= 1610612734)) {
        Host::throwStringTooLongError(scope, global);
        return {};
    }
    const char* input = reinterpret_cast<const char*>(bytes.data());
    switch (encoding) {
    case Encoding::utf8: {
        // The leading ASCII bytes, which need no further check.
        size_t ascii = 0;
        if (n <= external_string_threshold) {
            // ASCII is checked while it is copied: one pass over the bytes instead of two.
            std::span<LChar> out;
            RefPtr<WTF::StringImpl> impl = WTF::StringImpl::tryCreateUninitialized(n, out);
            if (!impl) {
                JSC::throwOutOfMemoryError(global, scope);
                return {};
            }
            ascii = SimdStrings__copyLeadingASCII(bytes.data(), n, out.data());
            if (ascii == n)
                return finish_string(vm, WTF::String(WTFMove(impl)));
        } else if (::simdutf::validate_ascii(input, n))
            return string_result<LChar>(global, scope, n, [&](LChar* out) { copy_bytes(out, bytes.data(), n); });
        const char* rest = input + ascii;
        const size_t rest_length = n - ascii;
        if (::simdutf::validate_utf8(rest, rest_length)) {
            size_t units = ascii + ::simdutf::utf16_length_from_utf8(rest, rest_length);
            return string_result<char16_t>(global, scope, units, [&](char16_t* out) {
                (void)::simdutf::convert_latin1_to_utf16le(input, ascii, out);
                (void)::simdutf::convert_valid_utf8_to_utf16(rest, rest_length, out + ascii);
            });
        }
        return finish_string(vm, WTF::String::fromUTF8ReplacingInvalidSequences(bytes));
    }
    case Encoding::ucs2:
    case Encoding::utf16le: {
        const size_t units = n / 2;
        if (!units)
            return JSC::jsEmptyString(vm);
        return string_result<char16_t>(global, scope, units, [&](char16_t* out) { copy_bytes(reinterpret_cast<uint8_t*>(out), bytes.data(), units * 2); });
    }
    case Encoding::latin1:
        return string_result<LChar>(global, scope, n, [&](LChar* out) { copy_bytes(out, bytes.data(), n); });
    case Encoding::ascii:
        return string_result<LChar>(global, scope, n, [&](LChar* out) {
            for (size_t i = 0; i < n; i++)
                out[i] = LChar(bytes[i] & 0x7F);
        });
    case Encoding::base64:
    case Encoding::base64url: {
        const bool url = encoding == Encoding::base64url;
        const size_t characters = url ? n / 3 * 4 + (n % 3 ? n % 3 + 1 : 0) : (n + 2) / 3 * 4;
        return string_result<LChar>(global, scope, characters, [&](LChar* out) { SimdStrings__encodeBase64(bytes.data(), n, out, url); });
    }
    case Encoding::hex:
        return string_result<LChar>(global, scope, n * 2, [&](LChar* out) { SimdStrings__encodeHexLowercase(bytes.data(), n, out); });
    case Encoding::buffer: {
        JSC::JSUint8Array* copy = create_buffer(global, bytes.data(), n);
        RETURN_IF_EXCEPTION(scope, {});
        return copy;
    }
    default:
        JSC::throwTypeError(global, scope, "Unsupported encoding? This shouldn't happen"_s);
        return {};
    }
}

size_t write_string(std::span<uint8_t> room, WTF::StringView text, Encoding::Code encoding)
{
    const size_t length = text.length();
    const size_t r = room.size();
    if (!length || !r)
        return 0;
    uint8_t* out = room.data();
    switch (encoding) {
    case Encoding::utf8:
        if (text.is8Bit())
            return write_latin1_as_utf8(text.span8(), out, r);
        return write_utf16_as_utf8(text.span16(), out, r, false);
    case Encoding::ucs2:
    case Encoding::utf16le: {
        if (text.is8Bit()) {
            size_t units = std::min(length, r / 2);
            (void)::simdutf::convert_latin1_to_utf16le(reinterpret_cast<const char*>(text.span8().data()), units, reinterpret_cast<char16_t*>(out));
            return units * 2;
        }
        size_t count = std::min(r, length * 2) & ~size_t(1);
        copy_bytes(out, reinterpret_cast<const uint8_t*>(text.span16().data()), count);
        return count;
    }
    case Encoding::latin1:
    case Encoding::ascii: {
        size_t count = std::min(r, length);
        if (!text.is8Bit()) {
            SimdStrings__copyUTF16ToLatin1(text.span16().data(), count, out);
            return count;
        }
        const LChar* characters = text.span8().data();
        if (encoding == Encoding::latin1) {
            copy_bytes(out, characters, count);
            return count;
        }
        for (size_t i = 0; i < count; i++)
            out[i] = characters[i] & 0x7F;
        return count;
    }
    case Encoding::base64:
    case Encoding::base64url: return decode_base64_text(text, out, r);
    case Encoding::hex: return decode_hex(text, out, r);
    default: return 0;
    }
}

void repeat_prefix(std::span<uint8_t> range, size_t filled)
{
    const size_t total = range.size();
    if (filled >= total)
        return;
    uint8_t* data = range.data();
    if (filled == 1) {
        std::memset(data, data[0], total);
        return;
    }
    while (filled < total) {
        size_t count = std::min(filled, total - filled);
        copy_bytes(data + filled, data, count);
        filled += count;
    }
}

bool fill_with_text(std::span<uint8_t> range, WTF::StringView text, Encoding::Code encoding)
{
    const size_t r = range.size();
    if (!r)
        return true;
    uint8_t* out = range.data();
    // A text whose bytes do not all fit fills the range with its leading bytes, the last character
    // cut where the range ends, as the same text repeated would (not with a shorter whole-character
    // prefix repeated). Base64 and hex lengths are only an upper bound, so they keep the bounded write.
    if (encoding != Encoding::base64 && encoding != Encoding::base64url && encoding != Encoding::hex) {
        size_t full = byte_length(text, encoding);
        if (full > r) {
            WTF::Vector<uint8_t> bytes(full);
            std::span<uint8_t> whole = bytes.mutableSpan();
            size_t encoded = encoding == Encoding::ascii && text.is8Bit() ? write_string(whole, text, Encoding::latin1)
                                                                            : write_string(whole, text, encoding);
            std::memcpy(out, whole.data(), std::min(encoded, r));
            if (encoded >= r)
                return true;
            repeat_prefix(range, encoded);
            return encoded != 0;
        }
    }
    size_t written;
    switch (encoding) {
    case Encoding::utf8:
        written = text.is8Bit() ? write_latin1_as_utf8(text.span8(), out, r) : write_utf16_as_utf8(text.span16(), out, r, true);
        break;
    case Encoding::ucs2:
    case Encoding::utf16le:
        if (text.is8Bit())
            written = write_string(range, text, encoding);
        else {
            written = std::min(r, size_t(text.length()) * 2);
            copy_bytes(out, reinterpret_cast<const uint8_t*>(text.span16().data()), written);
        }
        break;
    case Encoding::latin1:
    case Encoding::ascii:
        // Unlike the bounded writes, an ASCII fill keeps the top bit of Latin-1 text.
        written = write_string(range, text, Encoding::latin1);
        break;
    default: written = write_string(range, text, encoding); break;
    }
    if (!written)
        return false;
    repeat_prefix(range, written);
    return true;
}

}  // namespace kiv::buffer
