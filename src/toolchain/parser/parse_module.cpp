// Import and export statements: paths, attributes, clauses, default exports and the module's import
// and export bookkeeping.

#include "toolchain/parser/parser_internal.h"

#include "base/identifier.h"
#include "toolchain/parser/duplicate_exports.h"

namespace kiv::parser {

// Appends one entry to import_records_ and one to import_record_details_ and returns the index
// they share. The two lists must grow together, since callers use that single index for both. The
// argument "at" has to be the offset of the path's opening quote, because path_literal_range scans
// the source from there.
uint32_t Parser::add_import_record(ImportKind kind, int32_t at, std::string_view path)
{
    ImportRecord record;
    record.kind = kind;
    record.path = path;
    import_records_.push_back(record);
    ImportRecordDetails details;
    details.range = path_literal_range(at);
    import_record_details_.push_back(details);
    return uint32_t(import_records_.size() - 1);
}

// Fills named_exports_, keyed by exported name. The first export of a name keeps its entry. A
// later one with the same name never replaces it and is logged as a duplicate unless
// same_merged_export accepts the pair.
void Parser::record_export(int32_t at, std::string_view alias, Ref ref)
{
    // Exports inside a TypeScript namespace are members of its object, not of the module.
    if (current_scope_ != module_scope_)
        return;
    if (const NamedExport* existing = named_exports_.get(alias)) {
        if (!same_merged_export(symbols_, existing->ref, ref))
            log_duplicate_export(*log_, source_, at, existing->alias_loc, alias);
        return;
    }
    named_exports_.put(alias, NamedExport { ref, at });
}

// Returns the path text with the offset where its literal starts, which add_import_record later
// turns into a source range. A template literal without substitutions is accepted as well as a
// quoted string.
Result<std::pair<std::string_view, int32_t>> Parser::parse_path()
{
    const int32_t at = loc();
    if (lexer_.token != t_string_literal && lexer_.token != t_no_substitution_template_literal) {
        lexer_.expected("string");
        return fail_as<std::pair<std::string_view, int32_t>>();
    }
    // The value is read while the literal is still the current token; the call to next() below
    // moves the lexer past it.
    auto text = lexer_.string_literal_value_utf8();
    if (!text)
        return std::unexpected(text.error());
    KIV_TRY(next());
    return std::pair { *text, at };
}

// Yields an object literal expression, or Expr::absent() when no attributes follow. Callers can
// run it after any path, because process_import_statement tests for e_object before it looks
// inside.
Result<Expr> Parser::parse_import_attributes()
{
    // with { type: "json" } or the older assert { ... }
    if ((lexer_.token == t_with || is_contextual("assert")) && !lexer_.has_newline_before) {
        // The keyword must sit on the same line as the path. After a line break, "assert" or
        // "with" is left unread, so it can begin the next statement once the semicolon is
        // inserted.
        KIV_TRY(next());
        if (lexer_.token != t_open_brace) {
            lexer_.expected("\"{\"");
            return fail_as<Expr>();
        }
        return parse_object_literal(nullptr);
    }
    return Expr::absent();
}

// Reads one name of an import or export clause, with its position. Strings and keywords are
// allowed here, as in { "a-b" as x } or { default as x }, so a caller that needs a local binding
// must check for a plain identifier itself.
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
    if (!lexer_.is_identifier_name()) {
        (void)kind;
        lexer_.expected("identifier");
        return fail_as<std::pair<std::string_view, int32_t>>();
    }
    const std::string_view name = lexer_.identifier;
    KIV_TRY(next());
    return std::pair { name, at };
}

// Names are stored, not declared: the statement's processing declares them once the path is known.
Result<List<ClauseItem>> Parser::parse_import_clause(bool& is_single_line, bool& had_type_only)
{
    // Each item keeps two names apart: alias and clause_name hold the name in the other module,
    // while name holds the local binding. For { a as b } the alias is "a" and the name is "b"; for
    // { a } both are "a".
    List<ClauseItem> items;
    KIV_TRY(expect(t_open_brace));
    is_single_line = !lexer_.has_newline_before;
    while (lexer_.token != t_close_brace) {
        // Taken before parse_clause_alias moves on, since it decides later whether "as" is
        // required. { a } can bind its own name, but { default } or { "a-b" } has no usable local
        // name and must be renamed.
        const bool is_identifier = lexer_.token == t_identifier;
        // TypeScript: "{ type X }" and "{ type X as Y }" import types only; "{ type }" and
        // "{ type as X }" import a value named "type".
        if (options_.ts && is_identifier && lexer_.raw() == "type") {
            // Whether "type" is a modifier or a name shows only one or two tokens later, so the
            // position is saved first. For { type as X } the code reads "type", "as" and sees X,
            // then returns here and lets the ordinary path below read the value "type" with the
            // local name X.
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            bool type_only = false;
            if (is_contextual("as")) {
                KIV_TRY(next());
                if (is_contextual("as")) {
                    // type as as X
                    KIV_TRY(next());
                    type_only = true;
                    KIV_TRY(expect(t_identifier));
                } else if (lexer_.token == t_identifier) {
                    // "type as X" is the value "type" named X
                    lexer_.restore(snap);
                } else {
                    // "type as" alone: a type named "as"
                    type_only = true;
                }
            } else if (lexer_.token != t_comma && lexer_.token != t_close_brace) {
                // Something other than "as", a comma or a brace follows, so "type" was a modifier.
                // The names are parsed only to get past them: { type A as B } consumes A, then B,
                // and stores neither.
                std::pair<std::string_view, int32_t> alias;
                KIV_TRY_SET(alias, parse_clause_alias("import"));
                if (is_contextual("as")) {
                    KIV_TRY(next());
                    KIV_TRY(expect(t_identifier));
                }
                type_only = true;
            } else {
                lexer_.restore(snap);
            }
            // A type-only entry adds no item. The flag lets parse_import_stmt tell { type A },
            // which leaves an empty list, from a clause written as {}, which also leaves one but
            // still imports the module.
            if (type_only) {
                had_type_only = true;
                if (lexer_.token != t_comma)
                    break;
                KIV_TRY(next());
                continue;
            }
        }
        // Reached by ordinary names and by a "type" whose position was restored above, so the
        // current token is again the first one of the entry.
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
            // A keyword or string came without "as", so there is nothing to bind locally and the
            // clause is rejected.
            lexer_.expected("\"as\"");
            return fail_as<List<ClauseItem>>();
        }
        item.clause_name = Text(alias.first);
        // ref_for_name only wraps the text here; process_import_statement later replaces this ref
        // with the declared symbol's. Code that runs in between must not use it as a symbol.
        item.name = LocRef { local_loc, ref_for_name(local) };
        items.append(item);
        if (lexer_.token != t_comma)
            break;
        KIV_TRY(next());
    }
    KIV_TRY(expect(t_close_brace));
    return items;
}

// Here name is the left-hand side and alias the exported name, the other way round from an import
// clause: { a as b } gives name "a" and alias "b". Without "as" the two are equal. The caller
// learns only afterwards whether "from" follows, so nothing is recorded as exported here.
Result<List<ClauseItem>> Parser::parse_export_clause(bool& is_single_line)
{
    List<ClauseItem> items;
    KIV_TRY(expect(t_open_brace));
    is_single_line = !lexer_.has_newline_before;
    while (lexer_.token != t_close_brace) {
        if (options_.ts && is_contextual("type")) {
            const auto snap = lexer_.snapshot();
            KIV_TRY(next());
            // "type" is a modifier only if another name follows it. In { type }, { type, a } and {
            // type as b } it is the exported value itself, so the position is restored and the
            // entry is read normally.
            if (lexer_.token != t_comma && lexer_.token != t_close_brace && !is_contextual("as")) {
                // Both names of a type-only export are read and dropped. The caller is not told
                // about them, so export { type A } reaches it as an empty list.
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
        // The name is kept as text because an export clause may stand before the declaration it
        // refers to, as in export { a }; let a.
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

// Sorts out the import form from the token after the keyword. Forms that bind values fill in an
// SImport and break out of the switch to a shared ending, while bare imports, type-only imports
// and "import x =" return from inside it. Names placed in the SImport stay undeclared until
// process_import_statement runs.
Result<Stmt> Parser::parse_import_stmt(int32_t at, StmtOpts& opts)
{
    const logger::Range keyword = token_range();
    KIV_TRY(next());
    const bool module_level = opts.is_module_scope || opts.is_namespace_scope;
    // Called inside each case rather than before the switch, so a token that starts no import form
    // is reported as unexpected by the default case whatever the scope.
    auto require_module_level = [&]() -> VoidResult {
        if (!module_level)
            return unexpected();
        return {};
    };
    auto expect_word = [&](std::string_view word) -> VoidResult {
        if (!is_contextual(word)) {
            // This call is made for its error message. The next line makes the lambda fail
            // whatever the call returned, so parsing never goes on as if the word had been there.
            KIV_TRY(lexer_.expect_contextual_keyword(word));
            return std::unexpected(LexerError::UnexpectedSyntax);
        }
        return next();
    };
    // Finishes a type-only import once "from" has been consumed. The path is checked and then
    // dropped: no import record is added, so the module is not loaded for its types. The statement
    // still counts as ES module syntax.
    auto type_only_rest = [&]() -> Result<Stmt> {
        std::pair<std::string_view, int32_t> p;
        KIV_TRY_SET(p, parse_path());
        Expr attributes;
        KIV_TRY_SET(attributes, parse_import_attributes());
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        note_es_module_syntax(true, keyword);
        return Stmt::init_tag(StmtTag::s_type_script, at);
    };
    SImport s;
    s.namespace_ref = Ref::none();
    bool deferred = false;
    bool had_type_only = false;
    switch (lexer_.token) {
    case t_string_literal:
    case t_no_substitution_template_literal: {
        KIV_TRY(require_module_level());
        std::pair<std::string_view, int32_t> p;
        KIV_TRY_SET(p, parse_path());
        Expr attributes;
        KIV_TRY_SET(attributes, parse_import_attributes());
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        note_es_module_syntax(true, keyword);
        // No name has been stored in s at this point. The "true" marks the record as a bare
        // import, one written only for its side effects.
        return process_import_statement(s, p.first, p.second, attributes, at, true, false);
    }
    case t_asterisk: {
        KIV_TRY(require_module_level());
        KIV_TRY(next());
        KIV_TRY(expect_word("as"));
        // The identifier has to be read before expect(t_identifier), which both checks the token
        // and moves past it. If the check fails, the ref just stored is discarded with the whole
        // statement.
        s.namespace_ref = ref_for_name(lexer_.identifier);
        s.star_name_loc = loc();
        KIV_TRY(expect(t_identifier));
        KIV_TRY(expect_word("from"));
        break;
    }
    case t_open_brace: {
        KIV_TRY(require_module_level());
        KIV_TRY_SET(s.items, parse_import_clause(s.is_single_line, had_type_only));
        KIV_TRY(expect_word("from"));
        // TypeScript drops import { type A } from "x" altogether, since nothing but types was
        // named. With import {} from "x" the flag is false and the module is still imported; with
        // { type A, b } the list is not empty and b is kept.
        if (options_.ts && s.items.empty() && had_type_only)
            return type_only_rest();
        break;
    }
    case t_identifier: {
        KIV_TRY(require_module_level());
        const std::string_view name = lexer_.identifier;
        const std::string_view raw = lexer_.raw();
        const int32_t name_loc = loc();
        KIV_TRY(next());
        // "defer" is a keyword only before "*". In import defer from "x" it is an ordinary default
        // import called "defer", which the code further down handles.
        if (raw == "defer" && lexer_.token == t_asterisk && !opts.is_export) {
            KIV_TRY(next());
            KIV_TRY(expect_word("as"));
            s.namespace_ref = ref_for_name(lexer_.identifier);
            s.star_name_loc = loc();
            KIV_TRY(expect(t_identifier));
            KIV_TRY(expect_word("from"));
            deferred = true;
            break;
        }
        if (options_.ts && name == "type") {
            // The check for "from" keeps import type from "x" as a default import whose name is
            // "type". With import type A from "x", the next word is A and the import is type-only.
            if (lexer_.token == t_identifier && lexer_.identifier != "from") {
                const std::string_view type_name = lexer_.identifier;
                const int32_t type_name_loc = loc();
                KIV_TRY(next());
                if (lexer_.token == t_equals) {
                    StmtOpts so = opts;
                    so.is_typescript_declare = true;
                    Stmt r;
                    // The parsed result is dropped on purpose: import type A = ... declares only a
                    // type, so the statement is replaced by an s_type_script marker.
                    KIV_TRY_SET(r, parse_ts_import_equals(at, type_name, type_name_loc, so, LocalKind::var));
                    return Stmt::init_tag(StmtTag::s_type_script, at);
                }
                KIV_TRY(expect_word("from"));
                return type_only_rest();
            }
            if (lexer_.token == t_open_brace) {
                bool single = false, had = false;
                List<ClauseItem> skipped;
                // The clause is parsed to validate it and move the lexer on. Its items and both
                // flags are ignored, because the leading "type" covers the whole clause.
                KIV_TRY_SET(skipped, parse_import_clause(single, had));
                KIV_TRY(expect_word("from"));
                return type_only_rest();
            }
            if (lexer_.token == t_asterisk) {
                KIV_TRY(next());
                KIV_TRY(expect_word("as"));
                KIV_TRY(expect(t_identifier));
                KIV_TRY(expect_word("from"));
                return type_only_rest();
            }
        }
        // After "export import a" or inside a namespace that is not a "declare" one, only the "="
        // form is possible, so it is chosen even if "=" is not the current token.
        if (options_.ts && (lexer_.token == t_equals || opts.is_export || (opts.is_namespace_scope && !opts.is_typescript_declare)))
            return parse_ts_import_equals(at, name, name_loc, opts, LocalKind::var);
        s.default_name = LocRef { name_loc, ref_for_name(name) };
        // A default name may be followed by a namespace or a clause, but not both: import a, * as
        // b or import a, { b }.
        if (lexer_.token == t_comma) {
            KIV_TRY(next());
            if (lexer_.token == t_asterisk) {
                KIV_TRY(next());
                KIV_TRY(expect_word("as"));
                s.namespace_ref = ref_for_name(lexer_.identifier);
                s.star_name_loc = loc();
                KIV_TRY(expect(t_identifier));
            } else if (lexer_.token == t_open_brace) {
                KIV_TRY_SET(s.items, parse_import_clause(s.is_single_line, had_type_only));
            } else {
                KIV_TRY(unexpected());
            }
        }
        KIV_TRY(expect_word("from"));
        break;
    }
    default:
        KIV_TRY(unexpected());
        return fail_as<Stmt>();
    }
    // Every case that breaks out of the switch has consumed "from", so the path must come next.
    std::pair<std::string_view, int32_t> p;
    KIV_TRY_SET(p, parse_path());
    Expr attributes;
    KIV_TRY_SET(attributes, parse_import_attributes());
    KIV_TRY(lexer_.expect_or_insert_semicolon());
    note_es_module_syntax(true, keyword);
    return process_import_statement(s, p.first, p.second, attributes, at, false, deferred);
}

// Finds the length of a path literal by scanning the source text, since only its start was kept.
// The length includes both quotes: for "ab" starting at 10, the closing quote is at 13 and the
// result is { 10, 4 }. A start outside the text gives { -1, 0 }, and a literal in backticks or
// without a closing quote gives length 0.
logger::Range Parser::path_literal_range(int32_t at) const
{
    const std::string_view text = source_->contents;
    if (at < 0 || size_t(at) >= text.size())
        return logger::Range { -1, 0 };
    const char quote = text[size_t(at)];
    if (quote != '"' && quote != '\'')
        return logger::Range { at, 0 };
    for (size_t i = size_t(at) + 1; i < text.size(); ++i) {
        // Skips the escaped character along with the backslash, so the \" in "a\"b" does not end
        // the literal early.
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == quote)
            return logger::Range { at, int32_t(i - size_t(at) + 1) };
    }
    return logger::Range { at, 0 };
}

// The name of a path for generated identifiers: "./components/index.js" gives "components".
std::string_view Parser::non_unique_name_of_path(std::string_view path)
{
    std::string name(module_base_name(path));
    // A path without a base name falls back to "module", so that the result is never built from
    // empty text.
    const ByteList identifier = strings::to_identifier(name.empty() ? std::string_view("module") : std::string_view(name));
    // The identifier is a local buffer, so the returned view must point to a copy in the lexer's
    // arena.
    return lexer_.arena_copy(identifier.view());
}

Result<Stmt> Parser::process_import_statement(SImport s, std::string_view path, int32_t path_loc, Expr attributes,
                                              int32_t at, bool bare, bool deferred)
{
    // What the attributes ask for: a loader from "type", "sqlite" with embed "true" being the embedded form.
    Loader loader = Loader::none;
    if (attributes.is(ExprTag::e_object)) {
        EObject* object = attributes.as<EObject>();
        if (auto type = object->get("type"); type && type->expr.is(ExprTag::e_string) && !type->expr.as<EString>()->utf16()) {
            loader = loader_from_name(type->expr.as<EString>()->bytes());
            if (loader == Loader::sqlite) {
                auto embed = object->get("embed");
                if (embed && embed->expr.is(ExprTag::e_string) && embed->expr.as<EString>()->eql_bytes("true"))
                    loader = Loader::sqlite_embedded;
            }
        }
    }
    // "kiv:bundle" only declares the compile-time "feature" function: no record, no module (unless
    // imported as a macro, with { type: "macro" }).
    bool macro_import = false;
    if (attributes.is(ExprTag::e_object))
        if (auto type = attributes.as<EObject>()->get("type"); type && type->expr.is(ExprTag::e_string))
            macro_import = type->expr.as<EString>()->eql_bytes("macro");
    // Tested before "kiv:bundle", so that path imported with { type: "macro" } is treated as a
    // macro. Both special cases return before add_import_record, and so leave no ordinary record
    // for this statement.
    if (macro_import || path.starts_with("macro:"))
        return process_macro_import(s, path, path_loc, at);
    if (path == "kiv:bundle")
        return process_feature_import(s, at);
    s.import_record_index = add_import_record(ImportKind::import_statement, path_loc, path);
    {
        // The reference lives only inside this block. Later calls may append to
        // import_record_details_, which can move its elements and leave a reference held longer
        // dangling.
        ImportRecordDetails& details = import_record_details_[s.import_record_index];
        if (bare)
            details.flags |= ImportRecordDetails::is_bare_import;
        if (deferred)
            details.flags |= ImportRecordDetails::is_deferred;
    }

    // Active only when a scan has asked for symbol uses. Entries are keyed by declared name and
    // start out as not used.
    auto note_scanned = [&](Ref ref) {
        if (scan_symbol_uses_)
            (*scan_symbol_uses_)[std::string(symbols_[ref.inner_index()].declared_name)]
                = ImportScanResult::SymbolUse { ref, s.import_record_index, false };
    };
    // A non-negative location means the source wrote "* as x", so x is declared as a real import.
    // Otherwise a generated symbol such as import_components stands for the module, giving every
    // import statement a namespace ref that later tables can use as a key.
    if (s.star_name_loc >= 0) {
        s.namespace_ref = declare_symbol(SymbolKind::import, s.star_name_loc, name_of_ref(s.namespace_ref));
        note_scanned(s.namespace_ref);
    } else {
        const std::string name = "import_" + std::string(non_unique_name_of_path(path));
        s.namespace_ref = new_symbol(SymbolKind::other, lexer_.arena_copy(name));
        current_scope_->generated.push_back(s.namespace_ref);
    }
    ImportItemMap items;
    // Links an imported name to a property of the namespace symbol, and only for hot module
    // reloading. The namespace ref must already be final, which is why the code above settles it
    // first.
    auto set_alias = [&](Ref ref, std::string_view alias) {
        if (!options_.features.hot_module_reloading)
            return;
        set_namespace_alias(ref, NamespaceAlias { s.namespace_ref, alias, s.import_record_index, false });
    };
    // Names the macro context remaps to macro modules leave the statement.
    uint32_t remapped = 0;
    if (s.default_name.loc >= 0) {
        s.default_name.ref = declare_symbol(SymbolKind::import, s.default_name.loc, name_of_ref(s.default_name.ref));
        note_scanned(s.default_name.ref);
        import_item_refs_.insert(s.default_name.ref.key());
        set_alias(s.default_name.ref, "default");
        if (remap_macro_name(path, s.default_name.ref, "default", path_loc)) {
            // Clearing the name resets its location, which the tests of default_name.loc below
            // rely on to see that no default import is left.
            s.default_name = LocRef {};
            ++remapped;
        } else {
            named_imports_.emplace_back(s.default_name.ref, NamedImport { "default", s.default_name.loc, s.import_record_index });
        }
    }
    // Compacts the list in place. "kept" never runs ahead of the item being read, so no unread
    // item is overwritten: if b in { a, b, c } is remapped, a stays at 0, c moves to 1 and the
    // length becomes 2.
    uint32_t kept = 0;
    for (ClauseItem& item : s.items) {
        item.name.ref = declare_symbol(SymbolKind::import, item.name.loc, name_of_ref(item.name.ref));
        note_scanned(item.name.ref);
        import_item_refs_.insert(item.name.ref.key());
        set_alias(item.name.ref, item.alias.view());
        if (remap_macro_name(path, item.name.ref, item.alias.view(), path_loc)) {
            ++remapped;
            continue;
        }
        items.put(item.alias.view(), item.name);
        named_imports_.emplace_back(item.name.ref, NamedImport { item.alias.view(), item.alias_loc, s.import_record_index });
        s.items[kept++] = item;
    }
    s.items.len = kept;
    // Everything this statement imported has become a macro, so an empty statement replaces it.
    // The record is only marked unused, because removing it would shift the indices of later
    // records. Requiring remapped > 0 keeps import {} from "x", which also has no names, as a real
    // import.
    if (remapped > 0 && kept == 0 && s.default_name.loc < 0 && s.star_name_loc < 0) {
        import_records_[s.import_record_index].path_namespace = "macro";
        import_record_details_[s.import_record_index].flags |= ImportRecordDetails::is_unused;
        return Stmt::init_tag(StmtTag::s_empty, at);
    }
    // A namespace import has no single imported name, so the alias is empty and the last field
    // marks it as the whole module.
    if (s.star_name_loc >= 0)
        named_imports_.emplace_back(s.namespace_ref, NamedImport { "", s.star_name_loc, s.import_record_index, true });

    if (loader != Loader::none) {
        // Indexed again: a remapped macro name adds import records, which may move the details.
        import_record_details_[s.import_record_index].loader = loader;
        if (loader == Loader::sqlite || loader == Loader::sqlite_embedded) {
            for (const ClauseItem& item : s.items) {
                if (item.alias.view() != "default" && item.alias.view() != "db") {
                    log_->add_error_text(source_, item.name.loc, "sqlite imports only support the \"default\" or \"db\" imports");
                    break;
                }
            }
        } else if (loader == Loader::file || loader == Loader::text) {
            for (const ClauseItem& item : s.items) {
                if (item.alias.view() != "default") {
                    log_->add_error_text(source_, item.name.loc, "This loader type only supports the \"default\" import");
                    break;
                }
            }
        }
    }
    // Stored last, under the namespace ref, and holding only the items that were not remapped. The
    // map is moved from, so it must not be read after this line.
    namespace_import_items_[s.namespace_ref.key()] = std::move(items);
    return Stmt::init(StmtTag::s_import, s, at);
}

// Handles what follows "export default". Functions and classes are stored as statements, other
// values as an expression, and finish() then picks the name and records the "default" export.
// Results that are only TypeScript, such as an interface, return without recording anything.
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
    // A default export may leave out its name, as in export default function () {}, which an
    // ordinary declaration may not.
    inner.is_name_optional = true;
    inner.ts_decorators = opts.ts_decorators;
    inner.has_decorators = opts.has_decorators;
    inner.lexical_decl = LexicalDecl::allow_all;
    const int32_t value_loc = loc();
    if (lexer_.token == t_function) {
        KIV_TRY(next());
        KIV_TRY_SET(s.stmt, parse_fn_stmt(value_loc, inner, -1));
        // The function parser reports a declaration that exists only for TypeScript this way.
        // Returning before finish() keeps it from claiming the "default" name.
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
        // "async" may also begin an expression, as in export default async () => {}. Unless
        // "function" follows on the same line, the position is restored and the expression parser
        // reads the word again.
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
        // "interface" is a declaration only when a name follows on the same line; otherwise it is
        // a plain identifier and is parsed as the exported value.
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

// Dispatches on the token after "export". Declarations go back through parse_stmt with is_export
// set, while default, star and clause exports are completed here, including their entries in
// named_exports_ and the import records of re-exports.
Result<Stmt> Parser::parse_export_stmt(StmtOpts& opts)
{
    const int32_t at = loc();
    const logger::Range keyword = token_range();
    KIV_TRY(next());
    if (!opts.is_module_scope && !(opts.is_namespace_scope)) {
        add_range_error(keyword, "Unexpected \"export\"");
        return fail_as<Stmt>();
    }
    // `export =` turns out to be CommonJS (module.exports): it takes back what the keyword noted.
    const logger::Range saved_export_keyword = export_keyword_;
    const bool saved_es_module_syntax = has_es_module_syntax_;
    const StrictModeKind saved_strict_mode = module_scope_->strict_mode;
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
        s.namespace_ref = Ref::none(); // set once the path is known
        if (is_contextual("as")) {
            KIV_TRY(next());
            std::pair<std::string_view, int32_t> alias;
            KIV_TRY_SET(alias, parse_clause_alias("export"));
            s.alias = Text(alias.first);
            s.alias_loc = alias.second;
            s.has_alias = true;
        }
        KIV_TRY(lexer_.expect_contextual_keyword("from"));
        std::pair<std::string_view, int32_t> p;
        KIV_TRY_SET(p, parse_path());
        Expr attributes;
        KIV_TRY_SET(attributes, parse_import_attributes());
        KIV_TRY(lexer_.expect_or_insert_semicolon());
        // The generated namespace symbol is created even without an alias. With export * as ns it
        // is also what the name "ns" is recorded against, so it must exist before record_export is
        // called.
        s.namespace_ref = new_symbol(SymbolKind::other, lexer_.arena_copy("import_" + std::string(non_unique_name_of_path(p.first))));
        current_scope_->generated.push_back(s.namespace_ref);
        if (s.has_alias)
            record_export(s.alias_loc, s.alias.view(), s.namespace_ref);
        s.import_record_index = add_import_record(ImportKind::import_statement, p.second, p.first);
        import_record_details_[s.import_record_index].flags |= ImportRecordDetails::is_reexport;
        return Stmt::init(StmtTag::s_export_star, s, at);
    }
    case t_open_brace: {
        bool single_line = false;
        List<ClauseItem> items;
        KIV_TRY_SET(items, parse_export_clause(single_line));
        // "from" decides what the names mean: with it they belong to the other module, without it
        // they are local names of this one.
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
            s.namespace_ref = new_symbol(SymbolKind::other, lexer_.arena_copy("import_" + std::string(non_unique_name_of_path(p.first))));
            current_scope_->generated.push_back(s.namespace_ref);
            s.import_record_index = add_import_record(ImportKind::import_statement, p.second, p.first);
            import_record_details_[s.import_record_index].flags |= ImportRecordDetails::is_reexport;
            // The names exist in the other module and have no local symbol, so each export is
            // recorded against the namespace symbol of the re-exported module.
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
        if (!opts.is_namespace_scope) {
            export_keyword_ = saved_export_keyword;
            has_es_module_syntax_ = saved_es_module_syntax;
            module_scope_->strict_mode = saved_strict_mode;
        }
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
        // These words start declarations or statements that parse_stmt handles itself, so they are
        // passed on unread.
        if (raw == "let" || raw == "async" || raw == "using" || raw == "await")
            return parse_stmt(inner);
        if (options_.ts) {
            if (raw == "as") {
                // export as namespace X
                KIV_TRY(next());
                KIV_TRY(lexer_.expect_contextual_keyword("namespace"));
                // The keyword was consumed by the line above, so this steps over the namespace
                // name, which is not stored.
                KIV_TRY(next());
                KIV_TRY(lexer_.expect_or_insert_semicolon());
                return Stmt::init_tag(StmtTag::s_type_script, at);
            }
            const int32_t word_loc = loc();
            KIV_TRY(next());
            std::optional<Stmt> decl;
            // The word has already been consumed, so its text and location are passed along. An
            // empty result means it starts no TypeScript declaration, and the code falls through
            // to the syntax error.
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
