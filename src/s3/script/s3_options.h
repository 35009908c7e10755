#pragma once
// S3 options from script values, merged over a base: the settings of a client or file, or the
// environment's credentials with the defaults. Every failure leaves one exception pending.

#include <memory>
#include <optional>
#include <string>

#include "engine/error_codes.h"
#include "s3/s3_credentials.h"

namespace JSC {
class JSGlobalObject;
class JSValue;
}

namespace kiv::s3_script {

struct S3UploadOptions {
    uint64_t part_size = 5 * 1024 * 1024;
    uint8_t queue_size = 5;
    uint8_t retry = 3;
};

// What a client, a file and every call carry: shared credentials (never changed once made) and
// the per-object request settings.
struct S3Settings {
    std::shared_ptr<const S3Credentials> credentials;
    S3UploadOptions upload;
    std::optional<S3Acl> acl;
    std::optional<S3StorageClass> storage_class;
    bool request_payer = false;
};

struct S3MergedOptions {
    S3Settings settings;
    std::optional<std::string> content_type;
    std::optional<std::string> content_disposition;
    std::optional<std::string> content_encoding;
    bool credentials_changed = false;
};

// Throws an error of this code (its class is the code's: TypeError, RangeError or Error).
void throw_with_code(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message);

// The environment's credentials (S3_* then AWS_*) with the defaults, made once per process.
S3Settings S3Settings__fromEnvironment();

// False with the exception pending. An options value that is no object changes nothing.
bool S3Options__merge(JSC::JSGlobalObject* global, const S3Settings& base, bool given, JSC::JSValue options, S3MergedOptions& out);

}  // namespace kiv::s3_script
