// Length unit names: a match over names of the text's own length only.

#include "css/values/length_unit.h"

namespace kiv::css {

namespace {

// Turns unit text into a LengthUnit and back, and gives the px size of the absolute units. Both
// directions use the position in this table as the enum value, so its order must match the
// enumerators exactly.
constexpr std::string_view names[length_unit_count] = {
    "px", "in", "cm", "mm", "q", "pt", "pc",
    "em", "rem", "ex", "rex", "ch", "rch", "cap", "rcap", "ic", "ric", "lh", "rlh",
    "vw", "lvw", "svw", "dvw", "cqw",
    "vh", "lvh", "svh", "dvh", "cqh",
    "vi", "svi", "lvi", "dvi", "cqi",
    "vb", "svb", "lvb", "dvb", "cqb",
    "vmin", "svmin", "lvmin", "dvmin", "cqmin",
    "vmax", "svmax", "lvmax", "dvmax", "cqmax",
};

}

std::optional<LengthUnit> length_unit_from_name(std::string_view name)
{
    if (name.empty() || name.size() > 5)
        return std::nullopt;
    // The longest names, such as svmin, have five characters, so the size check above also keeps
    // the copy within this buffer.
    char lower[5];
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    }
    std::string_view key(lower, name.size());
    for (size_t i = 0; i < length_unit_count; i++)
        if (names[i].size() == key.size() && names[i] == key)
            return static_cast<LengthUnit>(i);
    return std::nullopt;
}

std::string_view length_unit_name(LengthUnit unit) { return names[static_cast<size_t>(unit)]; }

std::optional<float> px_per_unit(LengthUnit unit)
{
    // The factors follow from 96px to the inch: 96 / 2.54 for cm, a quarter of a mm for q, 96 / 72
    // for pt.
    switch (unit) {
    case LengthUnit::px:
        return 1.0f;
    case LengthUnit::in:
        return 96.0f;
    case LengthUnit::cm:
        return 37.795277f;
    case LengthUnit::mm:
        return 3.7795277f;
    case LengthUnit::q:
        return 0.9448819f;
    case LengthUnit::pt:
        return 1.3333334f;
    case LengthUnit::pc:
        return 16.0f;
    default:
        return std::nullopt;
    }
}

}
