#pragma once
// The one definition of the parser's test friend: tests reach stage internals through it. Add
// the accessors a test needs here (one definition for the whole test executable).

#include <optional>
#include <string_view>
#include <vector>

#include "toolchain/parser/parser.h"

namespace kiv::parser {

struct ParserAccess {
    // The parse pass alone, keeping the parser's state for a later stage; none on a syntax error.
    static std::optional<ast::List<ast::Stmt>> parse_only(Parser& p)
    {
        p.start();
        p.fn_or_arrow_data_ = Parser::FnOrArrowData {};
        p.fn_or_arrow_data_.is_top_level = p.options_.features.top_level_await;
        p.fn_or_arrow_data_.allow_await = p.options_.features.top_level_await;
        p.fn_or_arrow_data_.is_outside_fn = true;
        if (!p.lexer_.begin_and_next())
            return std::nullopt;
        Parser::StmtOpts opts;
        opts.is_module_scope = true;
        opts.allow_directive_prologue = true;
        auto stmts = p.parse_stmts_up_to(lexer::TokenKind::t_end_of_file, opts);
        if (!stmts || p.log_->has_errors())
            return std::nullopt;
        return *stmts;
    }

    // After parse_only: the visit pass alone, the parser kept alive for a later stage.
    static bool visit_only(Parser& p, ast::List<ast::Stmt>& stmts)
    {
        p.prepare_for_visit_pass();
        return !p.log_->has_errors() && p.visit_top_level_stmts(stmts) == 0;
    }

    // ---- lowering ----
    static std::optional<ast::Expr> maybe_inline_enum_access(Parser& p, ast::Expr target, std::string_view name)
    {
        return p.maybe_inline_enum_access(target, name, target.loc);
    }
    static void lower_class_stmt(Parser& p, ast::Stmt stmt, ast::List<ast::Stmt>& out) { p.lower_class_stmt(stmt, out); }
    static void lower_export_default_class(Parser& p, ast::Stmt stmt, ast::List<ast::Stmt>& out)
    {
        p.lower_export_default_class(stmt, out);
    }
    static ast::Expr lower_class_expr(Parser& p, ast::Expr expr, std::optional<std::string_view> hint)
    {
        return p.lower_class_expr(expr, hint);
    }
    static ast::List<ast::Stmt> lower_using_stmts(Parser& p, ast::List<ast::Stmt> stmts, bool move_functions,
                                                  bool wrap_module_var)
    {
        return p.lower_using_stmts(stmts, move_functions, wrap_module_var);
    }
    static void set_pending_stmts(Parser& p, std::vector<ast::Stmt>* list) { p.pending_stmts_for_visit_ = list; }
    static size_t temporary_count(const Parser& p) { return p.temporaries_.size(); }
    static std::string_view numbered_name(Parser& p, std::string_view base, uint32_t n) { return p.numbered_name(base, n); }
    static void substitute_this(Parser& p, ast::Expr& expr, Ref to) { p.substitute_in_expr(expr, { true, Ref::none(), to }); }
    static void substitute_symbol(Parser& p, ast::Expr& expr, Ref from, Ref to) { p.substitute_in_expr(expr, { false, from, to }); }
    static Ref new_generated_symbol(Parser& p, std::string_view name) { return p.new_generated_symbol(SymbolKind::other, name); }

    // ---- module side ----
    // After parse_only: the visit pass and the finishing of the parse; `stmts` become the parts' statements.
    static AnyErrorCode visit_and_finish(Parser& p, ast::List<ast::Stmt>& stmts)
    {
        p.prepare_for_visit_pass();
        if (p.log_->has_errors())
            return 1;
        std::vector<FilePart> leading, parts;
        if (AnyErrorCode code = p.visit_into_parts(stmts, leading, parts))
            return code;
        return p.finish_parse(leading, parts, stmts);
    }
    static const ModuleSummary& module_summary(const Parser& p) { return p.module_summary_; }
    static void replace_export(Parser& p, std::string_view name, uint8_t kind, ast::Expr value, std::string_view injected = {})
    {
        p.export_replacements_[name] = Parser::ExportReplacement { Parser::ExportReplacement::Kind(kind), value, injected };
    }
    static bool uses_import_meta(const Parser& p) { return p.uses_import_meta_; }
    static void report_strict_mode_violation(Parser& p, bool reserved_word, logger::Range range, std::string_view detail)
    {
        p.report_strict_mode_violation(reserved_word ? Parser::StrictFeature::reserved_word : Parser::StrictFeature::eval_or_arguments_name,
                                       range, detail);
    }

    // ---- folding ----
    // After parse_only: the visit pass alone, the parser kept for calling the folding routines.
    static bool visit_for_folding(Parser& p, ast::List<ast::Stmt>& stmts)
    {
        p.prepare_for_visit_pass();
        return !p.log_->has_errors() && p.visit_top_level_stmts(stmts) == 0;
    }
    static ast::Expr fold_binary(Parser& p, ast::Expr binary)
    {
        Parser::BinaryVisitLevel level { binary };
        return p.visit_binary_right(level);
    }
    static void set_import_meta_main(Parser& p, uint8_t known) { p.import_meta_main_known_ = known; }
};

} // namespace kiv::parser
