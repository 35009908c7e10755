#pragma once
// Object URLs ("blob:" followed by a UUID) naming blobs: URL.createObjectURL and revokeObjectURL,
// node:buffer's resolveObjectURL and the module loader's blob: specifiers share this one table.
// Any thread (own lock). Engine-facing.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <wtf/text/WTFString.h>

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::web {

class Blob;

using ObjectURLKey = std::array<uint8_t, 16>;

// The key of a UUID text ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", hexadecimal of either case).
std::optional<ObjectURLKey> parse_object_url_id(std::string_view id);
// The key of a whole "blob:<uuid>" URL.
std::optional<ObjectURLKey> parse_object_url(std::string_view url);

bool has_object_url(const ObjectURLKey& key);
// Registers `key`; with a blob, the URL names a copy of its window (the bytes are shared).
void add_object_url(const ObjectURLKey& key, const Blob* blob);
void remove_object_url(const ObjectURLKey& key);
// A new blob over the bytes `key` names; null when it names none (or was made without a blob).
Blob* object_url_blob(const ObjectURLKey& key);
// The file name of the File `key` names; null for a Blob or an unknown key.
WTF::String object_url_file_name(const ObjectURLKey& key);

// URL.createObjectURL, URL.revokeObjectURL and node:buffer's resolveObjectURL.
JSC_DECLARE_HOST_FUNCTION(create_object_url);
JSC_DECLARE_HOST_FUNCTION(revoke_object_url);
JSC_DECLARE_HOST_FUNCTION(resolve_object_url);

}  // namespace kiv::web
