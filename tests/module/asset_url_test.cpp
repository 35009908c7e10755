// An imported asset's URL under the run's origin: the path relative to the top-level folder,
// escaped for a URL; paths outside that folder keep their absolute form behind "/abs:".

#include <gtest/gtest.h>

#include <string>

#include "module/loaders/asset_url.h"

namespace kiv::module_loader {
namespace {

// Each row joins origin and path with exactly one slash, whether or not the origin or the folder
// ends in one. The folder must match as a whole path component: "/work2/a.png" is not inside
// "/work/".
TEST(AssetUrl, WritesTheOriginAndTheRelativePath)
{
    struct Case {
        const char* name;
        const char* path;
        const char* top_level_dir;
        const char* origin;
        const char* want;
    };
    // For example, "/w/my pics/#1 ?%.png" loses "/w/", then space, #, ? and % become %20, %23, %3F
    // and %25, while the slash between the parts stays.
    const Case cases[] = {
        { "from --port", "/w/img/a.png", "/w/", "http://localhost:3000/", "http://localhost:3000/img/a.png" },
        { "origin without slash", "/w/a.png", "/w/", "https://cdn.example.com", "https://cdn.example.com/a.png" },
        { "origin with a path", "/w/a.png", "/w/", "https://cdn.example.com/static/", "https://cdn.example.com/static/a.png" },
        { "folder without slash", "/w/sub/a.png", "/w", "http://h", "http://h/sub/a.png" },
        { "escaped bytes", "/w/my pics/#1 ?%.png", "/w/", "http://h", "http://h/my%20pics/%231%20%3F%25.png" },
        { "non-ASCII", "/w/\xC3\xA9t\xC3\xA9.svg", "/w/", "http://h", "http://h/%C3%A9t%C3%A9.svg" },
        { "kept punctuation", "/w/a-b_c.~!$&'()*+,;=:@.png", "/w/", "http://h", "http://h/a-b_c.~!$&'()*+,;=:@.png" },
        { "outside the folder", "/other/a.png", "/w/", "http://h/", "http://h/abs:/other/a.png" },
        { "sibling sharing a prefix", "/work2/a.png", "/work/", "http://h", "http://h/abs:/work2/a.png" },
        { "outside, escaped", "/o t/a.png", "/w/", "http://h", "http://h/abs:/o%20t/a.png" },
        { "not a disk path", "virtual:logo", "/w/", "http://h", "http://h/virtual:logo" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(asset_url(c.path, c.top_level_dir, c.origin), c.want) << c.name;
}

TEST(AssetUrl, ExportsThePathWithoutAnOrigin)
{
    // The origin is shared state that outlasts a call, so the test clears it first and does not
    // depend on what ran before.
    configure_asset_origin(std::nullopt);
    EXPECT_EQ(asset_origin(), nullptr);
    // With no origin the path comes back untouched: the space is not escaped and the folder is not
    // removed.
    EXPECT_EQ(asset_export_text("/w/a b.png", "/w/"), "/w/a b.png");
    configure_asset_origin(std::string("http://localhost:8080/"));
    ASSERT_NE(asset_origin(), nullptr);
    EXPECT_EQ(asset_export_text("/w/a b.png", "/w/"), "http://localhost:8080/a%20b.png");
    // An empty origin counts as none, just like nullopt.
    configure_asset_origin(std::string());
    EXPECT_EQ(asset_origin(), nullptr);
    // Leaves no origin set for later tests in the same process.
    configure_asset_origin(std::nullopt);
}

} // namespace
} // namespace kiv::module_loader
