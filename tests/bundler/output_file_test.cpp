// The output stage: naming templates, the names of entry and shared chunks, and the source-map
// forms each chunk's files take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bundler/output_file.h"

namespace kiv::bundler {
namespace {

// An empty [dir] must not leave a stray slash: "[dir]/[name].[ext]" with no directory gives
// "main.js", and so does "/[dir]//[name].[ext]". A leading "./" is dropped as well. Placeholders
// match by exact case, so [NAME] stays in the result as plain text, and a template without [ext],
// such as "assets/[name]", gets no extension added.
TEST(OutputTemplate, PlaceholdersExpandExactly)
{
    struct Case {
        const char* pattern;
        const char* dir;
        const char* expected;
    } cases[] = {
        {"[dir]/[name].[ext]", "", "main.js"},
        {"[dir]/[name].[ext]", "app/pages", "app/pages/main.js"},
        {"./[name]-[hash].[ext]", "", "main-abc123.js"},
        {"[target]/[name].[ext]", "", "node/main.js"},
        {"[NAME]/[name][dir]x", "", "[NAME]/mainx"},
        {"assets/[name]", "", "assets/main"},
        {"/[dir]//[name].[ext]", "", "main.js"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand_output_template(c.pattern, c.dir, "main", "js", "abc123", "node"), c.expected) << c.pattern;
}

// Builds a graph with only options and named entry points, which is as much as the naming tests
// need. Both parameters are taken by value and moved from, so a caller that passes its own options
// object keeps an intact copy to change and reuse.
BundleGraph graph_with_entries(BuildOptions options, std::vector<std::string> names)
{
    BundleGraph graph;
    graph.options = std::move(options);
    for (std::string& name : names) {
        EntryPoint& entry = graph.entry_points.emplace_back();
        // The size is read after emplace_back, so source indexes start at 1 while positions in
        // entry_points start at 0: the first entry has position 0 and source index 1.
        entry.source_index = uint32_t(graph.entry_points.size());
        entry.output_name = std::move(name);
    }
    return graph;
}

// The second argument of output_path_of picks an entry by position, and no_index stands for a
// chunk without one. The third is the content hash, so changing 1 to 2 alone must change a shared
// chunk's name.
TEST(OutputNames, EntriesFollowTheirTemplateAndOutfileWins)
{
    BuildOptions options;
    options.outdir = "/out";
    BundleGraph graph = graph_with_entries(options, {"index", "pages/about"});
    EXPECT_EQ(output_path_of(graph, 0, 1), "index.js");
    EXPECT_EQ(output_path_of(graph, 1, 1), "pages/about.js");
    // A shared chunk is named by its content hash.
    EXPECT_NE(output_path_of(graph, no_index, 1), output_path_of(graph, no_index, 2));
    EXPECT_TRUE(output_path_of(graph, no_index, 1).starts_with("chunk-"));

    // A chunk made for an import() target is named after that file, its [dir] below the
    // entries' common directory (a file outside it keeps only its name).
    graph.output_root = "/app/src";
    struct Case {
        const char* naming;
        const char* path;
        const char* expected;
    } cases[] = {
        {"[name]-[hash].[ext]", "/app/src/lazy.ts", "lazy-"},
        {"[dir]/[name]-[hash].[ext]", "/app/src/pages/lazy.page.js", "pages/lazy.page-"},
        {"[dir]/[name]-[hash].[ext]", "/elsewhere/lib/lazy.js", "lazy-"},
        {"./chunks/[name].[hash].[ext]", "/app/src/srcfile.js", "chunks/srcfile."},
    };
    for (const Case& c : cases) {
        graph.options.chunk_naming = c.naming;
        // Cutting the list back to one slot puts each row's file at index 1, so files from earlier
        // rows do not pile up.
        graph.files.resize(1);
        graph.files.emplace_back().path = c.path;
        const std::string name = output_path_of(graph, no_index, 1, uint32_t(graph.files.size() - 1));
        // The 11 characters after the expected prefix are 8 of hash and 3 of ".js". For "lazy-"
        // the whole name is 5 + 11 = 16 characters long, so a directory that slipped in or a hash
        // of another length fails the row.
        EXPECT_TRUE(name.starts_with(c.expected) && name.ends_with(".js") && name.size() == strlen(c.expected) + 11)
            << c.path << " " << name;
    }

    // With outdir cleared, outfile alone decides: only its last part is returned, its own .mjs
    // extension is kept, and the entry's name "src/index" is ignored.
    options.outdir.clear();
    options.outfile = "/somewhere/bundle.mjs";
    BundleGraph single = graph_with_entries(options, {"src/index"});
    EXPECT_EQ(output_path_of(single, 0, 1), "bundle.mjs");
}

// The linked and external forms both give a second file, but only linked ends the code with a
// comment that names it. The inline form carries the map in a data URL at the end of the code, so
// one file comes back.
TEST(OutputFiles, SourceMapsTakeTheFormTheBuildAsked)
{
    struct Case {
        SourceMapMode mode;
        size_t files;
        const char* code_ends_with;
    } cases[] = {
        {SourceMapMode::none, 1, "x();\n"},
        {SourceMapMode::linked, 2, "x();\n//# sourceMappingURL=out.js.map\n"},
        {SourceMapMode::external, 2, "x();\n"},
        {SourceMapMode::inline_map, 1, "//# sourceMappingURL=data:application/json;base64,eyJ2ZXJzaW9uIjozfQ==\n"},
    };
    for (const Case& c : cases) {
        BuildOptions options;
        options.outfile = "/dist/out.js";
        options.source_map = c.mode;
        BundleGraph graph = graph_with_entries(options, {"entry"});
        std::vector<LinkedChunk> chunks(1);
        chunks[0].code = "x();\n";
        chunks[0].source_map = "{\"version\":3}";
        // Position 0 in entry_points ties the chunk to the entry, which gives it the outfile path
        // and the entry_point kind checked below.
        chunks[0].entry_point = 0;
        std::vector<OutputFile> files = output_files_of(graph, std::move(chunks));
        // An ASSERT rather than an EXPECT, because the lines below index into the list. The code
        // file comes first and its map second.
        ASSERT_EQ(files.size(), c.files) << int(c.mode);
        EXPECT_EQ(files[0].path, "/dist/out.js");
        EXPECT_EQ(files[0].kind, OutputKind::entry_point);
        EXPECT_TRUE(files[0].contents.ends_with(c.code_ends_with)) << files[0].contents;
        if (c.files == 2) {
            EXPECT_EQ(files[1].path, "/dist/out.js.map");
            EXPECT_EQ(files[1].kind, OutputKind::sourcemap);
            EXPECT_EQ(files[1].contents, "{\"version\":3}");
        }
    }
}

// The chunk's sources are written relative to working_dir and must come out relative to the
// directory that holds the map. For /work/src/deep/out.js, "src/a.ts" means /work/src/a.ts, one
// level up, so it becomes "../a.ts", while "b.ts" is two levels up and becomes "../../b.ts".
TEST(OutputFiles, MapSourcesAreNamedFromTheMapsDirectory)
{
    struct Case {
        const char* outfile;
        const char* sources;
    } cases[] = {
        {"/work/out.js", "[\"src/a.ts\", \"b.ts\"]"},
        {"/work/dist/out.js", "[\"../src/a.ts\", \"../b.ts\"]"},
        {"/work/src/deep/out.js", "[\"../a.ts\", \"../../b.ts\"]"},
        {"/elsewhere/out.js", "[\"../work/src/a.ts\", \"../work/b.ts\"]"},
    };
    for (const Case& c : cases) {
        BuildOptions options;
        options.working_dir = "/work";
        options.outfile = c.outfile;
        options.source_map = SourceMapMode::external;
        BundleGraph graph = graph_with_entries(options, {"entry"});
        std::vector<LinkedChunk> chunks(1);
        chunks[0].code = "x();\n";
        chunks[0].source_map = "{\n  \"version\": 3,\n  \"sources\": [\"src/a.ts\", \"b.ts\"],\n  \"mappings\": \"\"\n}";
        chunks[0].entry_point = 0;
        std::vector<OutputFile> files = output_files_of(graph, std::move(chunks));
        ASSERT_EQ(files.size(), 2u);
        // The search compares raw text, spacing included, so a rewrite that printed the array
        // without the space after its comma would fail here even if the paths were right.
        EXPECT_NE(files[1].contents.find(std::string("\"sources\": ") + c.sources + ","), std::string::npos)
            << c.outfile << ": " << files[1].contents;
    }
}

// A finished ES-module chunk reads back into its import and export summary; a CommonJS one, or text
// that does not parse, has none (the engine then parses the chunk itself).
TEST(OutputFiles, EsModuleChunksHaveASummary)
{
    // The summary's layout is left open: the checks only ask that it is not empty and mentions the
    // module specifier and the imported name. An empty string is how "no summary" is reported.
    const std::string summary = es_module_summary("/out/a.js", "import { readFileSync } from \"node:fs\";\nexport const a = typeof readFileSync;\nexport default 1;\n");
    EXPECT_FALSE(summary.empty());
    EXPECT_NE(summary.find("node:fs"), std::string::npos);
    EXPECT_NE(summary.find("readFileSync"), std::string::npos);
    EXPECT_TRUE(es_module_summary("/out/b.js", "module.exports = { b: 1 };\n").empty());
    EXPECT_TRUE(es_module_summary("/out/c.js", "export const = ;\n").empty());
}

} // namespace
} // namespace kiv::bundler
