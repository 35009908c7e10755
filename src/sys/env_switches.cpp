/*
 * Reads switches from environment variables and caches each as a single word, with reserved values
 * for "unset". The read methods call getenv, parse the text and store the result in the switch's
 * atomics. The parse functions keep no state, and unusable number text counts as unset unless the
 * descriptor accepts words.
 */
#include "sys/env_switches.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/text_helpers.h"

namespace kiv::env_switch {

bool is_false_word(std::string_view value)
{
    static constexpr const char* words_by_length[] = { nullptr, "0", "no", "off", nullptr, "false" };
    if (value.empty())
        return true;
    // The length picks the one word to compare with, and it is checked before it is used as an
    // index. "OFF" has length 3 and matches "off"; a text of 4 or of 6 and more characters cannot
    // be a false word.
    if (value.size() >= std::size(words_by_length) || !words_by_length[value.size()])
        return false;
    return strncasecmp(value.data(), words_by_length[value.size()], value.size()) == 0;
}

uint8_t parse_bool(const char* value)
{
    if (!value)
        return bool_unset;
    return is_false_word(value) ? bool_false : bool_true;
}

std::optional<uint64_t> parse_number(std::string_view text)
{
    std::optional<strings::SignedDecimal> number = strings::parse_signed_decimal(text);
    if (!number)
        return std::nullopt;
    unsigned __int128 value = number->magnitude;
    // "-0" gives 0, while "-5" gives nothing.
    if (number->negative)
        return value == 0 ? std::optional<uint64_t>(0) : std::nullopt;
    // The two highest 64-bit words are the cache's markers.
    if (value >= static_cast<unsigned __int128>(UINT64_MAX - 1))
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

int64_t parse_number_word(const char* value, const NumberDescriptor& descriptor)
{
    if (!value)
        return number_unset;
    std::string_view text(value);
    // Tested before the words, since is_false_word would take the empty text for false.
    if (text.empty())
        return descriptor.empty_value ? static_cast<int64_t>(*descriptor.empty_value) : number_unset;
    if (std::optional<uint64_t> number = parse_number(text))
        return static_cast<int64_t>(*number);
    // Numbers were tried first, so "7" stays 7; here "no" gives 0 and "yes" gives 1.
    if (descriptor.accepts_bool_words)
        return is_false_word(text) ? 0 : 1;
    return number_unset;
}

// Two threads reading a switch for the first time may both call getenv; they store the same result.
uint8_t BoolSwitch::read()
{
    uint8_t state = parse_bool(getenv(m_name));
    m_cache.store(state, std::memory_order_relaxed);
    return state;
}

int64_t NumberSwitch::read()
{
    int64_t word = parse_number_word(getenv(m_name), m_descriptor);
    m_cache.store(word, std::memory_order_relaxed);
    return word;
}

int64_t StringSwitch::read()
{
    const char* value = getenv(m_name);
    if (!value) {
        // A length of -2 stands for an unset variable, which keeps it apart from an empty one with
        // length 0.
        m_length.store(-2, std::memory_order_release);
        return -2;
    }
    // The pointer is published before the length, so a reader that sees the length sees the pointer.
    m_pointer.store(value, std::memory_order_relaxed);
    int64_t length = static_cast<int64_t>(strlen(value));
    m_length.store(length, std::memory_order_release);
    return length;
}

} // namespace kiv::env_switch
