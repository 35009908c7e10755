#pragma once
// The environment as an insertion-ordered map from variable name to value. The process environment is
// copied into it once at start-up (EnvLoader::load_process); after that every question about the
// environment is asked of the map, and child processes get their environment block from it.

#include "base/array_hash_map.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

// The environment block of a child process: owned "name=value" strings and a null-terminated pointer
// array over them. Keep it alive until the child has started.
struct EnvBlock {
    std::vector<std::unique_ptr<char[]>> strings;
    std::vector<char*> pointers;   // strings.size() + 1 entries, the last null
    char** envp() { return pointers.data(); }
};

class EnvMap {
public:
    struct Position {
        bool found = false;
        size_t index = 0;
    };
    struct Slot {
        std::string_view key;
        std::string& value;
        size_t index;
        bool found_existing;
    };

    EnvMap() = default;
    EnvMap(EnvMap&&) = default;
    EnvMap& operator=(EnvMap&&) = default;
    // Copies are explicit (clone), so a private variant of the environment is never made by accident.
    EnvMap(const EnvMap&) = delete;
    EnvMap& operator=(const EnvMap&) = delete;

    // The key hash: 32-bit seed-0 wyhash of the name's bytes.
    static uint32_t hash(std::string_view name);

    Position find_index(uint32_t hash, std::string_view name) const;
    Position find_index(std::string_view name) const { return find_index(hash(name), name); }

    std::optional<std::string_view> get(std::string_view name) const { return get(hash(name), name); }
    // For fixed names whose hash is computed ahead of time; it must equal hash(name).
    std::optional<std::string_view> get(uint32_t hash, std::string_view name) const;
    // A fixed name with its hash, for look-ups that happen again and again (one probe, one compare).
    struct Name {
        std::string_view text;
        uint32_t hash;
        explicit Name(std::string_view name) : text(name), hash(EnvMap::hash(name)) {}
    };
    std::optional<std::string_view> get(const Name& name) const { return get(name.hash, name.text); }
    bool contains(const Name& name) const { return find_index(name.hash, name.text).found; }
    bool contains(std::string_view name) const { return find_index(name).found; }

    // Stores a copy of the value; an existing key keeps its position and its old value is freed.
    void put(std::string_view name, std::string_view value);
    // As put, taking the value over without copying it.
    void put_owned(std::string_view name, std::string&& value);
    // The slot of the name; a new entry gets a copy of the name and the empty value.
    Slot get_or_put(std::string_view name);
    // Removes the entry, moving the last entry into its place. False when absent.
    bool remove(std::string_view name);
    void reserve(size_t additional);
    EnvMap clone() const;

    // Every entry as owned UTF-8 strings; invalid UTF-8 becomes U+FFFD.
    std::unordered_map<std::string, std::string> to_string_map() const;
    // The environment block of a child process, in map order.
    EnvBlock create_envp() const;

    size_t size() const { return m_map.count(); }
    bool empty() const { return m_map.empty(); }
    std::string_view key_at(size_t index) const { return m_map.key_at(static_cast<uint32_t>(index)); }
    std::string_view value_at(size_t index) const { return m_map.value_at(static_cast<uint32_t>(index)); }
    void set_value_at(size_t index, std::string&& value)
    {
        ++m_changes;
        m_map.value_at(static_cast<uint32_t>(index)) = std::move(value);
    }

    // Whether the map still holds exactly the process's own environment block (`environ`) as it
    // was copied in: a child can then be given that block instead of one built from the map.
    void mark_same_as_process_environment() { m_changes_at_copy = m_changes; }
    bool same_as_process_environment() const { return m_changes == m_changes_at_copy; }
    bool has_index() const { return m_map.has_index(); }

    // The process-wide map (empty until start-up loads the process environment into it).
    static EnvMap& process();

private:
    // Keys are owned copies; values own their bytes (an empty value owns no memory).
    StringArrayHashMap<std::string> m_map;
    uint64_t m_changes = 0;
    uint64_t m_changes_at_copy = UINT64_MAX;
};

} // namespace kiv
