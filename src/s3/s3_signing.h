#pragma once
// AWS Signature Version 4 for S3 ("AWS4-HMAC-SHA256", service "s3"): the header form and presigned
// URLs, the two percent-encoders the signature canonicalises with, and the process-wide cache of
// signing keys (one derivation per region and secret per UTC day). Engine-free.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "s3/s3_credentials.h"

namespace kiv {

// Unreserved bytes kept, every other byte as "%XX"; the path form keeps "/" and writes "\" as "/".
// None when the output would pass its capacity (the buffer then holds a partial result).
std::optional<std::string_view> S3Path__encodePath(std::string_view input, char* out, size_t capacity);
std::optional<std::string_view> S3Path__encodeComponent(std::string_view input, char* out,
                                                        size_t capacity);

struct S3SignOptions {
    std::string_view content_sha256;       // lowercase hex; empty: "UNSIGNED-PAYLOAD"
    std::string_view content_md5;          // raw digest bytes
    std::string_view search_params;        // canonical, with its "?"; header form only
    std::string_view content_disposition;
    std::string_view content_type;         // presigned form only
    std::string_view content_encoding;     // header form only
    std::string_view path;
    S3Method method = S3Method::Get;
    std::optional<S3StorageClass> storage_class;
    std::optional<S3Acl> acl;
    bool request_payer = false;
    bool bucket_only = false;  // a listing: the bucket's root, no key
};

struct S3Header {
    std::string_view name;
    std::string_view value;
};

// Every text lives in `storage`, written once and never grown after the views are taken.
struct S3SignResult {
    static constexpr size_t kMaxHeaders = 11;
    std::array<S3Header, kMaxHeaders> headers;
    uint8_t header_count = 0;
    std::string_view amz_date;
    std::string_view host;
    std::string_view authorization;
    std::string_view url;
    std::optional<S3StorageClass> storage_class;
    std::optional<S3Acl> acl;
    bool request_payer = false;
    std::string storage;

    S3SignResult() = default;
    S3SignResult(const S3SignResult&) = delete;
    S3SignResult& operator=(const S3SignResult&) = delete;
};

// Signs at `now` (seconds since the epoch) into `result`, whose storage is reused between calls.
// Presigned when `expires_in` is set. Changes neither the credentials nor the options.
std::optional<S3SignError> S3Signer__sign(S3SignResult& result, const S3Credentials& credentials,
                                          const S3SignOptions& options,
                                          std::optional<uint64_t> expires_in, int64_t now);
// The same at the real-time clock.
std::optional<S3SignError> S3Signer__signNow(S3SignResult& result, const S3Credentials& credentials,
                                             const S3SignOptions& options,
                                             std::optional<uint64_t> expires_in);

// "20240131T235959Z" for `now`.
std::array<char, 16> S3Signer__amzDate(int64_t now);

// The cache's counters, for tests and benches.
uint64_t S3SigningKeyCache__derivations();

// A pair list in any order made canonical: sorted by encoded key then value, each encoded with the
// component encoder, joined with "&", with the leading "?". Appended to `out`.
struct S3QueryParam {
    std::string_view key;
    std::string_view value;
};
void S3Query__canonical(const S3QueryParam* params, size_t count, std::string& out);

}  // namespace kiv
