// `import.meta.hot.accept(...)` dependencies: each specifier becomes a reference to the import it
// names, so the printer writes that import's resolved module.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

namespace {

// Shared by both places that refuse a dependency: a specifier that matches no import record, and
// an array item that is not a string literal.
constexpr std::string_view not_static_message
    = "Dependencies to `import.meta.hot.accept` must be statically analyzable module specifiers matching direct imports.";

} // namespace

// Returns a special expression carrying the index of the matching import record, or logs an error
// at the specifier and returns nullopt. The scan takes the first record whose path is equal, so
// with records "./a" and "./b" the specifier "./b" yields index 1.
std::optional<Expr> Parser::resolve_hot_accept_dependency(const EString& string, int32_t at)
{
    // Plain byte strings are compared in place. UTF-16 text and strings made of several pieces are
    // first flattened to UTF-8, since the record paths are compared as bytes.
    const std::string_view text = string.utf16() || string.next ? string.to_owned_utf8(heap_.get()) : string.bytes();
    // Exact bytes: "./a.js" does not name an import written "./a".
    for (size_t i = 0; i < import_records_.size(); ++i) {
        if (import_records_[i].path != text)
            continue;
        if (i > UINT32_MAX)
            internal_error("import record index out of range", at);
        return Expr::pair(ExprTag::e_special, uint32_t(SpecialKind::resolved_specifier_string), uint32_t(i), at);
    }
    log_->add_message(logger::Kind::error, source_, logger::Range { at, 0 }, std::string(not_static_message));
    return std::nullopt;
}

void Parser::resolve_hot_accept_call(ECall& call)
{
    // A call without arguments names no dependency and keeps its target.
    if (call.args.empty())
        return;
    Expr& first = call.args[0];
    bool resolved = false;
    if (first.is(ExprTag::e_string)) {
        if (auto replacement = resolve_hot_accept_dependency(*first.as<EString>(), first.loc)) {
            first = *replacement;
            resolved = true;
        }
    } else if (first.is(ExprTag::e_array)) {
        // An empty array counts as resolved, as it holds nothing that could fail to match.
        resolved = true;
        for (Expr& item : first.as<EArray>()->items) {
            if (!item.is(ExprTag::e_string)) {
                log_->add_message(logger::Kind::error, source_, logger::Range { item.loc, 0 }, std::string(not_static_message));
                continue;
            }
            auto replacement = resolve_hot_accept_dependency(*item.as<EString>(), item.loc);
            if (!replacement) {
                // An unmatched specifier ends the scan and leaves the call's target as it was.
                resolved = false;
                break;
            }
            item = *replacement;
        }
    }
    // The new target marks the call as one whose dependencies are already rewritten. A first
    // argument that is neither a string nor an array, such as a callback, leaves the call alone.
    if (resolved)
        call.target = Expr::pair(ExprTag::e_special, uint32_t(SpecialKind::hot_accept_visited), 0, call.target.loc);
}

} // namespace kiv::parser
