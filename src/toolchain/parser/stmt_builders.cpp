/*
 * Builds small statement lists, with var_from_decls and alloc_empty resting on alloc_one and
 * alloc_empty_list for the allocation itself.
 */
#include "toolchain/parser/stmt_builders.h"

#include <cstdlib>

namespace kiv::parser::stmt_builders {

using namespace ast;

List<Stmt> alloc_one(Stmt stmt)
{
    return List<Stmt>::copy_of(&stmt, 1);
}

List<Stmt> var_from_decls(Decl* decls, uint32_t count)
{
    SLocal local;
    local.kind = LocalKind::var;
    local.decls = List<Decl>::copy_of(decls, count);
    // Blanking has to follow the copy above: done first, the new list would receive the missing
    // bindings instead of the declarators.
    for (uint32_t i = 0; i < count; ++i)
        decls[i] = Decl { Binding { nullptr, -1, BindingTag::b_missing }, Expr::absent() };
    return alloc_one(append_local(local, -1));
}

List<Stmt> alloc_empty_list(uint32_t count)
{
    List<Stmt> list;
    if (count == 0)
        return list;
    list.ptr = AstAllocator::alloc<Stmt>(count);
    for (uint32_t i = 0; i < count; ++i)
        list.ptr[i] = Stmt::init_tag(StmtTag::s_empty, -1);
    // Capacity equals length, so the list has no spare slots, and each slot already holds a valid
    // statement before the caller overwrites it.
    list.len = list.cap = count;
    return list;
}

List<Stmt> alloc_empty(uint32_t count)
{
    if (count == 0)
        std::abort(); // callers ask for at least one slot here
    return alloc_empty_list(count);
}

Stmt lazy_export(Expr value, int32_t loc)
{
    return Stmt::init(StmtTag::s_lazy_export, SLazyExport { value }, loc);
}

} // namespace kiv::parser::stmt_builders
