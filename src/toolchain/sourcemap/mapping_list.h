#pragma once
// Decoded "mappings" of a version-3 map, in generated order and stored column-wise, so that the
// lookup's binary search reads only the generated positions.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::sourcemap {

struct MappingLookup {
    bool found = false;
    int32_t generated_line = 0;
    int32_t generated_column = 0;
    int32_t original_line = 0;
    int32_t original_column = 0;
    int32_t source_index = -1;
    int32_t name_index = -1;
};

struct LineColumnPair {
    int32_t line;
    int32_t column;
};

struct DecodeFailure {
    std::string_view message;
    std::string_view error_name;
    int32_t offset = -1; // -1: none
    int32_t value = 0;
};

class MappingList {
public:
    std::vector<LineColumnPair> generated;
    std::vector<LineColumnPair> original;
    std::vector<int32_t> source_index;
    std::vector<int32_t> name_index; // empty unless the list has names
    bool has_names = false;
    uint64_t input_line_count = 2147483647;

    size_t size() const { return generated.size(); }
    bool empty() const { return generated.empty(); }

    struct Decoded;
    // `sources_limit`: a source index must be below it (2147483647 when unknown).
    static Decoded decode(std::string_view mappings, std::optional<size_t> expected_count, int32_t sources_limit,
                          uint64_t input_line_count, bool allow_names, bool sort_if_needed);

    MappingLookup find(int32_t line, int32_t column) const;

private:
    void sort_by_generated();
};

struct MappingList::Decoded {
    std::optional<MappingList> list;
    DecodeFailure failure;
    bool ok() const { return list.has_value(); }
};

} // namespace kiv::sourcemap
