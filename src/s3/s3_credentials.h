#pragma once
// S3 credentials, the failures of signing, and how credentials and an object path address a
// request: region, scheme, host and request path. Engine-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct S3Credentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::string region;    // empty: derived from the endpoint
    std::string endpoint;  // host[:port][/prefix], no scheme, no trailing "/"
    std::string bucket;    // empty: the object path's first segment names it
    std::string session_token;
    bool insecure_http = false;
    bool virtual_hosted_style = false;
};

// Numbered as the signer reports them.
enum class S3SignError : uint8_t {
    MissingCredentials,
    InvalidMethod,
    InvalidPath,
    InvalidEndpoint,
    InvalidSessionToken,
    InvalidHeaderValue,
    FailedToGenerateSignature,
    NoSpaceLeft,
};

struct S3ErrorText {
    std::string_view code;
    std::string_view message;
};
S3ErrorText S3SignError__codeAndMessage(S3SignError error);

enum class S3Method : uint8_t { Delete, Get, Head, Post, Put };
std::string_view S3Method__text(S3Method method);
// Accepts the five method words, upper case only.
std::optional<S3Method> S3Method__fromText(std::string_view text);

// The region of a request without one configured; a view into the endpoint or a static text.
std::string_view S3Credentials__regionFromEndpoint(std::string_view endpoint);
// The bucket an endpoint names in virtual-hosted style, when it names one.
std::optional<std::string_view> S3Credentials__bucketFromEndpoint(std::string_view endpoint);

// Where a request goes. The texts live in the record's own buffers: no allocation.
struct S3Address {
    static constexpr size_t kBucketCapacity = 63;
    static constexpr size_t kKeyCapacity = 1024;
    static constexpr size_t kPathCapacity = 1089;
    static constexpr size_t kHostCapacity = 2048 + 64;
    std::string_view region;
    std::string_view scheme;
    std::string_view host;
    std::string_view path;
    char host_buffer[kHostCapacity];
    char path_buffer[kPathCapacity];
};

// Checks the credentials (never the method: the caller's type admits only valid ones) and resolves
// the address of the object path. The endpoint and region views point into the credentials. A
// bucket-only address (a listing) takes the credentials' bucket, no key, and ends with "/".
std::optional<S3SignError> S3Address__resolve(S3Address& out, const S3Credentials& credentials,
                                              std::string_view object_path, bool bucket_only = false);

// Canned ACLs and storage classes, numbered in the order the service lists them.
enum class S3Acl : uint8_t {
    Private, PublicRead, PublicReadWrite, AwsExecRead, AuthenticatedRead, BucketOwnerRead,
    BucketOwnerFullControl, LogDeliveryWrite,
};
enum class S3StorageClass : uint8_t {
    Standard, StandardIa, IntelligentTiering, ExpressOnezone, OnezoneIa, Glacier, GlacierIr,
    ReducedRedundancy, Outposts, DeepArchive, Snow,
};
std::string_view S3Acl__text(S3Acl acl);
std::optional<S3Acl> S3Acl__fromText(std::string_view text);  // exact, case-sensitive
std::string_view S3StorageClass__text(S3StorageClass storage_class);
std::optional<S3StorageClass> S3StorageClass__fromText(std::string_view text);
// The lists the options reader names when a value matches no member.
extern const std::string_view kS3AclList;
extern const std::string_view kS3StorageClassList;

// An endpoint option or variable reduced to what credentials keep: the host as written, then the
// path when longer than "/", less one trailing "/". False when no host can be taken.
bool S3Endpoint__reduce(std::string_view url, std::string& endpoint, bool& insecure_http);

}  // namespace kiv
