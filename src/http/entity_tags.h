#pragma once
// Entity tags of bodies the server answers without script (static routes) and the If-None-Match
// test that turns a request for an unchanged body into 304 Not Modified.

#include <array>
#include <string_view>

namespace kiv::http_server {

// '"', the 16 lower-case hex digits of the body's XXH3-64 (seed 0), '"'.
using EntityTag = std::array<char, 18>;
EntityTag entity_tag(std::string_view body);
inline std::string_view tag_text(const EntityTag& tag) { return { tag.data(), tag.size() }; }

// Whether an If-None-Match value names the tag: "*", or any of its comma-separated entries, weak
// (W/) and strong forms alike, quotes optional.
bool if_none_match(std::string_view tag, std::string_view header);

}  // namespace kiv::http_server
