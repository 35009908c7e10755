/*
 * Renders S3 settings as indented "name: value" lines for printing and picks the bucket name to
 * show. Keys and the session token appear only as a fixed placeholder, and only when set. Both
 * functions just read the credentials and lean on the endpoint helpers of s3_credentials for what
 * the endpoint implies.
 */
#include "s3/s3_inspect.h"

namespace kiv {

std::string S3Inspect__bucket(const S3Credentials& credentials)
{
    if (credentials.virtual_hosted_style && !credentials.endpoint.empty()) {
        if (auto bucket = S3Credentials__bucketFromEndpoint(credentials.endpoint))
            return std::string(*bucket);
    }
    return credentials.bucket;
}

void S3Inspect__settingLines(const S3InspectSettings& settings, size_t indent, std::string& out)
{
    // The pointer defaults to null and is dereferenced unchecked, so the caller must set it first.
    const S3Credentials& credentials = *settings.credentials;
    bool first = true;
    // The separator is written before each line but the first, so optional lines can be skipped
    // without leaving a stray comma.
    auto line = [&](std::string_view name, std::string_view value, bool quoted) {
        if (!first)
            out += ",\n";
        first = false;
        out.append(indent, ' ');
        out += name;
        out += ": ";
        if (quoted)
            out += '"';
        out += value;
        if (quoted)
            out += '"';
    };
    // Without an endpoint the provider's is shown as a template: the words in brackets stand for
    // the values a request fills in.
    std::string endpoint = credentials.endpoint;
    if (endpoint.empty())
        endpoint = credentials.virtual_hosted_style ? "https://<bucket>.s3.<region>.amazonaws.com" : "https://s3.<region>.amazonaws.com";
    line("endpoint", endpoint, true);
    line("region", credentials.region.empty() ? S3Credentials__regionFromEndpoint(credentials.endpoint) : std::string_view(credentials.region), true);
    if (!credentials.access_key_id.empty())
        line("accessKeyId", "[REDACTED]", true);
    if (!credentials.secret_access_key.empty())
        line("secretAccessKey", "[REDACTED]", true);
    if (!credentials.session_token.empty())
        line("sessionToken", "[REDACTED]", true);
    if (settings.acl)
        line("acl", S3Acl__text(*settings.acl), true);
    // The temporary string lives until the call ends, so passing it as a view is valid.
    line("partSize", std::to_string(settings.part_size), false);
    line("queueSize", std::to_string(settings.queue_size), false);
    line("retry", std::to_string(settings.retry), false);
    out += '\n';
}

}  // namespace kiv
