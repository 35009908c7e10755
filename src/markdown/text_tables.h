#pragma once
// Character data of the Markdown parser (scripts/gen-markdown-tables writes text_tables.cpp).

#include <cstdint>

namespace md::tables {

struct NamedReference {
    const char* name;  // without '&' and ';', sorted by byte value
    uint32_t first;
    uint32_t second;  // 0 when the reference stands for one code point
};
struct CodePointRange {
    uint32_t first;
    uint32_t last;
};
struct CaseFold {
    uint32_t from;
    uint32_t to[3];  // unused places are 0
};

extern const NamedReference named_references[];
extern const unsigned named_reference_count;
extern const CodePointRange punctuation_ranges[];
extern const unsigned punctuation_range_count;
extern const CaseFold case_folds[];
extern const unsigned case_fold_count;

}  // namespace md::tables
