#pragma once
// ListObjectsV2: the query of a listing's options and a flat scan of its XML answer into views of
// the body. Engine-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct S3ListObjectsOptions {
    std::optional<std::string> continuation_token;
    std::optional<std::string> delimiter;
    bool encoding_type = false;  // only its presence counts: the value sent is always "url"
    std::optional<bool> fetch_owner;
    std::optional<int32_t> max_keys;
    std::optional<std::string> prefix;
    std::optional<std::string> start_after;
};

// "?" and the parameters in the byte order of their names; "?list-type=2" with no options.
void S3ListObjects__query(const S3ListObjectsOptions& options, std::string& out);

struct S3ListedObject {
    std::string_view key;
    std::optional<std::string_view> etag;  // may view `etag_unescaped`
    std::optional<std::string_view> checksum_algorithm;
    std::optional<std::string_view> checksum_type;
    std::optional<std::string_view> last_modified;
    std::optional<int64_t> size;
    std::optional<std::string_view> storage_class;
    std::optional<std::string_view> owner_id;
    std::optional<std::string_view> owner_display_name;
    std::string etag_unescaped;  // only when the ETag held "&quot;"
};

// Views into the body it was parsed from, which must outlive it.
struct S3ListObjectsResult {
    std::optional<std::string_view> name;
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> delimiter;
    std::optional<std::string_view> start_after;
    std::optional<std::string_view> encoding_type;
    std::optional<std::string_view> continuation_token;
    std::optional<std::string_view> next_continuation_token;
    std::optional<bool> is_truncated;
    std::optional<int64_t> key_count;
    std::optional<int64_t> max_keys;
    std::vector<S3ListedObject> contents;
    std::vector<std::string_view> common_prefixes;
};

// Never fails: a body that is no listing, or is cut short, keeps what was found before the damage.
void S3ListObjects__parse(std::string_view body, S3ListObjectsResult& out);

// An optional sign and decimal digits, "_" allowed between digits, fitting 64 signed bits.
std::optional<int64_t> S3Integer__parse(std::string_view text);

}  // namespace kiv
