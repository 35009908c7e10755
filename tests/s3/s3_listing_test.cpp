/*
 * Checks the S3 helpers that work purely on strings in memory: building a listing query, reading a
 * listing answer, parsing integers, sorting responses into outcomes and forming a range header.
 * Most tests are tables of input and expected output. The parser and the response classifier fill
 * a result object owned by the caller, and some tests pass the same object twice to check a second
 * answer.
 */
#include "s3/s3_listing.h"
#include "s3/s3_request.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

TEST(S3ListingQuery, Table) {
    struct Case {
        S3ListObjectsOptions options;
        std::string_view expected;
    };
    // Parameters come out in alphabetical order, and list-type=2 is present even when no option is
    // set.
    Case cases[4];
    cases[0].expected = "?list-type=2";
    cases[1].options.prefix = "photos/2024/";
    cases[1].options.delimiter = "/";
    cases[1].expected = "?delimiter=%2F&list-type=2&prefix=photos%2F2024%2F";
    // A space becomes %20, not a plus sign, and the tilde stays as it is. The negative max_keys is
    // passed on unchanged.
    cases[2].options.continuation_token = "a b";
    cases[2].options.start_after = "x~y";
    cases[2].options.max_keys = -5;
    cases[2].expected = "?continuation-token=a%20b&list-type=2&max-keys=-5&start-after=x~y";
    cases[3].options.encoding_type = true;
    // False is still sent, because an option that was set to false differs from one that was left
    // unset.
    cases[3].options.fetch_owner = false;
    cases[3].expected = "?encoding-type=url&fetch-owner=false&list-type=2";
    for (const Case& c : cases) {
        std::string query;
        S3ListObjects__query(c.options, query);
        EXPECT_EQ(query, c.expected);
    }
}

TEST(S3ListingParse, TypicalAnswer) {
    // The second Contents element has a size but no key, so it yields no object and one remains.
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
        "<Contents><Key>a&amp;b</Key><LastModified>2024-01-01T00:00:00.000Z</LastModified><ETag>&quot;abc&quot;</ETag>"
        "<Size>1234</Size><Owner><ID></ID><DisplayName>me</DisplayName></Owner><StorageClass>STANDARD</StorageClass></Contents>"
        "<Contents><Size>5</Size></Contents>"
        "<Name>bucket</Name><Prefix></Prefix><Delimiter></Delimiter><MaxKeys>1000</MaxKeys><IsTruncated>TRUE</IsTruncated>"
        "<KeyCount>1_000</KeyCount><CommonPrefixes><Prefix>a/</Prefix></CommonPrefixes><CommonPrefixes><Prefix>b/</Prefix></CommonPrefixes>"
        "</ListBucketResult>";
    S3ListObjectsResult result;
    S3ListObjects__parse(body, result);
    EXPECT_EQ(result.name.value_or("-"), "bucket");
    // Empty elements are not treated alike: an empty Prefix reads as absent, while an empty
    // Delimiter reads as an empty string.
    EXPECT_FALSE(result.prefix);
    EXPECT_EQ(result.delimiter.value_or("-"), "");
    // The uppercase TRUE in the answer does not count as true.
    EXPECT_FALSE(result.is_truncated);
    EXPECT_EQ(result.key_count.value_or(-1), 1000);
    EXPECT_EQ(result.max_keys.value_or(-1), 1000);
    ASSERT_EQ(result.contents.size(), 1u);
    const S3ListedObject& item = result.contents[0];
    // Entities stay undecoded in the key, whereas &quot; in the ETag is turned into a quote.
    EXPECT_EQ(item.key, "a&amp;b");
    EXPECT_EQ(item.etag.value_or("-"), "\"abc\"");
    EXPECT_EQ(item.size.value_or(-1), 1234);
    EXPECT_EQ(item.storage_class.value_or("-"), "STANDARD");
    EXPECT_FALSE(item.owner_id);
    EXPECT_EQ(item.owner_display_name.value_or("-"), "me");
    ASSERT_EQ(result.common_prefixes.size(), 2u);
    EXPECT_EQ(result.common_prefixes[0], "a/");
    EXPECT_EQ(result.common_prefixes[1], "b/");
}

TEST(S3ListingParse, DamagedAnswers) {
    S3ListObjectsResult result;
    S3ListObjects__parse("<Error><Code>AccessDenied</Code></Error>", result);
    EXPECT_FALSE(result.name);
    EXPECT_TRUE(result.contents.empty());
    // The text stops inside Size. The key was already closed, so the object is kept even though
    // Contents never ends, but the unfinished 12 is not taken as a size.
    S3ListObjects__parse("<ListBucketResult><Contents><Key>kept</Key><Size>12", result);
    ASSERT_EQ(result.contents.size(), 1u);
    EXPECT_EQ(result.contents[0].key, "kept");
    EXPECT_FALSE(result.contents[0].size);
}

TEST(S3Integer, Table) {
    // Underscores may separate digits but not lead, and a sign needs a digit after it. One past
    // the largest 64-bit value gives no value instead of wrapping.
    struct Case {
        std::string_view text;
        std::optional<int64_t> value;
    } cases[] = {
        {"1_000", 1000}, {"-0", 0}, {"+7", 7}, {" 5", std::nullopt}, {"_5", std::nullopt}, {"+", std::nullopt},
        {"", std::nullopt}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S3Integer__parse(c.text), c.value) << c.text;
}

TEST(S3Results, Table) {
    // The outcome depends on the kind as well as the status: 404 is NotFound for Stat but a
    // failure for Upload, and 204 suits Delete but not Upload. A Commit answered 200 still fails
    // if the body holds an Error element. A transport error outranks status 200 and supplies the
    // code. Without a Message element, a non-empty body becomes the message.
    struct Case {
        S3ResultKind kind;
        std::string_view transport;
        int status;
        std::string_view body;
        S3Outcome outcome;
        std::string_view code;
        std::string_view message;
    } cases[] = {
        {S3ResultKind::Stat, "", 404, "", S3Outcome::NotFound, "NoSuchKey", "The specified key does not exist."},
        {S3ResultKind::Stat, "", 403, "<Error><Code>AccessDenied</Code><Message>No</Message></Error>", S3Outcome::Failure, "AccessDenied", "No"},
        {S3ResultKind::Download, "", 500, "<html>down</html>", S3Outcome::Failure, "UnknownError", "<html>down</html>"},
        {S3ResultKind::Upload, "", 404, "", S3Outcome::Failure, "UnknownError", "an unexpected error has occurred"},
        {S3ResultKind::Upload, "", 204, "", S3Outcome::Failure, "UnknownError", "an unexpected error has occurred"},
        {S3ResultKind::Delete, "", 204, "", S3Outcome::Success, "", ""},
        {S3ResultKind::Commit, "", 200, "<Error><Code>InternalError</Code></Error>", S3Outcome::Failure, "InternalError", "<Error><Code>InternalError</Code></Error>"},
        {S3ResultKind::Commit, "", 206, "<Error><Code>InternalError</Code></Error>", S3Outcome::Success, "", ""},
        {S3ResultKind::Part, "", 200, "", S3Outcome::Failure, "UnknownError", "an unexpected error has occurred"},
        {S3ResultKind::Download, "ConnectionClosed", 200, "half", S3Outcome::Failure, "ConnectionClosed", "an unexpected error has occurred"},
        {S3ResultKind::List, "", 200, "", S3Outcome::Failure, "UnknownError", "an unexpected error has occurred"},
    };
    for (const Case& c : cases) {
        S3Result result;
        S3Result__fromResponse(result, c.kind, c.transport, c.status, {}, std::string(c.body));
        EXPECT_EQ(int(result.outcome), int(c.outcome)) << c.status << " " << c.body;
        // Code and message are compared only for outcomes other than success.
        if (c.outcome != S3Outcome::Success) {
            EXPECT_EQ(result.code, c.code) << c.body;
            EXPECT_EQ(result.message, c.message) << c.body;
        }
    }
}

TEST(S3Results, StatHeaders) {
    S3Result result;
    // A length with trailing junk, 12x, counts as 0 and not as 12, and does not make the Stat
    // fail.
    S3Result__fromResponse(result, S3ResultKind::Stat, "", 200, {{"ETag", "\"e\""}, {"Content-Length", "12x"}}, std::string());
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.etag.value_or("-"), "\"e\"");
    EXPECT_EQ(result.size, 0u);
    EXPECT_FALSE(result.content_type);
    // Header names match in lower case too, and the size exceeds 32 bits to show it is not cut
    // short.
    S3Result__fromResponse(result, S3ResultKind::Stat, "", 200, {{"content-length", "5000000000"}}, std::string());
    EXPECT_EQ(result.size, 5000000000u);
}

TEST(S3Range, Table) {
    // The end of a range is inclusive, so 50 bytes from 100 end at 100 + 50 - 1 = 149.
    EXPECT_EQ(S3Range__header(100, 50), "bytes=100-149");
    EXPECT_EQ(S3Range__header(100, std::nullopt), "bytes=100-");
    EXPECT_EQ(S3Range__header(0, 10), "bytes=0-9");
    // Starting at 0 with no length asks for everything, so no header text is produced.
    EXPECT_EQ(S3Range__header(0, std::nullopt), "");
    // A length of zero would put the end at 6, before the start; the end is held at 7 instead,
    // which requests one byte.
    EXPECT_EQ(S3Range__header(7, 0), "bytes=7-7");
}

}  // namespace
}  // namespace kiv
