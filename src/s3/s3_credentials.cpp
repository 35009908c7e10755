/*
 * Resolves S3 credentials and an object path into the region, scheme, host and path of a request,
 * and translates the S3 enums to and from their texts. S3Address__resolve does the main work: it
 * checks the keys, picks bucket and key, refuses ".." segments, encodes both parts, then assembles
 * host and path through FixedWriter in the output's own buffers. S3Endpoint__reduce turns a URL
 * into the scheme-less endpoint form which that resolver splits at its first "/". The functions
 * share no mutable state.
 */
#include "s3/s3_credentials.h"

#include <cstring>

#include "s3/s3_signing.h"

namespace kiv {

namespace {

constexpr std::string_view kProviderDomain = "amazonaws.com";
// The leading dot makes a match start at a label boundary, so "myamazonaws.com" does not count as
// the provider.
constexpr std::string_view kProviderSuffix = ".amazonaws.com";
constexpr std::string_view kSecondServiceSuffix = ".r2.cloudflarestorage.com";
static_assert(kProviderSuffix.size() == 14 && kSecondServiceSuffix.size() == 25);

constexpr std::string_view kSignatureMessage =
    "Failed to retrieve S3 content. Are the credentials correct?";

// Entry i is the text of the enum member numbered i, here and in the two tables below. Reordering
// or inserting on one side alone would silently give members the wrong text.
constexpr std::string_view kAclTexts[] = {
    "private", "public-read", "public-read-write", "aws-exec-read", "authenticated-read",
    "bucket-owner-read", "bucket-owner-full-control", "log-delivery-write",
};
constexpr std::string_view kStorageClassTexts[] = {
    "STANDARD", "STANDARD_IA", "INTELLIGENT_TIERING", "EXPRESS_ONEZONE", "ONEZONE_IA", "GLACIER",
    "GLACIER_IR", "REDUCED_REDUNDANCY", "OUTPOSTS", "DEEP_ARCHIVE", "SNOW",
};
constexpr std::string_view kMethodTexts[] = {"DELETE", "GET", "HEAD", "POST", "PUT"};

// The member a text names in one of the word tables above.
template <typename Member, size_t count>
std::optional<Member> member_named(const std::string_view (&texts)[count], std::string_view text) {
    // The index becomes the enum value: "GET" sits at index 1 and yields S3Method::Get. The
    // comparison is exact, so "get" finds nothing.
    for (size_t i = 0; i < count; i++)
        if (texts[i] == text) return Member(i);
    return std::nullopt;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Returns a view into the same text: "//photos/" gives "photos", and a text of separators alone
// gives an empty view. Separators inside are kept.
std::string_view strip_separators(std::string_view text) {
    while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
    return text;
}

// Appends to a fixed buffer; false once it would overflow.
struct FixedWriter {
    char* data;
    size_t capacity;
    size_t size = 0;
    bool append(std::string_view text) {
        // size never exceeds capacity, so the subtraction cannot wrap. Testing before the copy
        // makes an append all or nothing: on failure the buffer and size stay as they were.
        if (text.size() > capacity - size) return false;
        std::memcpy(data + size, text.data(), text.size());
        size += text.size();
        return true;
    }
};

}  // namespace

S3ErrorText S3SignError__codeAndMessage(S3SignError error) {
    switch (error) {
        case S3SignError::MissingCredentials:
            return {"ERR_S3_MISSING_CREDENTIALS",
                    "Missing S3 credentials. 'accessKeyId', 'secretAccessKey', 'bucket', and "
                    "'endpoint' are required"};
        case S3SignError::InvalidMethod:
            return {"ERR_S3_INVALID_METHOD",
                    "Method must be GET, PUT, DELETE or HEAD when using s3:// protocol"};
        case S3SignError::InvalidPath:
            return {"ERR_S3_INVALID_PATH", "Invalid S3 bucket, key combination"};
        case S3SignError::InvalidEndpoint: return {"ERR_S3_INVALID_ENDPOINT", "Invalid S3 endpoint"};
        case S3SignError::InvalidSessionToken:
            return {"ERR_S3_INVALID_SESSION_TOKEN", "Invalid session token"};
        // These three share the general signature text after the switch. Without a default label,
        // a compiler's switch warning can point out a newly added member.
        case S3SignError::InvalidHeaderValue:
        case S3SignError::FailedToGenerateSignature:
        case S3SignError::NoSpaceLeft: break;
    }
    return {"ERR_S3_INVALID_SIGNATURE", kSignatureMessage};
}

std::string_view S3Method__text(S3Method method) { return kMethodTexts[size_t(method)]; }

std::optional<S3Method> S3Method__fromText(std::string_view text) {
    return member_named<S3Method>(kMethodTexts, text);
}

std::string_view S3Credentials__regionFromEndpoint(std::string_view endpoint) {
    if (endpoint.empty()) return "us-east-1";
    if (endpoint.size() >= kSecondServiceSuffix.size() && endpoint.ends_with(kSecondServiceSuffix))
        return "auto";
    if (endpoint.size() < kProviderSuffix.size()) return "auto";
    // For "s3.eu-west-1.amazonaws.com" the suffix is at 12 and the marker at 0, so start is 3 and
    // nine characters, "eu-west-1", are returned. "s3.amazonaws.com" has its suffix at 2, before
    // start, and gives "auto".
    size_t suffix = endpoint.find(kProviderSuffix);
    size_t marker = endpoint.find("s3.");
    if (suffix == std::string_view::npos || marker == std::string_view::npos) return "auto";
    size_t start = marker + 3;
    // "s3." ending past the suffix's start names no region.
    if (start > suffix) return "auto";
    return endpoint.substr(start, suffix - start);
}

std::optional<std::string_view> S3Credentials__bucketFromEndpoint(std::string_view endpoint) {
    if (endpoint.size() < kProviderSuffix.size()) return std::nullopt;
    size_t marker;
    if (endpoint.find(kProviderSuffix) != std::string_view::npos) {
        // "photos.s3.eu-west-1.amazonaws.com" has its marker at 6 and names "photos". The dot
        // before "s3." is required, so an endpoint that begins with "s3." names no bucket.
        marker = endpoint.find(".s3.");
        if (marker == std::string_view::npos) return std::nullopt;
    } else {
        if (endpoint.size() < kSecondServiceSuffix.size()) return std::nullopt;
        size_t suffix = endpoint.find(kSecondServiceSuffix);
        if (suffix == std::string_view::npos) return std::nullopt;
        // The first dot ends the bucket only when another label follows: "photos.acct" before the
        // suffix names "photos", while "acct" alone puts the first dot at the suffix itself and
        // names none.
        marker = endpoint.find('.');
        if (marker == suffix) return std::nullopt;
    }
    size_t slash = endpoint.find('/');
    if (slash == std::string_view::npos) return endpoint.substr(0, marker);
    if (slash < marker) return endpoint.substr(slash + 1, marker - slash - 1);
    return std::nullopt;
}

std::optional<S3SignError> S3Address__resolve(S3Address& out, const S3Credentials& credentials,
                                              std::string_view object_path, bool bucket_only) {
    if (credentials.access_key_id.empty() || credentials.secret_access_key.empty())
        return S3SignError::MissingCredentials;
    // A configured region wins over a derived one. The view refers to the credentials or to static
    // text, so the credentials must outlive the use of out.
    out.region = credentials.region.empty()
                     ? S3Credentials__regionFromEndpoint(credentials.endpoint)
                     : std::string_view(credentials.region);

    std::string_view path = object_path;
    if (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
    std::string_view bucket, key;
    if (bucket_only) {
        bucket = credentials.bucket;
        // Virtual-hosted style may go without a bucket here, because the request path then carries
        // none and a configured endpoint can already name it.
        if (strip_separators(bucket).empty() && !credentials.virtual_hosted_style)
            return S3SignError::InvalidPath;
    } else if (!credentials.bucket.empty() || credentials.virtual_hosted_style) {
        bucket = credentials.bucket;
        key = path;
    } else {
        // The first "/" is preferred and a backslash is tried only when there is none:
        // "photos/cats/1.jpg" gives bucket "photos" and key "cats/1.jpg".
        size_t split = path.find('/');
        if (split == std::string_view::npos) split = path.find('\\');
        if (split == std::string_view::npos) return S3SignError::InvalidPath;
        bucket = path.substr(0, split);
        key = path.substr(split + 1);
    }
    bucket = strip_separators(bucket);
    key = strip_separators(key);
    if (key.empty() && !bucket_only) return S3SignError::InvalidPath;
    // A ".." segment would let a key climb out of its bucket once a server normalises the path.
    for (size_t start = 0; start <= key.size();) {
        // Both separators end a segment, and the last segment is tested too: in "a\.." the second
        // one starts at 2 and is refused. An empty key takes one harmless pass, after which start
        // is 1 and the loop ends.
        size_t end = start;
        while (end < key.size() && !is_separator(key[end])) end++;
        if (key.substr(start, end - start) == "..") return S3SignError::InvalidPath;
        start = end + 1;
    }

    // The capacities limit the encoded bytes, not the raw ones. These buffers die with the call,
    // so the encoded texts are copied into out before it returns.
    char bucket_buffer[S3Address::kBucketCapacity];
    char key_buffer[S3Address::kKeyCapacity];
    auto encoded_bucket = S3Path__encodePath(bucket, bucket_buffer, sizeof bucket_buffer);
    auto encoded_key = S3Path__encodePath(key, key_buffer, sizeof key_buffer);
    if (!encoded_bucket || !encoded_key) return S3SignError::InvalidPath;

    out.scheme = credentials.insecure_http ? "http" : "https";
    std::string_view endpoint = credentials.endpoint;
    std::string_view prefix;
    FixedWriter host{out.host_buffer, sizeof out.host_buffer};
    // This bound keeps the endpoint within the 2,112-byte host buffer, which is why the append of
    // its host part goes unchecked.
    if (endpoint.size() >= 2048) return S3SignError::InvalidEndpoint;
    if (!endpoint.empty()) {
        size_t slash = endpoint.find('/');
        host.append(endpoint.substr(0, slash));
        if (slash != std::string_view::npos) prefix = endpoint.substr(slash);
    } else if (credentials.virtual_hosted_style) {
        // The bucket becomes part of the host name here, so it can be neither empty nor hold a
        // "/", which would end the host early.
        if (encoded_bucket->empty() || encoded_bucket->find('/') != std::string_view::npos)
            return S3SignError::InvalidEndpoint;
        host.append(*encoded_bucket);
        host.append(".s3.");
    } else {
        host.append("s3.");
    }
    if (endpoint.empty()) {
        // The region is the caller's text; one too long for the host is no valid endpoint.
        if (!host.append(out.region) || !host.append(".") || !host.append(kProviderDomain))
            return S3SignError::InvalidEndpoint;
    }
    // The host and path views point into out's own buffers, so a copied S3Address would still
    // refer to the original's storage.
    out.host = {out.host_buffer, host.size};

    FixedWriter request_path{out.path_buffer, sizeof out.path_buffer};
    // Without a prefix the longest path is 1 + 63 + 1 + 1024 = 1089 bytes, exactly kPathCapacity.
    // An endpoint prefix uses the same room, so a long key can then fail with InvalidPath.
    bool fits = request_path.append(prefix) && request_path.append("/");
    if (!credentials.virtual_hosted_style) fits = fits && request_path.append(*encoded_bucket) &&
                                                  request_path.append("/");
    if (!(fits && request_path.append(*encoded_key))) return S3SignError::InvalidPath;
    out.path = {out.path_buffer, request_path.size};
    return std::nullopt;
}

std::string_view S3Acl__text(S3Acl acl) { return kAclTexts[size_t(acl)]; }
std::optional<S3Acl> S3Acl__fromText(std::string_view text) {
    return member_named<S3Acl>(kAclTexts, text);
}
std::string_view S3StorageClass__text(S3StorageClass storage_class) {
    return kStorageClassTexts[size_t(storage_class)];
}
std::optional<S3StorageClass> S3StorageClass__fromText(std::string_view text) {
    return member_named<S3StorageClass>(kStorageClassTexts, text);
}

// These lists are written out separately from the word tables above, so a new member has to be
// added in both places.
const std::string_view kS3AclList =
    "\"private\", \"public-read\", \"public-read-write\", \"aws-exec-read\", "
    "\"authenticated-read\", \"bucket-owner-read\", \"bucket-owner-full-control\", "
    "\"log-delivery-write\"";
const std::string_view kS3StorageClassList =
    "\"STANDARD\", \"STANDARD_IA\", \"INTELLIGENT_TIERING\", \"EXPRESS_ONEZONE\", \"ONEZONE_IA\", "
    "\"GLACIER\", \"GLACIER_IR\", \"REDUCED_REDUNDANCY\", \"OUTPOSTS\", \"DEEP_ARCHIVE\", \"SNOW\"";

bool S3Endpoint__reduce(std::string_view url, std::string& endpoint, bool& insecure_http) {
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
    std::string_view rest = url.substr(scheme_end + 3);
    // The query and fragment are cut first, so a "/" or "@" inside them cannot be mistaken for
    // part of the host or path.
    size_t end = rest.find_first_of("?#");
    rest = rest.substr(0, end);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    // User information is no part of an endpoint.
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.empty()) return false;
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    endpoint.assign(host);
    if (path.size() > 1) endpoint.append(path);
    insecure_http = url.substr(0, scheme_end) == "http";
    return true;
}

}  // namespace kiv
