// The runtime module of every target parses as a bundled ES module and exports every helper the
// parser's lowering may import from it, so no generated import is left unbound.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bundler/runtime_module.h"
#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"

namespace kiv::bundler {
namespace {

TEST(RuntimeModule, EveryTargetExportsEveryHelperTheParserImports)
{
    for (Target target : {Target::browser, Target::kiv, Target::kiv_macro, Target::node, Target::server_components_ssr}) {
        const std::string_view text = runtime_module_text(target);
        logger::Log log;
        logger::Source source("runtime", "kiv:runtime", text);
        parser::ParserOptions options = parser::ParserOptions::init(parser::JSXPragma {}, ast::Loader::js);
        options.bundle = true;
        ast_stores::ParseArena arena;
        arena.enter();
        parser::Parser parser(log, source, std::move(options));
        std::optional<parser::ParseResult> parsed = parser.parse();
        arena.exit();
        ASSERT_TRUE(parsed && !log.has_errors()) << target_display_name(target);
        std::set<std::string> exported;
        for (const auto& [name, _] : parsed->module.export_names)
            exported.emplace(name);
        for (size_t slot = 0; slot < RuntimeImports::slot_count; ++slot) {
            const std::string name(parser::runtime_helper_name(slot));
            EXPECT_TRUE(exported.count(name)) << target_display_name(target) << " lacks " << name;
        }
        for (const char* name : {"__toESM", "__toCommonJS", "__commonJS", "__esm", "__reExport"})
            EXPECT_TRUE(exported.count(name)) << target_display_name(target) << " lacks " << name;
        // Only the node text imports: createRequire, for its __require.
        EXPECT_EQ(text.find("import ") == 0, target == Target::node) << target_display_name(target);
        parsed.reset();
        arena.deinit();
    }
}

} // namespace
} // namespace kiv::bundler
