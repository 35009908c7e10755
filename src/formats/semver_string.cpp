/*
 * Turns text into packed 8-byte strings and compares, hashes and prints them. Short text lives in
 * the word itself; longer text becomes an offset and length, so each reader must be given the
 * buffer the string was made against. The builder fills one allocation sized by earlier counting.
 * The lockfile half appends to a growing byte list and asks a hash-keyed pool first, so a repeated
 * long text reuses the string already stored for it.
 */
#include "formats/semver_string.h"

#include <cstdlib>
#include <new>

#include "base/escape_writers.h"
#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv::semver {

uint64_t string_hash(std::string_view bytes) { return Wyhash::hash(bytes); }

// The offset comes from subtracting data pointers, so an external `text` has to be a view into
// `buffer` itself, not an equal copy elsewhere. Eight bytes ending in 0x80 or above also go
// external, since that last byte would set bit 63, the external mark.
String String::init(std::string_view buffer, std::string_view text)
{
    if (fits_inline(text))
        return init_inline(text);
    const uint64_t offset = static_cast<uint64_t>(text.data() - buffer.data());
    return init_external(static_cast<uint32_t>(offset), static_cast<uint32_t>(text.size() & max_length));
}

String String::init_append(ByteList& list, std::string_view text)
{
    if (fits_inline(text))
        return init_inline(text);
    // Read before the append, because the old size is where the new text will start.
    const size_t offset = list.size();
    list.append(text);
    return init_external(static_cast<uint32_t>(offset), static_cast<uint32_t>(text.size() & max_length));
}

bool String::eql(const String& a, std::string_view a_buffer, const String& b, std::string_view b_buffer)
{
    const bool a_inline = a.is_inline();
    const bool b_inline = b.is_inline();
    if (a_inline && b_inline)
        return a.word() == b.word();
    // Canonical form makes a mixed pair unequal.
    if (a_inline != b_inline)
        return false;
    // Bounds are checked before any pointer is formed, so an external string outside its buffer
    // equals nothing, itself included. Comparing lengths here also lets the memcmp below use a
    // single length.
    if (!a.in_bounds(a_buffer) || !b.in_bounds(b_buffer) || a.external_length() != b.external_length())
        return false;
    const char* pa = a_buffer.data() + a.offset();
    const char* pb = b_buffer.data() + b.offset();
    return pa == pb || std::memcmp(pa, pb, a.external_length()) == 0;
}

uint32_t String::hash(std::string_view buffer) const { return Wyhash::hash_u32(slice(buffer)); }

// Compares bytes as unsigned values, and a text that is a prefix of the other comes first: "ab" <
// "abc". Out-of-bounds strings slice to empty and so sort as empty.
int String::order(const String& a, std::string_view a_buffer, const String& b, std::string_view b_buffer)
{
    const std::string_view x = a.slice(a_buffer);
    const std::string_view y = b.slice(b_buffer);
    const size_t common = x.size() < y.size() ? x.size() : y.size();
    if (common != 0) {
        const int c = std::memcmp(x.data(), y.data(), common);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (x.size() == y.size())
        return 0;
    return x.size() < y.size() ? -1 : 1;
}

bool String::display_json(std::string_view buffer, bool, fmt::Sink& sink) const
{
    return fmt::write_json_string(slice(buffer), sink, fmt::TextEncoding::utf8);
}

// For "a/b" the sink receives "a", "+" and "b". A failed write ends the walk at once, leaving what
// was already written in the sink.
bool String::display_path_safe(std::string_view buffer, fmt::Sink& sink) const
{
    const std::string_view text = slice(buffer);
    // Runs without a replaced byte go to the sink in one piece.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '#' || c == '/' || c == ':' || c == '\\') {
            if (i > run && !sink.write(text.substr(run, i - run)))
                return false;
            if (!sink.write("+"))
                return false;
            run = i + 1;
        }
    }
    // `run` equals the size when the text is empty or ends in a replaced byte; nothing is left to
    // write then.
    return run == text.size() || sink.write(text.substr(run));
}

int ExternalString::order(const ExternalString& a, std::string_view a_buffer, const ExternalString& b,
    std::string_view b_buffer)
{
    // Equal nonzero hashes settle the result without reading either buffer. Zero means no hash was
    // stored, so two zeros prove nothing, and unequal hashes say nothing about which text comes
    // first; both cases go to the bytes.
    if (a.hash != 0 && a.hash == b.hash)
        return 0;
    return String::order(a.value, a_buffer, b.value, b_buffer);
}

String::Builder::~Builder() { std::free(m_ptr); }

// The count is kept, so a second call gives a fresh buffer of the same size and external strings
// from the first lose their bytes. Failed allocation goes to out_of_memory() rather than to a
// false result.
bool String::Builder::allocate()
{
    std::free(m_ptr);
    m_ptr = nullptr;
    m_capacity = 0;
    m_length = 0;
    if (m_counted == 0)
        return true;
    m_ptr = static_cast<char*>(std::malloc(m_counted));
    if (m_ptr == nullptr)
        out_of_memory();
    m_capacity = m_counted;
    return true;
}

String String::Builder::append(std::string_view text)
{
    if (fits_inline(text))
        return init_inline(text);
    // The subtraction cannot wrap, as `m_length` grows only by sizes that passed this test. Before
    // allocate() the capacity is 0, so any external text panics here.
    if (text.size() > m_capacity - m_length)
        panic_with_message("semver::String::Builder: appended more bytes than were counted");
    std::memcpy(m_ptr + m_length, text.data(), text.size());
    const String s = init_external(static_cast<uint32_t>(m_length), static_cast<uint32_t>(text.size()));
    m_length += text.size();
    return s;
}

} // namespace kiv::semver

namespace kiv {

LockfileStringPool::LockfileStringPool(LockfileStringPool&& other) noexcept
    : m_metadata(std::exchange(other.m_metadata, nullptr))
    , m_keys(std::exchange(other.m_keys, nullptr))
    , m_values(std::exchange(other.m_values, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_used(std::exchange(other.m_used, 0))
{
}

LockfileStringPool& LockfileStringPool::operator=(LockfileStringPool&& other) noexcept
{
    // Without this test, self-assignment would free the arrays and then move from the emptied
    // object.
    if (this != &other) {
        this->~LockfileStringPool();
        new (this) LockfileStringPool(std::move(other));
    }
    return *this;
}

LockfileStringPool::~LockfileStringPool()
{
    std::free(m_metadata);
    std::free(m_keys);
    std::free(m_values);
    m_metadata = nullptr;
    m_keys = nullptr;
    m_values = nullptr;
    m_capacity = m_used = 0;
}

// Linear probing from the low hash bits, wrapping by mask, which requires a power-of-two capacity:
// with 8 slots, a hash ending in 7 tries 7, 0, 1 and so on. A free slot proves absence; a deleted
// one does not and is walked past.
int64_t LockfileStringPool::find(uint64_t hash) const
{
    if (m_capacity == 0)
        return -1;
    const uint32_t mask = m_capacity - 1;
    const uint8_t fp = fingerprint(hash);
    uint32_t i = static_cast<uint32_t>(hash) & mask;
    for (uint32_t probes = 0; probes < m_capacity; probes++, i = (i + 1) & mask) {
        const uint8_t meta = m_metadata[i];
        if (meta == slot_free)
            return -1;
        // The fingerprint holds the top 7 hash bits with 0x80 set, so it never equals a free or
        // deleted mark. It spares most key reads, but only the full 64-bit key decides.
        if (meta == fp && m_keys[i] == hash)
            return i;
    }
    return -1;
}

// The pointer aims into the value array, which grow() replaces, so it must not be held across an
// insertion.
semver::String* LockfileStringPool::get(uint64_t hash) const
{
    const int64_t i = find(hash);
    return i < 0 ? nullptr : &m_values[i];
}

void LockfileStringPool::grow()
{
    // Capacity goes 8, 16, 32 and stops at 2^31, the largest power of two that fits the 32-bit
    // field.
    const uint64_t new_capacity = m_capacity == 0 ? 8 : uint64_t(m_capacity) * 2;
    if (new_capacity > (uint64_t(1) << 31))
        out_of_memory();
    // Zeroed memory marks every slot free. Keys and values may stay uninitialised because they are
    // read only where the metadata shows a used slot.
    auto* metadata = static_cast<uint8_t*>(std::calloc(new_capacity, 1));
    auto* keys = static_cast<uint64_t*>(std::malloc(new_capacity * sizeof(uint64_t)));
    auto* values = static_cast<semver::String*>(std::malloc(new_capacity * sizeof(semver::String)));
    if (metadata == nullptr || keys == nullptr || values == nullptr)
        out_of_memory();
    const uint32_t mask = static_cast<uint32_t>(new_capacity - 1);
    for (uint32_t old = 0; old < m_capacity; old++) {
        // Marks below 0x80 are free or deleted slots, so deleted ones vanish in the move.
        if (m_metadata[old] < 0x80)
            continue;
        uint32_t i = static_cast<uint32_t>(m_keys[old]) & mask;
        while (metadata[i] != slot_free)
            i = (i + 1) & mask;
        metadata[i] = m_metadata[old];
        keys[i] = m_keys[old];
        values[i] = m_values[old];
    }
    std::free(m_metadata);
    std::free(m_keys);
    std::free(m_values);
    m_metadata = metadata;
    m_keys = keys;
    m_values = values;
    m_capacity = static_cast<uint32_t>(new_capacity);
}

LockfileStringPool::GetOrPut LockfileStringPool::get_or_put(uint64_t hash)
{
    const int64_t existing = find(hash);
    if (existing >= 0)
        return {&m_values[existing], true};
    // At most 80 % of the slots in use.
    if (m_capacity == 0 || uint64_t(m_used + 1) * 5 > uint64_t(m_capacity) * 4)
        grow();
    const uint32_t mask = m_capacity - 1;
    uint32_t i = static_cast<uint32_t>(hash) & mask;
    int64_t first_deleted = -1;
    for (uint32_t probes = 0; probes < m_capacity; probes++, i = (i + 1) & mask) {
        if (m_metadata[i] == slot_free)
            break;
        if (m_metadata[i] == slot_deleted && first_deleted < 0)
            first_deleted = i;
    }
    // The hash is known to be absent, so the walk needs no key comparison: it takes the first
    // deleted slot passed, or else the free slot that ended it.
    const uint32_t slot = first_deleted >= 0 ? static_cast<uint32_t>(first_deleted) : i;
    m_metadata[slot] = fingerprint(hash);
    m_keys[slot] = hash;
    m_values[slot] = semver::String {};
    m_used++;
    return {&m_values[slot], false};
}

semver::String LockfileStringBuilder::append(std::string_view text)
{
    if (semver::String::fits_inline(text))
        return semver::String::init_inline(text);
    return append_with_hash(text, semver::string_hash(text));
}

semver::String LockfileStringBuilder::append_with_hash(std::string_view text, uint64_t hash)
{
    if (semver::String::fits_inline(text))
        return semver::String::init_inline(text);
    // Length must fit 31 bits. Ending at or below 2^32 also keeps the start offset within 32 bits,
    // as an external text is never empty.
    if (text.size() > semver::String::max_length || bytes.size() + text.size() > (uint64_t(1) << 32))
        panic_with_message("lockfile string buffer: text does not fit the packed string form");
    // The slot pointer stays valid through the append below, which changes `bytes` but not the
    // pool.
    const auto slot = pool.get_or_put(hash);
    if (slot.found_existing) {
        // Two different texts with one hash must not share a string: the second is appended unpooled.
        if (slot.value->slice(bytes.view()) == text)
            return *slot.value;
        return semver::String::init_append(bytes, text);
    }
    *slot.value = semver::String::init_append(bytes, text);
    return *slot.value;
}

// The hash is stored for inline texts too, although only external ones reach the pool with it.
semver::ExternalString LockfileStringBuilder::append_external(std::string_view text)
{
    const uint64_t hash = semver::string_hash(text);
    return {append_with_hash(text, hash), hash};
}

} // namespace kiv
