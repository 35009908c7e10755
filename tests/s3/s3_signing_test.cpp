#include "s3/s3_signing.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

constexpr int64_t k20130524 = 1369353600;

S3Credentials example_credentials() {
    S3Credentials credentials;
    credentials.access_key_id = "AKIAIOSFODNN7EXAMPLE";
    credentials.secret_access_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    credentials.region = "us-east-1";
    return credentials;
}

std::string encoded(bool path, std::string_view input, size_t capacity) {
    std::string out(capacity, '\0');
    auto result = path ? S3Path__encodePath(input, out.data(), capacity)
                       : S3Path__encodeComponent(input, out.data(), capacity);
    return result ? std::string(*result) : "<none>";
}

TEST(S3Encoders, Table) {
    struct Case {
        bool path;
        std::string_view input;
        size_t capacity;
        std::string_view expected;
    } cases[] = {
        {true, "dir/a file", 64, "dir/a%20file"},
        {true, "a\\b", 64, "a/b"},
        {false, "a/b", 64, "a%2Fb"},
        {false, "a\\b", 64, "a%5Cb"},
        {true, "\xC3\xA9", 64, "%C3%A9"},
        {false, "\xC3\xA9", 64, "%C3%A9"},
        {false, "~-._+=&%", 64, "~-._%2B%3D%26%25"},
        {true, "a b", 2, "<none>"},
        {true, "a b", 5, "a%20b"},
        {true, "", 0, ""},
        {false, "x", 0, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoded(c.path, c.input, c.capacity), c.expected) << c.input;
}

TEST(S3Region, FromEndpoint) {
    struct Case {
        std::string_view endpoint, region;
    } cases[] = {
        {"", "us-east-1"},
        {"s3.ap-south-1.amazonaws.com", "ap-south-1"},
        {"bucket.s3.ap-south-1.amazonaws.com/base", "ap-south-1"},
        {"localhost:9000", "auto"},
        {"acct.r2.cloudflarestorage.com", "auto"},
        {"s3.amazonaws.com", "auto"},
    };
    for (const Case& c : cases) EXPECT_EQ(S3Credentials__regionFromEndpoint(c.endpoint), c.region);
    EXPECT_EQ(S3Credentials__bucketFromEndpoint("photos.s3.us-east-1.amazonaws.com").value_or("-"),
              "photos");
    EXPECT_FALSE(S3Credentials__bucketFromEndpoint("acct.r2.cloudflarestorage.com"));
}

TEST(S3Address, HostAndPath) {
    struct Case {
        std::string_view endpoint, bucket;
        bool virtual_hosted;
        std::string_view path, host, request_path;
    } cases[] = {
        {"", "", false, "/photos/2024/a.jpg", "s3.us-east-1.amazonaws.com", "/photos/2024/a.jpg"},
        {"", "", false, "photos\\2024\\a.jpg", "s3.us-east-1.amazonaws.com", "/photos/2024/a.jpg"},
        {"", "b", false, "/x/", "s3.us-east-1.amazonaws.com", "/b/x"},
        {"", "my.bucket", true, "k", "my.bucket.s3.us-east-1.amazonaws.com", "/k"},
        {"h:9000", "b", false, "k", "h:9000", "/b/k"},
        {"h:9000/base", "b", false, "k", "h:9000", "/base/b/k"},
        {"h:9000/base", "b", true, "k", "h:9000", "/base/k"},
        {"", "b", false, "dir/a file\xC3\xA9", "s3.us-east-1.amazonaws.com", "/b/dir/a%20file%C3%A9"},
    };
    for (const Case& c : cases) {
        S3Credentials credentials = example_credentials();
        credentials.region.clear();
        credentials.endpoint = c.endpoint;
        credentials.bucket = c.bucket;
        credentials.virtual_hosted_style = c.virtual_hosted;
        S3Address address;
        ASSERT_FALSE(S3Address__resolve(address, credentials, c.path)) << c.path;
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.path, c.request_path);
    }
}

TEST(S3Address, BadInput) {
    struct Case {
        std::string_view access_key, secret, endpoint, bucket;
        bool virtual_hosted;
        std::string path;
        S3SignError error;
    } cases[] = {
        {"", "s", "", "b", false, "k", S3SignError::MissingCredentials},
        {"a", "", "", "b", false, "k", S3SignError::MissingCredentials},
        {"a", "s", "", "", false, "a.jpg", S3SignError::InvalidPath},
        {"a", "s", "", "b", false, "///", S3SignError::InvalidPath},
        {"a", "s", "", "b", false, "", S3SignError::InvalidPath},
        {"a", "s", "", "b", false, "x/../y", S3SignError::InvalidPath},
        {"a", "s", "", "b", false, "..", S3SignError::InvalidPath},
        {"a", "s", "", "b", false, "a\\..\\b", S3SignError::InvalidPath},
        {"a", "s", "", "b", false, std::string(1025, 'k'), S3SignError::InvalidPath},
        {"a", "s", "", std::string_view("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
         false, "k", S3SignError::InvalidPath},
        {"a", "s", "", "", true, "k", S3SignError::InvalidEndpoint},
    };
    for (const Case& c : cases) {
        S3Credentials credentials;
        credentials.access_key_id = c.access_key;
        credentials.secret_access_key = c.secret;
        credentials.endpoint = c.endpoint;
        credentials.bucket = c.bucket;
        credentials.virtual_hosted_style = c.virtual_hosted;
        S3Address address;
        auto failure = S3Address__resolve(address, credentials, c.path);
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(*failure, c.error) << c.path;
    }
    S3Credentials credentials = example_credentials();
    credentials.bucket = "b";
    S3Address address;
    EXPECT_FALSE(S3Address__resolve(address, credentials, std::string(1024, 'k')));
    credentials.endpoint = std::string(2047, 'h');
    EXPECT_FALSE(S3Address__resolve(address, credentials, "k"));
    credentials.endpoint = std::string(2048, 'h');
    EXPECT_EQ(S3Address__resolve(address, credentials, "k"), S3SignError::InvalidEndpoint);
    EXPECT_EQ(S3SignError__codeAndMessage(S3SignError::InvalidPath).message,
              "Invalid S3 bucket, key combination");
}

// The presigned example of the service's documentation.
TEST(S3Signer, PresignedExample) {
    S3Credentials credentials = example_credentials();
    credentials.endpoint = "examplebucket.s3.amazonaws.com";
    credentials.virtual_hosted_style = true;
    S3SignOptions options;
    options.path = "test.txt";
    S3SignResult result;
    ASSERT_FALSE(S3Signer__sign(result, credentials, options, 86400, k20130524));
    EXPECT_EQ(result.url,
              "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
              "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
              "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-Signature="
              "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"
              "&X-Amz-SignedHeaders=host");
    EXPECT_EQ(result.header_count, 0);
}

TEST(S3Signer, HeaderForm) {
    S3Credentials credentials = example_credentials();
    credentials.bucket = "b";
    credentials.session_token = "to+k/en";
    S3SignOptions options;
    options.path = "k";
    options.search_params = "?uploads";
    S3SignResult result;
    ASSERT_FALSE(S3Signer__sign(result, credentials, options, std::nullopt, k20130524));
    ASSERT_EQ(result.header_count, 5);
    const char* names[] = {"x-amz-content-sha256", "x-amz-date", "Host", "Authorization",
                           "x-amz-security-token"};
    for (int i = 0; i < 5; i++) EXPECT_EQ(result.headers[i].name, names[i]);
    EXPECT_EQ(result.headers[0].value, "UNSIGNED-PAYLOAD");
    EXPECT_EQ(result.headers[4].value, "to+k/en");
    EXPECT_EQ(result.url, "https://s3.us-east-1.amazonaws.com/b/k?uploads");
    EXPECT_NE(result.authorization.find(
                  "SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token,"),
              std::string_view::npos);

    ASSERT_FALSE(S3Signer__sign(result, credentials, options, 60, k20130524));
    EXPECT_NE(result.url.find("X-Amz-Security-Token=to%2Bk%2Fen&X-Amz-Signature="),
              std::string_view::npos);

    options.content_disposition = "a\nb";
    EXPECT_EQ(S3Signer__sign(result, credentials, options, std::nullopt, k20130524),
              S3SignError::InvalidHeaderValue);
    ASSERT_FALSE(S3Signer__sign(result, credentials, options, 60, k20130524));
    EXPECT_NE(result.url.find("response-content-disposition=a%0Ab"), std::string_view::npos);

    options.content_disposition = {};
    credentials.session_token = std::string(683, '+');  // 2,049 encoded bytes
    EXPECT_EQ(S3Signer__sign(result, credentials, options, 60, k20130524),
              S3SignError::InvalidSessionToken);
    EXPECT_FALSE(S3Signer__sign(result, credentials, options, std::nullopt, k20130524));

    credentials = example_credentials();
    credentials.bucket = "b";
    credentials.secret_access_key = std::string(4096, 's');
    EXPECT_EQ(S3Signer__sign(result, credentials, options, std::nullopt, k20130524),
              S3SignError::NoSpaceLeft);
}

TEST(S3Signer, KeyDerivedOncePerDay) {
    S3Credentials credentials = example_credentials();
    credentials.bucket = "b";
    credentials.region = "eu-north-1";
    S3SignOptions options;
    options.path = "k";
    S3SignResult result;
    uint64_t before = S3SigningKeyCache__derivations();
    for (int i = 0; i < 100; i++)
        ASSERT_FALSE(S3Signer__sign(result, credentials, options, std::nullopt, k20130524 + i * 60));
    EXPECT_EQ(S3SigningKeyCache__derivations() - before, 1u);
    ASSERT_FALSE(S3Signer__sign(result, credentials, options, std::nullopt, k20130524 + 86400));
    EXPECT_EQ(S3SigningKeyCache__derivations() - before, 2u);
}

TEST(S3Signer, AmzDate) {
    auto text = [](int64_t now) {
        auto date = S3Signer__amzDate(now);
        return std::string(date.data(), date.size());
    };
    EXPECT_EQ(text(0), "19700101T000000Z");
    EXPECT_EQ(text(1706745599), "20240131T235959Z");
    EXPECT_EQ(text(951782400), "20000229T000000Z");
}

TEST(S3Endpoint, Reduce) {
    std::string endpoint;
    bool insecure = false;
    ASSERT_TRUE(S3Endpoint__reduce("http://localhost:9000/base/", endpoint, insecure));
    EXPECT_EQ(endpoint, "localhost:9000/base");
    EXPECT_TRUE(insecure);
    ASSERT_TRUE(S3Endpoint__reduce("https://s3.amazonaws.com/", endpoint, insecure));
    EXPECT_EQ(endpoint, "s3.amazonaws.com");
    EXPECT_FALSE(insecure);
    EXPECT_FALSE(S3Endpoint__reduce("not a url", endpoint, insecure));
    EXPECT_FALSE(S3Endpoint__reduce("https:///path", endpoint, insecure));
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

TEST(S3Options, MemberTextsAndCanonicalQuery) {
    EXPECT_EQ(S3Acl__fromText("bucket-owner-full-control"), S3Acl::BucketOwnerFullControl);
    EXPECT_FALSE(S3Acl__fromText("Private"));
    EXPECT_FALSE(S3Acl__fromText(""));
    EXPECT_EQ(S3StorageClass__text(*S3StorageClass__fromText("GLACIER_IR")), "GLACIER_IR");
    EXPECT_EQ(S3Method__fromText("PATCH"), std::nullopt);
    S3QueryParam params[] = {{"z", "1"}, {"prefix", "a b/c"}, {"list-type", "2"}, {"a", ""}};
    std::string query;
    S3Query__canonical(params, std::size(params), query);
    EXPECT_EQ(query, "?a=&list-type=2&prefix=a%20b%2Fc&z=1");
}

}  // namespace
}  // namespace kiv
