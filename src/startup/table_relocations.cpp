#include "startup/table_relocations.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// Filled in by cmake/defer_table_relocations.py after the link (zero when it did not run): the
// link-time bounds of the relocated range, the number of packed words, then the words in the
// loader's own packed format (an even word is an address to relocate, an odd word a bitmap of the
// 63 words that follow the last one). The size is checked by the script.
constexpr size_t table_words = 8192;
struct MovedRelocations {
    uint64_t start;
    uint64_t end;
    uint64_t count;
    uint64_t words[table_words - 3];
};
static_assert(sizeof(MovedRelocations) == table_words * sizeof(uint64_t));
__attribute__((section(".kiv_table_relocations"), used, aligned(8))) const MovedRelocations moved_relocations {};

bool relocated = false;

}

// The address the executable's first byte was loaded at; its link address is 0.
extern "C" const char __ehdr_start;

extern "C" void kiv_relocate_tables()
{
    if (relocated)
        return;
    relocated = true;
    const MovedRelocations* table = &moved_relocations;
    // The table is written into the file after compilation: the compiler must not read the zeros.
    asm("" : "+r"(table));
    if (table->count == 0 || table->count > table_words - 3 || table->end <= table->start)
        return;
    uintptr_t bias = reinterpret_cast<uintptr_t>(&__ehdr_start);
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t first = (bias + table->start) & ~(page - 1);
    uintptr_t last = (bias + table->end + page - 1) & ~(page - 1);
    // The loader has made the range read-only (RELRO) by now: writable for the pass, then read-only
    // again. The pages are copied from the file either way; one call instead of a fault per page.
    if (mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE) != 0)
        _exit(127); // the pointers could not be written: nothing of the program can run
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    uint64_t* where = nullptr;
    for (uint64_t index = 0; index < table->count; ++index) {
        uint64_t word = table->words[index];
        if ((word & 1) == 0) {
            where = reinterpret_cast<uint64_t*>(bias + word);
            *where++ += bias;
            continue;
        }
        for (uint64_t bits = word >> 1, *slot = where; bits; bits >>= 1, ++slot) {
            if (bits & 1)
                *slot += bias;
        }
        where += 63;
    }
    mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ);
}
