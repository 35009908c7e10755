/*
 * Holds the parts of the node stores that do not depend on the store kind's template: the
 * per-thread heap pointer, the shared allocation call and the panics.
 */
#include "sys/ast_stores.h"

#include "sys/panic.h"

namespace kiv::ast_stores {

namespace {
thread_local mi_heap_t* syntax_tree_heap = nullptr;
}

mi_heap_t* thread_heap() { return syntax_tree_heap; }
void set_thread_heap(mi_heap_t* heap) { syntax_tree_heap = heap; }

void unreachable() { panic_with_message("internal error: entered unreachable code"); }

void* allocate_from_heap(mi_heap_t* heap, size_t size, size_t alignment)
{
    void* place = heap ? mi_heap_malloc_aligned(heap, size, alignment) : mi_malloc_aligned(size, alignment);
    if (!place)
        out_of_memory();
    // Never null, so the stores use the result unchecked.
    return place;
}

void ExprTag::not_created() { panic_with_message("Expr Store must be init'd"); }
void StmtTag::not_created() { panic_with_message("Stmt Store must be init'd"); }

} // namespace kiv::ast_stores
