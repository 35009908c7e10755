// The scan of an HTML entry point: which tags give import records, of which kind, in which order,
// and the path text each URL becomes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bundler/html_scan.h"
#include "sys/path.h"

namespace kiv::bundler {
namespace {

// Feeds small HTML texts to scan_html_entry and compares the records, in order, with a table of
// expected paths and kinds. The fixture first puts a few files beside the page, since their
// presence decides part of the expected paths. The second test calls choose_import_path directly,
// mostly for pages whose own path names no folder or only the root.
struct ScanCase {
    const char* html;
    std::vector<std::pair<std::string, ImportKind>> records;  // "@" stands for the page's folder
};

class HtmlScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("kiv-html-scan-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The table refers to these files by path alone, so one byte each will do. missing.ts and
        // favicon.ico are not made, and their URLs stay as written.
        for (const char* name : {"main.ts", "app.js", "logo.png", "style.css", "theme.scss"})
            std::ofstream(folder / name) << "x";
        // The page itself is never written: the scan gets the HTML as text and this path beside
        // it.
        page = (folder / "index.html").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    std::string page;
};

TEST_F(HtmlScanTest, TagsBecomeImportRecordsInDocumentOrder)
{
    const std::string here = folder.string();
    // A leading slash counts from this directory, not from the page's folder: /src/main.ts becomes
    // cwd + "/src/main.ts", though the fixture makes no such file.
    const std::string cwd = top_level_directory();
    // One tag may give two records or none: a stylesheet link that also has as="style" gives
    // style.css twice, an empty src gives nothing.
    const ScanCase cases[] = {
        {"<img srcset=\"a.png 1x, b.png 2x\">", {{"a.png 1x, b.png 2x", ImportKind::url_token}}},
        {"<script src=\"/src/main.ts\"></script>", {{cwd + "/src/main.ts", ImportKind::import_statement}}},
        {"<script src=\"main.ts\"></script><script src=\"missing.ts\"></script>",
         {{here + "/main.ts", ImportKind::import_statement}, {"missing.ts", ImportKind::import_statement}}},
        {"<link rel=\"stylesheet\" href=\"theme.scss\">", {{"theme.scss", ImportKind::import_rule}}},
        {"<script src=\"\"></script><script>inline()</script><style>p{}</style>", {}},
        {"<link rel=\"preload\" as=\"worker\" href=\"w.js\"><link rel=\"icon\" href=\"favicon.ico\">",
         {{"w.js", ImportKind::import_statement}, {"favicon.ico", ImportKind::url_token}}},
        {"<img src=\"data:image/png;base64,AAAA\"><script src=\"https://cdn.example/x.js\"></script>",
         {{"data:image/png;base64,AAAA", ImportKind::url_token}, {"https://cdn.example/x.js", ImportKind::import_statement}}},
        {"<link rel=\"stylesheet\" as=\"style\" href=\"style.css\">",
         {{here + "/style.css", ImportKind::import_rule}, {here + "/style.css", ImportKind::import_rule}}},
        {"<link type=\"font/woff2\" href=\"./f.woff2\"><video src=v.mp4 poster=logo.png></video><audio src=a.mp3><source srcset=s.webp>",
         {{"./f.woff2", ImportKind::url_token}, {"v.mp4", ImportKind::url_token}, {here + "/logo.png", ImportKind::url_token},
          {"a.mp3", ImportKind::url_token}, {"s.webp", ImportKind::url_token}}},
        {"<img src=\"app.js\"><img src=\"x\"><img src=\"ab\">",
         {{here + "/app.js", ImportKind::url_token}, {"x", ImportKind::url_token}, {"ab", ImportKind::url_token}}},
    };
    for (const ScanCase& item : cases) {
        HtmlScan scan;
        std::string error;
        ASSERT_TRUE(scan_html_entry(item.html, page, scan, error)) << error;
        // A mismatch has to end the test here, because the loop below indexes scan.records by the
        // expected count.
        ASSERT_EQ(scan.records.size(), item.records.size()) << item.html;
        for (size_t i = 0; i < item.records.size(); ++i) {
            EXPECT_EQ(scan.records[i].path, item.records[i].first) << item.html;
            EXPECT_EQ(scan.records[i].kind, item.records[i].second) << item.html;
            EXPECT_EQ(scan.records[i].path_namespace, "file");
            EXPECT_EQ(scan.records[i].source_index, ImportRecord::no_source);
        }
    }
}

TEST_F(HtmlScanTest, APageInTheRootOrWithoutAFolder)
{
    EXPECT_EQ(choose_import_path("app.js", "index.html"), "app.js");
    EXPECT_EQ(choose_import_path("nothing-here.js", "/index.html"), "nothing-here.js");
    // A lone slash stays as it is instead of turning into the top-level directory.
    EXPECT_EQ(choose_import_path("/", page), "/");
}

}  // namespace
}  // namespace kiv::bundler
