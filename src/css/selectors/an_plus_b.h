#pragma once
// The An+B notation of the nth pseudo-classes: parsed into (a, b) and printed in its shortest form.

#include <cstdint>
#include <optional>
#include <string_view>

#include "css/parser.h"
#include "css/printer.h"

namespace kiv::css {

struct AnPlusB {
    int32_t a = 0;
    int32_t b = 0;
    bool operator==(const AnPlusB&) const = default;
};

// Reads the argument; the caller checks what follows (the end, or "of" and a selector list).
Result<AnPlusB> parse_nth(Parser& parser);
// "0", "-5", "n", "n+3", "-n-2", "odd", "2n", "3n-1", ...
PrintStatus write_an_plus_b(AnPlusB value, Printer& printer);

}
