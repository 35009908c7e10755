#pragma once
// One value of a cron expression's month or day-of-week field: a name ("mon", "january") or a
// decimal number within the field's bounds. Engine-free.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::CronExpr {

enum class FieldKind : uint8_t { weekday, month };

// The value, or none for the parser's invalid-value error. Names skip the bounds check.
std::optional<uint8_t> parse_field_value(std::string_view text, uint8_t lowest, uint8_t highest, FieldKind kind);

}  // namespace kiv::CronExpr
