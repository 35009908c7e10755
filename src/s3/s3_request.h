#pragma once
// One S3 request from its description to its result: signed in header form, sent through the HTTP
// client core on the calling thread's loop, and its answer turned into the result its kind asks
// for, with the service's error code and message taken from an XML error body. Engine-free.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "s3/s3_credentials.h"
#include "s3/s3_listing.h"

namespace kiv {

// What a request's callback receives on success; the HTTP statuses that count as one differ.
enum class S3ResultKind : uint8_t { Stat, Download, Upload, Delete, List, Commit, Part };
enum class S3Outcome : uint8_t { Success, NotFound, Failure };

struct S3Result {
    S3ResultKind kind = S3ResultKind::Stat;
    S3Outcome outcome = S3Outcome::Failure;
    std::string code;     // NotFound and Failure
    std::string message;
    // Stat: the three headers (absent when missing) and content-length (0 when unreadable).
    std::optional<std::string> etag;  // also Download and Part
    std::optional<std::string> last_modified;
    std::optional<std::string> content_type;
    uint64_t size = 0;
    // Download: the body. List: the body the listing views.
    std::string body;
    S3ListObjectsResult listing;

    bool ok() const { return outcome == S3Outcome::Success; }
};

using S3HeaderList = std::vector<std::pair<std::string, std::string>>;

// The result of an answer. `transport_error` names a failure of the exchange (empty when it completed).
void S3Result__fromResponse(S3Result& out, S3ResultKind kind, std::string_view transport_error, int status,
    const S3HeaderList& headers, std::string&& body);
// A failure with this code and message (a signing failure, or one the caller decides).
void S3Result__failure(S3Result& out, S3ResultKind kind, std::string_view code, std::string_view message);

// The side of a request that waits for it, on the thread that made it.
class S3Completion {
public:
    virtual ~S3Completion() = default;
    // Called exactly once: at once when signing fails, else when the answer is complete.
    virtual void on_result(S3Result& result) = 0;
    // Whether the request wants the thread's loop kept running.
    virtual void hold_loop(bool) {}
};

struct S3SimpleRequest {
    std::string_view search_params;  // with its "?"
    std::string_view content_type;   // sent unsigned, unless a range is given
    std::string_view content_disposition;
    std::string_view content_encoding;
    std::string_view proxy;          // a proxy URL, or empty
    std::string range;               // the range header's value, or empty
    std::string_view path;
    std::string body;
    S3Method method = S3Method::Get;
    std::optional<S3StorageClass> storage_class;
    std::optional<S3Acl> acl;
    bool request_payer = false;
    bool bucket_only = false;        // a listing: the bucket's root
};

// Whether S3 requests check the server's certificate: NODE_TLS_REJECT_UNAUTHORIZED of exactly "0"
// or "false" turns it off. Read once.
bool S3Request__verifiesCertificates();

// Signs and sends; the completion gets the result of `kind`.
void S3Request__execute(const S3Credentials& credentials, S3SimpleRequest&& request, S3ResultKind kind,
    std::unique_ptr<S3Completion> completion);

// The range header of a read: "bytes=offset-end" with a size, "bytes=offset-" from an offset, none
// for the whole object.
std::string S3Range__header(uint64_t offset, std::optional<uint64_t> size);

}  // namespace kiv
