// The hot-reload form of a file: its exports become properties of one object assigned to the
// hot-reload API's `exports`, each import path is imported once, and all statements move into the
// last part (the other parts stay, dead, depending on it).

#include "toolchain/parser/parser_internal.h"

#include "toolchain/ast_children.h"

namespace kiv::parser {

namespace {

// Leaves the other fields of the property at their defaults, so a caller that needs flags must set
// them on the result.
Property make_property(uint8_t kind, Expr key, Expr value)
{
    Property property;
    property.kind = kind;
    property.key = key;
    property.value = value;
    return property;
}

Expr string_key(std::string_view text, int32_t at) { return Expr::init(ExprTag::e_string, EString::from_utf8(text), at); }

// Values that can move into the exports object without changing when they are evaluated.
bool can_be_moved(Expr value)
{
    // Reading a variable, calling something or building an array lands in the default: the exports
    // object is assigned after all other statements, and by then the result could differ or its
    // side effects would come in another order. Function and arrow expressions qualify because
    // creating one runs none of its body.
    switch (value.tag) {
    case ExprTag::e_number:
    case ExprTag::e_string:
    case ExprTag::e_boolean:
    case ExprTag::e_null:
    case ExprTag::e_undefined:
    case ExprTag::e_big_int:
    case ExprTag::e_function:
    case ExprTag::e_arrow:
    case ExprTag::e_missing:
        return true;
    default:
        return false;
    }
}

} // namespace

// Makes a symbol in the current scope and records it straight in the final part, declared and used
// once, because the converted statements end up there. One caller binds a value to the returned
// ref; the other ignores it and wants only the registration.
Ref Parser::hmr_reserved_temp(HmrExportConverter& converter, std::string_view name)
{
    const Ref ref = generate_temp_ref(name, current_scope_);
    converter.final_part->declared_symbols.emplace_back(ref, true);
    converter.final_part->symbol_uses.emplace_back(ref, 1);
    current_scope_->generated.push_back(ref);
    return ref;
}

// Adds one property to the exports object, either a plain one, whose value is read once when the
// object is built, or a getter, which reads the binding again at each access. With no `name` the
// key is the name the symbol was declared with; `export { a as b }` passes "b", giving key "b"
// with value a.
void Parser::hmr_export_ref(HmrExportConverter& converter, Ref ref, std::optional<std::string_view> name, int32_t at, bool live)
{
    const Symbol& symbol = symbols_[ref.inner_index()];
    const bool is_import = symbol.kind == uint8_t(SymbolKind::import);
    const Expr value = Expr::identifier(is_import ? ExprTag::e_import_identifier : ExprTag::e_identifier, ref, at);
    const std::string_view declared = symbol.declared_name;
    const Expr key = string_key(name ? *name : declared, at);
    // A file in node_modules gets no getters at all: the only caller that asks for `live` passes
    // the negation of `in_node_modules`, and the import test excludes such files too.
    if (live || (is_import && !converter.in_node_modules)) {
        // The temporary only keeps the name from being taken.
        hmr_reserved_temp(converter, declared);
        EFunction getter;
        // The body is a single return, so `a` exported under its own name comes out as `get a() {
        // return a; }`.
        getter.func.body.append(Stmt::init(StmtTag::s_return, SReturn { value }, at));
        converter.export_properties.push_back(make_property(Property::get, key, Expr::init(ExprTag::e_function, getter, at)));
        return;
    }
    converter.export_properties.push_back(make_property(Property::normal, key, value));
}

// Makes sure that one import statement per path reaches the output. The first import of a path is
// appended and remembered; a later one is folded into it. The caller must go on with the returned
// namespace and record, since those passed in may have been replaced. The returned namespace is
// null when neither statement had one.
std::pair<Ref, uint32_t> Parser::hmr_merge_import(HmrExportConverter& converter, uint32_t record, Ref namespace_ref,
                                                  List<ClauseItem> items, int32_t star_loc, LocRef default_name, int32_t at)
{
    const std::string_view path = import_records_[record].path;
    auto it = converter.seen_import_paths.find(path);
    if (it == converter.seen_import_paths.end()) {
        SImport s;
        s.namespace_ref = namespace_ref;
        s.default_name = default_name;
        s.items = items;
        s.star_name_loc = star_loc;
        s.import_record_index = record;
        // The length is stored before the append so that it equals the index the import is about
        // to get: with three statements collected, 3 is stored and the import lands at index 3.
        // The index stays right because statements are only ever appended.
        converter.seen_import_paths.emplace(path, converter.statements.len);
        converter.statements.append(Stmt::init(StmtTag::s_import, s, at));
        return { namespace_ref, record };
    }
    // The duplicate record is marked before the kept one is cleared. In this order a record that
    // is both ends up in use.
    import_record_details_[record].flags |= ImportRecordDetails::is_unused;
    // This is a copy of the statement, but the edits through `s` below are meant to reach the
    // collected import, so they go to the payload and nothing is written back.
    Stmt stored = converter.statements[it->second];
    // Cannot happen while this function alone fills the path map, since each index it stores is
    // that of an import it appends.
    if (!stored.is(StmtTag::s_import))
        internal_error("internal error: entered unreachable code", at);
    SImport* s = stored.as<SImport>();
    import_record_details_[s->import_record_index].flags &= uint16_t(~ImportRecordDetails::is_unused);
    // The earlier names come first and nothing is deduplicated: `import { a } from "x"` followed
    // by `import { b } from "x"` gives the items a, b.
    if (items.len) {
        List<ClauseItem> merged;
        for (const ClauseItem& item : s->items)
            merged.append(item);
        for (const ClauseItem& item : items)
            merged.append(item);
        s->items = merged;
    }
    Ref result = s->namespace_ref;
    if (!namespace_ref.is_null()) {
        // Three cases: the kept import has no namespace and takes this one; both are the same and
        // nothing changes; or they differ and this symbol is linked to the kept one. For `import *
        // as a` and then `import * as b` of one path, b is linked to a.
        if (s->namespace_ref.is_null()) {
            s->namespace_ref = namespace_ref;
            result = namespace_ref;
        } else if (!(namespace_ref == s->namespace_ref)) {
            // Trees already built with the other namespace print the kept one.
            Symbol& symbol = symbols_[namespace_ref.inner_index()];
            symbol.use_count_estimate = 0;
            symbol.link = s->namespace_ref;
            converter.final_part->symbol_uses.emplace_back(namespace_ref, 1);
        }
    }
    // A negative location means that there is no star name, so the merged import has one as soon
    // as either statement did.
    if (s->star_name_loc < 0 && star_loc >= 0)
        s->star_name_loc = star_loc;
    if (s->default_name.loc < 0 && default_name.loc >= 0)
        s->default_name = default_name;
    return { result, s->import_record_index };
}

// Sorts the statements of one part into three collections on the converter: statements to run,
// named export properties, and spreads for `export *`. Parts must be passed in file order, because
// the statements are appended as they come and later run in that order. The caller clears the
// declared symbols and record list beforehand and collects them afterwards.
void Parser::scan_part_for_hmr(List<Stmt> stmts, HmrExportConverter& converter)
{
    // The bookkeeping is that of every parse; the conversion runs over what the scan keeps.
    const ScanResult scanned = scan_imports_exports(stmts, OutputWrap::none);
    module_summary_.kept_import_equals |= scanned.kept_import_equals;
    module_summary_.removed_import_equals |= scanned.removed_import_equals;
    // Null refs and refs that are not symbols count as zero uses, so the symbol table is indexed
    // only with real symbols.
    auto uses = [&](Ref ref) { return ref.is_null() || ref.tag() != Ref::Tag::symbol ? 0u : symbols_[ref.inner_index()].use_count_estimate; };

    for (Stmt stmt : scanned.stmts) {
        switch (stmt.tag) {
        case StmtTag::s_class: {
            SClass* s = stmt.as<SClass>();
            if (s->is_export && !s->class_def.class_name.ref.is_null()) {
                const Ref name = s->class_def.class_name.ref;
                converter.export_properties.push_back(make_property(Property::normal, string_key(name_of_ref(name), stmt.loc),
                                                                    Expr::identifier(ExprTag::e_identifier, name, stmt.loc)));
                // The declaration stays where it was as an ordinary class; the export now lives in
                // the property alone.
                s->is_export = false;
            }
            converter.statements.append(stmt);
            break;
        }
        case StmtTag::s_function: {
            FunctionDef& func = stmt.as<SFunction>()->func;
            if ((func.flags & FunctionDef::is_export) && !func.name.ref.is_null()) {
                func.flags &= uint8_t(~FunctionDef::is_export);
                hmr_export_ref(converter, func.name.ref, std::nullopt, stmt.loc, false);
            }
            converter.statements.append(stmt);
            break;
        }
        case StmtTag::s_local: {
            SLocal* s = stmt.as<SLocal>();
            if (!s->is_export) {
                converter.statements.append(stmt);
                break;
            }
            s->is_export = false;
            // Compacts the declarations in place. For `export const a = 1, b = f()` with a
            // otherwise unused, a becomes the property `a: 1` and leaves the list, while b stays
            // declared and gets a property that refers to it, so `kept` ends at 1.
            uint32_t kept = 0;
            for (const Decl& decl : s->decls) {
                if (decl.binding.tag == BindingTag::b_missing)
                    continue;
                // All conditions are needed: a destructuring pattern has no single value to move,
                // a name used elsewhere in the file still needs its declaration, and a value that
                // is not constant must be evaluated in its place.
                if (decl.value.is_present() && decl.binding.tag == BindingTag::b_identifier
                    && uses(decl.binding.as<BIdentifier>()->ref) == 0 && can_be_moved(decl.value)) {
                    const Ref ref = decl.binding.as<BIdentifier>()->ref;
                    converter.export_properties.push_back(
                        make_property(Property::normal, string_key(name_of_ref(ref), decl.binding.loc), decl.value));
                    continue;
                }
                // A pattern exports each name it binds, so `export const { x, y } = o` adds two
                // properties and keeps one declaration.
                for_each_bound_name(decl.binding, [&](const Binding& id) {
                    hmr_export_ref(converter, id.as<BIdentifier>()->ref, std::nullopt, id.loc, false);
                });
                // Writing while iterating is fine because `kept` never passes the position being
                // read.
                s->decls[kept++] = decl;
            }
            s->decls.len = kept;
            // When every declaration has moved or was missing, the statement would be empty and is
            // dropped.
            if (kept)
                converter.statements.append(stmt);
            break;
        }
        case StmtTag::s_export_default: {
            SExportDefault* s = stmt.as<SExportDefault>();
            const bool is_function = !s->is_expr() && s->stmt.is(StmtTag::s_function);
            const bool is_class = !s->is_expr() && s->stmt.is(StmtTag::s_class);
            const Ref own = is_function ? s->stmt.as<SFunction>()->func.name.ref
                : is_class              ? s->stmt.as<SClass>()->class_def.class_name.ref
                                        : Ref::none();
            // With fast refresh on, a default function whose name starts with an ASCII capital
            // stays a declaration even if nothing else uses it. `App` takes this branch; `app`
            // goes on to the general rule below and may move into the object.
            if (options_.features.react_fast_refresh && is_function && !own.is_null()) {
                const std::string_view name = name_of_ref(own);
                if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') {
                    converter.export_properties.push_back(make_property(Property::normal, string_key("default", stmt.loc),
                                                                        Expr::identifier(ExprTag::e_identifier, own, stmt.loc)));
                    converter.statements.append(s->stmt);
                    break;
                }
            }
            // Decides whether the default export can be written directly as the property's value.
            // A class stays a statement, a function moves if it has no name or its name is unused,
            // and an expression moves if it is a bare identifier or a constant: `export default 5`
            // becomes `default: 5`.
            const bool movable = is_class ? false
                : is_function             ? own.is_null() || uses(own) == 0
                                          : s->expr.is(ExprTag::e_identifier) || can_be_moved(s->expr);
            if (movable) {
                converter.export_properties.push_back(make_property(Property::normal, string_key("default", stmt.loc), s->to_expr()));
                break;
            }
            if (s->is_expr()) {
                // Other expressions keep their place in the evaluation order: `export default f()`
                // becomes a const holding f() at this point, and the property refers to that
                // const.
                const Ref temp = hmr_reserved_temp(converter, "default_export");
                converter.export_properties.push_back(make_property(Property::normal, string_key("default", stmt.loc),
                                                                    Expr::identifier(ExprTag::e_identifier, temp, stmt.loc)));
                SLocal local;
                local.kind = LocalKind::const_;
                local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { temp }, stmt.loc), s->expr });
                converter.statements.append(Stmt::init(StmtTag::s_local, local, stmt.loc));
                break;
            }
            Ref name = own;
            // A class can get here without a name, while an unnamed function has already left as
            // movable. The class takes the default export's symbol as its name, so that the
            // property has something to refer to.
            if (name.is_null()) {
                name = s->default_name.ref;
                if (is_class)
                    s->stmt.as<SClass>()->class_def.class_name = s->default_name;
                else
                    s->stmt.as<SFunction>()->func.name = s->default_name;
            }
            converter.export_properties.push_back(make_property(Property::normal, string_key("default", stmt.loc),
                                                                Expr::identifier(ExprTag::e_identifier, name, stmt.loc)));
            converter.statements.append(s->stmt);
            break;
        }
        // The clause leaves no statement behind, as it only names bindings declared elsewhere.
        case StmtTag::s_export_clause:
            for (const ClauseItem& item : stmt.as<SExportClause>()->items)
                hmr_export_ref(converter, item.name.ref, item.alias.view(), item.name.loc, false);
            break;
        case StmtTag::s_export_from: {
            SExportFrom* s = stmt.as<SExportFrom>();
            // The statement's own location is passed as the star location, which gives the merged
            // import a namespace even though the source wrote none. The re-exported names are read
            // through it.
            const auto [ns, record] = hmr_merge_import(converter, s->import_record_index, s->namespace_ref, s->items, stmt.loc, LocRef {}, stmt.loc);
            for (ClauseItem& item : s->items) {
                // Makes a re-exported name stand for a property of the namespace: for `export { a
                // as b } from "x"`, the symbol reads a from the namespace of "x" and is exported
                // as b.
                namespace_aliases_[item.name.ref.key()] = NamespaceAlias { ns, item.clause_name.view(), record, false };
                symbols_[item.name.ref.inner_index()].alias = ns;
                hmr_export_ref(converter, item.name.ref, item.alias.view(), item.name.loc, !converter.in_node_modules);
                // Has to come last: the lines above still read `alias` as the exported name and
                // `clause_name` as the name in the source module.
                std::swap(item.alias, item.clause_name);
            }
            break;
        }
        case StmtTag::s_export_star: {
            SExportStar* s = stmt.as<SExportStar>();
            const auto merged = hmr_merge_import(converter, s->import_record_index, s->namespace_ref, {}, stmt.loc, LocRef {}, stmt.loc);
            const Expr ns = Expr::identifier(ExprTag::e_identifier, merged.first, stmt.loc);
            // `export * as ns` is one named property holding the namespace, while a plain `export
            // *` spreads it. The spreads are kept apart so that they can be placed before the
            // named exports.
            if (s->has_alias)
                converter.export_properties.push_back(make_property(Property::normal, string_key(s->alias.view(), stmt.loc), ns));
            else
                converter.star_spreads.push_back(make_property(Property::spread, Expr::absent(), ns));
            break;
        }
        case StmtTag::s_import: {
            SImport* s = stmt.as<SImport>();
            hmr_merge_import(converter, s->import_record_index, s->namespace_ref, s->items, s->star_name_loc, s->default_name, stmt.loc);
            break;
        }
        default:
            converter.statements.append(stmt);
            break;
        }
    }
}

// Converts all parts in order into one statement list, appends the exports assignment and, if
// needed, the refresh call, then gives the last part the list along with the bookkeeping of the
// others. The order matters: the exports object refers to bindings which the collected statements
// must have set up first.
AnyErrorCode Parser::to_hot_reload_form(std::vector<FilePart>& parts)
{
    if (parts.empty())
        internal_error("hot_module_reloading parse always has at least one part");
    HmrExportConverter converter;
    // Points into `parts`, so the vector must not grow or shrink until the conversion is done.
    converter.final_part = &parts.back();
    // The slashes on both sides make this match a whole folder name, so a folder called
    // `my_node_modules` does not count.
    converter.in_node_modules = source_->path_text.find("/node_modules/") != std::string_view::npos;
    for (FilePart& part : parts) {
        // The scan's lists are shared by the whole parser; without clearing them, a part would
        // also be given the symbols and records of the parts before it.
        declared_symbols_.clear();
        scan_part_records_.clear();
        scan_part_for_hmr(part.stmts, converter);
        part.declared_symbols.insert(part.declared_symbols.end(), declared_symbols_.begin(), declared_symbols_.end());
        part.import_record_indices.insert(part.import_record_indices.end(), scan_part_records_.begin(), scan_part_records_.end());
    }
    declared_symbols_.clear();

    // Spreads go first because the later of two equal keys wins in an object literal. With `export
    // * from "x"` and `export const a = 1`, the object is `{ ...x, a: 1 }`, and a is 1 even if "x"
    // exports an a too, as module semantics demand.
    std::vector<Property> properties = std::move(converter.star_spreads);
    properties.insert(properties.end(), converter.export_properties.begin(), converter.export_properties.end());
    FilePart& last = parts.back();
    // A file without exports gets no assignment at all.
    if (!properties.empty()) {
        EObject object;
        object.properties = List<Property>::copy_of(properties.data(), uint32_t(properties.size()));
        EDot exports;
        exports.name = Text("exports");
        exports.target = Expr::identifier(ExprTag::e_identifier, module_refs_.hmr, -1);
        converter.statements.append(Stmt::assign(Expr::init(ExprTag::e_dot, exports, -1), Expr::init(ExprTag::e_object, object, -1)));
        bool counted = false;
        for (auto& [ref, count] : last.symbol_uses)
            if (ref == module_refs_.module) {
                // Sets the count instead of adding to it, so an earlier count is replaced by 1.
                count = 1;
                counted = true;
            }
        if (!counted)
            last.symbol_uses.emplace_back(module_refs_.module, 1);
        last.declared_symbols.emplace_back(module_refs_.module, true);
    }
    // Comes after the exports assignment, so the exports are already in place when the call runs.
    // It is added only if parsing registered at least one component.
    if (options_.features.react_fast_refresh && refresh_component_registered_) {
        EDot accept;
        accept.name = Text("reactRefreshAccept");
        accept.target = Expr::identifier(ExprTag::e_identifier, module_refs_.hmr, -1);
        ECall call;
        call.target = Expr::init(ExprTag::e_dot, accept, -1);
        converter.statements.append(Stmt::init(StmtTag::s_expr, SExpr { Expr::init(ExprTag::e_call, call, -1) }, -1));
    }
    const uint32_t last_index = uint32_t(parts.size() - 1);
    // Stops before the last part, whose own symbols and records are already in it; with a single
    // part the loop does nothing.
    for (uint32_t i = 0; i < last_index; ++i) {
        FilePart& part = parts[i];
        last.declared_symbols.insert(last.declared_symbols.end(), part.declared_symbols.begin(), part.declared_symbols.end());
        last.import_record_indices.insert(last.import_record_indices.end(), part.import_record_indices.begin(),
                                          part.import_record_indices.end());
        for (const auto& [ref, count] : part.symbol_uses) {
            bool found = false;
            for (auto& [last_ref, last_count] : last.symbol_uses)
                if (last_ref == ref) {
                    // Counts for the same symbol are summed into one entry: 2 uses in an earlier
                    // part and 3 in the last become 5.
                    last_count += count;
                    found = true;
                }
            if (!found)
                last.symbol_uses.emplace_back(ref, count);
        }
        // These statements are in the converter's list by now; left here as well, they would exist
        // twice.
        part.stmts = List<Stmt>();
        part.state = 7;
        // Replaces the earlier dependencies with the last part alone, which now holds all the
        // code.
        part.depends_on = { { source_->index, last_index } };
    }
    // Done after the loop over the parts, since the last part's original statements had to be
    // scanned before being overwritten.
    last.stmts = converter.statements;
    last.state = 0;
    return 0;
}

} // namespace kiv::parser
