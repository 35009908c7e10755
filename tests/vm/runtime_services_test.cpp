#include <gtest/gtest.h>

#include <string>

#include "vm/runtime_services.h"

namespace kiv {
namespace {

TEST(RuntimeServices, UuidParse)
{
    auto bytes = UUID::parse("0123abcd-EF45-6789-aBcD-0123456789ef");
    ASSERT_TRUE(bytes.has_value());
    const uint8_t expected[16] = {0x01, 0x23, 0xab, 0xcd, 0xef, 0x45, 0x67, 0x89, 0xab, 0xcd, 0x01, 0x23, 0x45, 0x67, 0x89, 0xef};
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string(std::begin(expected), std::end(expected)));
    // Either case gives the same bytes.
    EXPECT_EQ(UUID::parse("0123ABCD-ef45-6789-AbCd-0123456789EF"), bytes);

    for (const char* bad : {
             "0123abcd-ef45-6789-abcd-0123456789e",   // 35 bytes
             "0123abcd-ef45-6789-abcd-0123456789eff", // 37 bytes
             "0123abcd-ef45-6789-abcd00123456789ef",  // "-" missing at 23
             "0123abcdef45-6789-abcd-0123456789ef-",  // "-" moved
             "0123abcd-ef45-6789-abcd-0123456789eg",  // not hexadecimal
             "0123abc -ef45-6789-abcd-0123456789ef",
             "",
         })
        EXPECT_FALSE(UUID::parse(bad).has_value()) << bad;
}

TEST(RuntimeServices, LoaderFromExtension)
{
    using ast::Loader;
    struct Case {
        const char* extension;
        std::optional<Loader> loader;
    } cases[] = {
        {".js", Loader::jsx}, {".jsx", Loader::jsx}, {".mjs", Loader::js}, {".cjs", Loader::js}, {".ts", Loader::ts},
        {".mts", Loader::ts}, {".cts", Loader::ts}, {".tsx", Loader::tsx}, {".css", Loader::css}, {".json", Loader::json},
        {".jsonc", Loader::jsonc}, {".json5", Loader::json5}, {".toml", Loader::toml}, {".wasm", Loader::wasm},
        {".node", Loader::napi}, {".txt", Loader::text}, {".text", Loader::text}, {".yml", Loader::yaml},
        {".yaml", Loader::yaml}, {".html", Loader::html}, {".md", Loader::md}, {".markdown", Loader::md},
        {".JS", std::nullopt}, {"js", std::nullopt}, {".js ", std::nullopt}, {"", std::nullopt}, {".sh", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoaderExtensions::from_extension(c.extension), c.loader) << c.extension;
}

} // namespace
} // namespace kiv
