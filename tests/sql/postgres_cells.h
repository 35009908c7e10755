/*
 * Turns a decoded cell into a short tagged text, so that a test can check a value and its type
 * with one string comparison. The describe function picks a prefix from the cell's tag, and passes
 * byte strings to hex and floating-point values to number_text. Array elements go back through
 * describe, so nested arrays come out as nested brackets. The cell is read but not released here.
 */
#pragma once
// Cells written as short texts, so tests compare decoded values in tables.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/data_cell.h"

namespace kiv::sql::testing {

inline std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // An unsigned loop variable keeps both indexes within 0 to 15; a signed char from 0x80 up
    // would shift to a negative one.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

inline std::string number_text(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[40];
    // Seventeen significant digits tell any two different doubles apart, so 0.1 prints as
    // 0.10000000000000001, while exact values such as 1.5 stay short.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

inline std::string describe(const DataCell& cell)
{
    switch (cell.tag) {
    case CellTag::Null: return "null";
    case CellTag::String: return "s:" + std::string(cell.text());
    case CellTag::Json: return "json:" + std::string(cell.text());
    case CellTag::Float: return "f:" + number_text(cell.value.number);
    case CellTag::Int32: return "i:" + std::to_string(cell.value.int32);
    case CellTag::Int64: return "big:" + std::to_string(cell.value.int64);
    case CellTag::UInt32: return "u:" + std::to_string(cell.value.uint32);
    case CellTag::UInt64: return "ubig:" + std::to_string(cell.value.uint64);
    case CellTag::Boolean: return cell.value.boolean ? "true" : "false";
    case CellTag::Date: return "date:" + number_text(cell.value.number);
    case CellTag::DateWithZone: return "datetz:" + number_text(cell.value.number);
    case CellTag::Bytes: return "bytes:" + hex(cell.text());
    case CellTag::RawBytes: return "raw:" + hex(cell.text());
    case CellTag::Array: {
        std::string out = "[";
        for (uint32_t i = 0; i < cell.value.array.count; i++) {
            if (i)
                out += ",";
            out += describe(cell.value.array.cells[i]);
        }
        return out + "]";
    }
    case CellTag::TypedArray: {
        std::string out = cell.value.typed.kind == TypedArrayKind::Int32 ? "int32[" : "float32[";
        for (uint32_t i = 0; i < cell.value.typed.count; i++) {
            if (i)
                out += ",";
            uint32_t bits = static_cast<const uint32_t*>(cell.value.typed.elements)[i];
            if (cell.value.typed.kind == TypedArrayKind::Int32) {
                out += std::to_string(int32_t(bits));
            } else {
                float value;
                // Both kinds hold 32-bit elements, so one read serves both. Copying the bits turns
                // 0x3fc00000 into 1.5; a numeric cast would give 1069547520.
                std::memcpy(&value, &bits, 4);
                out += number_text(value);
            }
        }
        return out + "]";
    }
    }
    return "?";
}

} // namespace kiv::sql::testing
