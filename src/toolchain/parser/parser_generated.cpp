// Import statements the file did not write but its transformed code needs (runtime helpers, JSX
// runtime functions, React fast refresh), each in a part of its own.

#include "toolchain/parser/parser_internal.h"

#include <algorithm>

namespace kiv::parser {

// Builds import statements that have no source text behind them and appends each to the caller's
// part list. An import starts as a record in the parser's tables; its index then goes into the
// statement, the part and the binding of each imported name. Named and runtime helper imports
// differ only in how a name finds its symbol and share one template builder, while the refresh
// import builds its own part because it can also take the form of a require call. The index must
// exist before any name is bound to it. Helper lists are ordered by name, not by slot number, and
// an out-of-range slot aborts before sorting.
void sort_runtime_helpers(std::vector<uint8_t>& helpers)
{
    for (uint8_t h : helpers)
        if (h >= RuntimeImports::slot_count)
            std::abort();
    std::sort(helpers.begin(), helpers.end(),
              [](uint8_t a, uint8_t b) { return runtime_helper_name(a) < runtime_helper_name(b); });
}

// Pushes one entry to each of the two vectors, so a record and its details share an index. With
// three records present, the new one is returned as 3. Pushing to one vector alone would shift the
// details of later records.
uint32_t Parser::add_generated_import_record(std::string_view path, std::string_view path_namespace, bool internal)
{
    ImportRecord record;
    record.kind = ImportKind::import_statement;
    record.path = path;
    record.path_namespace = path_namespace;
    import_records_.push_back(record);
    ImportRecordDetails details;
    if (internal)
        details.flags |= ImportRecordDetails::is_internal;
    import_record_details_.push_back(details);
    return uint32_t(import_records_.size() - 1);
}

// Ties a local symbol to the name it has in the imported module. The symbol must already exist,
// and binding the same ref again overwrites its entry in import_bindings_.
void Parser::bind_generated_import(Ref ref, std::string_view alias, Ref namespace_ref, uint32_t record, FilePart& part)
{
    part.declared_symbols.emplace_back(ref, true);
    // Only hot reloading also stores the namespace, alias and record on the symbol itself;
    // import_bindings_ holds them in both cases.
    if (options_.features.hot_module_reloading)
        set_namespace_alias(ref, NamespaceAlias { namespace_ref, alias, record, false });
    import_item_refs_.insert(ref.key());
    import_bindings_[ref.key()] = ImportBinding { alias, namespace_ref, record };
}

Ref Parser::add_named_import(std::vector<FilePart>& parts, std::string_view path, const std::vector<std::string_view>& names,
                             const std::unordered_map<std::string_view, Ref>& refs, std::optional<Stmt> extra)
{
    const uint32_t record = add_generated_import_record(path, "file", false);
    return add_generated_import(parts, record, non_unique_name_of_path(path), names,
                                [&](std::string_view name) {
                                    auto it = refs.find(name);
                                    if (it == refs.end())
                                        internal_error("Internal error: a generated import names a symbol it was not given");
                                    return it->second;
                                },
                                extra);
}

// The import clause keeps the order of helpers, so a caller that wants name order runs
// sort_runtime_helpers first.
Ref Parser::add_runtime_helper_import(std::vector<FilePart>& parts, const std::vector<uint8_t>& helpers, std::optional<Stmt> extra)
{
    const uint32_t record = add_generated_import_record("kiv:wrap", "runtime", true);
    std::vector<std::string_view> names;
    for (uint8_t h : helpers) {
        // Checking for a filled slot here is what allows the lookup below to dereference it
        // without a test.
        if (h >= RuntimeImports::slot_count || !runtime_imports_.slots[h])
            internal_error("Internal error: a runtime helper is imported that the file never used");
        names.push_back(runtime_helper_name(h));
    }
    // ns ends with this function, so the symbol is given a copy in the lexer's arena.
    const std::string ns = "import_" + std::string(non_unique_name_of_path("kiv:wrap"));
    return add_generated_import(parts, record, lexer_.arena_copy(ns), names,
                                [&](std::string_view name) {
                                    // The shared builder passes names, not slots, so the slot is
                                    // searched for again by name.
                                    for (size_t slot = 0; slot < RuntimeImports::slot_count; ++slot)
                                        if (runtime_helper_name(slot) == name)
                                            return *runtime_imports_.slots[slot];
                                    internal_error("Internal error: unknown runtime helper");
                                },
                                extra);
}

// Calls lookup once per name, in order. An empty list still yields an import with its namespace
// symbol and record.
template<typename Lookup>
Ref Parser::add_generated_import(std::vector<FilePart>& parts, uint32_t record, std::string_view namespace_name,
                                 const std::vector<std::string_view>& names, Lookup lookup, std::optional<Stmt> extra)
{
    FilePart part;
    part.tag = FilePart::runtime_import;
    const Ref namespace_ref = new_symbol(SymbolKind::other, namespace_name);
    module_scope_->generated.push_back(namespace_ref);
    part.declared_symbols.emplace_back(namespace_ref, true);
    SImport s;
    s.namespace_ref = namespace_ref;
    s.import_record_index = record;
    s.is_single_line = true;
    for (std::string_view name : names) {
        const Ref ref = lookup(name);
        ClauseItem item;
        // Location -1 marks a node with no position in the source.
        item.name = LocRef { -1, ref };
        item.alias = Text(name);
        item.clause_name = Text(name);
        s.items.append(item);
        bind_generated_import(ref, name, namespace_ref, record, part);
    }
    part.stmts.append(Stmt::init(StmtTag::s_import, s, -1));
    // The extra statement follows the import in the same part, so the two stay together.
    if (extra)
        part.stmts.append(*extra);
    part.import_record_indices.push_back(record);
    parts.push_back(std::move(part));
    return namespace_ref;
}

// Returns the namespace symbol in both forms, though only the import statement refers to it
// directly.
Ref Parser::add_refresh_import(std::vector<FilePart>& parts, std::string_view path, const RefreshClause* clauses, size_t count,
                               bool as_require)
{
    const uint32_t record = add_generated_import_record(path, "file", false);
    FilePart part;
    part.tag = FilePart::runtime_import;
    const Ref namespace_ref = new_symbol(SymbolKind::other, "RefreshRuntime");
    module_scope_->generated.push_back(namespace_ref);
    part.declared_symbols.emplace_back(namespace_ref, true);
    SImport s;
    s.namespace_ref = namespace_ref;
    s.import_record_index = record;
    BObject pattern;
    // At most two clauses are read, whatever count says. If the first of two is disabled, only the
    // second is bound.
    for (size_t i = 0; i < count && i < 2; ++i) {
        const RefreshClause& clause = clauses[i];
        if (!clause.enabled)
            continue;
        // Clause symbols join the module scope here, whereas add_generated_import adds only its
        // namespace symbol.
        module_scope_->generated.push_back(clause.ref);
        bind_generated_import(clause.ref, clause.name, namespace_ref, record, part);
        if (as_require) {
            PropertyBinding property;
            // The key is the exported name and the value the local symbol, so the two may be
            // printed differently.
            property.key = append_string(EString::from_utf8(clause.name), -1);
            property.value = Binding::init(BindingTag::b_identifier, BIdentifier { clause.ref }, -1);
            pattern.properties.append(property);
        } else {
            ClauseItem item;
            item.name = LocRef { -1, clause.ref };
            item.alias = Text(clause.name);
            item.clause_name = Text(clause.name);
            s.items.append(item);
        }
    }
    if (as_require) {
        // const { a, b } = require("path"), the require naming its record.
        SLocal local;
        local.kind = LocalKind::const_;
        Decl decl;
        decl.binding = Binding::init(BindingTag::b_object, pattern, -1);
        decl.value = Expr::pair(ExprTag::e_require_string, record, 0, -1);
        local.decls.append(decl);
        part.stmts.append(append_local(local, -1));
    } else {
        part.stmts.append(Stmt::init(StmtTag::s_import, s, -1));
    }
    part.import_record_indices.push_back(record);
    parts.push_back(std::move(part));
    return namespace_ref;
}

} // namespace kiv::parser
