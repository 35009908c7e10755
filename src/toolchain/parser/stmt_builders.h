#pragma once
// Small statement lists that the drivers build for generated parts, in the small-list allocator,
// payloads in the statement store.

#include "toolchain/ast.h"

namespace kiv::parser::stmt_builders {

// A one-element list holding a copy of `stmt`.
ast::List<ast::Stmt> alloc_one(ast::Stmt stmt);
// `var` of the given declarators, not exported, without location; the caller's declarators are
// left empty (a missing binding, no value) so that they no longer own anything.
ast::List<ast::Stmt> var_from_decls(ast::Decl* decls, uint32_t count);
// `count` empty statements without location, for slots the caller overwrites; count 0 is allowed
// only for alloc_empty_list.
ast::List<ast::Stmt> alloc_empty(uint32_t count);
ast::List<ast::Stmt> alloc_empty_list(uint32_t count);
// The only statement of a module that exports one expression.
ast::Stmt lazy_export(ast::Expr value, int32_t loc);

} // namespace kiv::parser::stmt_builders
