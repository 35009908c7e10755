// Macro imports: names imported with `with { type: "macro" }` or from a "macro:" path are calls the
// transpiler runs at build time; the macro module itself never reaches the output.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

bool Parser::is_macro_import_path(std::string_view path, Expr attributes)
{
    if (path.starts_with("macro:"))
        return true;
    if (!attributes.is(ExprTag::e_object))
        return false;
    auto type = attributes.as<EObject>()->get("type");
    return type && type->expr.is(ExprTag::e_string) && !type->expr.as<EString>()->next
        && type->expr.as<EString>()->eql_bytes("macro");
}

Stmt Parser::process_macro_import(ast::SImport s, std::string_view path, int32_t path_loc, int32_t at)
{
    const uint32_t record = add_import_record(ImportKind::import_statement, path_loc, path);
    import_records_[record].path_namespace = "macro";
    import_record_details_[record].flags |= ImportRecordDetails::is_unused;

    if (s.default_name.loc >= 0) {
        const Ref ref = declare_symbol(SymbolKind::other, s.default_name.loc, name_of_ref(s.default_name.ref));
        import_item_refs_.insert(ref.key());
        macro_refs_[ref.key()] = MacroRef { record, std::string("default") };
    }
    if (s.star_name_loc >= 0) {
        const Ref ref = declare_symbol(SymbolKind::other, s.star_name_loc, name_of_ref(s.namespace_ref));
        macro_refs_[ref.key()] = MacroRef { record, std::nullopt };
    }
    for (const ClauseItem& item : s.items) {
        const Ref ref = declare_symbol(SymbolKind::other, item.name.loc, name_of_ref(item.name.ref));
        import_item_refs_.insert(ref.key());
        macro_refs_[ref.key()] = MacroRef { record, std::string(item.alias.view()) };
    }
    return Stmt::init_tag(StmtTag::s_empty, at);
}

const Parser::MacroRef* Parser::macro_ref(Ref ref) const
{
    auto found = macro_refs_.find(ref_without_flags(ref).key());
    return found == macro_refs_.end() ? nullptr : &found->second;
}

} // namespace kiv::parser
