#include "web/mime_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "web/mime_tables.h"

namespace kiv::mime {
namespace {

struct Case {
    std::string_view input;
    std::string_view value;
    Category category;
    bool borrowed;
};

TEST(MimeType, CategoryOfIsExactAndCaseSensitive)
{
    const std::pair<std::string_view, Category> cases[] = {
        { "text/plain", Category::text }, { "text/css; charset=utf-8", Category::css }, { "text/html;charset=utf8", Category::html },
        { "application/javascript; charset=utf-8", Category::javascript }, { "application/json; charset=utf8", Category::json },
        { "text/json;x=1", Category::json }, { "text/javascript;q=2", Category::javascript }, { "text/markdown", Category::text },
        { "application/octet-stream", Category::other }, { "application/wasm", Category::wasm }, { "application/pdf", Category::application },
        { "model/gltf+json", Category::model }, { "font/woff2", Category::font }, { "image/png", Category::image },
        { "audio/ogg", Category::audio }, { "video/mp4", Category::video }, { "message/rfc822", Category::message },
        { "chemical/x-pdb", Category::chemical }, { "x-shader/x-vertex", Category::x_shader }, { "multipart/form-data", Category::multipart },
        { "x-conference/x-cooltalk", Category::x_conference }, { "TEXT/HTML", Category::other }, { "Text/css", Category::other },
        { "nonsense", Category::other }, { "", Category::other }, { "example/x", Category::other },
    };
    for (auto& [text, category] : cases)
        EXPECT_EQ(category_of(text), category) << text;
}

TEST(MimeType, ByNameResolvesFixedRecordsAndBorrowsTheRest)
{
    const Case cases[] = {
        { "text/plain", "text/plain;charset=utf-8", Category::html, false },
        { "text/jsx", "text/javascript;charset=utf-8", Category::javascript, false },
        { "application/webassembly", "application/wasm", Category::wasm, false },
        { "image/vnd.microsoft.icon", "image/vnd.microsoft.icon", Category::image, false },
        { "application/x-www-form-urlencoded", "application/x-www-form-urlencoded;charset=UTF-8", Category::application, false },
        { "application/geo+json", "application/geo+json", Category::application, true },
        { "text/css;charset=utf-8", "text/css;charset=utf-8", Category::css, true },
        { "image/x-icon", "image/x-icon", Category::image, true },
    };
    for (auto& c : cases) {
        std::string owned(c.input);
        MimeType type = by_name(owned);
        EXPECT_EQ(type.value, c.value) << c.input;
        EXPECT_EQ(type.category, c.category) << c.input;
        EXPECT_EQ(type.borrowed, c.borrowed) << c.input;
        if (c.borrowed)
            EXPECT_EQ(type.value.data(), owned.data()) << "borrowed text is the caller's";
    }
}

TEST(MimeType, InitOfHeaderValues)
{
    const Case cases[] = {
        { "text/plain", "text/plain;charset=utf-8", Category::html, false },
        { "text/html; charset=iso-8859-1", "text/html;charset=utf-8", Category::html, false },
        { "text/html ;x", "text/html ;x", Category::text, true },
        { "TEXT/HTML", "TEXT/HTML", Category::other, true },
        { "text/markdown; charset=utf-8", "text/markdown; charset=utf-8", Category::text, true },
        { "application/geo+json", "application/json;charset=utf-8", Category::json, false },
        { "application/json; charset=utf-8", "application/json;charset=utf-8", Category::json, false },
        { "application/octet-stream", "application/octet-stream", Category::other, false },
        { "applicatiox/wasm", "application/wasm", Category::wasm, false },
        { "applicatiox/json", "applicatiox/json", Category::application, true },
        { "application/pdf", "application/pdf", Category::application, true },
        { "model/gltf+json", "model/gltf+json", Category::other, true },
        { "font/woff", "font/woff", Category::font, true },
        { "image/png", "image/png", Category::image, true },
        { "video/webm", "video/webm", Category::video, true },
        { "*/*", "application/octet-stream", Category::other, false },
        { "/x", "application/octet-stream", Category::other, false },
        { "x/", "application/octet-stream", Category::other, false },
        { "image/", "application/octet-stream", Category::other, false },
        { "noslash", "noslash", Category::other, true },
    };
    for (auto& c : cases) {
        bool copied = false;
        MimeType type = init(c.input, &copied);
        EXPECT_EQ(type.value, c.value) << c.input;
        EXPECT_EQ(type.category, c.category) << c.input;
        EXPECT_EQ(type.borrowed, c.borrowed) << c.input;
        EXPECT_EQ(copied, c.borrowed) << c.input;
    }
    bool stays = true;
    init("text/css", &stays);
    EXPECT_TRUE(stays) << "the flag is never cleared";
}

TEST(MimeType, ByExtensionCoversTheTable)
{
    const std::pair<std::string_view, MimeType> cases[] = {
        { "ts", javascript_type }, { "mtsx", javascript_type }, { "cjs", javascript_type }, { "jsx", javascript_type },
        { "css", css_type }, { "json", json_type }, { "map", json_type }, { "wasm", wasm_type },
        { "html", html_type }, { "shtml", html_type }, { "log", text_type }, { "bin", other_type }, { "so", other_type },
        { "ico", { "image/x-icon", Category::image } }, { "bmp", { "image/x-ms-bmp", Category::image } },
        { "xml", { "application/xml", Category::application } }, { "yml", { "text/yaml", Category::text } },
        { "md", { "text/markdown", Category::text } }, { "webmanifest", { "application/manifest+json", Category::application } },
        { "woff2", { "font/woff2", Category::font } }, { "wav", { "audio/x-wav", Category::audio } },
        { "m4a", { "audio/x-m4a", Category::audio } }, { "mov", { "video/quicktime", Category::video } },
        { "7z", { "application/x-7z-compressed", Category::application } }, { "gltf", { "model/gltf+json", Category::model } },
        { "exe", { "application/x-msdownload", Category::application } }, { "123", { "application/vnd.lotus-1-2-3", Category::application } },
        { "vbox-e", { "application/x-virtualbox-vbox-extpack", Category::application } },
        { "x_b", { "model/vnd.parasolid.transmit.binary", Category::model } },
        { "c", { "text/x-c", Category::text } }, { "ecelp4800", { "audio/vnd.nuera.ecelp4800", Category::audio } },
        { "disposition-n", { "message/disposition-notification", Category::message } },
    };
    for (auto& [extension, type] : cases) {
        auto found = by_extension(extension);
        ASSERT_TRUE(found) << extension;
        EXPECT_EQ(*found, type) << extension;
    }
    for (std::string_view missing : { "", "node", "HTML", ".html", "vbox-extpack", "disposition-notification", "jsonx", "j" })
        EXPECT_FALSE(by_extension(missing)) << missing;
}

TEST(MimeType, EveryTableKeyFindsItsOwnRow)
{
    // The search relies on the generator's order; a key out of place would be lost.
    for (uint16_t row = 0; row < 1184; ++row) {
        char bytes[17] = {};
        std::memcpy(bytes, &tables::extensions[row].low, 8);
        std::memcpy(bytes + 8, &tables::extensions[row].high, 8);
        std::string_view key(bytes);
        ASSERT_EQ(extension_index(key), row) << key;
        ASSERT_LT(tables::extensions[row].name, tables::known_name_count) << key;
    }
    for (std::string_view name : { "text/plain", "application/octet-stream" })
        EXPECT_TRUE(known_name(name)) << name;
}

TEST(MimeType, SniffsImageSignatures)
{
    using Bytes = std::vector<uint8_t>;
    const std::pair<Bytes, std::string_view> cases[] = {
        { { 'B', 'M' }, "image/bmp" },
        { { 0xFF, 0xD8, 0xFF, 0xE0 }, "image/jpeg" },
        { { 0x49, 0x49, 0x2A, 0x00 }, "image/tiff" },
        { { 0x4D, 0x4D, 0x00, 0x2A, 1 }, "image/tiff" },
        { { 'G', 'I', 'F', '8', '9', 'a', 0 }, "image/gif" },
        { { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }, "image/png" },
        { { 'G', 'I', 'F', '8', '7', 'a' }, "" },
        { { 0xFF, 0xD8 }, "" },
        { { 'B' }, "" },
        { { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A }, "" },
        { {}, "" },
    };
    for (auto& [bytes, expected] : cases) {
        auto found = sniff(bytes);
        if (expected.empty()) {
            EXPECT_FALSE(found) << bytes.size();
            continue;
        }
        ASSERT_TRUE(found) << expected;
        EXPECT_EQ(found->value, expected);
        EXPECT_EQ(found->category, Category::image);
    }
}

TEST(MimeType, KnownNamesAreTheProgramsOwnCopies)
{
    std::string probe = "application/1d-interleaved-parityfec";
    auto found = known_name(probe);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value, probe);
    EXPECT_NE(found->value.data(), probe.data());
    EXPECT_FALSE(found->borrowed);
    EXPECT_EQ(known_name("text/plain"), text_type);
    EXPECT_EQ(known_name("x-shader/x-vertex")->category, Category::x_shader);
    for (std::string_view missing : { "Text/Plain", "text/plain;charset=utf-8", "", "application/x-kiv" })
        EXPECT_FALSE(known_name(missing)) << missing;
}

TEST(MimeType, PathExtension)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "/a/b/index.html", "html" }, { "x.tar.gz", "gz" }, { "dir.d/file", "" }, { "/srv/.env", "" },
        { "file.", "" }, { "/a/b.css/", "css" }, { "plain", "" }, { "", "" },
    };
    for (auto& [path, extension] : cases)
        EXPECT_EQ(path_extension(path), extension) << path;
}

}  // namespace
}  // namespace kiv::mime
