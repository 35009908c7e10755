/*
 * Maps enum values of the syntax tree to their printed names through tables indexed by the
 * enumerator's number. Each table must keep its enum's declaration order, and the lookups check no
 * range, so a new tag needs its name in the same position.
 */
#include "shell/syntax/ast.h"

namespace kiv::shell::ast {

// Too few entries would still compile and leave empty names at the end, so a new operator needs
// both its text here and a higher `op_count`.
const std::string_view cond_op_names[CondExpr::op_count] = {
    "-a", "-b", "-c", "-d", "-e", "-f", "-g", "-h", "-k", "-p", "-r", "-s", "-t", "-u",
    "-w", "-x", "-G", "-L", "-N", "-O", "-S", "-ef", "-nt", "-ot", "-o", "-v", "-R", "-z",
    "-n", "==", "!=", "<", ">", "-eq", "-ne", "-lt", "-le", "-gt", "-ge",
};

std::string_view tag_name(Expr::Tag tag)
{
    // The spelling can differ from the enumerator: `if_clause` prints as `if`.
    static constexpr std::string_view names[] = {"assign", "binary", "pipeline", "cmd", "subshell", "if", "condexpr", "async"};
    return names[static_cast<uint8_t>(tag)];
}

std::string_view tag_name(PipelineItem::Tag tag)
{
    static constexpr std::string_view names[] = {"cmd", "assigns", "subshell", "if", "condexpr"};
    return names[static_cast<uint8_t>(tag)];
}

std::string_view tag_name(SimpleAtom::Tag tag)
{
    static constexpr std::string_view names[] = {"Var", "VarArgv", "Text", "quoted_empty", "asterisk", "double_asterisk",
        "brace_begin", "brace_end", "comma", "tilde", "cmd_subst"};
    return names[static_cast<uint8_t>(tag)];
}

} // namespace kiv::shell::ast
