// The parts a parse yields: one per top-level statement when asked, each with what it declares,
// uses and imports and whether it may be dropped unused; movable classes and default exports first.
// Also the import.meta.hot.accept dependencies, client references of server components and
// TypeScript `declare` exports of namespaces.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "lexer_token_walk.h"
#include "parser_test_support.h"
#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"

namespace kiv::parser {
namespace {

using namespace ast;

// The options that tests vary. The defaults give TypeScript input split into one part per
// statement with tree shaking on, so a test sets just the fields it is about and Parsed copies
// them into the real ParserOptions.
struct PartSetup {
    Loader loader = Loader::ts;
    bool part_per_statement = true;
    bool tree_shaking = true;
    bool bundle = false;
    bool hot_module_reloading = false;
    bool breakpoint_on_first_line = false;
    // Passed to the parser as a plain number. In the tests below, modes 1 and 3 make useState an
    // error, and mode 2 lets it through and registers exports as client references.
    uint8_t server_components = 0;
    // A borrowed pointer that is handed on to the parser as it is, so the framework object must
    // outlive the construction of Parsed. The tests keep it in a local variable declared ahead of
    // the setup.
    const ServerComponentsFramework* framework = nullptr;
};

// Parses in its constructor and keeps the log, source and result together, because names and
// printed code are read through them afterwards. The constructor resets the shared AST stores, so
// take all you need from one Parsed before building the next.
struct Parsed {
    logger::Log log;
    // Must stay declared ahead of source: members are initialised in declaration order, and source
    // is built from this string after the input has been moved into it.
    std::string text;
    logger::Source source;
    // Empty when the parse fails. name(), print() and parts() dereference it without a check, so a
    // test asserts on it first and shows errors() when it is missing.
    std::optional<ParseResult> result;

    // The path is visible in results: an unnamed default export of /app/input.ts is called
    // input_default, and client references are registered under the full path. Changing the
    // default therefore changes expected strings.
    Parsed(std::string input, PartSetup setup = {}, std::string path = "/app/input.ts")
        : text(std::move(input)), source(path, "file", text)
    {
        // The stores are shared by all parsers rather than owned by one, so they are reset before
        // this parser creates its first node.
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        JSXPragma jsx;
        ParserOptions options = ParserOptions::init(jsx, setup.loader);
        options.features.top_level_await = true;
        options.features.tree_shaking = setup.tree_shaking;
        options.features.hot_module_reloading = setup.hot_module_reloading;
        options.part_per_statement = setup.part_per_statement;
        options.bundle = setup.bundle;
        options.features.server_components = setup.server_components;
        options.features.set_breakpoint_on_first_line = setup.breakpoint_on_first_line;
        options.framework = setup.framework;
        // The options are moved into the parser, so each field has to be set above this line.
        Parser parser(log, source, std::move(options));
        result = parser.parse();
    }

    // Collects messages of kind error and ends each with a newline. Other kinds are left out, so
    // an empty string means no errors, not an empty log.
    std::string errors() const
    {
        std::string out;
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                out += std::string(m.data.text()) + "\n";
        return out;
    }
    // Looks the ref up by its inner index alone, which is right here because a Parsed holds the
    // symbol table of a single file.
    std::string name(Ref ref) const { return std::string(result->symbols[ref.inner_index()].declared_name); }

    std::string print(const List<Stmt>& stmts) const
    {
        // The printer finds names through a map of sources. This one has a single slot, index 0,
        // filled with the symbols of this parse, and the renamer that changes nothing lets the
        // expected strings use the names as declared.
        SymbolMap symbols(1);
        symbols.symbols_for_source[0] = result->symbols;
        NoOpRenamer renamer { &symbols, &source };
        printer::PrintWriter writer;
        printer::Printer printer(writer, printer::PrintOptions {}, Renamer::of(renamer), &symbols, result->import_records);
        printer.print_stmts(stmts);
        // The writer is finished before its text is read, so that the returned string holds the
        // complete output.
        writer.finish();
        return std::string(writer.text());
    }

    // One line per part: "[removable] declared=a,b uses=c:1 records=0 | <printed statements>".
    std::string parts() const
    {
        std::string out;
        for (const FilePart& part : result->module.parts) {
            std::string line = part.can_be_removed_if_unused ? "removable" : "kept";
            line += " declared=";
            // A symbol listed twice shows as "name!".
            for (size_t i = 0; i < part.declared_symbols.size(); ++i) {
                const Ref ref = part.declared_symbols[i].first;
                bool again = false;
                // Compares refs, not names. Two different symbols that share a name print as
                // "v,v", as in the case of vars relocated from blocks, while one symbol listed
                // twice would print as "v,v!" and fail the comparison.
                for (size_t j = 0; j < i; ++j)
                    again = again || part.declared_symbols[j].first == ref;
                line += (i ? "," : "") + name(ref) + (again ? "!" : "");
            }
            line += " uses=";
            // Each use is a pair of symbol and count, so console.log(x, x) gives "console:1,x:2".
            // The order is the order in which the part stores them, and the expected strings
            // depend on it.
            for (size_t i = 0; i < part.symbol_uses.size(); ++i)
                line += (i ? "," : "") + name(part.symbol_uses[i].first) + ":" + std::to_string(part.symbol_uses[i].second);
            line += " records=";
            for (size_t i = 0; i < part.import_record_indices.size(); ++i)
                line += (i ? "," : "") + std::to_string(part.import_record_indices[i]);
            // Each part is printed on its own and flattened to one line. Trailing newlines are
            // dropped first so that they don't turn into spaces. An inner newline becomes one
            // space and the indent stays, which is why a class member with a two-space indent has
            // three spaces before it in the expected text.
            std::string code = print(part.stmts);
            while (!code.empty() && code.back() == '\n')
                code.pop_back();
            for (char& c : code)
                if (c == '\n')
                    c = ' ';
            out += line + " | " + code + "\n";
        }
        return out;
    }
};

// Shared by several tests that read expected differently: the part tests compare it with the whole
// output of parts(), while the namespace and client reference tests look for it as a fragment of
// the printed code.
struct Case {
    const char* name;
    const char* source;
    const char* expected;
};

TEST(PartAssembly, OnePartPerTopLevelStatement)
{
    // Whether a part is removable and whether its statement moves are separate judgements. After
    // f(), class B extends Object is removable yet stays in place, whereas class A with a literal
    // static field is removable and also goes ahead. Classes whose static field calls a function,
    // or whose computed key is not a literal, are kept.
    const Case cases[] = {
        { "declarators split, each judged alone", "var a = 1, b = f();",
          "removable declared=a uses= records= | var a = 1;\n"
          "kept declared=b uses=f:1 records= | var b = f();\n" },
        { "uses counted in the part that uses", "let x = 1;\nconsole.log(x, x);",
          "removable declared=x uses= records= | let x = 1;\n"
          "kept declared= uses=console:1,x:2 records= | console.log(x, x);\n" },
        { "an import's record and names stay with its part", "import { a } from \"m\";\na();",
          "removable declared=import_m,a uses= records=0 | import { a } from \"m\";\n"
          "kept declared= uses=a:1 records= | a();\n" },
        { "an export clause uses what it exports", "const a = 1;\nexport { a as b };",
          "removable declared=a uses= records= | const a = 1;\n"
          "removable declared= uses=a:1 records= | export { a as b };\n" },
        { "movable classes and default exports go first", "f();\nclass A { m() {} static n = 1; }\nexport default function () {}",
          "removable declared=A uses= records= | class A {   m() {}   static n = 1; }\n"
          "removable declared=input_default uses= records= | export default function () {}\n"
          "kept declared= uses=f:1 records= | f();\n" },
        { "classes that run code stay in place", "f();\nclass B extends Object {}\nclass C { static x = f(); }\nclass D { [k] = 1; }",
          "kept declared= uses=f:1 records= | f();\n"
          "removable declared=B uses=Object:1 records= | class B extends Object { }\n"
          "kept declared=C uses=f:1 records= | class C {   static x = f(); }\n"
          "kept declared=D uses=k:1 records= | class D {   [k] = 1; }\n" },
        { "a computed class key that is not a literal may run code", "const k = {};\nclass E { [k]() {} }\nclass F { [\"m\"]() {} }",
          "removable declared=k uses= records= | const k = {};\n"
          "kept declared=E uses=k:1 records= | class E {   [k]() {} }\n"
          "removable declared=F uses= records= | class F {   [\"m\"]() {} }\n" },
        { "the directive prologue stays first", "'use client';\nf();\nclass A {}",
          "kept declared= uses= records= | \"use client\";\n"
          "removable declared=A uses= records= | class A { }\n"
          "kept declared= uses=f:1 records= | f();\n" },
        { "a declaration of types only yields no part", "interface I { a: number }\ntype T = I;\nlet y = 1;",
          "removable declared=y uses= records= | let y = 1;\n" },
        { "enums are visited before the code that uses them", "log(E.A);\nenum E { A = 1 << 2 }",
          "kept declared= uses=log:1 records= | log(4 /* A */);\n" },
        { "vars relocated from blocks are declared once by their part", "if (c) { var v = 1; } else { var v = 2; }",
          "kept declared=v,v uses=c:1,v:1,v:1 records= | if (c) {   v = 1; } else {   v = 2; } var v;\n" },
    };
    for (const Case& c : cases) {
        Parsed p(c.source);
        // A fatal assertion, since parts() would dereference an empty result. It ends the whole
        // test, so the cases after a failing one don't run.
        ASSERT_TRUE(p.result) << c.name << "\n" << p.errors();
        const std::string parts = p.parts();
        // This case is picked out by the start of its name, so renaming it would send it to the
        // exact comparison below. Only the first line of parts() is compared, up to and including
        // its newline. It shows the enum value 1 << 2 already folded to 4 in a call written ahead
        // of the enum.
        if (std::string_view(c.name).starts_with("enums")) {
            // The enum's own part follows, where it was written.
            EXPECT_EQ(parts.substr(0, parts.find('\n') + 1), c.expected) << c.name << "\n" << parts;
            EXPECT_NE(parts.find("declared=E"), std::string::npos) << parts;
            continue;
        }
        EXPECT_EQ(parts, c.expected) << c.name;
    }
}

// A statement the visit removes gives back its uses: they no longer keep the symbol alive.
TEST(PartAssembly, AVanishedPartGivesBackItsUses)
{
    // Four statements give three parts, because the bare `a;` has no effect and vanishes. Its
    // visit had counted a use of a, and that use must be taken back.
    Parsed p("var a = 1;\na;\nlet b = 2;\nlog(b);");
    ASSERT_TRUE(p.result) << p.errors();
    EXPECT_EQ(p.parts(), "removable declared=a uses= records= | var a = 1;\n"
                         "removable declared=b uses= records= | let b = 2;\n"
                         "kept declared= uses=log:1,b:1 records= | log(b);\n");
    // Finds the first symbol with the name. An absent symbol gives 99, which matches neither
    // expected count, so it can't pass for a symbol with no uses.
    auto use_count = [&](std::string_view name) {
        for (const Symbol& symbol : p.result->symbols)
            if (symbol.declared_name == name)
                return symbol.use_count_estimate;
        return uint32_t(99);
    };
    EXPECT_EQ(use_count("a"), 0u);
    EXPECT_EQ(use_count("b"), 1u);
    // `export default T` of a type name is visited (a use of T) and then vanishes with the types.
    Parsed types("interface T { a: number }\nexport default T;\nlog(1);");
    ASSERT_TRUE(types.result) << types.errors();
    EXPECT_EQ(types.parts(), "kept declared= uses=log:1 records= | log(1);\n");
    for (const Symbol& symbol : types.result->symbols)
        if (symbol.declared_name == "T")
            EXPECT_EQ(symbol.use_count_estimate, 0u);
}

// Bundling: part 0 is the bundler's namespace-export part, imports lead, classes stay in place.
TEST(PartAssembly, BundledFilesLeadWithTheirImports)
{
    PartSetup setup;
    setup.loader = Loader::js;
    setup.bundle = true;
    // The call is written first on purpose, so that the result shows what is moved over it.
    // `export * from` leads together with the import and takes record 1, while class A stays
    // behind f(), unlike the same class in a file that is not bundled.
    Parsed p("f();\nimport { a } from 'm';\nclass A {}\nexport * from 'n';", setup);
    ASSERT_TRUE(p.result) << p.errors();
    // The first line has nothing after the bar: part 0 exists here without any statements, and it
    // is removable because nothing uses it yet.
    EXPECT_EQ(p.parts(), "removable declared= uses= records= | \n"
                         "removable declared=import_m,a uses= records=0 | import { a } from \"m\";\n"
                         "kept declared=import_n uses= records=1 | export * from \"n\";\n"
                         "kept declared= uses=f:1 records= | f();\n"
                         "removable declared=A uses= records= | class A { }\n");
}

TEST(PartAssembly, SwitchesThatKeepOnePart)
{
    {
        // A debugger's first-line breakpoint is a part of its own, ahead of everything.
        PartSetup setup;
        // The debugger part comes even before class A, which itself has been moved ahead of f().
        // The part is kept, as dropping it would lose the breakpoint.
        setup.breakpoint_on_first_line = true;
        Parsed p("f();\nclass A {}", setup);
        ASSERT_TRUE(p.result) << p.errors();
        EXPECT_EQ(p.parts(), "kept declared= uses= records= | debugger;\n"
                             "removable declared=A uses= records= | class A { }\n"
                             "kept declared= uses=f:1 records= | f();\n");
    }
    {
        // The default: all statements in one part, its uses counted.
        PartSetup setup;
        setup.part_per_statement = false;
        Parsed p("let x = 1;\nlog(x);", setup);
        ASSERT_TRUE(p.result) << p.errors();
        // Alone, `let x = 1` would be removable, as in the first test. Here it shares a part with
        // the call to log, and a part has one flag for all its statements.
        EXPECT_EQ(p.parts(), "kept declared=x uses=log:1,x:1 records= | let x = 1; log(x);\n");
    }
    {
        // A top-level `using` is lowered over the whole list.
        Parsed p("let a = 1;\nusing r = open();\nlog(a);");
        ASSERT_TRUE(p.result) << p.errors();
        // Besides the runtime helpers' import, one part holds every statement.
        const std::string parts = p.parts();
        // parts() ends each part with one newline and turns inner newlines into spaces, so two
        // newlines mean two parts.
        EXPECT_EQ(std::count(parts.begin(), parts.end(), '\n'), 2) << parts;
        // The comma after r requires at least one more declared symbol in that part, which comes
        // from the lowering and not from the source. Its name is left open.
        EXPECT_NE(parts.find("declared=a,r,"), std::string::npos) << parts;
    }
    {
        // Without tree shaking no part may be dropped.
        PartSetup setup;
        setup.tree_shaking = false;
        Parsed p("var a = 1;\nfunction f() {}", setup);
        ASSERT_TRUE(p.result) << p.errors();
        // Both statements are removable by their content, and `var a = 1` is reported so in the
        // first test. Here the switch alone makes them kept.
        EXPECT_EQ(p.parts(), "kept declared=a uses= records= | var a = 1;\nkept declared=f uses= records= | function f() {}\n");
    }
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// An exported `declare` variable of a namespace is a member the namespace's own code refers to.
TEST(DeclareInNamespace, ExportedDeclaredNamesStayMembers)
{
    // In the pattern { a, b: [c, d = 1] } the declared names are a, c and d. The key b only says
    // where to look, so it is not a member of N. The default of d must not hide the name either.
    const Case cases[] = {
        { "an identifier", "namespace N { export declare const a: number; export function f() { return a; } }",
          "return N.a;" },
        { "a pattern, names in source order", "namespace N { export declare let { a, b: [c, d = 1] }: any; export const g = () => a + c + d; }",
          "N.g = () => N.a + N.c + N.d;" },
    };
    // The loader stays at its TypeScript default, which the namespace and `declare` syntax needs.
    PartSetup setup;
    setup.part_per_statement = false;
    for (const Case& c : cases) {
        Parsed p(c.source, setup);
        ASSERT_TRUE(p.result) << c.name << "\n" << p.errors();
        const std::string code = p.print(p.result->stmts);
        EXPECT_NE(code.find(c.expected), std::string::npos) << c.name << "\n" << code;
        // `declare` produces no value, so references become N.a but no statement may store to it.
        // An assignment here would overwrite a member that is supplied from elsewhere.
        EXPECT_EQ(code.find("N.a ="), std::string::npos) << c.name << ": a declared name is never assigned\n" << code;
    }
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// Real code visited one part per statement: every file that parses visits without errors, every
// part holds statements, the printed statements are the parts' in order and parse again.
TEST(PartAssemblyPackages, RealFilesSplitIntoPartsThatPrintAndParseAgain)
{
    namespace fs = std::filesystem;
    const std::string dir = lexer::testing::npm_fixture_dir();
    // The overload that takes an error code makes is_directory return false for a missing
    // directory instead of throwing, so the assertion can print its hint.
    std::error_code missing;
    ASSERT_TRUE(!dir.empty() && fs::is_directory(dir + "/node_modules", missing))
        << "the npm packages of tests/toolchain/npm-fixtures.txt are not installed: run scripts/setup";
    size_t files = 0, parts = 0, failures = 0;
    std::string report;
    std::error_code ec;
    // A failed increment sets ec and ends the walk. A failed file check inside the loop sets the
    // same ec but only skips that entry, because the next successful increment clears it before
    // the condition is tested.
    for (auto it = fs::recursive_directory_iterator(dir + "/node_modules", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file(ec) || !(ext == ".js" || ext == ".mjs" || ext == ".cjs" || ext == ".ts" || ext == ".mts"))
            continue;
        const std::string path = it->path().string();
        // The extension of "x.d.ts" is just ".ts", so declaration files pass the filter above and
        // have to be recognised by the end of the whole path.
        if (path.ends_with(".d.ts") || path.ends_with(".d.mts"))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const Loader loader = testing::loader_for_path(path);
        // Files the parse pass itself rejects are its own test's business.
        {
            // A trial parse without the visit decides whether the file counts at all. Its log is
            // local and is thrown away, and its nodes are not needed later, since Parsed resets
            // the stores again.
            ExprStore::create_or_reset();
            StmtStore::create_or_reset();
            logger::Log log;
            const std::string text = buffer.str();
            logger::Source source(path, "file", text);
            Parser parser(log, source, ParserOptions::init(JSXPragma {}, loader));
            if (!parser.parse_without_visit())
                continue;
        }
        // Counted after the trial parse, so the minimum checked at the end is of files that really
        // reached the visit.
        ++files;
        PartSetup setup;
        setup.loader = loader;
        Parsed p(buffer.str(), setup, path);
        if (!p.result) {
            // The counter goes up for each failing file, but only the first ten add a message.
            // This keeps the report readable and the total correct.
            if (++failures <= 10)
                report += path + ": " + p.errors();
            continue;
        }
        size_t stmts = 0;
        bool empty_part = false;
        for (const FilePart& part : p.result->module.parts) {
            // Adds up the statements of all parts. The sum must match the length of the result's
            // own list: parts of 1, 1 and 2 statements need a list of 4. An empty part is an error
            // here because bundling is off.
            stmts += part.stmts.len;
            empty_part = empty_part || part.stmts.empty();
        }
        parts += p.result->module.parts.size();
        if (empty_part || stmts != p.result->stmts.len) {
            if (++failures <= 10)
                report += path + ": the printed statements are not the parts'\n";
            continue;
        }
        // Printing reads the nodes, so the text has to be complete before the stores are reset for
        // the second parse.
        const std::string printed = p.print(p.result->stmts);
        ExprStore::create_or_reset();
        StmtStore::create_or_reset();
        logger::Log log;
        logger::Source again(path, "file", printed);
        // Always parsed as plain JavaScript, even when the input was TypeScript. Any type syntax
        // left in the output therefore shows up as a failure.
        Parser reparse(log, again, ParserOptions::init(JSXPragma {}, Loader::js));
        // The right side of && runs only when the second parse fails, so the counter goes up for
        // failures alone. The log may have no message, hence the check before reading the first
        // one.
        if (!reparse.parse_without_visit() && ++failures <= 10)
            report += path + ": the printed parts do not parse again: " + (log.messages.empty() ? "" : std::string(log.messages[0].data.text())) + "\n";
    }
    std::printf("%zu files, %zu parts\n", files, parts);
    // Without a lower bound, an empty or half-installed fixture tree would pass with hardly
    // anything checked.
    EXPECT_GT(files, 1000u);
    EXPECT_EQ(failures, 0u) << report;
}

} // namespace
} // namespace kiv::parser

namespace kiv::parser {
namespace {

// The callee and first argument of the first `import.meta.hot.accept` call of the statements.
struct AcceptCall {
    std::string callee;    // "resolved" or "plain"
    std::string specifiers; // resolved record indices and other arguments, comma-separated
};

// Looks at top-level expression statements in order and returns the first call whose target is a
// special expression. Calls nested in blocks, functions or initialisers are not searched.
std::optional<AcceptCall> find_accept(const List<Stmt>& stmts)
{
    for (const Stmt& stmt : stmts) {
        if (!stmt.is(StmtTag::s_expr))
            continue;
        const Expr value = stmt.as<SExpr>()->value;
        if (!value.is(ExprTag::e_call))
            continue;
        const ECall* call = value.as<ECall>();
        if (!call->target.is(ExprTag::e_special))
            continue;
        // For an e_special node the first half of the pair holds its kind, so the tag has to be
        // checked before this read. Kinds other than the two accept forms are reported as "other",
        // which no case expects.
        const auto kind = SpecialKind(call->target.data.pair.first);
        AcceptCall out;
        out.callee = kind == SpecialKind::hot_accept_visited ? "resolved" : kind == SpecialKind::hot_accept ? "plain" : "other";
        // Turns an argument into text for comparison: a specifier resolved to import record 1
        // becomes "#1", and anything else becomes the name of its tag. The second half of the pair
        // is read as an index only after the kind is known.
        auto describe = [](Expr e) -> std::string {
            if (e.is(ExprTag::e_special) && SpecialKind(e.data.pair.first) == SpecialKind::resolved_specifier_string)
                return "#" + std::to_string(e.data.pair.second);
            return std::string(tag_name(e.tag));
        };
        // Only the first argument is described, so a callback in second place is ignored. A call
        // with no arguments leaves specifiers empty.
        if (!call->args.empty()) {
            const Expr first = call->args[0];
            if (first.is(ExprTag::e_array)) {
                for (size_t i = 0; i < first.as<EArray>()->items.len; ++i)
                    out.specifiers += (i ? "," : "") + describe(first.as<EArray>()->items[i]);
            } else {
                out.specifiers = describe(first);
            }
        }
        return out;
    }
    return std::nullopt;
}

TEST(HotAccept, SpecifiersResolveToTheImportsTheyName)
{
    struct AcceptCase {
        const char* name;
        const char* source;
        const char* callee;
        const char* specifiers;
        const char* error; // "" for none; an error fails the parse
    };
    static constexpr const char* message
        = "Dependencies to `import.meta.hot.accept` must be statically analyzable module specifiers matching direct imports.";
    // Records are numbered in import order. With './b', './a', './a' they are 0, 1 and 2, and
    // './a' resolves to the first match, #1. In an array the result follows the array, so ['./b',
    // './a'] gives "#1,#0" when './a' was imported first. A single unresolvable element rejects
    // the whole call.
    const AcceptCase cases[] = {
        { "one specifier", "import a from './a';\nimport.meta.hot.accept('./a', () => {});", "resolved", "#0", "" },
        { "the first of two imports of a path", "import a from './b';\nimport c from './a';\nimport d from './a';\nimport.meta.hot.accept('./a');",
          "resolved", "#1", "" },
        { "exact bytes only", "import a from './a';\nimport.meta.hot.accept('./a.js');", "", "", message },
        { "an array of specifiers", "import a from './a';\nimport b from './b';\nimport.meta.hot.accept(['./b', './a']);",
          "resolved", "#1,#0", "" },
        { "a name in the array", "import a from './a';\nimport.meta.hot.accept(['./a', x]);", "", "", message },
        { "an unknown specifier", "import a from './a';\nimport.meta.hot.accept(['./c', './a']);", "", "", message },
        { "no dependency", "import.meta.hot.accept();", "plain", "", "" },
    };
    PartSetup setup;
    setup.loader = Loader::js;
    setup.part_per_statement = false;
    setup.hot_module_reloading = true;
    for (const AcceptCase& c : cases) {
        Parsed p(c.source, setup);
        // errors() puts a newline after each message, so one is added to the expected text. The
        // comparison is exact, which also proves that the error is reported once and not once per
        // array element.
        EXPECT_EQ(p.errors(), *c.error ? std::string(c.error) + "\n" : "") << c.name;
        if (*c.error)
            continue; // the parse fails on the error
        ASSERT_TRUE(p.result) << c.name;
        // The hot-reload form keeps every statement in the last part.
        std::optional<AcceptCall> call;
        // Goes through the parts until one has the call, so the test doesn't depend on how many
        // parts come before it.
        for (const FilePart& part : p.result->module.parts)
            if (!call)
                call = find_accept(part.stmts);
        ASSERT_TRUE(call) << c.name;
        EXPECT_EQ(call->callee, c.callee) << c.name;
        EXPECT_EQ(call->specifiers, c.specifiers) << c.name;
    }
}

// Without hot reloading the calls of `import.meta.hot` members go, their arguments unevaluated.
TEST(HotAccept, CallsGoWithoutHotReloading)
{
    PartSetup setup;
    setup.loader = Loader::js;
    setup.part_per_statement = false;
    // Covers four forms: a call with a callback, a call whose argument would itself call f, a
    // member read without a call, and ordinary code that must survive. Hot reloading is off by
    // default in PartSetup.
    Parsed p("import.meta.hot.accept(() => {});\nimport.meta.hot.on('x', f());\nconst v = import.meta.hot.accept;\nlog(v);", setup);
    ASSERT_TRUE(p.result) << p.errors();
    const std::string code = p.print(p.result->stmts);
    // Replacing only the callee would leave undefined(...), which throws at run time. The whole
    // call has to go, whereas the plain read on its own becomes undefined.
    EXPECT_EQ(code.find("undefined("), std::string::npos) << code;
    EXPECT_EQ(code.find("f()"), std::string::npos) << code;
    EXPECT_NE(code.find("const v = undefined;"), std::string::npos) << code;
}

// A client component's exports become references registered with the framework's function.
TEST(ClientReferences, ExportedValuesAreRegistered)
{
    const ServerComponentsFramework framework { "kiv-app/client", "registerClientReference" };
    PartSetup setup;
    setup.part_per_statement = false;
    setup.server_components = 2;
    setup.framework = &framework;
    // The registering call takes the value, the file's path and the export's name, with "default"
    // for default exports. An exported function turns into an exported var that holds the call's
    // result. The fragments stop after "registerClientReference_" so that they don't fix the
    // generated rest of the name.
    const Case cases[] = {
        { "exported constants", "export const a = 1, b = () => 2;", "(1, \"/app/input.ts\", \"a\"), b = registerClientReference_" },
        { "an exported function", "export function Page() { return 1; }", "export var Page = registerClientReference_" },
        { "the function itself", "export function Page() { return 1; }", "(function Page() {\n  return 1;\n}, \"/app/input.ts\", \"Page\")" },
        { "a default function", "export default function () {}", "(function input_default() {}, \"/app/input.ts\", \"default\")" },
        { "a default class", "export default class { m() {} }", "\"/app/input.ts\", \"default\")" },
        { "a default value", "export default 42;", "(42, \"/app/input.ts\", \"default\")" },
        { "the framework's import", "export const a = 1;",
          "registerClientReference as registerClientReference_" },
        { "code that is not exported stays", "function g() {}\nconst c = g;\nexport { c };", "function g() {}\nconst c = g;" },
    };
    for (const Case& c : cases) {
        Parsed p(c.source, setup);
        ASSERT_TRUE(p.result) << c.name << "\n" << p.errors();
        const std::string code = p.print(p.result->stmts);
        EXPECT_NE(code.find(c.expected), std::string::npos) << c.name << "\n" << code;
    }
    {
        // A default class needs two fragments checked in the same output, the wrapped export and
        // the import from the framework's path, and a Case has room for one.
        Parsed p("export default class { m() {} }", setup);
        ASSERT_TRUE(p.result);
        const std::string code = p.print(p.result->stmts);
        EXPECT_NE(code.find("export default registerClientReference_"), std::string::npos) << code;
        EXPECT_NE(code.find("from \"kiv-app/client\""), std::string::npos) << code;
    }
}

// Moving classes and default exports ahead and splitting declarations keeps what code does: two
// packages printed one part per statement give node the same results as the originals.
std::string run_node(const std::string& command)
{
    // Standard error is merged into the output, so when node fails, its message ends up in the
    // returned string and in the assertion text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return "<no node>";
    std::string answer;
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop. The buffer has no terminating
    // zero, so exactly n bytes are appended.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        answer.append(buffer, n);
    pclose(pipe);
    return answer;
}

TEST(PartAssemblyPackages, PackagesPrintedPartByPartRunTheSame)
{
    namespace fs = std::filesystem;
    const std::string dir = lexer::testing::npm_fixture_dir();
    std::error_code missing;
    const fs::path modules = fs::path(dir) / "node_modules";
    ASSERT_TRUE(!dir.empty() && fs::is_directory(modules / "lodash-es", missing) && fs::is_directory(modules / "date-fns", missing));
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node is needed to run the packages";
    // The process id keeps test processes that run at the same time out of each other's directory.
    // A leftover with the same name is removed before use.
    const fs::path temp = fs::path(::testing::TempDir()) / ("kiv-parts-packages-" + std::to_string(::getpid()));
    fs::remove_all(temp, missing);
    size_t files = 0;
    for (const char* package : { "lodash-es", "date-fns" }) {
        const fs::path from = modules / package, to = temp / package;
        fs::create_directories(to);
        // Node looks in the nearest package.json to decide whether a .js file is an ES module, so
        // each printed copy needs the package's own file beside it.
        fs::copy_file(from / "package.json", to / "package.json", fs::copy_options::overwrite_existing, missing);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().extension() != ".js")
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            PartSetup setup;
            setup.loader = Loader::js;
            Parsed p(buffer.str(), setup, it->path().string());
            ASSERT_TRUE(p.result) << it->path() << "\n" << p.errors();
            // Keeps each file's place within the package, so that relative imports between the
            // printed files still resolve.
            const fs::path target = to / fs::relative(it->path(), from);
            fs::create_directories(target.parent_path());
            // The stream is a temporary and closes at the end of this statement, so the file is
            // fully written before node reads it.
            std::ofstream(target, std::ios::binary) << p.print(p.result->stmts);
            ++files;
        }
    }
    EXPECT_GT(files, 1000u);
    const fs::path script = temp / "run.mjs";
    // The .mjs extension makes node accept import and top-level await here. The script takes the
    // two package directories as arguments, so the same code runs against the originals and the
    // printed copies, and its dates are fixed so that the two runs can be compared.
    std::ofstream(script) << R"(
const [lodashDir, dateFnsDir] = process.argv.slice(2);
const _ = await import(lodashDir + '/lodash.js');
const d = await import(dateFnsDir + '/index.js');
const date = new Date(2024, 1, 29, 13, 45, 7);
console.log(JSON.stringify([
  _.chunk([1, 2, 3, 4, 5], 2), _.camelCase('Foo Bar-baz'), _.merge({ a: [{ b: 2 }] }, { a: [{ c: 3 }] }),
  _.template('hi <%= user %>!')({ user: 'x' }), _.sortBy([{ n: 'b', a: 2 }, { n: 'a', a: 1 }], ['a']),
  _.isEqual({ x: [1, { y: 2 }] }, { x: [1, { y: 2 }] }), _.cloneDeep(new Map([[1, { a: 1 }]])).get(1),
  d.format(date, "yyyy-MM-dd'T'HH:mm:ss EEEE do MMMM"), d.formatDistance(date, new Date(2024, 5, 1)),
  d.eachDayOfInterval({ start: date, end: d.addDays(date, 3) }).length, d.intervalToDuration({ start: 0, end: 1e9 }),
]));
)";
    const std::string expected = run_node("node " + script.string() + " " + (modules / "lodash-es").string() + " "
                                          + (modules / "date-fns").string());
    // Checks that the originals really produced results, beginning with chunk([1, 2, 3, 4, 5], 2)
    // as [[1,2],[3,4],[5]]. Otherwise two runs that failed with the same message would compare as
    // equal.
    ASSERT_TRUE(expected.starts_with("[[[1,2],[3,4],[5]],\"fooBarBaz\"")) << expected;
    EXPECT_EQ(run_node("node " + script.string() + " " + (temp / "lodash-es").string() + " " + (temp / "date-fns").string()),
              expected);
    fs::remove_all(temp, missing);
}

// Server components cannot hold state: useState from React is an error there, outside packages.
TEST(ServerComponents, UseStateIsAnError)
{
    // Ends with a newline because it is compared directly with the output of errors(), which adds
    // one to each message.
    static constexpr const char* message
        = "\"useState\" is not available in a server component. If you need interactivity, consider converting part of "
          "this to a Client Component (by adding `\"use client\";` to the top of the file).\n";
    struct HookCase {
        const char* name;
        const char* source;
        uint8_t mode;
        const char* path;
        bool error;
    };
    // The name alone is not enough: a local function called useState passes, while React.useState
    // is caught through the default import. The same import passes in mode 2, and also when the
    // path lies inside node_modules.
    const HookCase cases[] = {
        { "an imported useState", "import { useState } from 'react';\nuseState(0);", 1, "/app/page.js", true },
        { "through React", "import React from 'react';\nReact.useState(0);", 3, "/app/page.js", true },
        { "another hook", "import { useEffect } from 'react';\nuseEffect(() => {});", 1, "/app/page.js", false },
        { "a local function", "function useState() {}\nuseState(0);", 1, "/app/page.js", false },
        { "code of a package", "import { useState } from 'react';\nuseState(0);", 1, "/app/node_modules/ui/x.js", false },
        { "the client side", "import { useState } from 'react';\nuseState(0);", 2, "/app/page.js", false },
    };
    const ServerComponentsFramework framework { "kiv-app/client", "registerClientReference" };
    for (const HookCase& c : cases) {
        PartSetup setup;
        setup.loader = Loader::js;
        setup.part_per_statement = false;
        setup.server_components = c.mode;
        setup.framework = &framework;
        Parsed p(c.source, setup, c.path);
        // Only the errors are compared, for good and bad cases alike. The result is not read, so
        // it needs no assertion.
        EXPECT_EQ(p.errors(), c.error ? message : "") << c.name;
    }
}

} // namespace
} // namespace kiv::parser
