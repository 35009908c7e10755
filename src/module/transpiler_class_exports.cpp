// `exports.eliminate` and `exports.replace` of `Kiv.Transpiler`: a rewrite of the module's top-level
// export statements after the parse. An eliminated export is gone with its declaration; a replaced
// one keeps its name and exports the given constant instead of its value. Engine-free.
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

class ExportRewrite {
public:
    ExportRewrite(const TranspilerOptions& options, parser::ParseResult& parsed)
        : options_(options)
        , parsed_(parsed)
    {
    }

    void run()
    {
        ast::List<Stmt>& stmts = parsed_.stmts;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < stmts.len; ++i) {
            Stmt stmt = stmts[i];
            if (rewrite(stmt))
                stmts[kept++] = stmt;
        }
        stmts.len = kept;
        auto& named = parsed_.named_exports;
        std::erase_if(named, [&](const auto& entry) { return eliminated(entry.first); });
    }

private:
    bool eliminated(std::string_view name) const { return options_.eliminate.contains(std::string(name)); }

    const TranspilerOptions::Replacement* replacement(std::string_view name) const
    {
        // The `[name, value]` form is kept for a later step; only plain values are applied.
        for (const auto& entry : options_.replace)
            if (entry.name == name && !entry.alias)
                return &entry;
        return nullptr;
    }

    std::string_view name_of(Ref ref) const
    {
        if (ref.tag() != Ref::Tag::symbol || ref.inner_index() >= parsed_.symbols.size())
            return {};
        return parsed_.symbols[ref.inner_index()].declared_name;
    }

    // `export var name = constant` in place of a function or class declaration.
    static Stmt exported_var(Ref ref, const DefineValue& value, int32_t loc)
    {
        ast::Decl decl { ast::Binding::init(ast::BindingTag::b_identifier, ast::BIdentifier { ref }, loc), constant_expr(value, loc) };
        ast::SLocal local;
        local.decls = ast::List<ast::Decl>::copy_of(&decl, 1);
        local.is_export = true;
        local.kind = ast::LocalKind::var;
        return Stmt::init(StmtTag::s_local, local, loc);
    }

    // Drops the clause items exported under an eliminated name; false when none is left.
    bool filter_items(ast::List<ast::ClauseItem>& items) const
    {
        if (items.empty())
            return true;
        uint32_t kept = 0;
        for (const ast::ClauseItem& item : items)
            if (!eliminated(item.alias.view()))
                items[kept++] = item;
        items.len = kept;
        return kept > 0;
    }

    // False when the statement goes.
    bool rewrite(Stmt& stmt) const
    {
        switch (stmt.tag) {
        case StmtTag::s_local: {
            auto* local = stmt.as<ast::SLocal>();
            if (!local->is_export)
                return true;
            uint32_t kept = 0;
            for (ast::Decl decl : local->decls) {
                if (decl.binding.tag == ast::BindingTag::b_identifier) {
                    std::string_view name = name_of(decl.binding.as<ast::BIdentifier>()->ref);
                    if (eliminated(name))
                        continue;
                    if (const auto* entry = replacement(name))
                        decl.value = constant_expr(entry->value, decl.value.is_present() ? decl.value.loc : decl.binding.loc);
                }
                local->decls[kept++] = decl;
            }
            local->decls.len = kept;
            return kept > 0;
        }
        case StmtTag::s_function: {
            auto* function = stmt.as<ast::SFunction>();
            if (!(function->func.flags & ast::FunctionDef::is_export))
                return true;
            std::string_view name = name_of(function->func.name.ref);
            if (eliminated(name))
                return false;
            if (const auto* entry = replacement(name))
                stmt = exported_var(function->func.name.ref, entry->value, stmt.loc);
            return true;
        }
        case StmtTag::s_class: {
            auto* declaration = stmt.as<ast::SClass>();
            if (!declaration->is_export)
                return true;
            std::string_view name = name_of(declaration->class_def.class_name.ref);
            if (eliminated(name))
                return false;
            if (const auto* entry = replacement(name))
                stmt = exported_var(declaration->class_def.class_name.ref, entry->value, stmt.loc);
            return true;
        }
        case StmtTag::s_export_clause:
            return filter_items(stmt.as<ast::SExportClause>()->items);
        case StmtTag::s_export_from:
            return filter_items(stmt.as<ast::SExportFrom>()->items);
        case StmtTag::s_export_default: {
            if (eliminated("default"))
                return false;
            if (const auto* entry = replacement("default")) {
                auto* export_default = stmt.as<ast::SExportDefault>();
                export_default->expr = constant_expr(entry->value, stmt.loc);
                export_default->stmt = Stmt::absent();
            }
            return true;
        }
        default:
            return true;
        }
    }

    const TranspilerOptions& options_;
    parser::ParseResult& parsed_;
};

} // namespace

void apply_export_options(const TranspilerOptions& options, parser::ParseResult& parsed)
{
    if (options.eliminate.empty() && options.replace.empty())
        return;
    ExportRewrite(options, parsed).run();
}

} // namespace kiv::module_loader
