/*
 * Parses configuration text into a short-lived syntax tree and reads strings and source ranges for
 * it. The tree lasts only while the `read` callback runs, so `json_string` returns an owned
 * std::string that can outlive it.
 */
#include "resolver/json_value.h"

#include "formats/json_parser.h"
#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"

namespace kiv::resolver {

bool with_config_json(const logger::Source& source, logger::Log& log, bool jsonc,
                      const std::function<void(const ast::Expr&)>& read)
{
    StackCheck::current();
    ast_stores::ParseArena arena;
    arena.enter();
    logger::Log parse_log(log.level);
    bool ok = false;
    {
        // The inner scope destroys `root` before the arena whose heap the parser was given is torn
        // down.
        auto root = jsonc ? JSONParser::parse_jsonc(source, parse_log, arena.heap())
                          : JSONParser::parse_json(source, parse_log, arena.heap());
        if (root && !parse_log.has_errors()) {
            read(*root);
            ok = true;
        }
    }
    arena.exit();
    arena.deinit();
    parse_log.append_to_and_clear(log);
    return ok;
}

std::optional<std::string> json_string(const ast::Expr& value)
{
    if (!value.is(ast::ExprTag::e_string))
        return std::nullopt;
    ast::EString* string = value.as<ast::EString>();
    if (string->utf16()) {
        ast::EString copy = *string;
        return std::string(copy.to_owned_utf8(ast_stores::thread_heap()));
    }
    ast::EString copy = *string;
    return std::string(copy.resolve_and_slice(ast_stores::thread_heap()));
}

logger::Range quoted_range(const logger::Source& source, int32_t loc)
{
    // An offset equal to the size still passes: with 10 bytes, 10 is looked up, while 11 or -1
    // gives a zero-length range.
    if (loc < 0 || size_t(loc) > source.contents.size())
        return logger::Range {loc, 0};
    return source.line_range_at(loc);
}

} // namespace kiv::resolver
