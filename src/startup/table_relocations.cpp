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
// link-time bounds of the two relocated ranges (.data.rel.ro, read-only once the loader is done,
// and .data), the number of packed words, then the words in the loader's own packed format (an
// even word is an address to relocate, an odd word a bitmap of the 63 words that follow the last
// one). The size is checked by the script.
constexpr size_t table_words = 8192;
constexpr size_t header_words = 5;
struct MovedRelocations {
    uint64_t tables_start;
    uint64_t tables_end;
    uint64_t data_start;
    uint64_t data_end;
    uint64_t count;
    uint64_t words[table_words - header_words];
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
    if (table->count == 0 || table->count > table_words - header_words || table->tables_end <= table->tables_start)
        return;
    uintptr_t bias = reinterpret_cast<uintptr_t>(&__ehdr_start);
    uintptr_t page = uintptr_t(getpagesize());
    uintptr_t first = (bias + table->tables_start) & ~(page - 1);
    uintptr_t last = (bias + table->tables_end + page - 1) & ~(page - 1);
    // The loader has made the tables read-only (RELRO) by now: writable for the pass, then
    // read-only again. The pages are copied from the file either way; one call each for the tables
    // and .data instead of a fault per page.
    if (mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE) != 0)
        _exit(127); // the pointers could not be written: nothing of the program can run
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    if (table->data_end > table->data_start) {
        uintptr_t data_first = (bias + table->data_start) & ~(page - 1);
        uintptr_t data_last = (bias + table->data_end + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void*>(data_first), data_last - data_first, MADV_POPULATE_WRITE);
    }
    uint64_t* where = nullptr;
    for (uint64_t index = 0; index < table->count; ++index) {
        uint64_t word = table->words[index];
        if ((word & 1) == 0) {
            where = reinterpret_cast<uint64_t*>(bias + word);
            *where++ += bias;
            continue;
        }
        // One step per set bit: a bit-by-bit walk mispredicted on the sparse words.
        for (uint64_t bits = word >> 1; bits; bits &= bits - 1)
            where[__builtin_ctzll(bits)] += bias;
        where += 63;
    }
    mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ);
}
