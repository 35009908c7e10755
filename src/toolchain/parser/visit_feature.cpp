// Compile-time feature flags: `import { feature } from "kiv:bundle"` and `if (feature("NAME"))`, which
// becomes true or false from the enabled names so that dead-code elimination drops the other branch.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// Checks each clause by its exported name and, for the first valid `feature`, declares the symbol
// that is_feature_call later compares with. The import becomes an empty statement.
Stmt Parser::process_feature_import(const ast::SImport& s, int32_t at)
{
    for (const ClauseItem& item : s.items) {
        if (item.alias.view() != "feature") {
            log_->add_message(logger::Kind::error, source_, logger::Range { item.alias_loc, 0 },
                              "\"kiv:bundle\" has no export named \"" + std::string(item.alias.view()) + "\"");
            continue;
        }
        // A repeated import is reported and skipped, so the symbol declared first stays the one
        // that calls are matched against.
        if (!feature_symbol_.is_null()) {
            log_->add_message(logger::Kind::error, source_, logger::Range { item.alias_loc, 0 },
                              "`feature` from \"kiv:bundle\" may only be imported once");
            continue;
        }
        feature_symbol_ = declare_symbol(SymbolKind::other, item.name.loc, name_of_ref(item.name.ref));
    }
    return Stmt::init_tag(StmtTag::s_empty, at);
}

// Matches by symbol and not by spelling: `import { feature as f }` makes `f("X")` match, while a
// local variable named `feature` does not. Before the import has been processed the answer is
// false.
bool Parser::is_feature_call(Expr call) const
{
    if (feature_symbol_.is_null() || !call.is(ExprTag::e_call))
        return false;
    const Expr target = call.as<ECall>()->target;
    return (target.is(ExprTag::e_identifier) || target.is(ExprTag::e_import_identifier))
        && ref_without_flags(target.ref()) == feature_symbol_;
}

Expr Parser::visit_feature_call(Expr call, bool is_direct_condition)
{
    const int32_t at = call.loc;
    // Comes before the argument checks, so a malformed call in dead code gives false without an
    // error.
    if (in_dead_code || control_flow_is_dead_)
        return Expr::boolean(false, at);
    auto fail = [&](std::string_view message) {
        log_->add_message(logger::Kind::error, source_, logger::Range { at, 0 }, std::string(message));
        return Expr::boolean(false, at);
    };
    const ECall* c = call.as<ECall>();
    if (c->args.len != 1)
        return fail("feature() requires exactly one string argument");
    const Expr arg = c->args[0];
    if (!arg.is(ExprTag::e_string))
        return fail("feature() argument must be a string literal");
    const EString* name = arg.as<EString>();
    // A set `next` means the string has further pieces, so its own bytes would not be the whole
    // name.
    if (name->utf16() || name->next)
        return fail("feature() flag name must be an ASCII string");
    for (char byte : name->bytes())
        if (uint8_t(byte) >= 0x80)
            return fail("feature() flag name must be an ASCII string");
    if (!is_direct_condition)
        return fail("feature() from \"kiv:bundle\" can only be used directly in an if statement or ternary condition");
    // A missing flag set counts as having no flag enabled. Success is tagged e_branch_boolean,
    // while the failures above return a plain boolean.
    const FeatureFlagSet* flags = options_.features.feature_flags.get();
    return Expr::boolean(flags && flags->contains(name->bytes()), at, ExprTag::e_branch_boolean);
}

} // namespace kiv::parser
