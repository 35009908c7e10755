// Math-function names.

#include "css/calc/calc_tree.h"

namespace kiv::css {

std::optional<MathFunctionName> math_function_from_name(std::string_view name)
{
    // The longest names have five characters, so this check also keeps the loop inside the buffer.
    if (name.empty() || name.size() > 5)
        return std::nullopt;
    char lower[5];
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    }
    std::string_view key(lower, name.size());
    // Must keep the order of MathFunctionName, since the matching index is cast to it: "calc" at
    // index 5 becomes calc.
    static constexpr std::string_view names[] = {"abs", "acos", "asin", "atan", "atan2", "calc", "clamp",
        "cos", "exp", "hypot", "log", "max", "min", "mod", "pow", "rem", "round", "sign", "sin", "sqrt", "tan"};
    for (size_t i = 0; i < std::size(names); i++)
        if (names[i] == key)
            return static_cast<MathFunctionName>(i);
    return std::nullopt;
}

}
