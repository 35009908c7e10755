// Import and export statements: paths, attributes, clauses, default exports and the module's import
// and export bookkeeping.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

uint32_t Parser::add_import_record(ImportKind kind, int32_t at, std::string_view path)
{
    (void)at;
    ImportRecord record;
    record.kind = kind;
    record.path = path;
    import_records_.push_back(record);
    return uint32_t(import_records_.size() - 1);
}

void Parser::record_export(int32_t at, std::string_view alias, Ref ref)
{
    auto [it, inserted] = named_export_index_.try_emplace(alias, uint32_t(named_exports_.size()));
    if (!inserted) {
        const int32_t first = named_exports_[it->second].second.alias_loc;
        const logger::Range range = logger::Source::identifier_range_at(source_->contents, at);
        std::string_view unquoted = alias;
        while (!unquoted.empty() && (unquoted.front() == '"' || unquoted.front() == '\''))
            unquoted.remove_prefix(1);
        while (!unquoted.empty() && (unquoted.back() == '"' || unquoted.back() == '\''))
            unquoted.remove_suffix(1);
        log_->add_error_with_note(source_, range, "Multiple exports with the same name \"" + std::string(unquoted) + "\"",
                                  logger::Source::identifier_range_at(source_->contents, first),
                                  "The name \"" + std::string(alias) + "\" was originally exported here");
        return;
    }
    named_exports_.emplace_back(alias, NamedExport { ref, at });
}

Result<std::pair<std::string_view, int32_t>> Parser::parse_path()
{
    const int32_t at = loc();
    if (lexer_.token != t_string_literal && lexer_.token != t_no_substitution_template_literal) {
        lexer_.expected("string");
        return fail_as<std::pair<std::string_view, int32_t>>();
    }
    auto text = lexer_.string_literal_value_utf8();
    if (!text)
        return std::unexpected(text.error());
    KIV_TRY(next());
    return std::pair { *text, at };
}

Result<Expr> Parser::parse_import_attributes()
{
    // with { type: "json" } or the older assert { ... }
    if ((lexer_.token == t_with || is_contextual("assert")) && !lexer_.has_newline_before) {
        KIV_TRY(next());
        if (lexer_.token != t_open_brace) {
            lexer_.expected("\"{\"");
            return fail_as<Expr>();
        }
        return parse_object_literal(nullptr);
    }
    return Expr::absent();
}

Result<std::pair<std::string_view, int32_t>> Parser::parse_clause_alias(std::string_view kind)
{
    const int32_t at = loc();
    if (lexer_.token == t_string_literal) {
        auto value = lexer_.string_literal_value_utf8();
        if (!value)
            return std::unexpected(value.error());
        KIV_TRY(next());
        return std::pair { *value, at };
    }
    if (lexer_.token != t_identifier && !(lexer_.token >= t_break)) {
        lexer_.expected(std::string("identifier") + (kind.empty() ? "" : ""));
        return fail_as<std::pair<std::string_view, int32_t>>();
    }
    const std::string_view name = lexer_.identifier;
    KIV_TRY(next());
    return std::pair { name, at };
}

Result<List<ClauseItem>> Parser::parse_import_clause(bool& is_single_line)
{
    List<ClauseItem> items;
    KIV_TRY(expect(t_open_brace));
    is_single_line = !lexer_.has_newline_before;
    while (lexer_.token != t_close_brace) {
        const bool is_identifier = lexer_.token == t_identifier;
        const std::string_view raw = lexer_.raw();
        // TypeScript: import { type X } drops X.
        if (options_.ts && is_identifier && raw == "type") {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            if (lexer_.token != t_comma && lexer_.token != t_close_brace && !is_contextual("as")) {
                // "type X", "type X as Y", "type as as X"...
                std::pair<std::string_view, int32_t> alias;
                KIV_TRY_SET(alias, parse_clause_alias("import"));
                if (is_contextual("as")) {
                    KIV_TRY(next());
                    KIV_TRY_SET(alias, parse_clause_alias("import"));
                }
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
                continue;
            }
            lexer_.restore(snap);
        }
        std::pair<std::string_view, int32_t> alias;
        KIV_TRY_SET(alias, parse_clause_alias("import"));
        ClauseItem item;
        item.alias = Text(alias.first);
        item.alias_loc = alias.second;
        std::string_view local = alias.first;
        int32_t local_loc = alias.second;
        if (is_contextual("as")) {
            KIV_TRY(next());
            if (lexer_.token != t_identifier) {
                lexer_.expected("identifier");
                return fail_as<List<ClauseItem>>();
            }
            local = lexer_.identifier;
            local_loc = loc();
            KIV_TRY(next());
        } else if (!is_identifier) {
            lexer_.expected("\"as\"");
            return fail_as<List<ClauseItem>>();
        }
        item.clause_name = Text(local);
        item.name = LocRef { local_loc, declare_symbol(SymbolKind::import, local_loc, local) };
        items.append(item);
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
    }
    KIV_TRY(expect(t_close_brace));
    return items;
}

Result<List<ClauseItem>> Parser::parse_export_clause(bool& is_single_line)
{
    List<ClauseItem> items;
    KIV_TRY(expect(t_open_brace));
    is_single_line = !lexer_.has_newline_before;
    while (lexer_.token != t_close_brace) {
        if (options_.ts && is_contextual("type")) {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            if (lexer_.token != t_comma && lexer_.token != t_close_brace && !is_contextual("as")) {
                std::pair<std::string_view, int32_t> skipped;
                KIV_TRY_SET(skipped, parse_clause_alias("export"));
                if (is_contextual("as")) {
                    KIV_TRY(next());
                    KIV_TRY_SET(skipped, parse_clause_alias("export"));
                }
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
                continue;
            }
            lexer_.restore(snap);
        }
        std::pair<std::string_view, int32_t> name;
        KIV_TRY_SET(name, parse_clause_alias("export"));
        ClauseItem item;
        item.name = LocRef { name.second, ref_for_name(name.first) };
        item.clause_name = Text(name.first);
        item.alias = Text(name.first);
        item.alias_loc = name.second;
        if (is_contextual("as")) {
            KIV_TRY(next());
            std::pair<std::string_view, int32_t> alias;
            KIV_TRY_SET(alias, parse_clause_alias("export"));
            item.alias = Text(alias.first);
            item.alias_loc = alias.second;
        }
        items.append(item);
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
    }
    KIV_TRY(expect(t_close_brace));
    return items;
}

Result<Stmt> Parser::parse_import_stmt(int32_t at, StmtOpts& opts)
{
    const logger::Range keyword = token_range();
    KIV_TRY(next());
    if (!opts.is_module_scope && !opts.is_namespace_scope) {
        add_range_error(keyword, "Unexpected \"import\"");
        return fail_as<Stmt>();
    }
    note_es_module_syntax(true, keyword);
    SImport s;
    s.namespace_ref = Ref::none();
    bool is_type_only = false;
    std::string_view path;
    int32_t path_loc = -1;
    auto finish = [&]() -> Result<Stmt> {
        Expr attributes;
        KIV_TRY_SET(attributes, parse_import_attributes());
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        if (is_type_only)
            return Stmt::init_tag(StmtTag::s_type_script, at);
        s.import_record_index = add_import_record(ImportKind::import_statement, path_loc, path);
        for (const ClauseItem& item : s.items)
            named_imports_.emplace_back(item.name.ref, NamedImport { item.alias.view(), item.alias_loc, s.import_record_index });
        if (s.default_name.loc >= 0)
            named_imports_.emplace_back(s.default_name.ref, NamedImport { "default", s.default_name.loc, s.import_record_index });
        if (s.star_name_loc >= 0)
            named_imports_.emplace_back(s.namespace_ref, NamedImport { "", s.star_name_loc, s.import_record_index, true });
        return Stmt::init(StmtTag::s_import, s, at);
    };
    if (lexer_.token == t_string_literal) {
        std::pair<std::string_view, int32_t> p;
        KIV_TRY_SET(p, parse_path());
        path = p.first;
        path_loc = p.second;
        return finish();
    }
    if (options_.ts && is_contextual("type")) {
        // import type X from, import type { X } from, import type * as X from; "import type from" is not one.
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        if (lexer_.token == t_open_brace || lexer_.token == t_asterisk
            || (lexer_.token == t_identifier && !(is_contextual("from") && false))) {
            if (is_contextual("from")) {
                const auto snap2 = lexer_.snapshot();
                KIV_TRY(next());
                const bool is_type_default = lexer_.token != t_string_literal;
                lexer_.restore(snap2);
                if (is_type_default)
                    is_type_only = true;
                else
                    lexer_.restore(snap);
            } else {
                is_type_only = true;
            }
        } else {
            lexer_.restore(snap);
        }
    }
    // import defer * as ns / import source x: a phase word then the clause.
    if (lexer_.token == t_identifier && !is_contextual("from")) {
        const std::string_view name = lexer_.identifier;
        const int32_t name_loc = loc();
        KIV_TRY(next());
        if (options_.ts && lexer_.token == t_equals && !is_type_only)
            return parse_ts_import_equals(at, name, name_loc, opts, LocalKind::var);
        if (options_.ts && lexer_.token == t_equals && is_type_only) {
            StmtOpts so = opts;
            auto r = parse_ts_import_equals(at, name, name_loc, so, LocalKind::var);
            if (!r)
                return r;
            return Stmt::init_tag(StmtTag::s_type_script, at);
        }
        s.default_name = LocRef { name_loc, is_type_only ? Ref::none() : declare_symbol(SymbolKind::import, name_loc, name) };
        if (lexer_.token == t_comma) {
            KIV_TRY(next());
        } else {
            KIV_TRY(lexer_.expect_contextual_keyword("from"));
            std::pair<std::string_view, int32_t> p;
            KIV_TRY_SET(p, parse_path());
            path = p.first;
            path_loc = p.second;
            return finish();
        }
    } else if (lexer_.token == t_identifier && is_contextual("from")) {
        // import from from "x"
        const int32_t name_loc = loc();
        KIV_TRY(next());
        if (is_contextual("from")) {
            s.default_name = LocRef { name_loc, is_type_only ? Ref::none() : declare_symbol(SymbolKind::import, name_loc, "from") };
            KIV_TRY(next());
            std::pair<std::string_view, int32_t> p;
            KIV_TRY_SET(p, parse_path());
            path = p.first;
            path_loc = p.second;
            return finish();
        }
        if (lexer_.token == t_comma) {
            s.default_name = LocRef { name_loc, declare_symbol(SymbolKind::import, name_loc, "from") };
            KIV_TRY(next());
        } else {
            KIV_TRY(unexpected());
        }
    }
    if (lexer_.token == t_asterisk) {
        KIV_TRY(next());
        KIV_TRY(lexer_.expect_contextual_keyword("as"));
        if (lexer_.token != t_identifier) {
            lexer_.expected("identifier");
            return fail_as<Stmt>();
        }
        s.star_name_loc = loc();
        s.namespace_ref = is_type_only ? Ref::none() : declare_symbol(SymbolKind::import, loc(), lexer_.identifier);
        KIV_TRY(next());
    } else if (lexer_.token == t_open_brace) {
        if (is_type_only) {
            // Names of a type-only import are not declared.
            KIV_TRY(next());
            while (lexer_.token != t_close_brace) {
                std::pair<std::string_view, int32_t> skipped;
                KIV_TRY_SET(skipped, parse_clause_alias("import"));
                if (is_contextual("as")) {
                    KIV_TRY(next());
                    KIV_TRY_SET(skipped, parse_clause_alias("import"));
                }
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
            }
            KIV_TRY(expect(t_close_brace));
        } else {
            KIV_TRY_SET(s.items, parse_import_clause(s.is_single_line));
        }
    } else if (s.default_name.loc < 0) {
        KIV_TRY(unexpected());
    }
    KIV_TRY(lexer_.expect_contextual_keyword("from"));
    std::pair<std::string_view, int32_t> p;
    KIV_TRY_SET(p, parse_path());
    path = p.first;
    path_loc = p.second;
    return finish();
}

Result<Stmt> Parser::parse_export_default(int32_t at, int32_t default_loc, StmtOpts& opts)
{
    SExportDefault s;
    // The name is chosen once the value is known (its own name, or a generated one).
    auto finish = [&]() -> Stmt {
        s.default_name = default_export_name_for(s.stmt, s.expr, default_loc);
        record_export(default_loc, "default", s.default_name.ref);
        return Stmt::init(StmtTag::s_export_default, s, at);
    };
    StmtOpts inner;
    inner.is_name_optional = true;
    inner.ts_decorators = opts.ts_decorators;
    inner.has_decorators = opts.has_decorators;
    inner.lexical_decl = LexicalDecl::allow_all;
    const int32_t value_loc = loc();
    if (lexer_.token == t_function) {
        KIV_TRY(next());
        KIV_TRY_SET(s.stmt, parse_fn_stmt(value_loc, inner, -1));
        if (s.stmt.is(StmtTag::s_type_script))
            return s.stmt;
        return finish();
    }
    if (lexer_.token == t_class || lexer_.token == t_at || (options_.ts && is_contextual("abstract"))) {
        if (lexer_.token == t_at) {
            KIV_TRY_SET(inner.ts_decorators, parse_decorators());
            inner.has_decorators = true;
        }
        if (lexer_.token != t_class)
            KIV_TRY(next());
        KIV_TRY_SET(s.stmt, parse_class_stmt(value_loc, inner));
        if (s.stmt.is(StmtTag::s_type_script))
            return s.stmt;
        return finish();
    }
    if (is_contextual("async")) {
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        if (lexer_.token == t_function && !lexer_.has_newline_before) {
            KIV_TRY(next());
            KIV_TRY_SET(s.stmt, parse_fn_stmt(value_loc, inner, value_loc));
            if (s.stmt.is(StmtTag::s_type_script))
                return s.stmt;
            return finish();
        }
        lexer_.restore(snap);
    }
    if (options_.ts && (is_contextual("interface"))) {
        const auto snap = lexer_.snapshot();
        KIV_TRY(next());
        if (lexer_.token == t_identifier && !lexer_.has_newline_before) {
            StmtOpts so;
            KIV_TRY(skip_ts_interface(so));
            return Stmt::init_tag(StmtTag::s_type_script, at);
        }
        lexer_.restore(snap);
    }
    KIV_TRY_SET(s.expr, parse_expr(Level::comma));
    KIV_TRY(lexer_.expect_or_insert_semicolon());
    return finish();
}

Result<Stmt> Parser::parse_export_stmt(StmtOpts& opts)
{
    const int32_t at = loc();
    const logger::Range keyword = token_range();
    KIV_TRY(next());
    if (!opts.is_module_scope && !(opts.is_namespace_scope)) {
        add_range_error(keyword, "Unexpected \"export\"");
        return fail_as<Stmt>();
    }
    if (!opts.is_namespace_scope)
        note_es_module_syntax(false, keyword);
    StmtOpts inner = opts;
    inner.is_export = true;
    switch (lexer_.token) {
    case t_class: case t_const: case t_function: case t_var: case t_at: case t_enum:
        return parse_stmt(inner);
    case t_default: {
        const int32_t default_loc = loc();
        KIV_TRY(next());
        return parse_export_default(at, default_loc, opts);
    }
    case t_asterisk: {
        KIV_TRY(next());
        SExportStar s;
        s.namespace_ref = declare_generated_symbol(SymbolKind::other, "import_star");
        if (is_contextual("as")) {
            KIV_TRY(next());
            std::pair<std::string_view, int32_t> alias;
            KIV_TRY_SET(alias, parse_clause_alias("export"));
            s.alias = Text(alias.first);
            s.alias_loc = alias.second;
            s.has_alias = true;
            record_export(alias.second, alias.first, s.namespace_ref);
        }
        KIV_TRY(lexer_.expect_contextual_keyword("from"));
        std::pair<std::string_view, int32_t> p;
        KIV_TRY_SET(p, parse_path());
        Expr attributes;
        KIV_TRY_SET(attributes, parse_import_attributes());
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        s.import_record_index = add_import_record(ImportKind::import_statement, p.second, p.first);
        return Stmt::init(StmtTag::s_export_star, s, at);
    }
    case t_open_brace: {
        bool single_line = false;
        List<ClauseItem> items;
        KIV_TRY_SET(items, parse_export_clause(single_line));
        if (is_contextual("from")) {
            KIV_TRY(next());
            std::pair<std::string_view, int32_t> p;
            KIV_TRY_SET(p, parse_path());
            Expr attributes;
            KIV_TRY_SET(attributes, parse_import_attributes());
            KIV_TRY(lexer_.expect_or_insert_semicolon());
            SExportFrom s;
            s.items = items;
            s.is_single_line = single_line;
            s.namespace_ref = declare_generated_symbol(SymbolKind::other, "import_ns");
            s.import_record_index = add_import_record(ImportKind::import_statement, p.second, p.first);
            for (const ClauseItem& item : items)
                record_export(item.alias_loc, item.alias.view(), s.namespace_ref);
            return Stmt::init(StmtTag::s_export_from, s, at);
        }
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        for (const ClauseItem& item : items)
            record_export(item.alias_loc, item.alias.view(), item.name.ref);
        return Stmt::init(StmtTag::s_export_clause, SExportClause { items, single_line }, at);
    }
    case t_import: {
        // TypeScript: export import a = b.c
        if (!options_.ts) {
            KIV_TRY(unexpected());
        }
        KIV_TRY(next());
        if (lexer_.token != t_identifier) {
            lexer_.expected("identifier");
            return fail_as<Stmt>();
        }
        const std::string_view name = lexer_.identifier;
        const int32_t name_loc = loc();
        KIV_TRY(next());
        return parse_ts_import_equals(at, name, name_loc, inner, LocalKind::const_);
    }
    case t_equals: {
        // TypeScript: export = value
        if (!options_.ts) {
            KIV_TRY(unexpected());
        }
        KIV_TRY(next());
        SExportEquals s;
        KIV_TRY_SET(s.value, parse_expr(Level::lowest));
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        return Stmt::init(StmtTag::s_export_equals, s, at);
    }
    case t_identifier: {
        const std::string_view raw = lexer_.raw();
        if (raw == "let" || raw == "async" || raw == "using" || raw == "await")
            return parse_stmt(inner);
        if (options_.ts) {
            if (raw == "as") {
                // export as namespace X
                KIV_TRY(next());
                KIV_TRY(lexer_.expect_contextual_keyword("namespace"));
                KIV_TRY(next());
                KIV_TRY(lexer_.expect_or_insert_semicolon());
                return Stmt::init_tag(StmtTag::s_type_script, at);
            }
            const int32_t word_loc = loc();
            KIV_TRY(next());
            std::optional<Stmt> decl;
            KIV_TRY_SET(decl, parse_ts_declaration_stmt(inner, raw, word_loc));
            if (decl)
                return *decl;
        }
        KIV_TRY(unexpected());
        return fail_as<Stmt>();
    }
    default:
        KIV_TRY(unexpected());
        return fail_as<Stmt>();
    }
}

} // namespace kiv::parser
