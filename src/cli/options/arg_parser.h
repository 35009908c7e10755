#pragma once
// The streaming argument parser over a parameter table and the record it fills. Undeclared long
// options are skipped; short chains, "=" values, separate values and "--" follow the usual rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/options/param_table.h"
#include "sys/any_error.h"

namespace kiv::cli {

// What the parser knew about the argument it failed on.
struct ParseDiagnostic {
    std::string_view arg;                  // the raw argument
    std::optional<std::string_view> long_name;
    std::optional<char> short_name;

    // "-x" when there is a short name, else "--name" (at most 1,022 bytes of it), else the raw argument.
    std::string shown_argument() const;
    // The one line that `report` prints, without colours.
    std::string message(AnyErrorCode code, bool colors) const;
    // Writes the parse error to standard error and flushes it.
    void report(AnyErrorCode code) const;
};

enum class ParseErrorKind : uint8_t { DoesntTakeValue, MissingValue, InvalidArgument };
std::string_view parse_error_name(ParseErrorKind kind);
AnyErrorCode parse_error_code(ParseErrorKind kind);

// One step of the streaming parser over the arguments after the program name.
class ArgStream {
public:
    struct Item {
        enum class Kind : uint8_t { end, param, error } kind = Kind::end;
        const Param* param = nullptr;
        std::optional<std::string_view> value;
        ParseErrorKind error = ParseErrorKind::InvalidArgument;
    };

    ArgStream(const ParamTable& table, std::span<const std::string_view> arguments, ParseDiagnostic& diagnostic)
        : table_(table), arguments_(arguments), diagnostic_(diagnostic)
    {
    }

    Item next();
    // Index of the next argument that has not been consumed.
    size_t position() const { return index_; }

private:
    enum class State : uint8_t { normal, short_chain, rest };
    Item positional(std::string_view value);
    Item fail(ParseErrorKind kind);
    Item next_in_chain();

    const ParamTable& table_;
    std::span<const std::string_view> arguments_;
    ParseDiagnostic& diagnostic_;
    size_t index_ = 0;
    State state_ = State::normal;
    std::string_view chain_;    // the argument of the current short chain
    size_t chain_position_ = 0; // next byte of the chain
};

// Every value of one parse, read back by option name.
class ParsedArgs {
public:
    explicit ParsedArgs(const ParamTable& table);

    bool flag(std::string_view name) const;
    std::optional<std::string_view> option(std::string_view name) const;
    std::span<const std::string_view> options(std::string_view name) const;

    const ParamTable& table() const { return *table_; }

    std::vector<bool> flags;
    std::vector<std::optional<std::string_view>> singles;
    std::vector<std::vector<std::string_view>> multis;
    std::vector<std::string_view> positionals;
    std::vector<std::string_view> passthrough;

private:
    const ParamTable* table_;
};

struct CollectResult {
    bool ok = true;
    ParseErrorKind error = ParseErrorKind::InvalidArgument;
};

// Walks `arguments` (without the program name) into `parsed`; with a positional limit the arguments
// after the limit-th positional go unparsed to `passthrough`, a "--" right after it dropped.
CollectResult collect_arguments(ParsedArgs& parsed, std::span<const std::string_view> arguments,
    std::optional<size_t> positional_limit, ParseDiagnostic& diagnostic);

}
