#pragma once
// The 49 length units, their names and, for the absolute ones, their size in px.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::css {

enum class LengthUnit : uint8_t {
    px, in, cm, mm, q, pt, pc,
    em, rem, ex, rex, ch, rch, cap, rcap, ic, ric, lh, rlh,
    vw, lvw, svw, dvw, cqw,
    vh, lvh, svh, dvh, cqh,
    vi, svi, lvi, dvi, cqi,
    vb, svb, lvb, dvb, cqb,
    vmin, svmin, lvmin, dvmin, cqmin,
    vmax, svmax, lvmax, dvmax, cqmax,
};

inline constexpr size_t length_unit_count = 49;

// ASCII case-insensitive.
std::optional<LengthUnit> length_unit_from_name(std::string_view name);
std::string_view length_unit_name(LengthUnit unit);
// px, in, cm, mm, q, pt and pc have a fixed size in px; the others none.
std::optional<float> px_per_unit(LengthUnit unit);

}
