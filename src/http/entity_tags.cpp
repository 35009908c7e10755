/*
 * Makes a quoted tag from a body's hash and tests it against an If-None-Match value. Both sides
 * are reduced to their bare text before comparing, so weak and strong forms of a tag match.
 */
#include "http/entity_tags.h"

#include "base/hash_functions.h"

namespace kiv::http_server {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The tag's opaque part: blanks, a weak prefix and one pair of quotes dropped.
std::string_view opaque(std::string_view text)
{
    text = trim(text);
    if (text.size() < 2)
        return text;
    if (text.starts_with("W/"))
        text = trim(text.substr(2));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

EntityTag entity_tag(std::string_view body)
{
    static constexpr char digits[] = "0123456789abcdef";
    uint64_t hash = hash::xxhash3(0, body);
    EntityTag tag;
    tag[0] = '"';
    // Filled from the last digit backwards, so leading zeros stay: a hash of 0x2f ends in "2f"
    // after fourteen zeros.
    for (int i = 16; i >= 1; --i, hash >>= 4)
        tag[i] = digits[hash & 15];
    tag[17] = '"';
    return tag;
}

bool if_none_match(std::string_view tag, std::string_view header)
{
    if (trim(header) == "*")
        return true;
    std::string_view wanted = opaque(tag);
    while (true) {
        size_t comma = header.find(',');
        // For the tag "cd", the value W/"ab", "cd" fails on its first entry and matches on its
        // second.
        if (opaque(header.substr(0, comma)) == wanted)
            return true;
        if (comma == std::string_view::npos)
            return false;
        header.remove_prefix(comma + 1);
    }
}

}  // namespace kiv::http_server
