#pragma once
// The parameter tables of the commands that parse their arguments through the command context, and
// the twin help rows that `--help` prints. The tables are built at compile time from the option
// groups (param_tables.cpp); a long name is found by its FNV-1a hash in a sorted index.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv::cli {

enum class TakesValue : uint8_t {
    none = 0,         // a flag
    one = 1,          // exactly one value; a later occurrence replaces the earlier
    many = 2,         // every occurrence appends
    one_optional = 3, // the option may stand alone or carry a value after "="
};

// 64-bit FNV-1a over the bytes of a long name without "--".
constexpr uint64_t fnv1a_64(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// One row of a parse table. A row with neither long nor short name is the positional parameter.
struct Param {
    size_t kind_index = 0;                       // position among the rows of its kind (flags, single, many)
    std::span<const std::string_view> aliases {}; // further long names, without "--"
    std::string_view long_name {};               // without "--"; empty when none
    char short_name = 0;                         // 0 when none
    TakesValue takes_value = TakesValue::none;

    constexpr bool is_positional() const { return long_name.empty() && short_name == 0; }
    constexpr bool takes_a_value() const { return takes_value != TakesValue::none; }
};

// One row of a help table, in the order of the parameter table it describes.
struct ParamHelp {
    std::string_view help {};       // with colour markup; empty hides the row
    std::string_view help_plain {}; // the same without markup
    std::string_view value_name {}; // "STR", "NUMBER", "INT", "PATH", or empty for flags
    std::span<const std::string_view> aliases {};
    std::string_view long_name {};
    char short_name = 0;
    TakesValue takes_value = TakesValue::none;

    // Length of the long name plus 6 ("=<val>") when the row takes a value.
    constexpr size_t width() const { return long_name.size() + (takes_value != TakesValue::none ? 6 : 0); }

    // The largest width over all rows, hidden rows included, and at least 2.
    static size_t max_width(std::span<const ParamHelp> rows);
    // The name part of one row, starting with its newline.
    static void append_param(std::string& out, const ParamHelp& row, bool colors);
    // The option list: one line per shown row, the help column after the widest row.
    static std::string format_table(std::span<const ParamHelp> rows, bool colors);
    // The same with the help column fixed at 30 characters after the name part.
    static std::string format_table_fixed(std::span<const ParamHelp> rows, bool colors);
    // Both write to standard output with its colour flag.
    static void print_table(std::span<const ParamHelp> rows);
    static void print_table_fixed(std::span<const ParamHelp> rows);
};

struct LongIndexEntry {
    uint64_t hash;
    size_t position;
};

struct ParamTable {
    std::string_view name;
    std::span<const Param> params;
    std::span<const LongIndexEntry> long_index; // sorted by hash, then position
    size_t flag_count = 0;
    size_t single_count = 0;
    size_t multi_count = 0;
    const std::array<int16_t, 128>* short_index = nullptr; // position by ASCII code, -1 for none
    // The twin help rows, same order as `params`, made on first use (see param_tables.cpp).
    std::span<const ParamHelp> (*help_rows)() = nullptr;
    std::span<const ParamHelp> help() const { return help_rows ? help_rows() : std::span<const ParamHelp> {}; }

    // The parameter of "--name": hash, binary search, then the names of the equal-hash entries.
    // A name the table does not have is a programming error and stops the process.
    const Param& find_long(std::string_view dashed_name) const;
    // The parameter of "-x" through the short index, or of "--name" through `find_long`.
    const Param& find(std::string_view dashed_name) const;
    // Without stopping: the position of "--name" or "-x", or -1.
    ptrdiff_t position_of(std::string_view dashed_name) const;
    // The position of the first row with this short name, or -1.
    ptrdiff_t position_of_short(char short_name) const;
    bool has_positional() const;

    // Linear lookup for tables without an index: "-x" by short name, "--name" by long name or alias.
    static size_t find_linear(std::span<const Param> params, std::string_view dashed_name);
};

namespace ParamTables {
const ParamTable& auto_table();
const ParamTable& run_table();
const ParamTable& test_table();
const ParamTable& build_table();
const ParamTable& default_table();

// The help rows of the build-only and test-only groups (the first rows of their tables).
std::span<const ParamHelp> build_only_help();
std::span<const ParamHelp> test_only_help();
}

}
