/*
 * Turns a decoded cell into text whose prefix gives its tag, with raw bytes passed through the hex
 * helper. A wrong type therefore fails a comparison just as a wrong value does: `i:5` and `u:5`
 * differ.
 */
#pragma once
// Cells as short texts ("i:5", "s:abc", "b:00ff", "d:invalid"), so tests compare rows as tables.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "sql/data_cell.h"

// Reading unsigned bytes matters: where char is signed, 0xA5 would be negative and index outside
// the digits.
inline std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

inline std::string describe(const kiv::sql::DataCell& cell)
{
    using kiv::sql::CellTag;
    char text[64];
    switch (cell.tag) {
    case CellTag::Null:
        return "null";
    case CellTag::String:
        return "s:" + std::string(cell.text());
    case CellTag::Json:
        return "j:" + std::string(cell.text());
    case CellTag::RawBytes:
        return "b:" + hex(cell.text());
    case CellTag::Int32:
        return "i:" + std::to_string(cell.value.int32);
    case CellTag::UInt32:
        return "u:" + std::to_string(cell.value.uint32);
    case CellTag::Int64:
        return "I:" + std::to_string(cell.value.int64);
    case CellTag::UInt64:
        return "U:" + std::to_string(cell.value.uint64);
    case CellTag::Boolean:
        return cell.value.boolean ? "true" : "false";
    case CellTag::Float:
        // Seventeen significant digits tell any two doubles apart.
        std::snprintf(text, sizeof text, "f:%.17g", cell.value.number);
        return text;
    case CellTag::Date:
        // An invalid date is stored as NaN, which gets a fixed text here instead of relying on
        // printf.
        if (std::isnan(cell.value.number))
            return "d:invalid";
        std::snprintf(text, sizeof text, "d:%.0f", cell.value.number);
        return text;
    // A tag without a form of its own shows up as a mismatch.
    default:
        return "?";
    }
}
