#pragma once
// The lines that describe an S3 client's or file's settings when it is printed: endpoint, region,
// which keys are present (never their values), the ACL and the upload options. Engine-free.

#include <cstdint>
#include <optional>
#include <string>

#include "s3/s3_credentials.h"

namespace kiv {

struct S3InspectSettings {
    const S3Credentials* credentials = nullptr;
    std::optional<S3Acl> acl;
    uint64_t part_size = 0;
    uint32_t queue_size = 0;
    uint32_t retry = 0;
};

// The bucket a printed client or file names: the endpoint's in virtual-hosted style, else the
// credentials' (empty when neither names one).
std::string S3Inspect__bucket(const S3Credentials& credentials);

// Appends one line per setting, each indented by `indent` spaces, separated by ",\n", with a
// line feed after the last.
void S3Inspect__settingLines(const S3InspectSettings& settings, size_t indent, std::string& out);

}  // namespace kiv
