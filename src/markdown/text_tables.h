#pragma once
// Character data of the Markdown parser (scripts/gen-markdown-tables writes text_tables.cpp).

#include <cstdint>
#include <string_view>

namespace md::tables {

// A name is a range of named_reference_names (offsets, not pointers, keep the table free of load-time
// relocations).
struct NamedReference {
    uint16_t name_at;
    uint8_t name_size;  // without '&' and ';'; the rows are sorted by the names' byte values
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

extern const char named_reference_names[];
extern const NamedReference named_references[];
extern const unsigned named_reference_count;

inline std::string_view name_of(const NamedReference& row) { return { named_reference_names + row.name_at, row.name_size }; }
extern const CodePointRange punctuation_ranges[];
extern const unsigned punctuation_range_count;
extern const CaseFold case_folds[];
extern const unsigned case_fold_count;

}  // namespace md::tables
