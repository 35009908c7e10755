// The store's own readers: the transpiler's mappings output (with its count header), compact blobs,
// and maps of files on disk found once through their comment or the map file beside them.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "toolchain/sourcemap/internal_source_map.h"
#include "toolchain/sourcemap/source_map_builder.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

TEST(SavedSourceMaps, TranspilerOutputAndBlobs)
{
    errors::SavedSourceMap store;
    // What the printer's builder hands over: a count header, then "AAAA;AACA".
    std::string_view source = "a;\nb;";
    sourcemap::SourceMapBuilder builder(nullptr, source, 2);
    builder.set_prepend_count(2);
    builder.add_mapping(0, "");
    builder.add_mapping(3, "a;\n");
    sourcemap::SourceMapChunk chunk = builder.finish_chunk("a;\nb;");
    store.put_mappings("/app/a.js", std::string(chunk.buffer.view()));
    errors::ParsedSourceMap* map = store.get("/app/a.js");
    ASSERT_TRUE(map);
    auto second = map->find(1, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->original_line, 1);
    EXPECT_EQ(map->source_name(second->source_index), ""); // the module's own file
    EXPECT_FALSE(map->source_contents(second->source_index));
    map->deref();

    auto blob = sourcemap::InternalSourceMap::from_vlq("AAAA;AAEA", 0);
    ASSERT_TRUE(blob);
    store.put_blob("/app/b.js", std::move(*blob));
    errors::ParsedSourceMap* from_blob = store.get("/app/b.js");
    ASSERT_TRUE(from_blob);
    EXPECT_EQ(from_blob->find(1, 3)->original_line, 2);
    EXPECT_FALSE(from_blob->find(2, 0));
    from_blob->deref();

    store.put_mappings("/app/c.js", std::string("AAAA,CA"));
    EXPECT_FALSE(store.get("/app/c.js")); // broken mappings give no map
}

// A front end reads the map itself: both stored forms give back the "mappings" text they hold.
TEST(SavedSourceMaps, MappingsTextOfEachForm)
{
    constexpr std::string_view text = "AAAA,EAAE;;AACA,IAAI,CAAC;AAEF";
    errors::SavedSourceMap store;
    store.put_mappings("/app/a.ts", std::string(text));
    auto blob = sourcemap::InternalSourceMap::from_vlq(text, 0);
    ASSERT_TRUE(blob);
    store.put_blob("/app/b.ts", std::move(*blob));
    for (std::string_view path : {"/app/a.ts", "/app/b.ts"}) {
        errors::ParsedSourceMap* map = store.get(path);
        ASSERT_TRUE(map) << path;
        EXPECT_EQ(map->mappings_text().value_or("none"), text) << path;
        map->deref();
    }
}

TEST(SavedSourceMaps, FilesOnDiskAreLookedForOnce)
{
    // A folder of its own per run, so two runs of the suite at once do not share files.
    std::string pattern = (fs::path(::testing::TempDir()) / "kiv-saved-maps-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "dist");
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src" / "a.ts") << "const a: number = 1;\nthrow new Error();\n";
    // Inline: a map naming ../src/a.ts with line 1 of the output at line 1 of the source.
    std::string json = R"({"version":3,"sources":["../src/a.ts"],"mappings":"AAAA;AACA"})";
    std::string encoded(base64::encoded_len(base64::standard, json.size()), '\0');
    std::string inline_file = "var a = 1;\nthrow new Error();\n//# sourceMappingURL=data:application/json;base64," +
                              std::string(base64::encode(base64::standard, encoded, json)) + "\r\n";
    std::ofstream(dir / "dist" / "inline.js") << inline_file;
    // Beside: out.js.map.
    std::ofstream(dir / "dist" / "out.js") << "var a = 1;\nthrow new Error();\n";
    std::ofstream(dir / "dist" / "out.js.map") << R"({"version":3,"sources":["../src/a.ts"],"mappings":"AAAA;AACA"})";
    std::ofstream(dir / "dist" / "plain.js") << "throw new Error();\n";

    errors::SavedSourceMap store;
    for (const char* name : {"inline.js", "out.js"}) {
        std::string path = (dir / "dist" / name).string();
        errors::ParsedSourceMap* map = store.get_or_load(path);
        ASSERT_TRUE(map) << name;
        auto found = map->find(1, 0);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->original_line, 1);
        EXPECT_EQ(map->source_name(found->source_index), (dir / "src" / "a.ts").string());
        EXPECT_EQ(map->source_contents(found->source_index).value_or(""), "const a: number = 1;\nthrow new Error();\n");
        map->deref();
    }
    std::string plain = (dir / "dist" / "plain.js").string();
    EXPECT_FALSE(store.get_or_load(plain));
    // The answer is kept: a map file written later is not seen.
    std::ofstream(plain + ".map") << R"({"version":3,"sources":["x"],"mappings":"AAAA"})";
    EXPECT_FALSE(store.get_or_load(plain));
    EXPECT_FALSE(store.get_or_load("[eval]"));
    fs::remove_all(dir);
}

} // namespace
} // namespace kiv
