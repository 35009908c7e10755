#pragma once
// color-mix(): both colours brought into the interpolation space, missing components taken from
// the other colour, channels interpolated premultiplied by alpha, hues by the chosen method.

#include <optional>
#include <string_view>

#include "css/color/css_color.h"

namespace kiv::css {

enum class MixSpace : uint8_t { srgb, srgb_linear, lab, oklab, xyz, xyz_d50, xyz_d65, hsl, hwb, lch, oklch };
enum class HueMethod : uint8_t { shorter, longer, increasing, decreasing, specified };

std::optional<MixSpace> mix_space_from_name(std::string_view name);
bool mix_space_is_polar(MixSpace space);
std::optional<HueMethod> hue_method_from_name(std::string_view name);

// The mixed colour, or nothing when a side has no fixed colour; light-dark() pairs mix side by
// side. The weights are fractions whose sum is not 0.
std::optional<CssColor> mix_colors(MixSpace space, HueMethod method, const CssColor& first, float first_weight,
    const CssColor& second, float second_weight);

}
