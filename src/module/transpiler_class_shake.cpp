// Tree shaking of one file on its own (`Kiv.Transpiler` with tree shaking on, which a non-empty
// `exports.eliminate` turns on): after the export rewrite, a part stays when it has effects of
// its own, exports something, or declares a symbol a kept part uses; unused imports go too when
// they are trimmed. Nothing outside the file is known, so an import with no names (run for its
// effects) always stays, and a script (whose top level is global) or a file with a direct eval is
// not shaken. Engine-free.
#include "module/transpiler_class.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "toolchain/parser/parser.h"

namespace kiv::module_loader {

namespace {

using ast::Stmt;
using ast::StmtTag;

bool exports_something(Stmt stmt)
{
    switch (stmt.tag) {
    case StmtTag::s_export_clause:
    case StmtTag::s_export_default:
    case StmtTag::s_export_equals:
    case StmtTag::s_export_from:
    case StmtTag::s_export_star:
        return true;
    case StmtTag::s_local: return stmt.as<ast::SLocal>()->is_export;
    case StmtTag::s_function: return stmt.as<ast::SFunction>()->func.flags & ast::FunctionDef::is_export;
    case StmtTag::s_class: return stmt.as<ast::SClass>()->is_export;
    default: return false;
    }
}

class Shaker {
public:
    Shaker(parser::ParseResult& parsed, bool trim_unused_imports)
        : parsed_(parsed)
        , parts_(parsed.module.parts)
        , trim_(trim_unused_imports)
    {
    }

    void run()
    {
        std::unordered_map<uint64_t, std::vector<size_t>> declared_by;
        for (size_t i = 0; i < parts_.size(); ++i)
            for (const auto& [ref, top_level] : parts_[i].declared_symbols)
                declared_by[follow(ref).key()].push_back(i);

        std::vector<bool> live(parts_.size(), false);
        std::vector<size_t> work;
        for (size_t i = 0; i < parts_.size(); ++i)
            if (is_root(parts_[i])) {
                live[i] = true;
                work.push_back(i);
            }
        while (!work.empty()) {
            const parser::FilePart& part = parts_[work.back()];
            work.pop_back();
            for (const auto& [ref, count] : part.symbol_uses) {
                if (count == 0)
                    continue;
                auto it = declared_by.find(follow(ref).key());
                if (it == declared_by.end())
                    continue;
                for (size_t declaring : it->second)
                    if (!live[declaring]) {
                        live[declaring] = true;
                        work.push_back(declaring);
                    }
            }
        }

        for (size_t i = 0; i < parts_.size(); ++i)
            if (live[i])
                for (const auto& [ref, count] : parts_[i].symbol_uses)
                    live_uses_[follow(ref).key()] += count;

        std::vector<parser::FilePart> kept;
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (!live[i]) {
                drop_records(parts_[i]);
                continue;
            }
            if (trim_ && parts_[i].tag == parser::FilePart::ordinary)
                trim_import_names(parts_[i]);
            if (!parts_[i].stmts.empty())
                kept.push_back(std::move(parts_[i]));
        }
        // Parts are made for dropping, not for reading: the output keeps the order of the source
        // (the directive prologue and generated imports first, as the parser placed them) and a
        // declaration split into one part per declarator is one statement again.
        auto position = [](const parser::FilePart& part) {
            return part.tag != parser::FilePart::ordinary || part.stmts[0].is(StmtTag::s_directive) ? INT32_MIN : part.stmts[0].loc;
        };
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const parser::FilePart& a, const parser::FilePart& b) { return position(a) < position(b); });
        ast::List<Stmt> all;
        for (const parser::FilePart& part : kept)
            for (const Stmt& stmt : part.stmts) {
                // Only a part's first statement can continue the previous part's declaration.
                if (!all.empty() && &stmt == &part.stmts[0] && joins(all[all.len - 1], stmt)) {
                    auto* into = all[all.len - 1].as<ast::SLocal>();
                    ast::List<ast::Decl> decls;
                    for (const ast::Decl& decl : into->decls)
                        decls.append(decl);
                    for (const ast::Decl& decl : stmt.as<ast::SLocal>()->decls)
                        decls.append(decl);
                    ast::SLocal joined = *into;
                    joined.decls = decls;
                    all[all.len - 1] = Stmt::init(StmtTag::s_local, joined, all[all.len - 1].loc);
                    continue;
                }
                all.append(stmt);
            }
        parts_ = std::move(kept);
        parsed_.stmts = all;
    }

private:
    // Declarators of one declaration, split into parts of their own.
    static bool joins(Stmt previous, Stmt next)
    {
        if (!previous.is(StmtTag::s_local) || !next.is(StmtTag::s_local) || previous.loc != next.loc)
            return false;
        const auto* a = previous.as<ast::SLocal>();
        const auto* b = next.as<ast::SLocal>();
        return a->kind == b->kind && a->is_export == b->is_export;
    }

    Ref follow(Ref ref) const
    {
        for (int steps = 0; steps < 64; ++steps) {
            if (ref.tag() != Ref::Tag::symbol || ref.inner_index() >= parsed_.symbols.size())
                return ref;
            const Ref link = parsed_.symbols[ref.inner_index()].link;
            if (link.tag() == Ref::Tag::invalid || link.is_null() || link == ref)
                return ref;
            ref = link;
        }
        return ref;
    }

    uint32_t uses(Ref ref) const
    {
        auto it = live_uses_.find(follow(ref).key());
        return it == live_uses_.end() ? 0 : it->second;
    }

    static bool names_something(const ast::SImport& import)
    {
        return import.default_name.loc >= 0 || import.star_name_loc >= 0 || import.items.len > 0;
    }

    bool is_root(const parser::FilePart& part) const
    {
        // A part whose statements were all eliminated is dead unless kept code uses what it declares.
        if (part.tag != parser::FilePart::ordinary)
            return true;
        if (part.stmts.empty())
            return false;
        bool only_imports = true;
        for (const Stmt& stmt : part.stmts) {
            if (exports_something(stmt) || stmt.is(StmtTag::s_directive))
                return true;
            if (stmt.is(StmtTag::s_import)) {
                if (!trim_ || !names_something(*stmt.as<ast::SImport>()))
                    return true;
            } else {
                only_imports = false;
            }
        }
        return only_imports ? false : !part.can_be_removed_if_unused;
    }

    void mark_unused(uint32_t record)
    {
        if (record < parsed_.import_record_details.size())
            parsed_.import_record_details[record].flags |= parser::ImportRecordDetails::is_unused;
    }

    // A dropped part's imports are not imports of the output: scans leave them out.
    void drop_records(const parser::FilePart& part)
    {
        for (const Stmt& stmt : part.stmts)
            if (stmt.is(StmtTag::s_import))
                mark_unused(stmt.as<ast::SImport>()->import_record_index);
    }

    // Names of a kept import that only dropped code used.
    void trim_import_names(parser::FilePart& part)
    {
        uint32_t kept_stmts = 0;
        for (Stmt stmt : part.stmts) {
            if (stmt.is(StmtTag::s_import)) {
                auto* import = stmt.as<ast::SImport>();
                const bool had_names = names_something(*import);
                if (import->default_name.loc >= 0 && uses(import->default_name.ref) == 0)
                    import->default_name = ast::LocRef {};
                if (import->star_name_loc >= 0 && uses(import->namespace_ref) == 0)
                    import->star_name_loc = -1;
                uint32_t kept = 0;
                for (const ast::ClauseItem& item : import->items)
                    if (uses(item.name.ref) > 0)
                        import->items[kept++] = item;
                import->items.len = kept;
                if (had_names && !names_something(*import)) {
                    mark_unused(import->import_record_index);
                    continue;
                }
            }
            part.stmts[kept_stmts++] = stmt;
        }
        part.stmts.len = kept_stmts;
    }

    parser::ParseResult& parsed_;
    std::vector<parser::FilePart>& parts_;
    bool trim_;
    std::unordered_map<uint64_t, uint32_t> live_uses_;
};

} // namespace

void shake_unused_parts(parser::ParseResult& parsed, bool trim_unused_imports)
{
    parser::ModuleSummary& module = parsed.module;
    size_t in_parts = 0;
    for (const parser::FilePart& part : module.parts)
        in_parts += part.stmts.len;
    // Only the parts' statements together can be shaken by parts (a REPL input is not). A script's
    // top level is global: other scripts may use what it declares.
    if (!module.finished || module.parts.size() < 2 || in_parts != parsed.stmts.len || parsed.exports_kind == parser::ExportsKind::none)
        return;
    // A direct eval can name any top-level symbol: nothing there is unused.
    if (const Scope* scope = parsed.module_scope(); scope && scope->contains_direct_eval)
        return;
    Shaker(parsed, trim_unused_imports).run();
}

} // namespace kiv::module_loader
