#pragma once
// The relocation of the executable's pointer tables (.data.rel.ro: vtables, class records and the
// engine's tables, 70,000 pointers on 200 pages) and of .data (25 pages), taken over from the loader. The build moves their
// entries out of the loader's packed list into a table of this program (cmake/defer_table_relocations.py),
// so that the loader writes only the pointers the C library's start needs and the program relocates
// the rest in one pass before its first constructor, with the pages populated by one system call
// instead of one fault each; a command that needs no table (`--version`) runs before that pass.
// The executable stays position-independent: every pointer still moves with the load address.

extern "C" {

// Applies the moved relocations once; the first call does the work, later calls nothing. Runs
// before any constructor: it reads nothing that the relocations change.
void kiv_relocate_tables();

}
