/*
 * Converts tagged text to UTF-8, compares and slices it, and streams UTF-16 text to a sink. 8-bit
 * text that is already UTF-8 or pure ASCII is mostly used in place, while the rest goes through a
 * conversion into a new buffer. Utf8Slice carries either result, and its tag decides what release
 * must do. The streaming writer keeps one scratch buffer per thread and reuses it between calls.
 */
#include "sys/string_value.h"

#include <cstring>
#include <mimalloc.h>

#include "base/panic.h"
#include "base/simd_strings.h"
#include "base/simdutf.h"
#include "base/strings.h"
#include "base/text_convert.h"

namespace kiv {

namespace {

// UTF-8 of any view appended to `out`.
void append_as_utf8(ByteList& out, const TaggedText& s)
{
    if (s.is_utf16())
        append_utf16_exact(out, s.units().data(), s.length);
    else if (s.is_utf8())
        out.append(s.bytes());
    else
        append_latin1(out, out.size(), s.bytes());
}

} // namespace

ByteList TaggedText::to_owned_slice_z() const
{
    ByteList out;
    if (!is_empty())
        append_as_utf8(out, *this);
    // The text may fill the buffer to the last byte, and the NUL is written past size(), so a
    // spare byte must exist first. This also gives an empty view its one byte.
    if (out.size() == out.capacity())
        out.ensure_total_capacity(out.size() + 1); // may round up: the NUL needs one byte only
    out.data()[out.size()] = '\0';
    return out;
}

ByteList TaggedText::to_owned_slice() const
{
    ByteList text;
    if (!is_empty())
        append_as_utf8(text, *this);
    // Exactly the text plus its NUL.
    ByteList out = ByteList::with_capacity(text.size() + 1);
    out.append(text.view());
    out.append_byte('\0');
    return out;
}

Utf8Slice TaggedText::to_utf8_slice() const
{
    if (is_empty())
        return Utf8Slice::borrowed({});
    if (is_utf8())
        return Utf8Slice::borrowed(bytes());
    // ASCII reads the same in both encodings. One byte from 0x80 up forces the conversion, as it
    // takes two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
    if (is_latin1() && strings::is_all_ascii(bytes()))
        return Utf8Slice::borrowed(bytes());
    ByteList out;
    append_as_utf8(out, *this);
    return Utf8Slice::owned(std::move(out));
}

size_t TaggedText::utf8_length() const
{
    if (is_empty())
        return 0;
    if (is_utf8())
        return bytes().size();
    if (is_utf16())
        return simdutf::utf8_length_from_utf16_with_replacement(units().data(), length);
    return simdutf::utf8_length_from_latin1(bytes().data(), bytes().size());
}

std::optional<std::string_view> TaggedText::ascii_bytes() const
{
    if (is_empty() || is_utf16())
        return std::nullopt;
    if (is_utf8() || strings::is_all_ascii(bytes()))
        return bytes();
    return std::nullopt;
}

std::optional<std::string_view> TaggedText::ascii_into(std::span<char> buffer) const
{
    if (is_empty() || length > buffer.size())
        return std::nullopt;
    if (is_utf16()) {
        const char16_t* u = units().data();
        for (size_t i = 0; i < length; i++) {
            // Units are checked while being copied, so after a nullopt the buffer may hold the
            // start of the text; the 8-bit path checks everything before it writes.
            if (u[i] > 127)
                return std::nullopt;
            buffer[i] = static_cast<char>(u[i]);
        }
        return std::string_view(buffer.data(), length);
    }
    const std::string_view b = bytes();
    if (!strings::is_all_ascii(b))
        return std::nullopt;
    std::memcpy(buffer.data(), b.data(), b.size());
    return std::string_view(buffer.data(), b.size());
}

std::optional<size_t> TaggedText::index_of_char(uint8_t value) const
{
    if (is_empty())
        return std::nullopt;
    if (is_utf16()) {
        const char16_t* u = units().data();
        for (size_t i = 0; i < length; i++) {
            if (u[i] == value)
                return i;
        }
        return std::nullopt;
    }
    const std::string_view b = bytes();
    const size_t i = simd_strings::index_of_char(b.data(), b.size(), static_cast<char>(value));
    if (i == b.size())
        return std::nullopt;
    return i;
}

bool TaggedText::has_prefix_utf8(std::string_view prefix) const
{
    // UTF-8 and ASCII text are compared in place. An empty view gives no bytes here and continues
    // as an empty slice, so it matches just the empty prefix.
    if (auto b = ascii_bytes())
        return b->starts_with(prefix);
    Utf8Slice view = to_utf8_slice();
    return view.view().starts_with(prefix);
}

bool TaggedText::eql_utf8(std::string_view utf8) const
{
    if (is_empty())
        return utf8.empty();
    if (is_utf16())
        return strings::utf16_eql_utf8(units(), utf8);
    Utf8Slice view = to_utf8_slice();
    return strings::eql_long(view.view(), utf8);
}

TaggedText TaggedText::substring(size_t start, size_t end) const
{
    if (is_empty())
        return *this;
    if (start > end || end > length)
        panic_fmt("substring %zu..%zu of a string of length %zu", start, end, length);
    const size_t unit = is_utf16() ? 2 : 1;
    // The part loses allocated_bit, since its address may lie inside the parent's buffer and must
    // not be freed. It is valid only as long as that buffer. For UTF-16, substring(2, 5) moves the
    // address by 4 bytes and has length 3.
    const uint64_t flags = tagged & ~address_mask & ~allocated_bit;
    const uintptr_t address = reinterpret_cast<uintptr_t>(this->address()) + start * unit;
    return {(address & address_mask) | flags, end - start};
}

TaggedText TaggedText::substring_from(size_t start) const
{
    return substring(start < length ? start : length, length);
}

bool TaggedText::eql(const TaggedText& a, const TaggedText& b)
{
    if (a.is_empty() || b.is_empty())
        return a.length == b.length;
    if (a.is_utf16() && b.is_utf16())
        return a.length == b.length && std::memcmp(a.address(), b.address(), a.length * 2) == 0;
    if (!a.is_utf16() && !b.is_utf16())
        return strings::eql_long(a.bytes(), b.bytes());
    Utf8Slice x = a.to_utf8_slice();
    Utf8Slice y = b.to_utf8_slice();
    return strings::eql_long(x.view(), y.view());
}

TaggedText TaggedText::from_utf8_owned(std::string_view utf8)
{
    if (strings::is_all_ascii(utf8)) {
        auto* copy = static_cast<char*>(mi_malloc(utf8.empty() ? 1 : utf8.size()));
        if (!copy)
            out_of_memory();
        std::memcpy(copy, utf8.data(), utf8.size());
        TaggedText s = latin1(copy, utf8.size());
        s.tagged |= allocated_bit;
        return s;
    }
    auto converted = strings::to_utf16_owned(utf8, false, false);
    Utf16List units = std::move(*converted);
    units.shrink_to_fit();
    // Read in its own statement: inside the call below, release() could be evaluated before
    // size().
    const size_t n = units.size();
    TaggedText s = utf16(units.release(), n);
    s.tagged |= allocated_bit;
    return s;
}

void TaggedText::release()
{
    // Emptying the view before the free makes a second release find no allocated bit and do
    // nothing. A borrowed view is emptied too, but its buffer is left alone.
    const TaggedText held = std::exchange(*this, TaggedText {});
    if (held.is_allocated() && held.address())
        mi_free(const_cast<void*>(held.address()));
}

Utf8Slice Utf8Slice::owned(ByteList bytes)
{
    Utf8Slice s(Tag::owned, bytes.view(), nullptr);
    s.owned_ = std::move(bytes);
    return s;
}

Utf8Slice Utf8Slice::from_copy(std::string_view bytes) { return owned(ByteList(bytes)); }

Utf8Slice& Utf8Slice::operator=(Utf8Slice&& other) noexcept
{
    // Without this test a self-move would release its own text. The source ends up borrowed and
    // empty, so its destructor frees nothing.
    if (this != &other) {
        release();
        tag_ = std::exchange(other.tag_, Tag::borrowed);
        view_ = std::exchange(other.view_, {});
        owned_ = std::move(other.owned_);
        engine_ = std::exchange(other.engine_, nullptr);
    }
    return *this;
}

void Utf8Slice::release()
{
    const Tag held_tag = std::exchange(tag_, Tag::borrowed);
    EngineStringImpl* held_engine = std::exchange(engine_, nullptr);
    view_ = {};
    if (held_tag == Tag::owned)
        owned_.reset();
    else if (held_tag == Tag::engine_backed)
        engine_string::deref(held_engine);
}

Utf8Slice Utf8Slice::to_owned() &&
{
    if (tag_ == Tag::owned)
        return std::move(*this);
    Utf8Slice copy = from_copy(view_);
    release();
    return copy;
}

ByteList Utf8Slice::into_owned() &&
{
    if (tag_ != Tag::owned) {
        ByteList copy(view_);
        release();
        return copy;
    }
    // The list has to be moved out before release(), which resets owned_ while the tag is still
    // owned.
    ByteList out = std::move(owned_);
    release();
    return out;
}

Utf8Slice utf8_slice_of_engine_chars(const TaggedText& chars)
{
    if (chars.is_empty())
        return Utf8Slice::borrowed({});
    if (!chars.is_utf16()) {
        const std::string_view b = chars.bytes();
        if (strings::is_all_ascii(b))
            return Utf8Slice::borrowed(b);
        ByteList out = ByteList::with_capacity(b.size());
        append_latin1(out, 0, b);
        return Utf8Slice::owned(std::move(out));
    }
    ByteList out;
    append_utf16_exact(out, chars.units().data(), chars.length);
    return Utf8Slice::owned(std::move(out));
}

namespace {

constexpr size_t scratch_size = 32768;

// One per thread. A null buffer means that none is allocated yet or that a running writer has
// taken it.
struct ScratchSlot {
    char* buffer = nullptr;
    ~ScratchSlot();
};
// Trivially destructible, so it stays readable after the slot's destructor ran.
thread_local bool scratch_slot_gone = false;
thread_local ScratchSlot scratch_slot;

ScratchSlot::~ScratchSlot()
{
    if (buffer)
        mi_free(buffer);
    buffer = nullptr;
    // Tells a later write_utf16_as_utf8 call on this thread to stop before it touches the
    // destroyed slot.
    scratch_slot_gone = true;
}

} // namespace

bool write_utf16_as_utf8(const char16_t* units, size_t length, fmt::Sink& sink)
{
    if (scratch_slot_gone)
        panic_with_message("write_utf16_as_utf8 after the thread's cleanup");
    // Taking the buffer out of the slot lets a sink that calls this function again on the same
    // thread get a buffer of its own instead of overwriting this one.
    char* buffer = std::exchange(scratch_slot.buffer, nullptr);
    if (!buffer) {
        buffer = static_cast<char*>(mi_malloc(scratch_size));
        if (!buffer)
            out_of_memory();
    }
    bool ok = true;
    while (length > 0) {
        // A UTF-16 unit needs at most 3 bytes of UTF-8, so 10922 units take at most 32766 bytes
        // and fit the 32768-byte buffer, while 10923 could need 32769. Below that count the cheap
        // bound serves as the estimate; longer text is measured on each pass.
        const size_t estimate = length < 10923 ? length * 3 : simdutf::utf8_length_from_utf16_with_replacement(units, length);
        const auto r = strings::copy_utf16_into_utf8(units, length, std::span<char>(buffer, scratch_size), estimate);
        if (r.read == 0 || r.written == 0)
            break;
        if (!sink.write(std::string_view(buffer, r.written))) {
            ok = false;
            break;
        }
        units += r.read;
        length -= r.read;
    }
    // A nested call may have put its own buffer into the slot meanwhile; then this one is freed,
    // so a thread keeps at most one.
    if (!scratch_slot.buffer)
        scratch_slot.buffer = buffer;
    else
        mi_free(buffer);
    return ok;
}

} // namespace kiv
