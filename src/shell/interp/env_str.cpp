// EnvStr and ShellEnvMap: shared strings and the insertion-ordered map of the shell's variables.

#include "shell/interp/env_str.h"

#include <cstdlib>

#include "sys/env_map.h"

namespace kiv::shell {

// Packs a tag and a pointer into one word for strings, and keeps a map of them in parallel vectors
// of keys, values and hashes joined by position. Copying an EnvStr copies its bits and leaves the
// count alone, so the map pairs ref and deref by hand wherever an entry is stored, replaced,
// cloned or dropped. Lookups go through `find`, which scans the hashes while the map is small and
// probes `m_index` once it has grown. Code that shifts positions must rebuild or clear that index
// before the next lookup.
EnvStr EnvStr::copy_of(std::string_view text)
{
    EnvStr result;
    if (text.empty())
        return result;
    auto* record = new SharedEnvBytes;
    record->bytes = static_cast<char*>(std::malloc(text.size()));
    if (!record->bytes)
        std::abort();
    std::memcpy(record->bytes, text.data(), text.size());
    record->length = text.size();
    // The tag takes the top 16 bits and the address the low 48, so an address that needs more than
    // 48 bits would be cut.
    result.m_word = (uint64_t(Tag::shared) << 48) | (reinterpret_cast<uint64_t>(record) & pointer_mask);
    result.m_length = text.size();
    return result;
}

EnvStr EnvStr::slice(std::string_view text)
{
    EnvStr result;
    if (text.empty())
        return result;
    result.m_word = (uint64_t(Tag::slice) << 48) | (reinterpret_cast<uint64_t>(text.data()) & pointer_mask);
    result.m_length = text.size();
    return result;
}

std::string_view EnvStr::view() const
{
    switch (tag()) {
    case Tag::empty:
        return {};
    case Tag::shared:
        return { shared()->bytes, shared()->length };
    case Tag::slice:
        return { reinterpret_cast<const char*>(m_word & pointer_mask), size_t(m_length) };
    }
    return {};
}

void EnvStr::ref() const
{
    if (tag() == Tag::shared)
        shared()->refs++;
}

// The word keeps its pointer after the last reference goes, so this value and its bitwise copies
// must not be read afterwards.
void EnvStr::deref() const
{
    if (tag() != Tag::shared)
        return;
    SharedEnvBytes* record = shared();
    if (--record->refs == 0) {
        if (record->length)
            std::free(record->bytes);
        delete record;
    }
}

uint32_t ShellEnvMap::hash(std::string_view name)
{
    return EnvMap::hash(name);
}

ShellEnvMap::ShellEnvMap(ShellEnvMap&& other) noexcept
    : m_keys(std::move(other.m_keys))
    , m_values(std::move(other.m_values))
    , m_hashes(std::move(other.m_hashes))
    , m_index(std::move(other.m_index))
{
    // The references moved with the vectors; clearing the source keeps its destructor from
    // dropping them a second time.
    other.m_keys.clear();
    other.m_values.clear();
    other.m_hashes.clear();
    other.m_index.clear();
}

ShellEnvMap& ShellEnvMap::operator=(ShellEnvMap&& other) noexcept
{
    // Without this check a self-move would release the map's own entries in `deinit`.
    if (this != &other) {
        deinit();
        m_keys = std::move(other.m_keys);
        m_values = std::move(other.m_values);
        m_hashes = std::move(other.m_hashes);
        m_index = std::move(other.m_index);
        other.m_keys.clear();
        other.m_values.clear();
        other.m_hashes.clear();
        other.m_index.clear();
    }
    return *this;
}

std::optional<size_t> ShellEnvMap::find(std::string_view name, uint32_t hash) const
{
    if (m_index.empty()) {
        for (size_t i = 0; i < m_hashes.size(); i++) {
            if (m_hashes[i] == hash && m_keys[i].view() == name)
                return i;
        }
        return std::nullopt;
    }
    size_t mask = m_index.size() - 1;
    // The probe ends because the index is at most half full, so an empty slot is always reached.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        uint32_t entry = m_index[slot];
        if (entry == 0)
            return std::nullopt;
        size_t position = entry - 1;
        if (m_hashes[position] == hash && m_keys[position].view() == name)
            return position;
    }
}

std::optional<EnvStr> ShellEnvMap::get(std::string_view name) const
{
    auto position = find(name, hash(name));
    if (!position)
        return std::nullopt;
    m_values[*position].ref();
    return m_values[*position];
}

std::optional<std::string_view> ShellEnvMap::view(std::string_view name) const
{
    auto position = find(name, hash(name));
    if (!position)
        return std::nullopt;
    return m_values[*position].view();
}

// Expects a name that is not indexed yet and a free slot; it checks neither.
void ShellEnvMap::index_insert(uint32_t hash, uint32_t position)
{
    size_t mask = m_index.size() - 1;
    size_t slot = hash & mask;
    while (m_index[slot] != 0)
        slot = (slot + 1) & mask;
    m_index[slot] = position + 1;
}

void ShellEnvMap::rebuild_index()
{
    // At least two slots per entry: 9 entries need 18, so 16 doubles to 32, which lasts until the
    // 17th entry asks for 34 and gets 64.
    size_t capacity = 16;
    while (capacity < m_keys.size() * 2)
        capacity *= 2;
    m_index.assign(capacity, 0);
    for (size_t i = 0; i < m_hashes.size(); i++)
        index_insert(m_hashes[i], uint32_t(i));
}

void ShellEnvMap::put(EnvStr name, EnvStr value)
{
    uint32_t key_hash = hash(name.view());
    if (auto position = find(name.view(), key_hash)) {
        // Taken before the old value is released, so a record that is both old and new cannot
        // reach zero in between. The stored key and its position stay as they were.
        value.ref();
        m_values[*position].deref();
        m_values[*position] = value;
        return;
    }
    name.ref();
    value.ref();
    m_keys.push_back(name);
    m_values.push_back(value);
    m_hashes.push_back(key_hash);
    if (m_keys.size() > scan_limit) {
        if (m_index.empty() || m_keys.size() * 2 > m_index.size())
            rebuild_index();
        else
            index_insert(key_hash, uint32_t(m_keys.size() - 1));
    }
}

void ShellEnvMap::put_copy(std::string_view name, std::string_view value)
{
    EnvStr key = EnvStr::copy_of(name);
    EnvStr text = EnvStr::copy_of(value);
    // A new record starts with one reference and `put` adds the map's; the derefs below leave just
    // the map's, or free the key if the name was already present.
    put(key, text);
    key.deref();
    text.deref();
}

bool ShellEnvMap::remove(std::string_view name)
{
    auto position = find(name, hash(name));
    if (!position)
        return false;
    m_keys[*position].deref();
    m_values[*position].deref();
    m_keys.erase(m_keys.begin() + long(*position));
    m_values.erase(m_values.begin() + long(*position));
    m_hashes.erase(m_hashes.begin() + long(*position));
    // Erasing shifts later positions down by one, which makes every index entry past the removed
    // one stale.
    if (m_keys.size() > scan_limit)
        rebuild_index();
    else
        m_index.clear();
    return true;
}

ShellEnvMap ShellEnvMap::clone() const
{
    ShellEnvMap copy;
    copy.m_keys = m_keys;
    copy.m_values = m_values;
    copy.m_hashes = m_hashes;
    copy.m_index = m_index;
    // The vector copies duplicated the words without counting, so each entry needs a reference for
    // the clone.
    for (size_t i = 0; i < m_keys.size(); i++) {
        m_keys[i].ref();
        m_values[i].ref();
    }
    return copy;
}

size_t ShellEnvMap::memory_cost() const
{
    size_t cost = sizeof(ShellEnvMap) + (m_keys.size() + m_values.size()) * sizeof(EnvStr);
    for (size_t i = 0; i < m_keys.size(); i++) {
        // A 100-byte text with 4 references adds 25 here; a slice has a count of 1 and adds its
        // full length.
        cost += m_keys[i].length() / m_keys[i].ref_count();
        cost += m_values[i].length() / m_values[i].ref_count();
    }
    return cost;
}

void ShellEnvMap::deinit()
{
    for (size_t i = 0; i < m_keys.size(); i++) {
        m_keys[i].deref();
        m_values[i].deref();
    }
    m_keys.clear();
    m_values.clear();
    m_hashes.clear();
    m_index.clear();
}

}  // namespace kiv::shell
