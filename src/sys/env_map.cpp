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
        i = j;
    }
}

} // namespace

uint32_t EnvMap::hash(std::string_view name)
{
    // FNV-1a until the shared wyhash lands; only consistency between put and lookup matters here.
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h;
}

EnvMap::Position EnvMap::find_index(uint32_t hash, std::string_view name) const
{
    for (size_t i = 0; i < m_hashes.size(); ++i) {
        if (m_hashes[i] == hash && m_keys[i] == name)
            return { true, i };
    }
    return {};
}

std::optional<std::string_view> EnvMap::get(uint32_t hash, std::string_view name) const
{
    Position position = find_index(hash, name);
    if (!position.found)
        return std::nullopt;
    return std::string_view(m_values[position.index]);
}

size_t EnvMap::append(std::string_view name, uint32_t hash)
{
    m_keys.emplace_back(name);
    m_values.emplace_back();
    m_hashes.push_back(hash);
    return m_keys.size() - 1;
}

void EnvMap::put(std::string_view name, std::string_view value)
{
    put_owned(name, std::string(value));
}

void EnvMap::put_owned(std::string_view name, std::string&& value)
{
    uint32_t h = hash(name);
    Position position = find_index(h, name);
    size_t index = position.found ? position.index : append(name, h);
    m_values[index] = std::move(value);
}

EnvMap::Slot EnvMap::get_or_put(std::string_view name)
{
    uint32_t h = hash(name);
    Position position = find_index(h, name);
    size_t index = position.found ? position.index : append(name, h);
    return { m_keys[index], m_values[index], index, position.found };
}

bool EnvMap::remove(std::string_view name)
{
    Position position = find_index(name);
    if (!position.found)
        return false;
    size_t last = m_keys.size() - 1;
    if (position.index != last) {
        m_keys[position.index] = std::move(m_keys[last]);
        m_values[position.index] = std::move(m_values[last]);
        m_hashes[position.index] = m_hashes[last];
    }
    m_keys.pop_back();
    m_values.pop_back();
    m_hashes.pop_back();
    return true;
}

void EnvMap::reserve(size_t additional)
{
    m_keys.reserve(m_keys.size() + additional);
    m_values.reserve(m_values.size() + additional);
    m_hashes.reserve(m_hashes.size() + additional);
}

EnvMap EnvMap::clone() const
{
    EnvMap copy;
    copy.m_keys = m_keys;
    copy.m_values = m_values;
    copy.m_hashes = m_hashes;
    return copy;
}

std::unordered_map<std::string, std::string> EnvMap::to_string_map() const
{
    std::unordered_map<std::string, std::string> result;
    result.reserve(size());
    for (size_t i = 0; i < size(); ++i) {
        std::string key, value;
        append_utf8_lossy(key, m_keys[i]);
        append_utf8_lossy(value, m_values[i]);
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
        const std::string& key = m_keys[i];
        const std::string& value = m_values[i];
        // Zero-filled, so the byte after the value is the terminator.
        auto text = std::make_unique<char[]>(key.size() + value.size() + 2);
        memcpy(text.get(), key.data(), key.size());
        text[key.size()] = '=';
        memcpy(text.get() + key.size() + 1, value.data(), value.size());
        block.pointers.push_back(text.get());
        block.strings.push_back(std::move(text));
    }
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
