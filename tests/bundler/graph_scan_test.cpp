// The scan of the bundle graph: which files become rows, where import records lead, which failures
// reach the log, and the post-order walk of the reachable files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bundler/bundle_graph.h"
#include "bundler/runtime_module.h"

namespace kiv::bundler {
namespace {

// Scans real files in a temporary folder. Each test writes its sources, runs scan() on paths
// relative to that folder, then reads the graph through messages() and row(). The folder is also
// the working directory, which is why rows can be looked up by names such as "a.ts".
class GraphScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of its own per test: the resolver's directory cache lives as long as the process.
        static int serial = 0;
        // The process id keeps parallel test runs apart, and the serial number the tests within
        // one run.
        folder = std::filesystem::temp_directory_path()
            / ("kiv-graph-scan-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((folder / name).parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a scan reads it.
        std::ofstream(folder / name) << text;
    }
    BundleGraph scan(std::vector<std::string> entries, Target target = Target::browser, bool single = false)
    {
        BuildOptions options;
        options.entry_points = std::move(entries);
        options.working_dir = folder.string();
        options.target = target;
        options.single_threaded = single;
        return scan_bundle_graph(std::move(options));
    }
    // One line per message, as "file:line: text", or the text alone when there is no location. An
    // empty result means that nothing at all was logged, not merely that there were no errors.
    static std::string messages(const BundleGraph& graph)
    {
        std::string out;
        for (const auto& msg : graph.log.messages) {
            if (const auto& at = msg.data.location())
                out += std::string(at->file) + ":" + std::to_string(at->line) + ": ";
            out += std::string(msg.data.text()) + "\n";
        }
        return out;
    }
    // The pointer leads into the graph's own list, so the graph must outlive it. Null means that
    // no row has this path.
    static const InputFile* row(const BundleGraph& graph, std::string_view pretty)
    {
        for (const InputFile& file : graph.files)
            if (file.pretty_path == pretty)
                return &file;
        return nullptr;
    }
    std::filesystem::path folder;
};

TEST_F(GraphScanTest, EveryImportKindReachesItsFile)
{
    write("entry.ts", "import a from './a';\nimport * as b from './b.js';\nexport * from './c.mjs';\n"
                      "const d = require('./d.cjs');\nimport('./e.tsx');\nimport data from './data.json';\n"
                      "import type { T } from './types';\nconsole.log(a, b, d, data);\n");
    write("a.ts", "export default 1;");
    write("b.js", "export const b = 2;");
    write("c.mjs", "export const c = 3;");
    write("d.cjs", "module.exports = { d: 4 };");
    write("e.tsx", "export const e = <div/>;");
    write("data.json", "{\"x\": [1, 2]}");
    write("types.ts", "export type T = number;");
    // The JSX in e.tsx brings in an import that the source does not spell out; this stub package
    // gives it something to resolve to.
    write("node_modules/react/package.json", "{\"name\": \"react\"}");
    write("node_modules/react/jsx-dev-runtime.js", "exports.jsxDEV = () => null;");
    // Single-threaded and threaded scans must meet the same expectations.
    for (bool single : {true, false}) {
        BundleGraph graph = scan({"entry.ts"}, Target::browser, single);
        EXPECT_EQ(messages(graph), "");
        // The runtime, the entry and the six files it imports make 8. It is a lower bound because
        // the JSX support adds rows of its own.
        ASSERT_GE(graph.files.size(), 8u);
        EXPECT_TRUE(graph.files[0].has(file_is_runtime));
        EXPECT_EQ(graph.files[0].source.contents, runtime_module_text(Target::browser));
        ASSERT_EQ(graph.entry_points.size(), 1u);
        EXPECT_EQ(graph.entry_points[0].output_name, "entry");
        const InputFile* entry = row(graph, "entry.ts");
        ASSERT_TRUE(entry && entry->tree);
        // The row points back to its place in entry_points, here the first.
        EXPECT_EQ(entry->entry_point, 0u);
        for (const char* name : {"a.ts", "b.js", "c.mjs", "d.cjs", "e.tsx", "data.json"}) {
            const InputFile* file = row(graph, name);
            ASSERT_TRUE(file) << name;
            EXPECT_TRUE(file->tree) << name;
            bool imported = false;
            // A record is matched by the row index it leads to, so the order of the records does
            // not matter.
            for (const ImportRecord& record : entry->tree->import_records)
                imported |= record.source_index == file->source.index;
            EXPECT_TRUE(imported) << name;
        }
        // An import of types only is no edge of the graph.
        EXPECT_EQ(row(graph, "types.ts"), nullptr);
        EXPECT_TRUE(row(graph, "data.json")->has(file_is_data));
        // Every row's source knows its own index.
        for (size_t i = 0; i < graph.files.size(); ++i)
            EXPECT_EQ(graph.files[i].source.index, i);
    }
}

TEST_F(GraphScanTest, FailuresNameTheImporterAndWhatFailed)
{
    struct Case {
        const char* entry_text;
        // This file is written for the third case, where the error must name dep.js, the file that
        // fails to parse, and not the entry importing it.
        const char* dependency; // "dep.js" text, or null
        const char* message;
    } cases[] = {
        {"import x from './missing';\n", nullptr, "case1/entry.js:1: Could not resolve: \"./missing\""},
        {"\nimport x from 'no-such-package';\n", nullptr, "case2/entry.js:2: Could not resolve: \"no-such-package\""},
        {"import x from './dep.js';\n", "export const = ;", "case3/dep.js:1: Expected identifier but found \"=\""},
        {"import x from './style.xyz';\n", nullptr, "case4/entry.js:1: No loader is configured for \".xyz\" files: case4/style.xyz"},
    };
    // Incremented before use, so the first row gets "case1". The expected messages contain these
    // folder names, and moving or inserting a row means renumbering them.
    int serial = 0;
    for (const Case& c : cases) {
        // A folder per case: the resolver remembers what each directory held.
        const std::string dir = "case" + std::to_string(++serial) + "/";
        write(dir + "entry.js", c.entry_text);
        // Present in each case folder, so that the fourth case fails for want of a loader and not
        // because the file is missing.
        write(dir + "style.xyz", "a{}");
        if (c.dependency)
            write(dir + "dep.js", c.dependency);
        BundleGraph graph = scan({dir + "entry.js"});
        EXPECT_TRUE(graph.log.has_errors()) << c.entry_text;
        // A substring search, so further messages in the log do not matter; the whole log is
        // printed on failure.
        EXPECT_NE(messages(graph).find(c.message), std::string::npos) << messages(graph);
    }
    // An entry that cannot be found has no importer to point at, and its message is worded without
    // the colon used for imports.
    BundleGraph missing_entry = scan({"nowhere.js"});
    EXPECT_NE(messages(missing_entry).find("Could not resolve \"nowhere.js\""), std::string::npos);
    // A require the code guards may fail at run time: no error.
    write("guarded/entry.js", "try { require('./optional'); } catch {}\n");
    EXPECT_EQ(messages(scan({"guarded/entry.js"})), "");
}

TEST_F(GraphScanTest, NodeBuiltinsStayExternalForNodeAndFailForBrowsers)
{
    write("entry.js", "import fs from 'fs';\nimport path from 'node:path';\nconsole.log(fs, path);\n");
    BundleGraph node = scan({"entry.js"}, Target::node);
    EXPECT_EQ(messages(node), "");
    const InputFile* entry = row(node, "entry.js");
    ASSERT_TRUE(entry && entry->tree);
    // An external import keeps its record but leads to no row, which no_index expresses.
    for (const ImportRecord& record : entry->tree->import_records)
        if (record.path == "fs" || record.path == "node:path")
            EXPECT_EQ(record.source_index, no_index);
    // The same source must fail here, so the outcome depends on the target alone.
    BundleGraph browser = scan({"entry.js"}, Target::browser);
    EXPECT_TRUE(browser.log.has_errors());
}

TEST_F(GraphScanTest, CyclesAndLongChainsWalkInPostOrder)
{
    // A chain of 10,000 modules: no recursion deep enough to overflow, every file once.
    const int count = 10000;
    // Each module imports the next, and the last, m9999, imports m0 again, which closes the chain
    // into a cycle.
    for (int i = 0; i < count; ++i) {
        std::string text = i + 1 < count ? "import './m" + std::to_string(i + 1) + ".js';\n" : "import './m0.js';\n";
        write("m" + std::to_string(i) + ".js", text + "export const v" + std::to_string(i) + " = 1;\n");
    }
    BundleGraph graph = scan({"m0.js"});
    EXPECT_EQ(messages(graph), "");
    // The extra row is the runtime, at index 0, which the walk also lists first.
    ASSERT_EQ(graph.files.size(), size_t(count) + 1);
    std::vector<uint32_t> order = reachable_files(graph);
    ASSERT_EQ(order.size(), size_t(count) + 1);
    EXPECT_EQ(order[0], 0u);
    // The last module of the chain comes first among them, the entry last.
    EXPECT_EQ(graph.files[order[1]].pretty_path, "m" + std::to_string(count - 1) + ".js");
    // A file is listed after its imports. m9999 finishes first because its one import, m0, is
    // already being visited, and the entry finishes when the whole chain is done.
    EXPECT_EQ(order.back(), graph.entry_points[0].source_index);
}

TEST_F(GraphScanTest, TheWalkListsFilesThatImportCallsReach)
{
    // entry imports a and b, import()s b and c; a import()s d. Post order: a's imports first.
    write("entry.js", "import './a.js';\nimport './b.js';\nimport('./b.js');\nimport('./c.js');\n");
    write("a.js", "import './shared.js';\nimport('./d.js');\n");
    write("b.js", "import './shared.js';\n");
    write("c.js", "export {};\n");
    write("d.js", "export {};\n");
    write("shared.js", "export {};\n");
    BundleGraph graph = scan({"entry.js"});
    EXPECT_EQ(messages(graph), "");
    // Filled by reachable_files during the walk below, so it is read only after that loop.
    std::vector<uint32_t> dynamic;
    std::vector<std::string> order, reached;
    for (uint32_t index : reachable_files(graph, &dynamic))
        order.push_back(graph.files[index].pretty_path);
    for (uint32_t index : dynamic)
        reached.push_back(graph.files[index].pretty_path);
    // Traced from the entry: a.js leads to shared.js and then d.js, so both precede it. b.js
    // follows at once because shared.js is already listed, then c.js, and the entry closes the
    // list.
    EXPECT_EQ(order, (std::vector<std::string> {"runtime", "shared.js", "d.js", "a.js", "b.js", "c.js", "entry.js"}));
    // Targets of import() in the order the walk meets them: d.js inside a.js, then b.js and c.js
    // from the entry. b.js is included although a plain import reaches it too.
    EXPECT_EQ(reached, (std::vector<std::string> {"d.js", "b.js", "c.js"}));
}

TEST_F(GraphScanTest, EntryNamesAreRelativeToTheirCommonDirectory)
{
    write("src/app/main.ts", "export {};");
    write("src/worker.ts", "export {};");
    // The leading "./" on the second entry must not affect the common directory or the name.
    BundleGraph graph = scan({"src/app/main.ts", "./src/worker.ts"});
    EXPECT_EQ(messages(graph), "");
    ASSERT_EQ(graph.entry_points.size(), 2u);
    // The entries lie in src/app and src, so the deepest folder holding both is src. Names are
    // what remains below it without the extension: src/app/main.ts becomes app/main.
    EXPECT_EQ(graph.output_root, (folder / "src").string());
    EXPECT_EQ(graph.entry_points[0].output_name, "app/main");
    EXPECT_EQ(graph.entry_points[1].output_name, "worker");
}

} // namespace
} // namespace kiv::bundler
