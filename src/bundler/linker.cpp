/*
 * Works out, before any code is printed, which files take part in a link, how each is wrapped and
 * which symbol every import stands for. LinkGraph::link drives the steps: walk_reachable fills
 * `order`, classify picks the module kinds and wrappers, export names are gathered, and
 * bind_imports connects imports to them. The steps share `meta`, with one record per source index,
 * and `symbols`, the linker's own symbol table, where binding means setting a symbol's `link`.
 * Each step reads what earlier ones left there, so their order matters. User errors are logged and
 * turn the result false without stopping the remaining steps.
 */
#include "bundler/linker.h"

#include <algorithm>
#include <memory>
#include <string>

#include "bundler/runtime_helpers.h"

namespace kiv::bundler {

using parser::ParseResult;

// link_bundle uses these names as error names, so changing one changes the error its callers see.
std::string_view link_status_name(LinkStatus status)
{
    switch (status) {
    case LinkStatus::ok:
        return "ok";
    case LinkStatus::import_resolution_failed:
        return "ImportResolutionFailed";
    case LinkStatus::build_failed:
        return "BuildFailed";
    }
    // Reached only by a value outside the enum, since the switch covers each enumerator.
    return "BuildFailed";
}

LinkGraph::LinkGraph(std::span<LinkFile> files, const LinkOptions& options, logger::Log& log)
    : files(files), options(options), log(log), symbols(files.size()), meta(files.size())
{
    // The linker renames and links its own copy; the parse results keep the parser's symbols.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].tree)
            symbols.symbols_for_source[i] = files[i].tree->symbols;
}

// Each string gets its own allocation. If the strings sat directly in the vector, its growth would
// move short ones, whose characters are stored inside the object, and break views already handed
// out.
std::string_view LinkGraph::keep(std::string text)
{
    names_.push_back(std::make_unique<std::string>(std::move(text)));
    return *names_.back();
}

// The name is copied through keep(), because callers pass temporaries such as "require_" + id.
// Appending may move the file's symbol list, so a pointer or reference into it must not be held
// across this call.
Ref LinkGraph::new_symbol(uint32_t source_index, std::string_view name)
{
    std::vector<Symbol>& list = symbols.symbols_for_source[source_index];
    Symbol symbol;
    symbol.declared_name = keep(std::string(name));
    symbol.kind = uint8_t(parser::SymbolKind::other);
    list.push_back(symbol);
    return Ref::make(source_index, uint32_t(list.size() - 1));
}

// Returns null for an unknown name. The result points into `resolved_exports`, so it holds only
// while that list does not grow; bind_imports runs after the last name has been added.
const ExportTarget* LinkGraph::find_export(uint32_t source_index, std::string_view alias) const
{
    const FileMeta& file = meta[source_index];
    auto it = file.resolved_index.find(alias);
    return it == file.resolved_index.end() ? nullptr : &file.resolved_exports[it->second].second;
}

// Post-order over every import record, so that a file comes after what it imports (the order ES
// modules run in). An explicit stack keeps deep import chains off the call stack.
void LinkGraph::walk_reachable(std::span<const uint32_t> entry_points)
{
    struct Frame {
        uint32_t source;
        uint32_t next_record;
    };
    std::vector<Frame> stack;
    for (uint32_t entry : entry_points) {
        // Skips an entry without a tree and one that an earlier entry already reached. The files
        // it leads to are in `order` by then.
        if (entry >= files.size() || !files[entry].tree || meta[entry].reachable)
            continue;
        meta[entry].is_entry = true;
        meta[entry].reachable = true;
        stack.push_back({ entry, 0 });
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // Example: if a imports b and c, and b imports c, the walk goes down a, b, c and
            // writes c, b, a.
            const std::vector<ImportRecord>& records = files[frame.source].tree->import_records;
            if (frame.next_record >= records.size()) {
                order.push_back(frame.source);
                stack.pop_back();
                continue;
            }
            // The record counter moves on before the push below, which may reallocate the stack
            // and invalidate `frame`.
            const uint32_t target = records[frame.next_record++].source_index;
            // The range check also drops external and unresolved paths, whose index names no file.
            if (target >= files.size() || !files[target].tree || meta[target].reachable)
                continue;
            // Marked when pushed and not when written, so an import cycle finds the file already
            // taken and the walk ends.
            meta[target].reachable = true;
            stack.push_back({ target, 0 });
        }
    }
    // Done again for the whole list: with entries a and b where a imports b, the loop above skips
    // b as already reachable and would leave it unmarked.
    for (uint32_t entry : entry_points)
        if (entry < files.size())
            meta[entry].is_entry = files[entry].tree != nullptr;
}

// `export default function f() {}` declares `f` and the default export's name: both are the one
// function, so the default's name links to it.
void LinkGraph::link_default_exports(uint32_t source)
{
    for (const parser::FilePart& part : files[source].tree->module.parts)
        for (const ast::Stmt& stmt : part.stmts) {
            if (!stmt.is(ast::StmtTag::s_export_default))
                continue;
            const ast::SExportDefault* s = stmt.as<ast::SExportDefault>();
            if (s->is_expr())
                continue;
            // Stays none when the statement is neither a function nor a class, and then nothing is
            // linked.
            Ref declared = Ref::none();
            if (s->stmt.is(ast::StmtTag::s_function))
                declared = s->stmt.as<ast::SFunction>()->func.name.ref;
            else if (s->stmt.is(ast::StmtTag::s_class))
                declared = s->stmt.as<ast::SClass>()->class_def.class_name.ref;
            // The link is left unset when the declaration has no name ref, or when its name
            // already is the default's own symbol, which would then link to itself.
            Symbol* symbol = symbols.get(s->default_name.ref);
            if (symbol && !declared.is_null() && !(declared == s->default_name.ref))
                symbol->link = declared;
        }
}

// Runs in separate passes because each needs the previous one finished for all files: first the
// module kinds, then the wraps that requires and dynamic imports force, then their spread along
// import statements, and last the generated names, which depend on the final wrap.
void LinkGraph::classify()
{
    // Files in `order` have a tree, as walk_reachable admits no others, so it is dereferenced
    // without a check.
    for (uint32_t source : order) {
        const ParseResult& tree = *files[source].tree;
        FileMeta& file = meta[source];
        // A file without import or export statements that touches `module` or `exports` is
        // CommonJS; so is a data file, whose one value becomes `module.exports`.
        file.is_common_js = tree.module.is_lazy_export ||
                            (tree.exports_kind == parser::ExportsKind::none && (tree.module.uses_exports || tree.module.uses_module)) ||
                            tree.exports_kind == parser::ExportsKind::cjs;
        file.is_async = tree.module.has_top_level_await;
        // One slot per import record, none until a statement supplies a namespace symbol.
        // bind_imports falls back to it when a binding carries no namespace of its own.
        file.record_namespace.assign(tree.import_records.size(), Ref::none());
        for (const parser::FilePart& part : tree.module.parts)
            for (const ast::Stmt& stmt : part.stmts) {
                if (stmt.is(ast::StmtTag::s_import)) {
                    const ast::SImport* s = stmt.as<ast::SImport>();
                    file.record_namespace[s->import_record_index] = s->namespace_ref;
                } else if (stmt.is(ast::StmtTag::s_export_from)) {
                    const ast::SExportFrom* s = stmt.as<ast::SExportFrom>();
                    file.record_namespace[s->import_record_index] = s->namespace_ref;
                } else if (stmt.is(ast::StmtTag::s_export_star)) {
                    const ast::SExportStar* s = stmt.as<ast::SExportStar>();
                    file.record_namespace[s->import_record_index] = s->namespace_ref;
                }
            }
        // Names the file itself exports; collect_export_star_names uses them to decide what
        // shadows a star.
        for (const auto& [alias, named] : tree.module.export_names)
            file.own_exports.emplace(alias, named.ref);
        link_default_exports(source);
    }
    // A file loaded by require() or import() runs when first asked for, so it is wrapped; an
    // ES module that a wrapped ES module imports is wrapped too, so that it still runs first.
    std::vector<uint32_t> wrapped_esm;
    for (uint32_t source : order) {
        FileMeta& file = meta[source];
        if (file.is_common_js)
            file.wrap = Wrap::common_js;
        for (const ImportRecord& record : files[source].tree->import_records) {
            const uint32_t target = record.source_index;
            // `reachable` also implies that the target has a tree, which the code below relies on.
            if (target >= files.size() || !meta[target].reachable)
                continue;
            // A required file without import or export statements is CommonJS.
            if (record.kind == ImportKind::require_call && !meta[target].is_common_js &&
                files[target].tree->exports_kind == parser::ExportsKind::none) {
                meta[target].is_common_js = true;
                // Set here as well as the kind, because the target may already have had its turn
                // in this loop.
                meta[target].wrap = Wrap::common_js;
            }
            // With code splitting an import() target is an entry point of its own chunk instead.
            const bool splits = record.kind == ImportKind::dynamic_import && options.code_splitting &&
                                options.format == OutputFormat::esm;
            // The last test keeps a target that is required or dynamically imported several times
            // from being queued twice.
            if ((record.kind == ImportKind::require_call || record.kind == ImportKind::dynamic_import) && !splits &&
                !meta[target].is_common_js && meta[target].wrap != Wrap::esm) {
                meta[target].wrap = Wrap::esm;
                meta[target].needs_exports_object = true;
                wrapped_esm.push_back(target);
            }
            // Tested after the change above: only a target that is still an ES module needs its
            // exports converted for require().
            if (record.kind == ImportKind::require_call && !meta[target].is_common_js)
                helpers |= helper_to_common_js;
        }
    }
    // Example: if a requires b and b imports c, b was queued above, and taking it out here wraps c
    // too.
    while (!wrapped_esm.empty()) {
        const uint32_t source = wrapped_esm.back();
        wrapped_esm.pop_back();
        for (const ImportRecord& record : files[source].tree->import_records) {
            const uint32_t target = record.source_index;
            if (target >= files.size() || !meta[target].reachable || record.kind != ImportKind::import_statement)
                continue;
            // CommonJS files already carry their own wrap. Because only an unwrapped file is
            // queued, a cycle of imports cannot keep this loop going.
            if (meta[target].wrap == Wrap::none) {
                meta[target].wrap = Wrap::esm;
                wrapped_esm.push_back(target);
            }
        }
    }
    for (uint32_t source : order) {
        FileMeta& file = meta[source];
        std::string_view base = module_base_name(files[source].source->path_text);
        std::string id;
        for (char c : base)
            id += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') ? c : '_';
        if (file.wrap == Wrap::common_js)
            file.wrapper_ref = new_symbol(source, "require_" + id);
        else if (file.wrap == Wrap::esm)
            file.wrapper_ref = new_symbol(source, "init_" + id);
        // A wrapped ES module gets both symbols. A CommonJS file gets no exports symbol, so
        // bind_imports goes through the importer's namespace symbol instead.
        if (!file.is_common_js)
            file.exports_ref = new_symbol(source, id + "_exports");
    }
}

// The names a file re-exports through `export *`, walked depth first over the chain; a name the
// file (or a file nearer on the chain) exports itself shadows the star, and two stars that give
// the same name from different files make it ambiguous.
void LinkGraph::collect_export_star_names(uint32_t root)
{
    struct Frame {
        uint32_t source;
        size_t next_star;
    };
    // The names land in the root's record only. Its own exports are there already, because link()
    // adds them before calling this.
    FileMeta& resolved = meta[root];
    std::vector<Frame> stack { { root, 0 } };
    // Only files on the current path are skipped, which cuts cycles. A file reached by two
    // branches is walked again, since what shadows its names depends on the path.
    auto on_stack = [&](uint32_t source) {
        return std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.source == source; });
    };
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const ParseResult& tree = *files[frame.source].tree;
        const std::vector<uint32_t>& stars = tree.module.reexport_star_records;
        if (frame.next_star >= stars.size()) {
            stack.pop_back();
            continue;
        }
        // The counter moves on before the push at the end of the loop, which can invalidate
        // `frame`.
        const uint32_t record_index = stars[frame.next_star++];
        const uint32_t other = tree.import_records[record_index].source_index;
        // What an external or CommonJS file exports is not known while linking, so the root is
        // flagged and missing names are looked up at run time.
        if (other >= files.size() || !files[other].tree || meta[other].is_common_js) {
            resolved.has_dynamic_exports = true;
            continue;
        }
        if (on_stack(other))
            continue;
        for (const auto& [alias, named] : files[other].tree->module.export_names) {
            // By the ES module rules, `export *` does not pass on the default export.
            if (alias == "default")
                continue;
            // The stack holds the root and the files between it and `other`. `other` itself is
            // pushed only afterwards, so its names do not shadow themselves.
            bool shadowed = false;
            for (const Frame& f : stack)
                if (meta[f.source].own_exports.count(alias))
                    shadowed = true;
            if (shadowed)
                continue;
            // The first file found supplies the target and others are noted beside it: if the root
            // stars b and c and both export x, the target is b's x and `ambiguous` holds c's.
            // Meeting the same file again adds nothing.
            auto it = resolved.resolved_index.find(alias);
            if (it == resolved.resolved_index.end()) {
                resolved.resolved_index.emplace(alias, uint32_t(resolved.resolved_exports.size()));
                resolved.resolved_exports.push_back({ alias, ExportTarget { named.ref, other, {} } });
            } else {
                ExportTarget& existing = resolved.resolved_exports[it->second].second;
                if (existing.source_index != other)
                    existing.ambiguous.emplace_back(other, named.ref);
            }
        }
        stack.push_back({ other, 0 });
    }
}

// A file that imports (with an import statement) a file whose top level awaits must await it too.
void LinkGraph::propagate_async()
{
    // One pass carries the flag up an import chain because `order` lists imported files first: if
    // c awaits, b imports c and a imports b, then b is marked before a is looked at. A require()
    // or import() record does not pass it on.
    for (uint32_t source : order) {
        if (meta[source].is_async)
            continue;
        for (const ImportRecord& record : files[source].tree->import_records)
            if (record.kind == ImportKind::import_statement && record.source_index < files.size() &&
                meta[record.source_index].is_async) {
                meta[source].is_async = true;
                break;
            }
    }
}

// Each import ends in one of three ways: its symbol links to the exported one, it is entered in
// `import_members` as a property read from a namespace, or it is left as it is. An error makes the
// result false, but the loop goes on so that the file's other bad imports are reported too.
bool LinkGraph::bind_imports(uint32_t source)
{
    const LinkFile& importer = files[source];
    const ParseResult& tree = *importer.tree;
    FileMeta& file = meta[source];
    bool ok = true;
    for (const auto& [ref, named] : tree.module.import_bindings) {
        if (named.import_record_index >= tree.import_records.size())
            continue;
        const ImportRecord& record = tree.import_records[named.import_record_index];
        // An import without a name counts as one of the whole namespace.
        const bool star = named.is_star || named.alias.empty();
        const Ref namespace_ref = named.namespace_ref.is_null() ? file.record_namespace[named.import_record_index]
                                                                : named.namespace_ref;
        Symbol* symbol = symbols.get(ref);
        if (!symbol)
            continue;
        const uint32_t target = record.source_index;
        if (target >= files.size() || !files[target].tree) {
            // An external module: kept as an import in ES output, else read through require(). A
            // member read through the namespace stays one.
            if ((options.format != OutputFormat::esm || named.from_property) && !star && !namespace_ref.is_null())
                import_members[ref.key()] = { namespace_ref, named.alias };
            continue;
        }
        FileMeta& other = meta[target];
        // Names of a CommonJS file cannot be checked here, so a named import becomes a member read
        // on the namespace symbol, and a missing one is no link error.
        if (other.is_common_js) {
            if (star) {
                // A symbol that already is the namespace must not be linked to itself.
                if (!(namespace_ref == ref) && !namespace_ref.is_null())
                    symbol->link = namespace_ref;
            } else if (!namespace_ref.is_null()) {
                import_members[ref.key()] = { namespace_ref, named.alias };
            }
            continue;
        }
        if (star) {
            // A namespace read only through its members (now import items) needs no object.
            if (symbol->use_count_estimate > 0)
                other.needs_exports_object = true;
            symbol->link = other.exports_ref;
            continue;
        }
        const ExportTarget* found = find_export(target, named.alias);
        // The name may still exist at run time, or was read as a property, where a missing member
        // is no error. Either way the read needs a real exports object.
        if (!found && (other.has_dynamic_exports || named.from_property)) {
            other.needs_exports_object = true;
            import_members[ref.key()] = { other.exports_ref, named.alias };
            continue;
        }
        if (!found) {
            const std::string_view shown = files[target].pretty_path.empty() ? files[target].source->path_text
                                                                              : files[target].pretty_path;
            std::string alias(named.alias);
            log.add_error_fmt(importer.source, logger::Range { named.alias_loc, int32_t(named.alias.size()) },
                              "No matching export in \"%.*s\" for import \"%s\"", int(shown.size()), shown.data(),
                              alias.c_str());
            ok = false;
            continue;
        }
        // Only noted for now, since drop_false_ambiguities may still clear it. The import is
        // linked to the first candidate meanwhile, and `found` stays valid because the export
        // lists no longer grow.
        if (!found->ambiguous.empty())
            ambiguous_imports_.push_back({ source, ref, named.alias, named.alias_loc, found });
        // A re-export chain that comes back to this import never reaches a value.
        if (symbols.follow(found->ref) == ref) {
            std::string alias(named.alias);
            log.add_error_fmt(importer.source, logger::Range { named.alias_loc, int32_t(named.alias.size()) },
                              "Detected cycle while resolving import \"%s\"", alias.c_str());
            ok = false;
            continue;
        }
        if (!(found->ref == ref))
            symbol->link = found->ref;
    }
    return ok;
}

// Two stars that reach the same binding through different files (a name re-exported by both)
// give one export, not an ambiguous one; that is only known once imports are bound.
void LinkGraph::drop_false_ambiguities()
{
    for (uint32_t source : order)
        for (auto& [alias, target] : meta[source].resolved_exports) {
            if (target.ambiguous.empty())
                continue;
            // Example: the root stars b and c, and both re-export x from d. Both symbols lead to
            // d's x, so c's entry is erased and the name is plain again.
            const Ref bound = symbols.follow(target.ref);
            std::erase_if(target.ambiguous, [&](const std::pair<uint32_t, Ref>& other) { return symbols.follow(other.second) == bound; });
        }
}

bool LinkGraph::report_ambiguous_imports()
{
    bool ok = true;
    // The pending records point at the targets themselves, so they see the lists as
    // drop_false_ambiguities left them; an emptied list means no conflict.
    for (const PendingImport& pending : ambiguous_imports_) {
        if (pending.target->ambiguous.empty())
            continue;
        std::string alias(pending.alias);
        log.add_error_fmt(files[pending.source].source, logger::Range { pending.alias_loc, int32_t(pending.alias.size()) },
                          "Ambiguous import \"%s\" has multiple matching exports", alias.c_str());
        ok = false;
    }
    ambiguous_imports_.clear();
    return ok;
}

// Returns false if an import could not be resolved. The steps must keep this order: export lists
// are complete before imports are bound, and imports are bound before ambiguities are judged.
bool LinkGraph::link(std::span<const uint32_t> entry_points)
{
    walk_reachable(entry_points);
    classify();
    for (uint32_t source : order) {
        FileMeta& file = meta[source];
        if (file.is_common_js)
            continue;
        // Own names go in before the star names, so that they are the ones found under their
        // alias.
        for (const auto& [alias, named] : files[source].tree->module.export_names) {
            file.resolved_index.emplace(alias, uint32_t(file.resolved_exports.size()));
            file.resolved_exports.push_back({ alias, ExportTarget { named.ref, source, {} } });
        }
    }
    for (uint32_t source : order)
        if (!meta[source].is_common_js)
            collect_export_star_names(source);
    // With names known only at run time, the exports object has to exist and be filled then, which
    // takes these helpers.
    for (uint32_t source : order)
        if (meta[source].has_dynamic_exports) {
            meta[source].needs_exports_object = true;
            helpers |= helper_re_export | helper_to_esm;
        }
    propagate_async();
    bool ok = true;
    // `&=` does not short-circuit, so files after a failed one are still bound and their errors
    // logged.
    for (uint32_t source : order)
        ok &= bind_imports(source);
    // Waits until the last file is bound, as links are still being added up to then.
    symbols.follow_all();
    drop_false_ambiguities();
    ok &= report_ambiguous_imports();
    for (uint32_t source : order) {
        FileMeta& file = meta[source];
        // Names that are still ambiguous are left out. Sorting makes the list independent of the
        // order in which the stars were walked.
        for (const auto& [alias, target] : file.resolved_exports)
            if (target.ambiguous.empty())
                file.sorted_export_aliases.push_back(alias);
        std::sort(file.sorted_export_aliases.begin(), file.sorted_export_aliases.end());
    }
    return ok;
}

} // namespace kiv::bundler
