// Client references of a server-components build: in the mode that turns a client component's
// exports into references, each exported value is handed to `registerClientReference` with the
// file's path and the export's name, and the framework's module supplies that function.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

bool Parser::wraps_client_references() const
{
    return options_.features.server_components == 2 && module_refs_.register_client_reference.tag() == Ref::Tag::symbol;
}

Expr Parser::client_reference(Expr value, std::string_view export_name)
{
    ECall call;
    call.target = Expr::identifier(ExprTag::e_identifier, module_refs_.register_client_reference, -1);
    call.args.append(value);
    call.args.append(Expr::init(ExprTag::e_string, EString::from_utf8(lexer_.arena_copy(source_->path_text)), -1));
    call.args.append(Expr::init(ExprTag::e_string, EString::from_utf8(lexer_.arena_copy(export_name)), -1));
    return Expr::init(ExprTag::e_call, call, -1);
}

void Parser::add_client_reference_import(std::vector<FilePart>& parts)
{
    if (!wraps_client_references())
        return;
    if (!options_.framework)
        internal_error("server components requires a framework configured, but none was set");
    const RefreshClause clause { lexer_.arena_copy(options_.framework->client_reference_export),
                                 module_refs_.register_client_reference, true };
    add_refresh_import(parts, lexer_.arena_copy(options_.framework->client_reference_module), &clause, 1,
                       options_.features.hot_module_reloading);
}

} // namespace kiv::parser
