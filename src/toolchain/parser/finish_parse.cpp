// Finishing a parse: the module form, the parts the file did not write, the import and export scan
// over every part, and the CommonJS function wrapper of the runtime's loader.

#include "toolchain/parser/parser_internal.h"

#include <algorithm>

#include "toolchain/ast_children.h"
#include "toolchain/parser/duplicate_exports.h"
#include "toolchain/parser/module_form.h"

namespace kiv::parser {

namespace {

// Null refs and refs whose tag is not symbol count as 0, so callers can pass an optional name
// without testing it first. A symbol ref has to index into the given table, since the index is
// used as it stands.
uint32_t use_count(const std::vector<Symbol>& symbols, Ref ref)
{
    if (ref.is_null() || ref.tag() != Ref::Tag::symbol)
        return 0;
    return symbols[ref.inner_index()].use_count_estimate;
}

// The directory part of a path ("" when it has none).
std::string_view directory_of(std::string_view path)
{
    // For "/app/src/a.ts" the last slash is at 8, so the result is "/app/src". The result is a
    // view into the argument and lives no longer than the text behind it.
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Whether a TypeScript import statement goes with the types: it names something, none of its names
// is used as a value, and nothing keeps it.
bool typescript_import_elided(const SImport& s, uint16_t flags, const std::vector<uint32_t>& ts_use_counts, bool keep_unused_imports)
{
    // The TypeScript counts are a table of their own, apart from the symbols' use_count_estimate,
    // and it can be shorter than the symbol table. A symbol with an index past its end counts as
    // unused instead of being read out of range.
    auto ts_uses = [&](Ref ref) -> uint32_t {
        if (ref.is_null() || ref.tag() != Ref::Tag::symbol || ref.inner_index() >= ts_use_counts.size())
            return 0;
        return ts_use_counts[ref.inner_index()];
    };
    // A record that began as a require call or is internal stays even when no name of it is used
    // as a value.
    const bool protected_record = flags & (ImportRecordDetails::was_originally_require | ImportRecordDetails::is_internal);
    const bool has_star = s.star_name_loc >= 0;
    // A bare `import "x"` names nothing, so it is not elided: it is there for what loading the
    // module does. This also holds for `import {} from "x"`, whose item list is empty.
    const bool had_name = s.default_name.loc >= 0 || has_star || s.items.len > 0;
    // The namespace ref counts only when the statement wrote a star. For `import { a, T } from
    // "x"` with `a` used once as a value and `T` only as a type, the loop over the items finds the
    // one use and the whole statement is kept.
    bool any_ts_use = (s.default_name.loc >= 0 && ts_uses(s.default_name.ref) > 0) || (has_star && ts_uses(s.namespace_ref) > 0);
    for (const ClauseItem& item : s.items)
        any_ts_use = any_ts_use || ts_uses(item.name.ref) > 0;
    return had_name && !any_ts_use && !keep_unused_imports && !protected_record;
}

// Builds one `var` statement around the given declarations, at the position `at`. The callers in
// finish_parse pass -1, as their code has no place in the source.
Stmt make_var(int32_t at, List<Decl> decls, bool is_export)
{
    SLocal local;
    local.kind = LocalKind::var;
    local.decls = decls;
    local.is_export = is_export;
    return Stmt::init(StmtTag::s_local, local, at);
}

} // namespace

// A binding is stored twice: in the list scan_import_bindings_, which is later moved into the
// summary, and in the map import_bindings_, which is for lookup by key. Both have to change
// together. A ref that is already in the list is overwritten in place, so it keeps its first
// position and is not listed twice.
void Parser::put_import_binding(Ref ref, ImportBinding binding)
{
    for (auto& [key, existing] : scan_import_bindings_)
        if (key == ref) {
            existing = binding;
            import_bindings_[ref.key()] = binding;
            return;
        }
    scan_import_bindings_.emplace_back(ref, binding);
    import_bindings_[ref.key()] = binding;
}

// The first export of an alias keeps the entry. A second one with the same alias is either the
// same merged symbol, which passes silently, or is logged as a duplicate with both positions. In
// neither case is the entry replaced, and the scan goes on after the error.
void Parser::note_export(int32_t at, std::string_view alias, Ref ref)
{
    if (const NamedExport* existing = scan_export_names_.get(alias)) {
        if (!same_merged_export(symbols_, existing->ref, ref))
            log_duplicate_export(*log_, source_, at, existing->alias_loc, alias);
        return;
    }
    scan_export_names_.put(alias, NamedExport { ref, at });
}

// Compacts the statements in place: `kept` is the write position and never passes `index`, `break`
// leads to the store at the bottom of the loop, and `continue` drops the statement. What it finds
// goes into members (bindings, export names, star re-exports and scan_part_records_). The caller
// clears scan_part_records_ before each part, otherwise one part would take over another's
// records.
Parser::ScanResult Parser::scan_imports_exports(List<Stmt> stmts, OutputWrap wrap)
{
    ScanResult result;
    uint32_t kept = 0;
    auto uses = [&](Ref ref) { return use_count(symbols_, ref); };

    for (uint32_t index = 0; index < stmts.len; ++index) {
        Stmt stmt = stmts[index];
        switch (stmt.tag) {
        case StmtTag::s_import: {
            SImport* s = stmt.as<SImport>();
            ImportRecord& record = import_records_[s->import_record_index];
            ImportRecordDetails& details = import_record_details_[s->import_record_index];
            // Macro imports leave nothing behind: the statement goes, no binding is made, and the
            // record is marked unused and disabled before the `continue`, so it does not join the
            // part's record list.
            if (record.path_namespace == "macro") {
                details.flags |= ImportRecordDetails::is_unused | ImportRecordDetails::is_disabled;
                continue;
            }
            // A deferred import keeps its namespace name even when nothing reads it, so the
            // trimming below must not clear the star.
            const bool keep_namespace = details.flags & ImportRecordDetails::is_deferred;
            const bool protected_record = details.flags & (ImportRecordDetails::was_originally_require | ImportRecordDetails::is_internal);
            const bool has_star = s->star_name_loc >= 0;
            bool star = has_star;
            // When bundling, `ns.foo` reads may have been turned into items of their own. The use
            // count of `ns` can then be 0 although the star import is still needed, so a non-empty
            // item list counts as a use.
            auto namespace_items_used = [&] {
                auto it = namespace_import_items_.find(s->namespace_ref.key());
                return options_.bundle && it != namespace_import_items_.end() && !it->second.entries.empty();
            };
            if (options_.features.trim_unused_imports) {
                // This has to be computed before the trimming below clears the names. For `import
                // a, { b } from "x"` with neither used it is true and nothing is left, so
                // JavaScript drops the statement. For `import "x"` it is false and the statement
                // stays.
                const bool had_name = s->default_name.loc >= 0 || has_star || s->items.len > 0;
                // The module form's decision marked the statements it saw; the others are decided here.
                const bool elided_as_types = options_.ts
                    && ((details.flags & ImportRecordDetails::is_type_only)
                        || (!(details.flags & ImportRecordDetails::type_only_decided)
                            && typescript_import_elided(*s, details.flags, type_script_use_counts_, options_.keep_unused_imports)));
                if (s->default_name.loc >= 0 && uses(s->default_name.ref) == 0)
                    s->default_name = LocRef {};
                if (star && uses(s->namespace_ref) == 0 && !keep_namespace && !namespace_items_used()) {
                    star = false;
                    s->star_name_loc = -1;
                }
                // Filters the items within their own array. With `{ a, b, c }` and `b` unused, `c`
                // moves to index 1 and the length becomes 2. The length is cut only after the
                // loop, and the write position cannot overtake the item being read.
                uint32_t kept_items = 0;
                for (const ClauseItem& item : s->items)
                    if (uses(item.name.ref) > 0)
                        s->items[kept_items++] = item;
                s->items.len = kept_items;
                const bool nothing_left = s->default_name.loc < 0 && !star && s->items.len == 0;
                // The two languages drop by different tests. TypeScript goes by the elision
                // decision, so an import that was not elided stays even if the trimming emptied
                // it, and then it only loads the module. JavaScript drops a statement that had
                // names and lost them all, unless its record is protected.
                const bool drop = options_.ts ? elided_as_types : had_name && nothing_left && !protected_record;
                if (drop) {
                    details.flags |= ImportRecordDetails::is_unused;
                    continue;
                }
                if (!options_.bundle && star && uses(s->namespace_ref) == 0 && !keep_namespace) {
                    star = false;
                    s->star_name_loc = -1;
                }
            }

            // Bundling links every name of the statement; otherwise only the named items are bindings.
            if (options_.bundle && star)
                put_import_binding(s->namespace_ref, ImportBinding { "", s->namespace_ref, s->import_record_index, true, false, s->star_name_loc });
            // The default import is bound under the name "default" of the imported module,
            // whatever the local name is. A default name cleared by the trimming above has a
            // negative location and gets no binding.
            if (options_.bundle && s->default_name.loc >= 0 && !s->default_name.ref.is_null())
                put_import_binding(s->default_name.ref, ImportBinding { "default", s->namespace_ref, s->import_record_index, false, false, s->default_name.loc });
            const ImportItemMap* property_items = nullptr;
            if (auto it = namespace_import_items_.find(s->namespace_ref.key()); it != namespace_import_items_.end())
                property_items = &it->second;
            for (const ClauseItem& item : s->items) {
                if (item.name.ref.is_null())
                    internal_error("Internal error: an import item has no name", item.name.loc);
                put_import_binding(item.name.ref, ImportBinding { item.alias.view(), s->namespace_ref, s->import_record_index, false, false, item.alias_loc });
                // If the record is imported as a namespace, by this statement or by an earlier one
                // that set the flag, the named item also gets a namespace alias, which ties it to
                // a property of that namespace. The last field is true only if this statement has
                // the star and the property items contain the item's local name.
                if ((details.flags & ImportRecordDetails::contains_import_star) || star) {
                    const std::string_view name = name_of_ref(item.name.ref);
                    set_namespace_alias(item.name.ref, NamespaceAlias { s->namespace_ref, item.alias.view(), s->import_record_index,
                                                                        star && property_items && property_items->get(name) });
                }
            }
            // The items `ns.name` reads became (see namespace_property_item).
            if (options_.bundle && star && property_items)
                for (const auto& [alias, name] : property_items->entries) {
                    // A name that already has a binding, for instance from the item loop just
                    // above, keeps it. Without this check put_import_binding would overwrite it
                    // with one marked from_property.
                    if (import_bindings_.contains(name.ref.key()))
                        continue;
                    ImportBinding binding { alias, s->namespace_ref, s->import_record_index, false, false, name.loc };
                    binding.from_property = true;
                    put_import_binding(name.ref, binding);
                }
            if (details.flags & ImportRecordDetails::was_originally_require)
                set_namespace_alias(s->namespace_ref, NamespaceAlias { s->namespace_ref, "", s->import_record_index, false });

            // Reached only by statements that survived the trimming, so the records of dropped
            // imports are not listed in the part.
            scan_part_records_.push_back(s->import_record_index);
            // The flags are set from what is left after trimming, so an unused default or star
            // that was cleared above does not mark the record.
            if (star)
                details.flags |= ImportRecordDetails::contains_import_star;
            if (s->default_name.loc >= 0)
                details.flags |= ImportRecordDetails::contains_default_alias;
            // The imported name decides here, not the local one: `import { default as x }` sets
            // the same flag as `import x`.
            for (const ClauseItem& item : s->items) {
                if (item.alias.view() == "__esModule")
                    details.flags |= ImportRecordDetails::contains_es_module_alias;
                else if (item.alias.view() == "default")
                    details.flags |= ImportRecordDetails::contains_default_alias;
            }
            break;
        }
        case StmtTag::s_export_clause:
            // The alias is the exported name, so `export { a as b }` is noted as "b" with the ref
            // of `a`. If `a` turns out to be an import, to_module_summary marks its binding as
            // exported once all parts are scanned.
            for (const ClauseItem& item : stmt.as<SExportClause>()->items)
                note_export(item.alias_loc, item.alias.view(), item.name.ref);
            break;
        case StmtTag::s_export_from: {
            SExportFrom* s = stmt.as<SExportFrom>();
            scan_part_records_.push_back(s->import_record_index);
            ImportRecordDetails& details = import_record_details_[s->import_record_index];
            for (const ClauseItem& item : s->items) {
                if (item.name.ref.is_null())
                    internal_error("Expected export from item to have a name", item.name.loc);
                // One item is both an import and an export. For `export { a as b } from "x"` the
                // binding carries the original name "a" and starts out as exported, while the
                // export is noted under "b". Without a clause name the original is taken from the
                // ref's own name.
                const std::string_view original = item.clause_name.len ? item.clause_name.view() : name_of_ref(item.name.ref);
                put_import_binding(item.name.ref, ImportBinding { original, s->namespace_ref, s->import_record_index, false, true, item.name.loc });
                note_export(item.name.loc, item.alias.view(), item.name.ref);
                if (original == "default")
                    details.flags |= ImportRecordDetails::contains_default_alias;
                else if (original == "__esModule")
                    details.flags |= ImportRecordDetails::contains_es_module_alias;
            }
            break;
        }
        case StmtTag::s_export_star: {
            SExportStar* s = stmt.as<SExportStar>();
            scan_part_records_.push_back(s->import_record_index);
            // `export * as ns` introduces one known name, so it is bound and noted like a
            // namespace import. A plain `export *` introduces names this scan cannot list, so only
            // its record is kept for the summary.
            if (s->has_alias) {
                put_import_binding(s->namespace_ref, ImportBinding { "", Ref::none(), s->import_record_index, true, true, s->alias_loc });
                note_export(s->alias_loc, s->alias.view(), s->namespace_ref);
                import_record_details_[s->import_record_index].flags |= ImportRecordDetails::contains_import_star;
            } else {
                reexport_star_records_.push_back(s->import_record_index);
            }
            break;
        }
        case StmtTag::s_export_default: {
            SExportDefault* s = stmt.as<SExportDefault>();
            // Inside the function wrapper an export statement is not allowed, so `export default
            // x` becomes `__exportDefault(module.exports, x)`. The branch replaces only the local
            // `stmt`. `s` still points to the original statement, and the export "default" is
            // noted from it afterwards.
            if (wrap == OutputWrap::runtime_function) {
                const int32_t at = s->is_expr() ? s->expr.loc : s->stmt.loc;
                EDot dot;
                dot.name = Text("exports");
                dot.name_loc = at;
                dot.target = Expr::identifier(ExprTag::e_identifier, module_refs_.module, at);
                // The identifier was built by hand, so its use has to be counted here. The count
                // goes into the table scan_part loaded for this part, and to_module_summary later
                // reads the total to fill uses_module.
                record_usage(module_refs_.module);
                List<Expr> args;
                args.append(Expr::init(ExprTag::e_dot, dot, at));
                args.append(s->to_expr());
                stmt = Stmt::init(StmtTag::s_expr, SExpr { call_runtime(at, "__exportDefault", args) }, at);
            }
            if (!s->default_name.ref.is_null() && s->default_name.ref.tag() == Ref::Tag::symbol)
                note_export(s->default_name.loc, "default", s->default_name.ref);
            break;
        }
        case StmtTag::s_function: {
            const FunctionDef& func = stmt.as<SFunction>()->func;
            // The `break` leaves the switch only, so a function without `export` is kept as it is
            // and adds no export name.
            if (!(func.flags & FunctionDef::is_export))
                break;
            if (!func.name.ref.is_null())
                note_export(func.name.loc, name_of_ref(func.name.ref), func.name.ref);
            else
                add_range_error(logger::Range { func.open_parens_loc, 2 }, "Exported functions must have a name");
            break;
        }
        case StmtTag::s_class: {
            SClass* s = stmt.as<SClass>();
            if (!s->is_export)
                break;
            if (!s->class_def.class_name.ref.is_null())
                note_export(s->class_def.class_name.loc, name_of_ref(s->class_def.class_name.ref), s->class_def.class_name.ref);
            else
                add_range_error(logger::Range { s->class_def.class_keyword.start, 0 }, "Exported classes must have a name");
            break;
        }
        case StmtTag::s_local: {
            SLocal* s = stmt.as<SLocal>();
            if (s->is_export) {
                // Walks into destructuring patterns, so `export const { a, b: [c] } = x` notes `a`
                // and `c`, each at its own position.
                for (const Decl& decl : s->decls)
                    for_each_bound_name(decl.binding, [&](const Binding& id) {
                        const Ref ref = id.as<BIdentifier>()->ref;
                        note_export(id.loc, name_of_ref(ref), ref);
                    });
                break;
            }
            // From here on only TypeScript's `import A = B.C.D` is of interest. Other locals that
            // are not exported are kept untouched.
            if (!s->was_ts_import_equals || s->decls.len == 0)
                break;
            const Decl& first = s->decls[0];
            // Follows property and index accesses to the left: `B.C.D` gives `B.C`, then `B`. If
            // the walk ends at something other than an identifier, such as a call, the statement
            // is kept and neither result flag is set.
            Expr leftmost = first.value;
            while (leftmost.is(ExprTag::e_dot) || leftmost.is(ExprTag::e_index))
                leftmost = leftmost.is(ExprTag::e_dot) ? leftmost.as<EDot>()->target : leftmost.as<EIndex>()->target;
            if (!leftmost.is(ExprTag::e_identifier))
                break;
            // An unused alias is removed together with the use it made of the leftmost name. For
            // `import A = B.C` with `A` unread, the count of `B` goes down by that use, so
            // statements scanned later see the lower count and may be dropped in turn. The ref's
            // flags are stripped first so that the use is taken from the plain symbol.
            if (first.binding.tag == BindingTag::b_identifier && uses(first.binding.as<BIdentifier>()->ref) == 0) {
                result.removed_import_equals = true;
                drop_use(ref_without_flags(leftmost.ref()));
                continue;
            }
            result.kept_import_equals = true;
            break;
        }
        default:
            break;
        }
        stmts[kept++] = stmt;
    }
    stmts.len = kept;
    result.stmts = stmts;
    return result;
}

// The order matters: the use counts are read first, the type-only imports are marked next, then
// the module form is decided, and only after that are the parts that depend on the form built. The
// parts are moved out of both vectors, so the caller must not use them afterwards. `stmts` is
// replaced only when to_module_summary succeeds, and its error code is passed on otherwise.
AnyErrorCode Parser::finish_parse(std::vector<FilePart>& leading_parts, std::vector<FilePart>& statement_parts, List<Stmt>& stmts)
{
    ModuleSummary& summary = module_summary_;
    const ModuleLevelRefs& refs = module_refs_;

    // Which form the file takes.
    ModuleFormFacts facts;
    // The counts are taken before the scan runs. The scan can add a use of `module` itself when it
    // rewrites a default export, and that use must not influence the decision about the form.
    facts.exports_uses = use_count(symbols_, refs.exports);
    facts.module_uses = use_count(symbols_, refs.module);
    facts.exports_typeof_uses = exports_typeof_uses_;
    facts.module_typeof_uses = module_typeof_uses_;
    facts.exports_guarded_uses = exports_guarded_uses_;
    facts.module_guarded_uses = module_guarded_uses_;
    facts.require_uses = use_count(symbols_, refs.require);
    // A file that declares its own `__dirname` has a symbol of another kind than unbound, so it
    // counts as not used here and gets no generated declaration that would clash with its own.
    auto undeclared_and_used = [&](Ref ref) {
        return ref.tag() == Ref::Tag::symbol && symbols_[ref.inner_index()].kind == uint8_t(SymbolKind::unbound)
            && use_count(symbols_, ref) > 0;
    };
    bool filename_used = undeclared_and_used(refs.filename);
    bool dirname_used = undeclared_and_used(refs.dirname);
    // A REPL input reads them from the session's globals.
    if (options_.repl_mode)
        filename_used = dirname_used = false;
    const bool runtime_wrapper = options_.features.commonjs_detection;
    facts.has_top_level_return = has_top_level_return_;
    facts.uses_with_statement = uses_with_statement_;
    facts.has_es_module_syntax = has_es_module_syntax_;
    facts.has_export_keyword = export_keyword_.start >= 0;
    facts.has_top_level_await = top_level_await_keyword_.start >= 0 && top_level_await_keyword_.length > 0;
    facts.named_exports_deoptimized = commonjs_exports_deoptimized_;
    facts.explicit_use_strict = module_scope_->strict_mode == StrictModeKind::explicit_;
    facts.runtime_commonjs_wrapper = runtime_wrapper;
    facts.bundle = options_.bundle;
    facts.declared_module_type = options_.module_type;

    std::vector<FilePart> leading;
    // __dirname and __filename as string literals of this file's path, unless the runtime's wrapper
    // supplies them.
    if ((filename_used || dirname_used) && !(runtime_wrapper && !options_.bundle)) {
        FilePart part;
        part.tag = FilePart::dirname_filename;
        List<Decl> decls;
        auto add = [&](Ref ref, std::string_view text) {
            const EString string = EString::from_utf8(text);
            decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, -1),
                                Expr::init(ExprTag::e_string, string, -1) });
            part.declared_symbols.emplace_back(ref, true);
        };
        // Both texts come from one copy in the lexer's arena. For "/app/src/a.ts" `__dirname`
        // becomes "/app/src" and `__filename` the whole path, in one `var` with up to two
        // declarations.
        const std::string_view path = lexer_.arena_copy(source_->path_text);
        if (dirname_used)
            add(refs.dirname, directory_of(path));
        if (filename_used)
            add(refs.filename, path);
        part.stmts.append(make_var(-1, decls, false));
        leading.push_back(std::move(part));
        // The names now have declarations. With the flags cleared they neither weigh on the
        // decision about the form nor reach the import.meta branch below, which would declare them
        // a second time.
        filename_used = dirname_used = false;
    }
    facts.filename_used = filename_used;
    facts.dirname_used = dirname_used;

    // The form is that of the code that stays: TypeScript imports of types only are dropped later,
    // so they neither make the file an ES module nor clash with its CommonJS features. Their records
    // are marked for the scan that drops them.
    if (options_.ts && options_.features.trim_unused_imports) {
        // Visits the two lists that came in as arguments. The parts collected in `leading` are
        // generated here and are not looked at, so their imports stay undecided and the scan
        // judges them itself.
        auto each_stmt = [&](auto&& visit) {
            for (const std::vector<FilePart>* list : { &leading_parts, &statement_parts })
                for (const FilePart& part : *list)
                    for (const Stmt& stmt : part.stmts)
                        visit(stmt);
        };
        each_stmt([&](const Stmt& stmt) {
            if (stmt.tag != StmtTag::s_import)
                return;
            const SImport* s = stmt.as<SImport>();
            const uint32_t record = s->import_record_index;
            if (record >= import_record_details_.size())
                return;
            uint16_t& flags = import_record_details_[record].flags;
            if (typescript_import_elided(*s, flags, type_script_use_counts_, options_.keep_unused_imports))
                flags |= ImportRecordDetails::is_type_only;
            // Set whatever the outcome was. The scan tests this flag to tell "decided and kept"
            // from "not decided yet", and without it would work out the elision of a kept import
            // again.
            flags |= ImportRecordDetails::type_only_decided;
        });
    }
    // Has to come after the loop above, because it reads the record details in which the type-only
    // imports were just marked. A negative result means there is no such import.
    const int32_t first_live = first_live_import(import_records_, import_record_details_);
    // All ES module syntax of a TypeScript file is an export, a top-level await or an import
    // statement (type-only ones included).
    if (options_.ts && options_.features.trim_unused_imports)
        facts.has_es_module_syntax = facts.has_export_keyword || facts.has_top_level_await || first_live >= 0;
    // Script in a data: URL has no package to say otherwise: an ES module, as in Node.
    facts.extension_is_esm = options_.features.commonjs_detection && !options_.bundle
        && (source_->path_text.ends_with(".mjs") || source_->path_text.ends_with(".mts") || source_->path_text.starts_with("data:"));
    const ModuleFormDecision decision = decide_module_form(facts, first_live);
    // The conflict is logged and the parse goes on with the form that was decided, so the summary
    // is still filled in.
    if (decision.conflicting_import_record >= 0) {
        const uint32_t at = uint32_t(decision.conflicting_import_record);
        report_commonjs_conflict(*log_, *source_, facts, import_records_[at], import_record_details_[at]);
    }
    summary.form = uint8_t(decision.form);
    const OutputWrap wrap = decision.wrap ? OutputWrap::runtime_function : OutputWrap::none;

    // At this point the flags can still be set only for the runtime without bundling, as the
    // literal declarations above cover the other cases. A CommonJS file gets both names as
    // parameters of its wrapper. The other forms get `var __dirname = import.meta.dir, __filename
    // = import.meta.path`, restricted to the names in use.
    if (decision.form != ModuleForm::commonjs && (filename_used || dirname_used)) {
        // ES modules read them from import.meta.
        FilePart part;
        part.tag = FilePart::dirname_filename;
        List<Decl> decls;
        auto add = [&](Ref ref, std::string_view property) {
            EDot dot;
            dot.name = Text(property);
            dot.target = Expr::init_tag(ExprTag::e_import_meta, -1);
            decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, -1), Expr::init(ExprTag::e_dot, dot, -1) });
            part.declared_symbols.emplace_back(ref, true);
        };
        if (dirname_used)
            add(refs.dirname, "dir");
        if (filename_used)
            add(refs.filename, "path");
        part.stmts.append(make_var(-1, decls, false));
        leading.push_back(std::move(part));
        // The import.meta expressions above were built by hand, so the flag that the summary
        // reports has to be set by hand too.
        uses_import_meta_ = true;
    }

    // Test files get the test runner's globals they use from "kiv:test", unless they import a
    // test framework themselves.
    if (options_.features.inject_test_globals && !refs.test_globals.empty()) {
        // The order is a contract: names[i] is the name of refs.test_globals[i]. A name added in
        // the middle of one list and not in the other would bind the following globals to the
        // wrong functions. The loop below stops at the shorter of the two.
        static constexpr std::string_view names[] = {
            "test", "it", "describe", "expect", "expectTypeOf", "beforeAll", "beforeEach", "afterEach", "afterAll",
            "jest", "vi", "xit", "xtest", "xdescribe",
        };
        bool imports_framework = false;
        for (const ImportRecord& record : import_records_)
            imports_framework = imports_framework || record.path == "kiv:test" || record.path == "@jest/globals" || record.path == "vitest";
        std::vector<std::pair<std::string_view, Ref>> used;
        for (size_t i = 0; i < refs.test_globals.size() && i < std::size(names); ++i)
            if (use_count(symbols_, refs.test_globals[i]) > 0)
                used.emplace_back(names[i], refs.test_globals[i]);
        if (!imports_framework && !used.empty()) {
            // A CommonJS file gets `const { test, expect } = require("kiv:test")` with just the
            // names it uses, while the other forms get an import statement with the same names.
            if (decision.form == ModuleForm::commonjs) {
                FilePart part;
                part.tag = FilePart::test_runner_import;
                const uint32_t record = add_generated_import_record("kiv:test", "file", false);
                // The record was made by the helper for generated imports and has to be turned
                // into a require call, to match the require expression that refers to it below.
                import_records_[record].kind = ImportKind::require_call;
                BObject pattern;
                for (const auto& [name, ref] : used) {
                    PropertyBinding property;
                    property.key = Expr::init(ExprTag::e_string, EString::from_utf8(name), -1);
                    property.value = Binding::init(BindingTag::b_identifier, BIdentifier { ref }, -1);
                    pattern.properties.append(property);
                    part.declared_symbols.emplace_back(ref, true);
                }
                SLocal local;
                local.kind = LocalKind::const_;
                local.decls.append(Decl { Binding::init(BindingTag::b_object, pattern, -1),
                                          Expr::pair(ExprTag::e_require_string, record, 0xffffffffu, -1) });
                part.stmts.append(Stmt::init(StmtTag::s_local, local, -1));
                part.import_record_indices.push_back(record);
                leading.push_back(std::move(part));
            } else {
                std::vector<std::string_view> list;
                std::unordered_map<std::string_view, Ref> by_name;
                for (const auto& [name, ref] : used) {
                    list.push_back(name);
                    by_name[name] = ref;
                }
                // add_named_import appends its parts without this tag, so the old size marks where
                // they begin, and only those are tagged.
                const size_t before = leading.size();
                add_named_import(leading, "kiv:test", list, by_name);
                for (size_t i = before; i < leading.size(); ++i)
                    leading[i].tag = FilePart::test_runner_import;
            }
        }
    }

    // Server components read an undeclared Response from the app module.
    if (refs.response.tag() == Ref::Tag::symbol && symbols_[refs.response.inner_index()].link.tag() == Ref::Tag::invalid
        && use_count(symbols_, refs.response) > 0)
        add_response_import_part(leading);

    // Requires converted to imports read a namespace that an import of its own declares.
    for (const RequireConversion& conversion : require_conversions_) {
        if (conversion.namespace_ref.is_null())
            internal_error("infallible: ref bound", conversion.loc);
        module_scope_->generated.push_back(conversion.namespace_ref);
        // Each conversion gets a part of its own, marked as removable. One whose namespace nobody
        // reads can then go without taking the others with it.
        FilePart part;
        part.tag = FilePart::namespace_import;
        part.can_be_removed_if_unused = true;
        SImport s;
        s.namespace_ref = conversion.namespace_ref;
        s.star_name_loc = conversion.loc;
        s.import_record_index = conversion.import_record_index;
        part.stmts.append(Stmt::init(StmtTag::s_import, s, conversion.loc));
        part.declared_symbols.emplace_back(conversion.namespace_ref, true);
        leading.push_back(std::move(part));
    }

    // What was declared or imported after the parts were visited (a REPL input's rewrite) belongs
    // to the last part.
    if (statement_parts.empty())
        statement_parts.emplace_back();
    // There is at least one part here, since an empty one was added if the list had none. Both
    // collecting lists are cleared after they are appended, so that the scan that follows does not
    // assign their entries to another part.
    FilePart& last = statement_parts.back();
    last.import_record_indices.insert(last.import_record_indices.end(), current_part_import_records_.begin(),
                                      current_part_import_records_.end());
    current_part_import_records_.clear();
    last.declared_symbols.insert(last.declared_symbols.end(), declared_symbols_.begin(), declared_symbols_.end());
    declared_symbols_.clear();

    std::vector<FilePart> parts;
    if (options_.bundle) {
        // Part 0 of a bundled file is the bundler's namespace-export part.
        FilePart namespace_part;
        namespace_part.can_be_removed_if_unused = true;
        parts.push_back(std::move(namespace_part));
    }
    // This is the order in the output: the parts the caller put in front, then those generated
    // above, then the file's own statements. The declarations therefore come before the code that
    // reads them.
    for (std::vector<FilePart>* list : { &leading_parts, &leading, &statement_parts })
        for (FilePart& part : *list)
            parts.push_back(std::move(part));
    const AnyErrorCode code = to_module_summary(parts, wrap);
    if (code != 0)
        return code;

    // Rebuilt from the summary because the scan drops and rewrites statements and the wrapper may
    // replace them all with one function expression. The list the caller passed in no longer
    // matches the parts.
    stmts = List<Stmt>();
    for (const FilePart& part : summary.parts)
        for (const Stmt& stmt : part.stmts)
            stmts.append(stmt);
    return 0;
}

// The imports the file did not write but its transformed code needs: runtime helpers and the
// automatic JSX runtime's functions, each in a part of its own.
std::vector<FilePart> Parser::generated_import_parts()
{
    // The parts are made from state that earlier steps filled in, such as the runtime helper slots
    // and the JSX symbols. A helper first asked for after this call would get no import, so the
    // caller must run it when no more helper calls are to come.
    std::vector<FilePart> generated;
    std::vector<uint8_t> helpers;
    // A filled slot means that the helper was asked for. The slot numbers are passed on in
    // ascending order.
    for (size_t slot = 0; slot < RuntimeImports::slot_count; ++slot)
        if (runtime_imports_.slots[slot])
            helpers.push_back(uint8_t(slot));
    if (!helpers.empty())
        add_runtime_helper_import(generated, helpers);
    add_refresh_parts(generated);
    add_client_reference_import(generated);
    if (options_.jsx.parse && options_.jsx.runtime == JSXRuntime::automatic) {
        std::unordered_map<std::string_view, Ref> refs;
        const std::vector<std::string_view> names = jsx_imports_.runtime_import_names();
        for (std::string_view name : names)
            if (auto ref = jsx_imports_.get_by_name(name))
                refs[name] = *ref;
        // The functions come from the development or the production runtime path, depending on the
        // options. The path is copied into the arena, as the record needs text that does not
        // depend on the options object.
        if (!names.empty()) {
            const std::string_view path = options_.jsx.development ? options_.jsx.dev_runtime_import_path.text
                                                                   : options_.jsx.runtime_import_path.text;
            add_named_import(generated, lexer_.arena_copy(path), names, refs);
        }
        // createElement is imported from the package itself and not from its JSX runtime path, so
        // it cannot share the import above and gets a statement of its own.
        if (auto create_element = jsx_imports_.get(JsxImportSymbols::createElement)) {
            const std::string& source = options_.jsx.development ? options_.jsx.import_source_development
                                                                 : options_.jsx.import_source_production;
            add_named_import(generated, lexer_.arena_copy(source), { "createElement" }, { { "createElement", *create_element } });
        }
    }
    return generated;
}

namespace {

// Where generated imports may go from `first` on: after the directive prologue, which would no
// longer be one behind an import. A part that begins with the directives and goes on is split.
size_t after_directive_prologue(std::vector<FilePart>& parts, size_t first)
{
    // A part that holds nothing but directives is stepped over, and a part that starts with
    // something else, or is empty, ends the search. If part 0 is `"use strict"; foo();`, it
    // becomes a part with the directive and a part with `foo()`, and the result is 1.
    size_t at = first;
    while (at < parts.size()) {
        FilePart& part = parts[at];
        uint32_t count = 0;
        while (count < part.stmts.len && part.stmts[count].is(StmtTag::s_directive))
            ++count;
        if (count == 0)
            break;
        if (count < part.stmts.len) {
            FilePart directives;
            // The front of the list is copied out before the part is reduced to the rest. The new
            // part has no symbols or records, as those stay with the rest. Inserting it can move
            // the vector's storage, so `part` must not be used after the insert, and the function
            // returns at once.
            directives.stmts = List<Stmt>::copy_of(part.stmts.ptr, count);
            part.stmts = List<Stmt>::copy_of(part.stmts.ptr + count, part.stmts.len - count);
            parts.insert(parts.begin() + std::ptrdiff_t(at), std::move(directives));
            return at + 1;
        }
        ++at;
    }
    return at;
}

} // namespace

// Without hot reloading the file's parts are scanned first, then the generated imports are made,
// scanned and inserted, and only then may the wrapper close over the whole. The collected bindings
// and exports are moved into the summary at the end, which leaves the scan members empty.
AnyErrorCode Parser::to_module_summary(std::vector<FilePart>& parts, OutputWrap wrap)
{
    ModuleSummary& summary = module_summary_;
    std::vector<FilePart> kept;
    auto scan_part = [&](FilePart& part) {
        // The scan writes its declarations and records into these two members. They are emptied
        // for each part so that what is appended below belongs to this part alone.
        declared_symbols_.clear();
        scan_part_records_.clear();
        // The scan counts (and takes back) uses in the part's own table. Only import and export
        // statements and TypeScript's import = change them: a part of neither (most of a file of
        // functions) keeps its list as it is, without the copy into the table and back.
        symbol_uses_.clear();
        // A default export is on the list because its rewrite adds a use of `module`, and an
        // `import =` because removing it takes a use back. A plain `var` does neither.
        const bool scan_changes_uses = std::any_of(part.stmts.begin(), part.stmts.end(), [](const Stmt& stmt) {
            switch (stmt.tag) {
            case StmtTag::s_import:
            case StmtTag::s_export_clause:
            case StmtTag::s_export_default:
            case StmtTag::s_export_equals:
            case StmtTag::s_export_from:
            case StmtTag::s_export_star:
                return true;
            case StmtTag::s_local:
                return stmt.as<SLocal>()->was_ts_import_equals;
            default:
                return false;
            }
        });
        if (scan_changes_uses) {
            // A ref may occur more than once in the list. Adding the counts up merges entries of 1
            // and 2 for the same ref into a single entry of 3, and the list written back below has
            // that one entry.
            for (const auto& [ref, count] : part.symbol_uses) {
                bool found = false;
                symbol_uses_.get_or_put(ref, found) += count;
            }
        }
        ScanResult scanned = scan_imports_exports(part.stmts, wrap);
        if (scan_changes_uses) {
            part.symbol_uses.clear();
            for (size_t i = 0; i < symbol_uses_.size(); ++i)
                part.symbol_uses.emplace_back(symbol_uses_.keys()[i], symbol_uses_.values()[i]);
            symbol_uses_.clear();
        }
        summary.kept_import_equals |= scanned.kept_import_equals;
        summary.removed_import_equals |= scanned.removed_import_equals;
        part.stmts = scanned.stmts;
        // The visit recorded most declarations already; each symbol is listed once.
        if (!declared_symbols_.empty()) {
            // The set starts with what the part already lists. The insert succeeds only for a new
            // key, so it also filters out a symbol that occurs twice among the new declarations.
            std::unordered_set<uint64_t> listed;
            for (const auto& [ref, top_level] : part.declared_symbols)
                listed.insert(ref.key());
            for (const auto& declared : declared_symbols_)
                if (listed.insert(declared.first.key()).second)
                    part.declared_symbols.push_back(declared);
        }
        declared_symbols_.clear();
        part.import_record_indices.insert(part.import_record_indices.end(), scan_part_records_.begin(), scan_part_records_.end());
    };
    if (options_.features.hot_module_reloading) {
        // Every statement moves into the last part; the generated imports go first.
        kept = generated_import_parts();
        for (FilePart& part : parts)
            kept.push_back(std::move(part));
        if (const AnyErrorCode code = to_hot_reload_form(kept); code != 0)
            return code;
        // Clears the request for a wrapper, so the CommonJS steps further down are skipped for
        // code in hot reload form.
        wrap = OutputWrap::none;
    } else {
        // A bundle's part 0 is its namespace-export part and stays whatever it holds.
        const size_t first = options_.bundle && !parts.empty() ? 1 : 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            FilePart& part = parts[i];
            if (i < first) {
                kept.push_back(std::move(part));
                continue;
            }
            // A part can become empty here when its imports are dropped, and an empty part is not
            // kept. The bundle's part 0 has left the loop body before this point.
            scan_part(part);
            if (!part.stmts.empty())
                kept.push_back(std::move(part));
        }
        // Generated imports come after the scan: the scan's rewrites may call helpers too.
        std::vector<FilePart> generated = generated_import_parts();
        // The generated imports go through the same scan, which gives them their bindings and
        // records like those the file wrote.
        for (FilePart& part : generated)
            scan_part(part);
        // The search for the prologue can split a part and so insert into `kept`. That is why it
        // returns an index and runs before the iterator for the insertion is taken.
        const size_t at = generated.empty() ? first : after_directive_prologue(kept, first);
        kept.insert(kept.begin() + std::ptrdiff_t(std::min(at, kept.size())), std::make_move_iterator(generated.begin()),
                    std::make_move_iterator(generated.end()));
    }

    // Local exports of imported names re-export them.
    for (const FilePart& part : kept)
        for (const Stmt& stmt : part.stmts) {
            if (!stmt.is(StmtTag::s_export_clause))
                continue;
            for (const ClauseItem& item : stmt.as<SExportClause>()->items) {
                // Runs after the scan of all parts because an `export { a }` may stand before the
                // import that declares `a`. The flag is set in the list and in the map, as each
                // holds its own copy of the binding.
                for (auto& [ref, binding] : scan_import_bindings_)
                    if (ref == item.name.ref)
                        binding.is_exported = true;
                if (auto it = import_bindings_.find(item.name.ref.key()); it != import_bindings_.end())
                    it->second.is_exported = true;
            }
        }

    if (wrap == OutputWrap::runtime_function && !options_.features.remove_commonjs_wrapper)
        wrap_commonjs_module(kept);
    else if (wrap == OutputWrap::runtime_function) {
        // Printed without its wrapper the code still runs as a script (--eval): no import statements.
        for (FilePart& part : kept)
            for (Stmt& stmt : part.stmts)
                stmt = commonjs_form_of_generated_import(stmt);
        // The file's "use strict", which the wrapper's body would carry, opens the script instead.
        const bool first_is_directive = !kept.empty() && !kept[0].stmts.empty() && kept[0].stmts[0].is(StmtTag::s_directive);
        // The directive is inserted at the very front, since a "use strict" behind any other
        // statement has no effect. If the first statement is already a directive, nothing is
        // added.
        if (module_scope_->strict_mode == StrictModeKind::explicit_ && !first_is_directive) {
            FilePart directive;
            Stmt use_strict = Stmt::init(StmtTag::s_directive, SDirective { Text("use strict") }, module_use_strict_loc_);
            directive.stmts = List<Stmt>::copy_of(&use_strict, 1);
            kept.insert(kept.begin(), std::move(directive));
        }
    }

    summary.parts = std::move(kept);
    summary.wrap = wrap;
    summary.import_bindings = std::move(scan_import_bindings_);
    // A moved-from vector has no guaranteed contents, so it is cleared to start any later use from
    // empty.
    scan_import_bindings_.clear();
    for (size_t i = 0; i < scan_export_names_.size(); ++i)
        summary.export_names.emplace_back(scan_export_names_.keys()[i], scan_export_names_.values()[i]);
    summary.reexport_star_records = std::move(reexport_star_records_);
    reexport_star_records_.clear();

    // The helper is found by its name because the slot numbers are not known here. It stays
    // without a value when the code did not ask for `__require`.
    std::optional<Ref> require_helper;
    for (size_t slot = 0; slot < RuntimeImports::slot_count; ++slot)
        if (runtime_helper_name(slot) == "__require")
            require_helper = runtime_imports_.slots[slot];
    // In a bundle only the `__require` helper counts as a use of require, so a file that never
    // asked for it reports false. Outside a bundle the count of `require` itself decides. The ref
    // prefers the helper in both cases.
    if (options_.bundle) {
        summary.require_ref = require_helper ? *require_helper : module_refs_.require;
        summary.uses_require = require_helper && use_count(symbols_, *require_helper) > 0;
    } else {
        summary.uses_require = use_count(symbols_, module_refs_.require) > 0;
        summary.require_ref = require_helper ? *require_helper : module_refs_.require;
    }
    summary.uses_exports = use_count(symbols_, module_refs_.exports) > 0;
    summary.uses_module = use_count(symbols_, module_refs_.module) > 0;
    summary.uses_import_meta = uses_import_meta_;
    summary.has_top_level_await = top_level_await_keyword_.start >= 0 && top_level_await_keyword_.length > 0;
    if (module_scope_->strict_mode == StrictModeKind::explicit_)
        summary.strict_directive = "use strict";
    // Comes after the wrapping, because wrap_commonjs_module can still create a symbol, the
    // parameter for import.meta.
    if (options_.features.minify_identifiers)
        summary.slot_counts = assign_scope_slots(*module_scope_, symbols_);
    if (const AnyErrorCode code = collect_enum_values(); code != 0)
        return code;
    summary.char_histogram = char_histogram();
    // Set as the last step, so the error returns above leave without it.
    summary.finished = true;
    return 0;
}

// Adds `import { Response } from "kiv:app"` whose local name is the undeclared symbol itself. The
// existing reads of `Response` thus refer to the import without being rewritten.
void Parser::add_response_import_part(std::vector<FilePart>& parts)
{
    const ModuleLevelRefs& refs = module_refs_;
    const uint32_t record = add_generated_import_record("kiv:app", "file", false);
    FilePart part;
    part.declared_symbols.emplace_back(refs.app_namespace, true);
    part.declared_symbols.emplace_back(refs.response, true);
    module_scope_->generated.push_back(refs.app_namespace);
    ClauseItem item;
    item.name = LocRef { -1, refs.response };
    item.alias = Text("Response");
    item.clause_name = Text("Response");
    // Here the reads already go through a namespace alias that was made before the record existed.
    // Its record index is filled in now, and an alias that is not there is an internal error.
    if (options_.features.hot_module_reloading) {
        auto it = namespace_aliases_.find(refs.response.key());
        if (it == namespace_aliases_.end())
            internal_error("Internal error: Response has no namespace alias");
        it->second.import_record_index = record;
    }
    import_item_refs_.insert(refs.response.key());
    // This fills only the lookup map. The list for the summary gets its entry when the part is
    // scanned and put_import_binding finds the ref missing there.
    import_bindings_[refs.response.key()] = ImportBinding { "Response", refs.app_namespace, record };
    SImport s;
    s.namespace_ref = refs.app_namespace;
    s.items.append(item);
    s.import_record_index = record;
    s.is_single_line = true;
    part.stmts.append(Stmt::init(StmtTag::s_import, s, -1));
    part.import_record_indices.push_back(record);
    parts.push_back(std::move(part));
}

Stmt Parser::commonjs_form_of_generated_import(Stmt stmt)
{
    // Inside the wrapper an import statement is a syntax error: the names the generated code takes
    // (runtime helpers, the JSX runtime) come from require instead, `var { a, b: c } = require(path)`.
    if (!stmt.is(StmtTag::s_import))
        return stmt;
    const SImport* s = stmt.as<SImport>();
    // Only statements made of named items are converted. One with a default or a namespace name is
    // returned as it is. A statement with no names at all becomes `var {} = require(path)`, which
    // still loads the module.
    if (s->default_name.loc >= 0 || s->star_name_loc >= 0 || s->default_name.ref.tag() == Ref::Tag::symbol)
        return stmt;
    BObject pattern;
    for (const ClauseItem& item : s->items) {
        PropertyBinding property;
        // The key is the imported name and the value the local one, so `import { jsx as j } from
        // "p"` turns into `var { jsx: j } = require("p")`. The symbols stay the same and code that
        // uses `j` needs no change.
        property.key = append_string(EString::from_utf8(item.alias.view()), -1);
        property.value = Binding::init(BindingTag::b_identifier, BIdentifier { item.name.ref }, -1);
        pattern.properties.append(property);
    }
    // The record has to follow the statement, or it would still describe an import although the
    // code now calls require.
    import_records_[s->import_record_index].kind = ImportKind::require_call;
    SLocal local;
    local.kind = LocalKind::var;
    Decl decl;
    decl.binding = Binding::init(BindingTag::b_object, pattern, -1);
    decl.value = Expr::pair(ExprTag::e_require_string, s->import_record_index, 0, -1);
    local.decls.append(decl);
    return append_local(local, stmt.loc);
}

// Turns the file into one function expression: it builds the parameters, copies the statements of
// the parts in order into the body, and leaves a single part with that function. Whoever calls the
// function passes its arguments by position, so the order of the `param` calls is a contract with
// the loader.
void Parser::wrap_commonjs_module(std::vector<FilePart>& parts)
{
    const ModuleLevelRefs& refs = module_refs_;
    EFunction wrapper;
    auto param = [&](Ref ref) {
        Arg arg;
        arg.binding = Binding::init(BindingTag::b_identifier, BIdentifier { ref }, -1);
        wrapper.func.args.append(arg);
    };
    param(refs.exports);
    param(refs.require);
    param(refs.module);
    param(refs.filename);
    param(refs.dirname);
    // The sixth parameter exists only when import.meta is used. Its symbol is stored in the
    // summary, so that the code that prints import.meta can refer to the same parameter.
    if (uses_import_meta_) {
        module_summary_.import_meta_ref = new_symbol(SymbolKind::other, "$Kiv_import_meta");
        param(module_summary_.import_meta_ref);
    }

    // The directive has to open the function body to have an effect. The generated imports were
    // placed behind the prologue, so a prologue the file kept is still in front here and nothing
    // is added.
    const bool first_is_directive = !parts.empty() && !parts[0].stmts.empty() && parts[0].stmts[0].is(StmtTag::s_directive);
    if (module_scope_->strict_mode == StrictModeKind::explicit_ && !first_is_directive)
        wrapper.func.body.append(Stmt::init(StmtTag::s_directive, SDirective { Text("use strict") }, module_use_strict_loc_));
    for (const FilePart& part : parts)
        for (const Stmt& stmt : part.stmts)
            wrapper.func.body.append(commonjs_form_of_generated_import(stmt));

    // Taken only after the body has copied the statements, since the move empties the first part.
    // The symbols and records of the other parts are appended to it, because the one remaining
    // part now stands for the whole file.
    FilePart only = parts.empty() ? FilePart {} : std::move(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) {
        only.declared_symbols.insert(only.declared_symbols.end(), parts[i].declared_symbols.begin(), parts[i].declared_symbols.end());
        only.import_record_indices.insert(only.import_record_indices.end(), parts[i].import_record_indices.begin(),
                                          parts[i].import_record_indices.end());
    }
    // The old statements now live in the function body, so the list is started afresh. Leaving
    // them would put them into the output twice.
    only.stmts = List<Stmt>();
    only.stmts.append(Stmt::init(StmtTag::s_expr, SExpr { Expr::init(ExprTag::e_function, wrapper, -1) }, -1));
    parts.clear();
    parts.push_back(std::move(only));
}

} // namespace kiv::parser
