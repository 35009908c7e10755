// The linker over files parsed here: small programs of ES and CommonJS modules bundle into one
// chunk in each output form, and node prints what the program as written prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "bundler/link_graph.h"
#include "bundler/output_file.h"
#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"

namespace kiv::bundler {
namespace {

namespace fs = std::filesystem;

// Bundles small programs and judges most of them by running the chunk in node and comparing what
// it prints; other checks look at the chunk text or the log. There are two ways in. TestGraph
// parses texts held in memory, resolves their imports itself and calls link_and_generate, while
// the LinkBundle tests write files to disk and go through scan_bundle_graph and link_bundle. In
// both, the whole graph has to be loaded before linking starts, and its files refer to each other
// by source index.
ast::Loader loader_of(std::string_view path)
{
    // Other endings, .cjs and .mjs among them, are parsed as plain JavaScript, so type syntax in a
    // test program needs a .ts name.
    if (path.ends_with(".ts"))
        return ast::Loader::ts;
    return ast::Loader::js;
}

// A bundle graph in miniature: files by name, relative specifiers resolved by name with the
// extensions tried in order, source index 0 left for the runtime.
struct TestGraph {
    // Keyed by file name with its extension. Map nodes do not move, so views of a key stay valid
    // while the graph lives.
    std::map<std::string, std::string> texts;
    // sources, trees and files run in parallel: one source index selects the same file in all
    // three. The first two hold unique_ptrs so that the raw pointers kept in LinkFile survive when
    // the vectors grow.
    std::vector<std::unique_ptr<logger::Source>> sources;
    std::vector<std::unique_ptr<parser::ParseResult>> trees;
    std::vector<LinkFile> files;
    // File name to source index, for each file that add() has begun, even if its parse is still
    // under way or has failed.
    std::map<std::string, uint32_t> index;
    logger::Log log;
    // add() copies this into the parser options, so it must be set before the first file is
    // parsed.
    bool minify_identifiers = false;

    explicit TestGraph(std::map<std::string, std::string> input) : texts(std::move(input))
    {
        // Both stores are created before add() can run a parser.
        ExprStore::create();
        StmtStore::create();
        // An empty entry in each vector takes up index 0, so the first file added gets index 1.
        files.emplace_back();
        sources.emplace_back();
        trees.emplace_back();
    }

    std::optional<std::string> resolve(std::string_view specifier)
    {
        // Bare names such as node:path are not looked up; their records keep the source index the
        // parser gave them.
        if (!specifier.starts_with("./"))
            return std::nullopt;
        std::string name(specifier.substr(2));
        // The empty extension comes first so that a full name wins: "./lib.cjs" matches at once,
        // while "./a" fails as "a" and then matches "a.ts".
        for (const char* ext : { "", ".ts", ".js", ".cjs", ".mjs" })
            if (texts.count(name + ext))
                return name + ext;
        return std::nullopt;
    }

    // Loads a file and, depth first, everything it imports, and returns its source index. A file
    // already known is not parsed again. The name must be a key of texts, because the lookup
    // result is used unchecked; resolve() returns only such names. After a failed parse the index
    // is still returned, with a null tree and the messages in the log.
    uint32_t add(const std::string& wanted)
    {
        // Sources keep views of the name: the map's key outlives them.
        const std::string& name = texts.find(wanted)->first;
        if (auto it = index.find(name); it != index.end())
            return it->second;
        const uint32_t source_index = uint32_t(files.size());
        // Entered before the parse and the recursion, which is what ends import cycles: when a.ts
        // imports b.ts and b.ts imports a.ts, the second request for a.ts finds this entry and
        // returns.
        index[name] = source_index;
        auto source = std::make_unique<logger::Source>(name, "file", texts[name]);
        source->index = source_index;
        parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, loader_of(name));
        options.bundle = true;
        options.part_per_statement = true;
        options.features.top_level_await = true;
        // Both parser settings follow the one flag. They act while the tree is built, so a tree
        // parsed without them cannot serve a minified bundle.
        options.features.minify_identifiers = minify_identifiers;
        options.features.minify_syntax = minify_identifiers;
        parser::Parser parser(log, *source, std::move(options));
        auto result = parser.parse();
        // The tree pointer starts as null and is filled in once the result has its final place in
        // trees.
        files.push_back(LinkFile { source.get(), nullptr, loader_of(name), name });
        sources.push_back(std::move(source));
        // A failed parse still adds a null entry; without it the later indexes in trees would no
        // longer match those in files.
        trees.emplace_back(result ? std::make_unique<parser::ParseResult>(std::move(*result)) : nullptr);
        files[source_index].tree = trees[source_index].get();
        if (!files[source_index].tree)
            return source_index;
        // The recursive add() below may reallocate files, so entries are reached by index each
        // time and no reference to one is held. The records themselves live in the heap-allocated
        // ParseResult, which stays put, so this loop and its record reference remain valid.
        for (ImportRecord& record : files[source_index].tree->import_records) {
            if (auto path = resolve(record.path)) {
                const uint32_t target = add(*path);
                files[source_index].tree = trees[source_index].get();
                // The link from importer to imported file. In a cycle the target may be a file
                // whose own records are still being filled in.
                record.source_index = target;
            }
        }
        return source_index;
    }

    // Loads the program from entry.ts, which each test program must therefore contain, and links
    // it. The minify flag is copied first because add() parses at once. Meant for one call per
    // graph, since files already loaded would keep the settings of the first.
    LinkResult bundle(const LinkOptions& options)
    {
        minify_identifiers = options.minify_identifiers;
        const uint32_t entry = add("entry.ts");
        // Sets each tree pointer from its owner once loading is over; index 0 gets null.
        for (size_t i = 0; i < files.size(); ++i)
            files[i].tree = trees[i].get();
        uint32_t entries[] = { entry };
        return link_and_generate(files, entries, options, log);
    }

    // The logged messages, one per line, for the text of a failed assertion.
    std::string errors() const
    {
        std::string out;
        for (const logger::Msg& m : log.messages)
            out += std::string(m.data.text()) + "\n";
        return out;
    }
};

// Runs the code as a script in a fresh folder and returns what it prints. The extension matters:
// node takes .mjs as an ES module and .cjs as CommonJS. Standard error is merged into the output,
// so a script that throws shows its error in the comparison instead of giving a bare mismatch.
std::string run_node(const std::string& code, std::string_view extension)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/kiv-link-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir)
        return "<no temp dir>";
    fs::path script = fs::path(dir) / ("out" + std::string(extension));
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before node starts.
    std::ofstream(script) << code;
    std::string command = "node " + script.string() + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // The output can arrive in pieces of any size; a count of zero means end of file or an
        // error.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        // Waits for node to finish, so the folder is not removed under a running script. The exit
        // status is not used.
        pclose(pipe);
    }
    fs::remove_all(dir);
    return output;
}

// expected is the complete output, the final newline included, and is the same for each output
// form.
struct Program {
    const char* name;
    std::map<std::string, std::string> files;
    const char* expected;
};

// Some expected outputs need a trace. In the enum program bump() runs before the log, so count is
// 1, Color.Green is 1 and Color[1] is Green. With two stars, shared arrives by both routes but is
// one binding, so it is no conflict and is listed once. In the require cycle cyc_b sees a
// half-filled cyc_a whose done is still false, which makes sawB true. The lazy line comes last
// because a then callback waits for the running module code. In the import cycle b() returns
// "function", giving "afunction".
const Program programs[] = {
    { "named imports and a default",
      { { "entry.ts", "import greet, { name as who } from './a';\nconsole.log(greet(who));\n" },
        { "a.ts", "export const name: string = 'world';\nexport default function (x: string) { return 'hello ' + x; }\n" } },
      "hello world\n" },
    { "colliding top-level names",
      { { "entry.ts", "import { f } from './a';\nimport { g } from './b';\nconst x = 'entry';\nconsole.log(f(), g(), x);\n" },
        { "a.ts", "const x = 'a';\nexport function f() { return x; }\n" },
        { "b.ts", "const x = 'b';\nexport function g() { return x; }\n" } },
      "a b entry\n" },
    { "export-star chains and namespaces",
      { { "entry.ts", "import * as ns from './a';\nimport { deep } from './a';\nconsole.log(ns.one, deep, Object.keys(ns).sort().join());\n" },
        { "a.ts", "export * from './b';\nexport const one = 1;\n" },
        { "b.ts", "export * from './c';\nexport const two = 2;\n" },
        { "c.ts", "export const deep = 'deep';\n" } },
      "1 deep deep,one,two\n" },
    { "re-exports with renaming",
      { { "entry.ts", "import { b as renamed, c } from './a';\nconsole.log(renamed, c);\n" },
        { "a.ts", "export { x as b } from './b';\nimport { y } from './b';\nexport { y as c };\n" },
        { "b.ts", "export const x = 'x';\nexport let y = 'y';\n" } },
      "x y\n" },
    { "CommonJS default and namespace imports",
      { { "entry.ts", "import lib, * as all from './lib.cjs';\nimport { add } from './lib.cjs';\nconsole.log(lib.add(1, 2), all.default.name, add(3, 4));\n" },
        { "lib.cjs", "exports.add = function (a, b) { return a + b; };\nexports.name = 'lib';\n" } },
      "3 lib 7\n" },
    { "require of CommonJS and of an ES module",
      { { "entry.ts", "const lib = require('./lib.cjs');\nconst esm = require('./esm');\nconsole.log(lib.v, esm.w, esm.default);\n" },
        { "lib.cjs", "module.exports = { v: 'v' };\n" },
        { "esm.ts", "export const w = 'w';\nexport default 'd';\n" } },
      "v w d\n" },
    { "live bindings and TypeScript enums",
      { { "entry.ts", "import { count, bump, Color } from './a';\nbump();\nconsole.log(count, Color.Green, Color[1]);\n" },
        { "a.ts", "export let count = 0;\nexport function bump() { count++; }\nexport enum Color { Red, Green }\n" } },
      "1 1 Green\n" },
    { "two stars that reach one binding",
      { { "entry.ts", "import * as all from './index';\nimport { shared } from './index';\nconsole.log(Object.keys(all).sort().join(), shared);\n" },
        { "index.ts", "export * from './left';\nexport * from './right';\n" },
        { "left.ts", "import { shared } from './shared';\nexport { shared };\nexport const l = 1;\n" },
        { "right.ts", "export { shared } from './shared';\nexport const r = 2;\n" },
        { "shared.ts", "export const shared = 's';\n" } },
      "l,r,shared s\n" },
    { "arguments of nested functions",
      { { "entry.ts", "function outer(a?: number) {\n  function inner(...x: number[]) { return arguments.length; }\n  return inner(1, 2) + arguments.length;\n}\nconsole.log(outer(5));\n" } },
      "3\n" },
    { "export * of CommonJS, import() and a require cycle",
      { { "entry.ts", "import('./lazy').then((m) => console.log(m.value, m.default));\n"
                      "import { fromCjs } from './star';\nimport * as star from './star';\nconsole.log(fromCjs, star.own, star.fromCjs);\n"
                      "const a = require('./cyc_a.cjs');\nconsole.log(a.done, a.sawB);\n" },
        { "lazy.ts", "export const value = 'lazy';\nexport default 'dflt';\n" },
        { "star.ts", "export * from './lib.cjs';\nexport const own = 'own';\n" },
        { "lib.cjs", "exports.fromCjs = 'from-cjs';\n" },
        { "cyc_a.cjs", "exports.done = false;\nconst b = require('./cyc_b.cjs');\nexports.sawB = b.sawA === false;\nexports.done = true;\n" },
        { "cyc_b.cjs", "const a = require('./cyc_a.cjs');\nexports.sawA = a.done;\n" } },
      "from-cjs own from-cjs\ntrue true\nlazy dflt\n" },
    { "an import cycle",
      { { "entry.ts", "import { a } from './a';\nconsole.log(a());\n" },
        { "a.ts", "import { b } from './b';\nexport function a() { return 'a' + b(); }\n" },
        { "b.ts", "import { a } from './a';\nexport function b() { return typeof a; }\n" } },
      "afunction\n" },
};

TEST(Link, ProgramsRunAsWrittenInEveryForm)
{
    // Checked once up front, so a machine without node gives one clear failure instead of a
    // mismatch for each program.
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node runs the bundles";
    struct Form {
        const char* name;
        OutputFormat format;
        // Switches whitespace, syntax and identifier minification together.
        bool minify;
        // Has to suit the format, because node picks the module system by it.
        const char* extension;
    };
    const Form forms[] = {
        { "esm", OutputFormat::esm, false, ".mjs" },
        { "cjs", OutputFormat::cjs, false, ".cjs" },
        { "iife", OutputFormat::iife, false, ".js" },
        { "esm minified", OutputFormat::esm, true, ".mjs" },
        { "cjs minified", OutputFormat::cjs, true, ".cjs" },
    };
    for (const Program& program : programs) {
        for (const Form& form : forms) {
            // A new graph for each form: the minify flag changes how files are parsed, so trees
            // cannot be carried over from the previous form.
            TestGraph graph(program.files);
            LinkOptions options;
            options.format = form.format;
            options.minify_whitespace = form.minify;
            options.minify_syntax = form.minify;
            options.minify_identifiers = form.minify;
            LinkResult result = graph.bundle(options);
            // ASSERT ends the whole test at the first program that does not link, whereas the
            // EXPECT on the output lets the other programs and forms still run.
            ASSERT_EQ(result.status, LinkStatus::ok) << program.name << ": " << graph.errors();
            // Splitting is not requested, so even the program with import() must come out as a
            // single chunk.
            ASSERT_EQ(result.chunks.size(), 1u);
            EXPECT_EQ(run_node(result.chunks[0].code, form.extension), program.expected)
                << program.name << " (" << form.name << ")\n" << result.chunks[0].code;
        }
    }
}

TEST(Link, MissingExportNamesTheImporterAndTheLine)
{
    // The first import from a.ts is valid and only the second asks for a missing name, so the
    // reported line shows that the error points at the right statement and not just at the file.
    TestGraph graph({ { "entry.ts", "import { a } from './a';\nimport { nope } from './a';\nconsole.log(a, nope);\n" },
                      { "a.ts", "export const a = 1;\n" } });
    LinkResult result = graph.bundle({});
    EXPECT_EQ(result.status, LinkStatus::import_resolution_failed);
    ASSERT_FALSE(graph.log.messages.empty());
    // The missing export has to be the first message logged; later ones are not looked at.
    const logger::Msg& message = graph.log.messages[0];
    EXPECT_EQ(message.data.text(), "No matching export in \"a.ts\" for import \"nope\"");
    ASSERT_TRUE(message.data.location());
    EXPECT_EQ(message.data.location()->file, "entry.ts");
    EXPECT_EQ(message.data.location()->line, 2);
}

} // namespace
} // namespace kiv::bundler

namespace kiv::bundler {
namespace {

// Through the graph stage: files on disk, resolved and parsed on the pool, then linked.
TEST(LinkBundle, ScannedProgramsRunAsWritten)
{
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node runs the bundles";
    // Together with the process id this gives a new folder each time the test body runs, also when
    // it is repeated in one process.
    static int serial = 0;
    const fs::path folder = fs::temp_directory_path() / ("kiv-link-bundle-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(++serial));
    // A failed ASSERT returns before the removal at the end, so a folder left by an earlier
    // process with the same id may still be there.
    fs::remove_all(folder);
    fs::create_directories(folder / "lib");
    // Opening a stream does not create folders, so lib has to exist before its files are written.
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; };
    // The expected line can be traced through the files: the JSON gives demo and 3, once through
    // the default import and once by name. legacy.double(21) calls twice(21), which is 42 + 1 - 1
    // because sep is one character long. square(3) makes an object with side 3, whose area is 9,
    // and Mode.Fast is the string fast.
    write("entry.ts", "import data from './data.json';\n"
                      "import { version } from './data.json';\n"
                      "import legacy from './lib/legacy.js';\n"
                      "import * as shapes from './lib/shapes';\n"
                      "import { join } from 'node:path';\n"
                      "enum Mode { Fast = 'fast', Slow = 'slow' }\n"
                      "console.log(data.name, version, legacy.double(21), shapes.area(shapes.square(3)), Mode.Fast);\n"
                      "console.log(join('a', 'b'));\n");
    write("data.json", "{ \"name\": \"demo\", \"version\": 3 }\n");
    write("lib/legacy.js", "const helper = require('./helper.js');\nmodule.exports = { double: (x) => helper.twice(x) };\n");
    // A built-in required from CommonJS code: the ES-module bundle makes itself a require.
    write("lib/helper.js", "const { sep } = require('node:path');\nexports.twice = (x) => x * 2 + sep.length - 1;\n");
    write("lib/shapes.ts", "export * from './square';\nexport function area(s: { side: number }) { return s.side * s.side; }\n");
    write("lib/square.ts", "export const square = (side: number) => ({ side });\n");

    struct Form {
        OutputFormat format;
        const char* extension;
        bool minify;
    };
    // Each form scans the folder again, since the options, format and minify flags included, are
    // moved into the scan.
    for (const Form& form : { Form { OutputFormat::esm, ".mjs", false }, Form { OutputFormat::cjs, ".cjs", false },
                              Form { OutputFormat::iife, ".js", true } }) {
        BuildOptions options;
        options.entry_points = { "./entry.ts" };
        options.working_dir = folder.string();
        // The program imports node:path from an ES module and requires it from CommonJS code, and
        // node supplies that module when the bundle runs.
        options.target = Target::node;
        options.format = form.format;
        options.minify_whitespace = options.minify_syntax = options.minify_identifiers = form.minify;
        BundleGraph graph = scan_bundle_graph(std::move(options));
        std::string errors;
        for (const auto& msg : graph.log.messages)
            errors += std::string(msg.data.text()) + "\n";
        // Only errors stop the test; other messages may be in the log.
        ASSERT_FALSE(graph.log.has_errors()) << errors;
        auto chunks = link_bundle(graph);
        ASSERT_TRUE(chunks.has_value()) << errors;
        ASSERT_EQ(chunks->size(), 1u);
        EXPECT_EQ(run_node((*chunks)[0].code, form.extension), "demo 3 42 9 fast\na/b\n") << (*chunks)[0].code;
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace kiv::bundler

namespace kiv::bundler {
namespace {

// Each file's mappings land where the file stands in the chunk: node's own source-map reader
// finds the original line and column of names printed from two files.
TEST(Link, ChunkSourceMapPointsIntoEachFile)
{
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node reads the map";
    for (bool minify : { false, true }) {
        TestGraph graph({ { "entry.ts", "import { shout } from './a';\n\nconsole.log(shout('hi'));\n" },
                          { "a.ts", "// a comment\nexport function shout(text: string) {\n  return text.toUpperCase();\n}\n" } });
        LinkOptions options;
        options.source_map = true;
        // Whitespace alone is varied, which moves the generated positions while the original ones
        // must stay the same.
        options.minify_whitespace = minify;
        LinkResult result = graph.bundle(options);
        ASSERT_EQ(result.status, LinkStatus::ok) << graph.errors();
        const ChunkText& chunk = result.chunks[0];
        // The chunk is pasted into a String.raw template so that its backslashes survive; this
        // works as long as the chunk holds no backtick and no ${. The map is pasted as an object
        // literal. For each word the text before it gives the generated position: the number of
        // line breaks is the line, and the length of the last piece is the column, both from 0 as
        // findEntry expects.
        std::string script = "const { SourceMap } = require('node:module');\n"
                             "const code = " + std::string("String.raw`") + chunk.code + "`;\n"
                             "const map = new SourceMap(" + chunk.source_map + ");\n"
                             "for (const word of ['console', 'toUpperCase']) {\n"
                             "  const at = code.indexOf(word), before = code.slice(0, at).split('\\n');\n"
                             "  const e = map.findEntry(before.length - 1, before[before.length - 1].length);\n"
                             "  console.log(word, e.originalSource, e.originalLine, e.originalColumn);\n"
                             "}\n";
        EXPECT_EQ(run_node(script, ".cjs"), "console entry.ts 2 0\ntoUpperCase a.ts 2 14\n") << chunk.code << chunk.source_map;
    }
}

} // namespace
} // namespace kiv::bundler

namespace kiv::bundler {
namespace {

// Parts nobody uses are left out; statements with side effects stay, and so does everything a
// wrapped file holds.
TEST(Link, TreeShakingKeepsWhatRunsOrIsUsed)
{
    // The markers are string values, which can be searched for whatever the linker does to names.
    // helper is not exported but must stay because used() calls it, and effects.ts must lose
    // neverRead while keeping the log and the note it prints.
    TestGraph graph({ { "entry.ts", "import { used } from './a';\nimport './effects';\nconsole.log(used(), require('./lib.cjs').kept);\n" },
                      { "a.ts", "export function used() { return helper(); }\nfunction helper() { return 'h'; }\n"
                                "export function unusedExport() { return 'dropped-1'; }\nconst unusedLocal = 'dropped-2';\n" },
                      { "effects.ts", "const note = 'ran';\nconsole.log(note);\nexport const neverRead = 'dropped-3';\n" },
                      { "lib.cjs", "exports.kept = 'k';\nexports.alsoKept = 'kept-too';\n" } });
    LinkResult result = graph.bundle({});
    ASSERT_EQ(result.status, LinkStatus::ok) << graph.errors();
    const std::string& code = result.chunks[0].code;
    for (const char* dropped : { "dropped-1", "dropped-2", "dropped-3" })
        EXPECT_EQ(code.find(dropped), std::string::npos) << dropped << "\n" << code;
    // Nothing reads alsoKept, yet it must stay: a CommonJS file is kept whole.
    EXPECT_NE(code.find("kept-too"), std::string::npos) << code;
    // Running the chunk shows that nothing needed was dropped. "ran" comes first because imported
    // modules are evaluated before the body of the entry.
    EXPECT_EQ(run_node(code, ".mjs"), "ran\nh k\n") << code;
}

} // namespace
} // namespace kiv::bundler

namespace kiv::bundler {
namespace {

// Code splitting: two entries share a chunk that holds their common file once (its state is
// shared), an import() target gets a chunk of its own, and each entry runs as written.
TEST(LinkBundle, SplittingSharesFilesBetweenEntries)
{
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node runs the bundles";
    const fs::path folder = fs::temp_directory_path() / ("kiv-link-split-" + std::to_string(::getpid()));
    // Clears what a failed earlier run with the same process id may have left.
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; };
    write("a.ts", "import { shared } from './shared';\nconsole.log('a', shared());\n"
                  "export const loaded = import('./lazy').then((m) => console.log(m.lazy, m.default));\n");
    write("b.ts", "import { shared } from './shared';\nimport { only } from './only_b';\nconsole.log('b', shared(), only);\n"
                  "export const fromB = 1;\n");
    write("shared.ts", "let count = 0;\nexport function shared() { return ++count; }\nconsole.log('shared runs once');\n");
    write("only_b.ts", "export const only = 'only-b';\n");
    write("lazy.ts", "import { shared } from './shared';\nexport const lazy = 'lazy' + shared();\nexport default 'D';\n");
    // Loads both entries in one process, where shared state can be seen. Waiting for a.loaded
    // fixes the order of the calls to shared(): a first, then lazy, then b.
    write("both.mjs", "const a = await import('./out/a.js');\nawait a.loaded;\nawait import('./out/b.js');\n");

    BuildOptions options;
    options.entry_points = { "./a.ts", "./b.ts" };
    options.working_dir = folder.string();
    // The driver script imports ./out/a.js and ./out/b.js, so the chunks have to be written to
    // this folder.
    options.outdir = (folder / "out").string();
    options.target = Target::node;
    options.splitting = true;
    BundleGraph graph = scan_bundle_graph(std::move(options));
    ASSERT_FALSE(graph.log.has_errors());
    auto chunks = link_bundle(graph);
    ASSERT_TRUE(chunks.has_value());
    // Two entries, the file they share, and the import() target.
    EXPECT_EQ(chunks->size(), 4u);
    std::string failed;
    // Zero means success; otherwise failed is printed with the assertion. The chunks are moved
    // away here, so their count has to be checked before.
    ASSERT_EQ(write_output_files(output_files_of(graph, std::move(*chunks)), failed), 0) << failed;
    std::string output;
    // run_node would put the script in a folder of its own, but this one must stand beside out for
    // its relative imports to work.
    if (FILE* pipe = popen(("cd " + folder.string() + " && node both.mjs 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    // The counter shows that there is a single copy of shared.ts: a gets 1, lazy gets 2 and b gets
    // 3. With a copy in each entry the first line would appear twice and b would print 1.
    EXPECT_EQ(output, "shared runs once\na 1\nlazy2 D\nb 3 only-b\n");
    fs::remove_all(folder);
}

} // namespace
} // namespace kiv::bundler

namespace kiv::bundler {
namespace {

// A script-like entry (no export statements) in the CommonJS form leaves module.exports alone;
// an entry with exports sets it.
TEST(Link, CommonJsEntryExportsOnlyWhatItExports)
{
    // The two rounds differ only in the export line at the end of the entry.
    for (bool exports : { false, true }) {
        TestGraph graph({ { "entry.ts", std::string("import { two } from './two';\nconsole.log(two);\n") + (exports ? "export { two };\n" : "") },
                          { "two.ts", "export const two = 2;\n" } });
        LinkOptions options;
        options.format = OutputFormat::cjs;
        LinkResult result = graph.bundle(options);
        ASSERT_EQ(result.status, LinkStatus::ok) << graph.errors();
        // Comparing the search result with the flag covers both directions: the text must be
        // present with exports and absent without. The chunk is only searched here, not run.
        EXPECT_EQ(result.chunks[0].code.find("module.exports") != std::string::npos, exports) << result.chunks[0].code;
    }
}

} // namespace
} // namespace kiv::bundler
