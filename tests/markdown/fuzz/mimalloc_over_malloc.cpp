// The mimalloc calls of the byte lists the renderers write into, over malloc, for the fuzz target
// only: each block is then its own allocation, so the address checks see overruns of it.
#include <cstdlib>

#include <mimalloc.h>

extern "C" {
void* mi_malloc(size_t size) noexcept { return std::malloc(size); }
void* mi_realloc(void* memory, size_t size) noexcept { return std::realloc(memory, size); }
void mi_free(void* memory) noexcept { std::free(memory); }
// The base64 helpers' named-heap form; the heap is of no concern to the checks.
void* mi_heap_malloc(mi_heap_t*, size_t size) noexcept { return std::malloc(size); }
}
