#include "toolchain/ast.h"

#include <array>

namespace kiv::ast {

namespace {

constexpr std::array<std::string_view, expr_tag_count> expr_tag_names = {
    "e_array", "e_unary", "e_binary", "e_class", "e_new", "e_function", "e_call", "e_dot", "e_index",
    "e_arrow", "e_jsx_element", "e_object", "e_spread", "e_template", "e_reg_exp", "e_await", "e_yield",
    "e_if", "e_import", "e_identifier", "e_import_identifier", "e_private_identifier",
    "e_commonjs_export_identifier", "e_boolean", "e_branch_boolean", "e_number", "e_big_int", "e_string",
    "e_require_string", "e_require_resolve_string", "e_require_call_target",
    "e_require_resolve_call_target", "e_missing", "e_this", "e_super", "e_null", "e_undefined",
    "e_new_target", "e_import_meta", "e_import_meta_main", "e_require_main", "e_special",
    "e_inlined_enum", "e_name_of_symbol",
};

constexpr std::array<std::string_view, stmt_tag_count> stmt_tag_names = {
    "s_block", "s_break", "s_class", "s_comment", "s_continue", "s_directive", "s_do_while", "s_enum",
    "s_export_clause", "s_export_default", "s_export_equals", "s_export_from", "s_export_star", "s_expr",
    "s_for_in", "s_for_of", "s_for", "s_function", "s_if", "s_import", "s_label", "s_local",
    "s_namespace", "s_return", "s_switch", "s_throw", "s_try", "s_while", "s_with", "s_type_script",
    "s_empty", "s_debugger", "s_lazy_export",
};

using L = Level;
constexpr std::array<OpEntry, op_count> op_table = {{
    {"+", L::prefix, false}, {"-", L::prefix, false}, {"~", L::prefix, false}, {"!", L::prefix, false},
    {"void", L::prefix, true}, {"typeof", L::prefix, true}, {"delete", L::prefix, true},
    {"--", L::prefix, false}, {"++", L::prefix, false}, {"--", L::postfix, false}, {"++", L::postfix, false},
    {"+", L::additive, false}, {"-", L::additive, false}, {"*", L::multiplicative, false},
    {"/", L::multiplicative, false}, {"%", L::multiplicative, false}, {"**", L::exponent, false},
    {"<", L::relational, false}, {"<=", L::relational, false}, {">", L::relational, false},
    {">=", L::relational, false}, {"in", L::relational, true}, {"instanceof", L::relational, true},
    {"<<", L::shift, false}, {">>", L::shift, false}, {">>>", L::shift, false},
    {"==", L::equality, false}, {"!=", L::equality, false}, {"===", L::equality, false},
    {"!==", L::equality, false}, {"??", L::nullish, false}, {"||", L::logical_or, false},
    {"&&", L::logical_and, false}, {"|", L::bitwise_or, false}, {"&", L::bitwise_and, false},
    {"^", L::bitwise_xor, false}, {",", L::comma, false},
    {"=", L::assign, false}, {"+=", L::assign, false}, {"-=", L::assign, false}, {"*=", L::assign, false},
    {"/=", L::assign, false}, {"%=", L::assign, false}, {"**=", L::assign, false}, {"<<=", L::assign, false},
    {">>=", L::assign, false}, {">>>=", L::assign, false}, {"|=", L::assign, false}, {"&=", L::assign, false},
    {"^=", L::assign, false}, {"?\?=", L::assign, false}, {"||=", L::assign, false}, {"&&=", L::assign, false},
}};

constexpr std::array<std::string_view, loader_count> loader_names = {
    "Jsx", "Js", "Ts", "Tsx", "Css", "File", "Json", "Jsonc", "Toml", "Wasm", "Napi", "Base64", "Dataurl",
    "Text", "Kivsh", "Sqlite", "SqliteEmbedded", "Html", "Yaml", "Json5", "Md",
};

} // namespace

std::string_view tag_name(ExprTag tag)
{
    auto index = static_cast<size_t>(tag);
    return index < expr_tag_names.size() ? expr_tag_names[index] : std::string_view("none");
}

std::string_view tag_name(StmtTag tag)
{
    auto index = static_cast<size_t>(tag);
    return index < stmt_tag_names.size() ? stmt_tag_names[index] : std::string_view("none");
}

const OpEntry& op_entry(OpCode op) { return op_table[static_cast<size_t>(op) % op_count]; }

std::string_view loader_display_name(Loader loader)
{
    auto index = static_cast<size_t>(loader);
    return index < loader_names.size() ? loader_names[index] : std::string_view();
}

std::string_view local_kind_text(LocalKind kind)
{
    switch (kind) {
    case LocalKind::var: return "var";
    case LocalKind::let: return "let";
    case LocalKind::const_: return "const";
    case LocalKind::using_: return "using";
    case LocalKind::await_using: return "await using";
    }
    return "var";
}

// Each payload fits the store's sizing: 1,024 of the largest expression payloads per block and 256
// of the largest statement payloads.
static_assert(sizeof(EFunction) <= 112 && sizeof(EClass) <= 112);
static_assert(sizeof(SClass) <= 120 && sizeof(SFunction) <= 120);

const List<Expr> Arg::no_decorators {};
const TsMetadata Arg::no_metadata {};

ArgTypeScript& Arg::typescript_to_change()
{
    ArgTypeScript* fresh = new (AstAllocator::alloc<ArgTypeScript>(1)) ArgTypeScript(typescript ? *typescript : ArgTypeScript {});
    typescript = fresh;
    return *fresh;
}

} // namespace kiv::ast
