// Arguments of require(), require.resolve() and import(): string paths become import records the
// module loader and the bundler resolve; conditionals are split into one call per branch.

#include "toolchain/parser/parser_internal.h"

#include "sys/identifier.h"

namespace kiv::parser {

namespace {

// The package a path names: the part after the last node_modules folder, or the path itself up to
// its first slash. Scoped packages are not recognised.
std::string_view package_name(std::string_view path)
{
    static constexpr std::string_view folder = "/node_modules/";
    if (const size_t at = path.rfind(folder); at != std::string_view::npos)
        path = path.substr(at + folder.size());
    if (path.empty() || path[0] == '@')
        return {};
    const std::string_view candidate = path.substr(0, path.find('/'));
    if (candidate.empty())
        return {};
    const char c = candidate[0];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum ? candidate : std::string_view();
}

} // namespace

Expr Parser::require_over_conditional(Expr arg, bool immediately_assigned)
{
    if (!arg.is(ExprTag::e_if))
        return require_for_argument(arg, immediately_assigned);
    const EIf* old = arg.as<EIf>();
    EIf branches;
    branches.test = old->test;
    branches.yes = require_over_conditional(old->yes, immediately_assigned);
    branches.no = require_over_conditional(old->no, immediately_assigned);
    return Expr::init(ExprTag::e_if, branches, arg.loc);
}

Expr Parser::require_for_argument(Expr arg, bool immediately_assigned)
{
    const int32_t at = arg.loc;
    auto as_call = [&] {
        ECall call;
        call.target = Expr::init_tag(ExprTag::e_require_call_target, at);
        call.args.append(arg);
        return Expr::init(ExprTag::e_call, call, at);
    };
    if (!options_.features.record_require_calls)
        return as_call();
    if (!arg.is(ExprTag::e_string)) {
        check_unbundled_specifier(arg, at, "require()");
        record_require_helper_use();
        return as_call();
    }
    if (in_dead_code)
        return Expr::init_tag(ExprTag::e_missing, at);
    EString* string = arg.as<EString>();
    string->resolve_rope(heap_.get());
    string->to_utf8_if_utf16(heap_.get());
    const std::string_view path = lexer_.arena_copy(string->bytes());

    bool convert = false;
    if (options_.features.convert_requires_to_imports && try_depth_ == 0) {
        if (convert_package_requires_) {
            convert = true;
        } else if (const std::string_view name = package_name(path); !name.empty()) {
            for (const std::string& package : options_.features.unwrap_packages)
                convert = convert || package == name;
        }
    }
    if (convert) {
        const uint32_t record = add_import_record(ImportKind::import_statement, at, path);
        import_record_details_[record].flags &= uint16_t(~ImportRecordDetails::handles_errors);
        const ByteList identifier = strings::to_identifier(non_unique_name_of_path(path));
        const Ref ns = new_symbol(SymbolKind::other, lexer_.arena_copy(identifier.view()));
        require_conversions_.push_back(RequireConversion { ns, at, record });
        namespace_import_items_[ns.key()] = ImportItemMap {};
        record_usage(ns);
        if (immediately_assigned)
            return Expr::pair(ExprTag::e_require_string, record, uint32_t(require_conversions_.size() - 1), at);
        return Expr::identifier(ExprTag::e_identifier, ns, at);
    }
    const uint32_t record = add_import_record(ImportKind::require_call, at, path);
    if (try_depth_ != 0)
        import_record_details_[record].flags |= ImportRecordDetails::handles_errors;
    current_part_import_records_.push_back(record);
    return Expr::pair(ExprTag::e_require_string, record, 0xffffffffu, at);
}

Expr Parser::transpose_require_resolve_argument(Expr arg, Expr target)
{
    if (arg.is(ExprTag::e_if)) {
        const EIf* old = arg.as<EIf>();
        EIf branches;
        branches.test = old->test;
        branches.yes = transpose_require_resolve_argument(old->yes, target);
        branches.no = transpose_require_resolve_argument(old->no, target);
        return Expr::init(ExprTag::e_if, branches, arg.loc);
    }
    if (arg.is(ExprTag::e_string))
        return require_resolve_string(arg);
    check_unbundled_specifier(arg, arg.loc, "require.resolve()");
    ECall call;
    call.target = target;
    call.args.append(arg);
    return Expr::init(ExprTag::e_call, call, arg.loc);
}

Expr Parser::require_resolve_string(Expr arg)
{
    if (in_dead_code)
        return Expr::init_tag(ExprTag::e_null, arg.loc);
    EString* string = arg.as<EString>();
    string->resolve_rope(heap_.get());
    string->to_utf8_if_utf16(heap_.get());
    const uint32_t record = add_import_record(ImportKind::require_resolve, arg.loc, lexer_.arena_copy(string->bytes()));
    if (try_depth_ != 0)
        import_record_details_[record].flags |= ImportRecordDetails::handles_errors;
    current_part_import_records_.push_back(record);
    return Expr::pair(ExprTag::e_require_resolve_string, record, 0, arg.loc);
}

Expr Parser::transpose_import_argument(Expr arg, const ImportCallState& state)
{
    if (arg.is(ExprTag::e_if)) {
        const EIf* old = arg.as<EIf>();
        EIf branches;
        branches.test = old->test;
        branches.yes = transpose_import_argument(old->yes, state);
        branches.no = transpose_import_argument(old->no, state);
        return Expr::init(ExprTag::e_if, branches, arg.loc);
    }
    EImport call;
    call.expr = arg;
    call.options = state.options;
    if (arg.is(ExprTag::e_string)) {
        if (in_dead_code)
            return Expr::init_tag(ExprTag::e_null, arg.loc);
        EString* string = arg.as<EString>();
        string->resolve_rope(heap_.get());
        string->to_utf8_if_utf16(heap_.get());
        const uint32_t record = add_import_record(ImportKind::dynamic_import, arg.loc, lexer_.arena_copy(string->bytes()));
        ImportRecordDetails& details = import_record_details_[record];
        if (state.tag != 255)
            details.tag = state.tag;
        if (state.loader != Loader::none)
            details.loader = state.loader;
        if ((state.is_await_target && try_depth_ != 0) || state.is_then_catch_target)
            details.flags |= ImportRecordDetails::handles_errors;
        else
            details.flags &= uint16_t(~ImportRecordDetails::handles_errors);
        current_part_import_records_.push_back(record);
        call.import_record_index = record;
        return Expr::init(ExprTag::e_import, call, state.loc);
    }
    check_unbundled_specifier(arg, state.loc, "import()");
    return Expr::init(ExprTag::e_import, call, state.loc);
}

void Parser::check_unbundled_specifier(Expr, int32_t, std::string_view)
{
    // Reports happen only while bundling with a restricted list of unresolved specifiers; the
    // options carry no such list, so every specifier is allowed.
}

} // namespace kiv::parser
