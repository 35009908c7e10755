/*
 * Keeps environment variables in an insertion-ordered hash map and converts them for other uses: a
 * string map in valid UTF-8, or a block for a child process. The methods here that may alter an
 * entry raise m_changes, and same_as_process_environment compares that count with the one noted by
 * mark_same_as_process_environment. The count tells that a change was possible, not that contents
 * differ, so putting back an equal value also ends the match.
 */
#include "sys/env_map.h"

#include <cstring>

namespace kiv {

namespace {

// Appends the UTF-8 bytes of `text`, each maximal invalid sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view text)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t need = 0;
        // The lead byte narrows the range of the second byte only: E0 and F0 raise the lower bound
        // to shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 to
        // stay within U+10FFFF. C0 and C1 could only begin overlong forms and fail as lead bytes.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            out.append(replacement, 3);
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t good = 0;
        while (good < need && j < n) {
            unsigned char b = bytes[j];
            unsigned char lo = good == 0 ? low : 0x80;
            unsigned char hi = good == 0 ? high : 0xBF;
            if (b < lo || b > hi)
                break;
            ++good;
            ++j;
        }
        if (good == need)
            out.append(text.data() + i, need + 1);
        else
            out.append(replacement, 3);
        // Goes on at the byte that broke the sequence, not after it. For E2 82 41, two bytes are
        // taken, one U+FFFD is written, and 41 is then read again as "A".
        i = j;
    }
}

} // namespace

uint32_t EnvMap::hash(std::string_view name) { return StringArrayHashMap<std::string>::hash_key(name); }

EnvMap::Position EnvMap::find_index(uint32_t hash, std::string_view name) const
{
    std::optional<uint32_t> index = m_map.get_index_by_hash(hash, name);
    if (!index)
        return {};
    return { true, *index };
}

std::optional<std::string_view> EnvMap::get(uint32_t hash, std::string_view name) const
{
    std::optional<uint32_t> index = m_map.get_index_by_hash(hash, name);
    if (!index)
        return std::nullopt;
    // The view reads the map's own string, so it must not be kept across a change to the map.
    return std::string_view(m_map.value_at(*index));
}

void EnvMap::put(std::string_view name, std::string_view value)
{
    ++m_changes;
    m_map.put(name, value);
}

void EnvMap::put_owned(std::string_view name, std::string&& value)
{
    ++m_changes;
    *m_map.get_or_put(name).value = std::move(value);
}

EnvMap::Slot EnvMap::get_or_put(std::string_view name)
{
    // The caller may write the value through the slot.
    ++m_changes;
    auto result = m_map.get_or_put(name);
    return { *result.key, *result.value, result.index, result.found };
}

bool EnvMap::remove(std::string_view name)
{
    // Counted even when the name turns out to be absent.
    ++m_changes;
    return m_map.swap_remove(name).has_value();
}

void EnvMap::reserve(size_t additional) { m_map.ensure_unused_capacity(additional); }

EnvMap EnvMap::clone() const
{
    // The copy starts with fresh counters (0 and UINT64_MAX), so it does not pass for the process
    // environment, even if this map does.
    EnvMap copy;
    copy.m_map = m_map.clone();
    return copy;
}

std::unordered_map<std::string, std::string> EnvMap::to_string_map() const
{
    std::unordered_map<std::string, std::string> result;
    result.reserve(size());
    for (size_t i = 0; i < size(); ++i) {
        std::string key, value;
        append_utf8_lossy(key, key_at(i));
        append_utf8_lossy(value, value_at(i));
        // Different names can become equal once invalid bytes are replaced, such as the single
        // bytes FE and FF; the later entry then wins.
        result.insert_or_assign(std::move(key), std::move(value));
    }
    return result;
}

EnvBlock EnvMap::create_envp() const
{
    EnvBlock block;
    block.strings.reserve(size());
    block.pointers.reserve(size() + 1);
    for (size_t i = 0; i < size(); ++i) {
        std::string_view key = key_at(i);
        std::string_view value = value_at(i);
        // Zero-filled, so the byte after the value is the terminator.
        auto text = std::make_unique<char[]>(key.size() + value.size() + 2);
        memcpy(text.get(), key.data(), key.size());
        text[key.size()] = '=';
        memcpy(text.get() + key.size() + 1, value.data(), value.size());
        // The pointer is taken before the move, which leaves text null. The characters stay where
        // they are on the heap, so it remains valid while the block owns the string.
        block.pointers.push_back(text.get());
        block.strings.push_back(std::move(text));
    }
    // The null ends the array for the system; an empty map gives just this one pointer.
    block.pointers.push_back(nullptr);
    return block;
}

EnvMap& EnvMap::process()
{
    // Never destroyed: exit callbacks and other threads may still read it while the process ends.
    static EnvMap* map = new EnvMap();
    return *map;
}

} // namespace kiv
