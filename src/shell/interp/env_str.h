#pragma once
// The shell's variables and environments: `EnvStr`, a two-word string that is empty, a shared
// reference-counted copy or a slice owned elsewhere, and `ShellEnvMap`, an insertion-ordered map of
// them. Subshells and command substitutions start from copies of their parent's maps, so a copy
// only takes references. Engine-free; one interpreter's thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::shell {

struct SharedEnvBytes {
    char* bytes = nullptr;
    size_t length = 0;  // also the allocation size; 0 means nothing to free
    uint32_t refs = 1;
};

class EnvStr {
public:
    enum class Tag : uint16_t { empty = 0, shared = 1, slice = 2 };

    EnvStr() = default;
    // A copy of `text` in a new shared record (empty text stays empty, without allocation).
    static EnvStr copy_of(std::string_view text);
    // Borrowed bytes; their owner keeps them alive for as long as any map holds this value.
    static EnvStr slice(std::string_view text);

    Tag tag() const { return Tag(m_word >> 48); }
    std::string_view view() const;
    size_t length() const { return tag() == Tag::empty ? 0 : m_length; }
    uint32_t ref_count() const { return tag() == Tag::shared ? shared()->refs : 1; }

    // Reference counting of shared values; empty and slice values are not counted.
    void ref() const;
    void deref() const;

    friend bool operator==(const EnvStr& a, const EnvStr& b) { return a.view() == b.view(); }

private:
    SharedEnvBytes* shared() const { return reinterpret_cast<SharedEnvBytes*>(m_word & pointer_mask); }
    static constexpr uint64_t pointer_mask = (uint64_t(1) << 48) - 1;

    uint64_t m_word = 0;
    uint64_t m_length = 0;
};
static_assert(sizeof(EnvStr) == 16);

class ShellEnvMap {
public:
    ShellEnvMap() = default;
    ShellEnvMap(ShellEnvMap&& other) noexcept;
    ShellEnvMap& operator=(ShellEnvMap&& other) noexcept;
    ShellEnvMap(const ShellEnvMap&) = delete;
    ShellEnvMap& operator=(const ShellEnvMap&) = delete;
    ~ShellEnvMap() { deinit(); }

    // The value with one reference taken for the caller (who derefs it), or none.
    std::optional<EnvStr> get(std::string_view name) const;
    // The value's bytes without a reference; valid until the entry changes.
    std::optional<std::string_view> view(std::string_view name) const;
    // Insert or replace; the map takes its own references, the caller keeps its.
    void put(EnvStr name, EnvStr value);
    void put_copy(std::string_view name, std::string_view value);
    bool remove(std::string_view name);
    ShellEnvMap clone() const;
    // Bytes for the collector's accounting: shared text is counted in proportion to its owners.
    size_t memory_cost() const;
    void deinit();

    size_t size() const { return m_keys.size(); }
    const EnvStr& key_at(size_t i) const { return m_keys[i]; }
    const EnvStr& value_at(size_t i) const { return m_values[i]; }

    static uint32_t hash(std::string_view name);

private:
    // Past this many entries a hash index is kept; below, the hash list is scanned.
    static constexpr size_t scan_limit = 8;
    std::optional<size_t> find(std::string_view name, uint32_t hash) const;
    void rebuild_index();
    void index_insert(uint32_t hash, uint32_t position);

    std::vector<EnvStr> m_keys;
    std::vector<EnvStr> m_values;
    std::vector<uint32_t> m_hashes;
    // Open addressing over positions + 1 (0 is an empty slot); a power of two in size.
    std::vector<uint32_t> m_index;
};

}  // namespace kiv::shell
