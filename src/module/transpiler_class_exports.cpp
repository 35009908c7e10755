// `exports.eliminate` and `exports.replace` of `Kiv.Transpiler`: a rewrite of the module's top-level
// export statements after the parse. An eliminated export is gone with its declaration; a replaced
// one keeps its name and exports the given constant instead of its value. A replacement given as
// `[name, value]` exports the constant under that other name in place of the export: the
// declaration stays as a local of the module (tree shaking drops it when nothing else uses it).
// Engine-free.
#include "module/transpiler_class.h"

#include "toolchain/parser/parser.h"

namespace kiv::module_loader {

namespace {

using ast::Expr;
using ast::ExprTag;
using ast::Stmt;
using ast::StmtTag;

Expr constant_expr(const DefineValue& value, int32_t loc)
{
    switch (value.kind) {
    case DefineValue::Kind::null: return Expr::init_tag(ExprTag::e_null, loc);
    case DefineValue::Kind::boolean: return Expr::boolean(value.boolean, loc);
    case DefineValue::Kind::number: return Expr::number(value.number, loc);
    case DefineValue::Kind::string: return Expr::init_string(ast::EString::from_utf8(value.text), loc, nullptr);
    default: return Expr::init_tag(ExprTag::e_undefined, loc);
    }
}

// `export var name = constant`.
Stmt exported_var(Ref ref, const DefineValue& value, int32_t loc)
{
    ast::Decl decl { ast::Binding::init(ast::BindingTag::b_identifier, ast::BIdentifier { ref }, loc), constant_expr(value, loc) };
    ast::SLocal local;
    local.decls = ast::List<ast::Decl>::copy_of(&decl, 1);
    local.is_export = true;
    local.kind = ast::LocalKind::var;
    return Stmt::init(StmtTag::s_local, local, loc);
}

class ExportRewrite {
public:
    ExportRewrite(const TranspilerOptions& options, parser::ParseResult& parsed, logger::Log& log)
        : options_(options)
        , parsed_(parsed)
        , log_(log)
    {
    }

    bool run()
    {
        if (!declare_aliases())
            return false;
        parser::ModuleSummary& module = parsed_.module;
        // The printed statements are the parts' statements together; rewriting each part keeps the
        // parts right for tree shaking. Anything else (a REPL input) is rewritten as one list.
        size_t in_parts = 0;
        for (const parser::FilePart& part : module.parts)
            in_parts += part.stmts.len;
        if (module.finished && !module.parts.empty() && in_parts == parsed_.stmts.len) {
            // A constant exported under a new name is a part of its own: it does not keep the
            // declaration it replaced alive.
            ast::List<Stmt> all;
            std::vector<parser::FilePart> parts;
            for (parser::FilePart& part : module.parts) {
                std::vector<Stmt> injected;
                part.stmts = rewrite_list(part.stmts, &injected);
                parts.push_back(std::move(part));
                for (const Stmt& stmt : parts.back().stmts)
                    all.append(stmt);
                if (injected.empty())
                    continue;
                parser::FilePart exports;
                exports.stmts = ast::List<Stmt>::copy_of(injected.data(), uint32_t(injected.size()));
                for (const Stmt& stmt : injected) {
                    exports.declared_symbols.emplace_back(stmt.as<ast::SLocal>()->decls[0].binding.as<ast::BIdentifier>()->ref, true);
                    all.append(stmt);
                }
                parts.push_back(std::move(exports));
            }
            module.parts = std::move(parts);
            parsed_.stmts = all;
        } else {
            parsed_.stmts = rewrite_list(parsed_.stmts, nullptr);
        }
        auto& named = parsed_.named_exports;
        std::erase_if(named, [&](const auto& entry) { return eliminated(entry.first) || alias_of(entry.first); });
        for (const auto& [name, ref] : alias_refs_)
            named.emplace_back(name, parser::NamedExport { ref, -1 });
        return true;
    }

private:
    bool eliminated(std::string_view name) const { return options_.eliminate.contains(std::string(name)); }

    const TranspilerOptions::Replacement* replacement(std::string_view name) const
    {
        for (const auto& entry : options_.replace)
            if (entry.name == name)
                return &entry;
        return nullptr;
    }
    // A replacement that keeps the export's name.
    const TranspilerOptions::Replacement* plain(std::string_view name) const
    {
        const auto* entry = replacement(name);
        return entry && (!entry->alias || *entry->alias == name) ? entry : nullptr;
    }
    // A replacement under another name, with the symbol made for that name.
    const TranspilerOptions::Replacement* alias_of(std::string_view name) const
    {
        const auto* entry = replacement(name);
        return entry && entry->alias && *entry->alias != name ? entry : nullptr;
    }
    Ref alias_ref(const TranspilerOptions::Replacement& entry) const
    {
        for (const auto& [name, ref] : alias_refs_)
            if (name == *entry.alias)
                return ref;
        return Ref::none();
    }

    // One symbol per new export name. A name the module already declares, exports or reads as a
    // global would change what its code means: that is an error.
    bool declare_aliases()
    {
        Scope* module_scope = parsed_.module_scope();
        for (const auto& entry : options_.replace) {
            if (!entry.alias || *entry.alias == entry.name || eliminated(entry.name))
                continue;
            bool exported = false;
            for (const auto& [name, named] : parsed_.named_exports)
                exported = exported || name == entry.name;
            if (!exported)
                continue;
            const std::string_view alias = *entry.alias;
            bool taken = module_scope && module_scope->find_member(alias);
            for (const auto& [name, named] : parsed_.named_exports)
                taken = taken || (name == alias && !replacement(name) && !eliminated(name));
            for (const Symbol& symbol : parsed_.symbols)
                taken = taken || (symbol.kind == Symbol::unbound && symbol.declared_name == alias);
            for (const auto& [name, ref] : alias_refs_)
                taken = taken || name == alias;
            if (taken) {
                log_.add_message(logger::Kind::error, nullptr, logger::Range {},
                                 "exports.replace cannot export \"" + entry.name + "\" as \"" + std::string(alias)
                                     + "\": the module already has that name");
                return false;
            }
            Symbol symbol;
            symbol.declared_name = alias;
            symbol.kind = uint8_t(parser::SymbolKind::hoisted);
            symbol.must_keep_name = true;
            const uint32_t source = parsed_.named_exports.empty() ? 0 : parsed_.named_exports.front().second.ref.source_index();
            alias_refs_.emplace_back(alias, Ref::make(source, uint32_t(parsed_.symbols.size())));
            parsed_.symbols.push_back(symbol);
        }
        return true;
    }

    std::string_view name_of(Ref ref) const
    {
        if (ref.tag() != Ref::Tag::symbol || ref.inner_index() >= parsed_.symbols.size())
            return {};
        return parsed_.symbols[ref.inner_index()].declared_name;
    }

    void add_alias_export(std::vector<Stmt>& out, std::string_view name, int32_t loc) const
    {
        if (const auto* entry = alias_of(name))
            out.push_back(exported_var(alias_ref(*entry), entry->value, loc));
    }

    // Drops the clause items exported under an eliminated or renamed name; the renamed ones are
    // exported after the statement.
    void filter_items(ast::List<ast::ClauseItem>& items, std::vector<Stmt>& after, int32_t loc) const
    {
        uint32_t kept = 0;
        for (const ast::ClauseItem& item : items) {
            if (eliminated(item.alias.view()))
                continue;
            if (alias_of(item.alias.view())) {
                add_alias_export(after, item.alias.view(), loc);
                continue;
            }
            items[kept++] = item;
        }
        items.len = kept;
    }

    // The rewritten statements; the constants exported under new names go to `injected` when it is
    // given, else after the statement they replace.
    ast::List<Stmt> rewrite_list(const ast::List<Stmt>& stmts, std::vector<Stmt>* injected) const
    {
        std::vector<Stmt> out;
        for (Stmt stmt : stmts) {
            std::vector<Stmt> after;
            rewrite(stmt, out, after);
            (injected ? *injected : out).insert((injected ? *injected : out).end(), after.begin(), after.end());
        }
        return ast::List<Stmt>::copy_of(out.data(), uint32_t(out.size()));
    }

    // `out` gets what stays of the statement, `injected` the constants exported under new names.
    void rewrite(Stmt stmt, std::vector<Stmt>& out, std::vector<Stmt>& injected) const
    {
        switch (stmt.tag) {
        case StmtTag::s_local: {
            auto* local = stmt.as<ast::SLocal>();
            if (!local->is_export)
                break;
            std::vector<ast::Decl> kept, unexported;
            std::vector<Stmt> after;
            for (ast::Decl decl : local->decls) {
                if (decl.binding.tag == ast::BindingTag::b_identifier) {
                    std::string_view name = name_of(decl.binding.as<ast::BIdentifier>()->ref);
                    if (eliminated(name))
                        continue;
                    if (alias_of(name)) {
                        unexported.push_back(decl);
                        add_alias_export(after, name, decl.binding.loc);
                        continue;
                    }
                    if (const auto* entry = plain(name))
                        decl.value = constant_expr(entry->value, decl.value.is_present() ? decl.value.loc : decl.binding.loc);
                }
                kept.push_back(decl);
            }
            if (!unexported.empty()) {
                ast::SLocal local_only = *local;
                local_only.is_export = false;
                local_only.decls = ast::List<ast::Decl>::copy_of(unexported.data(), uint32_t(unexported.size()));
                out.push_back(Stmt::init(StmtTag::s_local, local_only, stmt.loc));
            }
            if (!kept.empty()) {
                local->decls = ast::List<ast::Decl>::copy_of(kept.data(), uint32_t(kept.size()));
                out.push_back(stmt);
            }
            injected.insert(injected.end(), after.begin(), after.end());
            return;
        }
        case StmtTag::s_function: {
            auto* function = stmt.as<ast::SFunction>();
            if (!(function->func.flags & ast::FunctionDef::is_export))
                break;
            std::string_view name = name_of(function->func.name.ref);
            if (eliminated(name))
                return;
            if (alias_of(name)) {
                function->func.flags &= uint8_t(~ast::FunctionDef::is_export);
                out.push_back(stmt);
                add_alias_export(injected, name, stmt.loc);
                return;
            }
            if (const auto* entry = plain(name))
                stmt = exported_var(function->func.name.ref, entry->value, stmt.loc);
            break;
        }
        case StmtTag::s_class: {
            auto* declaration = stmt.as<ast::SClass>();
            if (!declaration->is_export)
                break;
            std::string_view name = name_of(declaration->class_def.class_name.ref);
            if (eliminated(name))
                return;
            if (alias_of(name)) {
                declaration->is_export = false;
                out.push_back(stmt);
                add_alias_export(injected, name, stmt.loc);
                return;
            }
            if (const auto* entry = plain(name))
                stmt = exported_var(declaration->class_def.class_name.ref, entry->value, stmt.loc);
            break;
        }
        case StmtTag::s_export_clause:
        case StmtTag::s_export_from: {
            auto& items = stmt.is(StmtTag::s_export_clause) ? stmt.as<ast::SExportClause>()->items : stmt.as<ast::SExportFrom>()->items;
            if (items.empty())
                break;
            filter_items(items, injected, stmt.loc);
            if (!items.empty())
                out.push_back(stmt);
            return;
        }
        case StmtTag::s_export_default: {
            if (eliminated("default"))
                return;
            auto* export_default = stmt.as<ast::SExportDefault>();
            if (alias_of("default")) {
                // A named function or class stays as a local declaration; a bare value goes.
                if (!export_default->is_expr() && declares_name(export_default->stmt))
                    out.push_back(export_default->stmt);
                add_alias_export(injected, "default", stmt.loc);
                return;
            }
            if (const auto* entry = plain("default")) {
                export_default->expr = constant_expr(entry->value, stmt.loc);
                export_default->stmt = Stmt::absent();
            }
            break;
        }
        default:
            break;
        }
        out.push_back(stmt);
    }

    static bool declares_name(Stmt stmt)
    {
        if (stmt.is(StmtTag::s_function))
            return !stmt.as<ast::SFunction>()->func.name.ref.is_null();
        if (stmt.is(StmtTag::s_class))
            return !stmt.as<ast::SClass>()->class_def.class_name.ref.is_null();
        return false;
    }

    const TranspilerOptions& options_;
    parser::ParseResult& parsed_;
    logger::Log& log_;
    std::vector<std::pair<std::string_view, Ref>> alias_refs_;
};

} // namespace

bool apply_export_options(const TranspilerOptions& options, parser::ParseResult& parsed, logger::Log& log)
{
    if (options.eliminate.empty() && options.replace.empty())
        return true;
    return ExportRewrite(options, parsed, log).run();
}

} // namespace kiv::module_loader
