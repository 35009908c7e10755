// Colour interpolation for color-mix().

#include "css/color/color_mix.h"

#include <cmath>

#include "css/color/color_spaces.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

// The channel of each space that holds the hue (-1: none).
int hue_channel(MixSpace space)
{
    // The index follows the component order of in_space: hsl and hwb carry the hue first, lch and
    // oklch last. Both mix_single and mix_space_is_polar depend on it.
    switch (space) {
    case MixSpace::hsl:
    case MixSpace::hwb:
        return 0;
    case MixSpace::lch:
    case MixSpace::oklch:
        return 2;
    default:
        return -1;
    }
}

std::optional<ColorComponents> in_space(const CssColor& color, MixSpace space)
{
    switch (space) {
    case MixSpace::srgb:
        return color.to_srgb();
    case MixSpace::srgb_linear:
        return color.to_srgb_linear();
    case MixSpace::lab:
        return color.to_lab();
    case MixSpace::oklab:
        return color.to_oklab();
    case MixSpace::xyz:
    case MixSpace::xyz_d65:
        return color.to_xyz_d65();
    case MixSpace::xyz_d50:
        return color.to_xyz_d50();
    case MixSpace::hsl:
        return color.to_hsl();
    case MixSpace::hwb:
        return color.to_hwb();
    case MixSpace::lch:
        return color.to_lch();
    case MixSpace::oklch:
        return color.to_oklch();
    }
    return std::nullopt;
}

// The inverse of in_space: a space added to one must be added to the other with the same component
// order and scale. xyz is the D65 space under a second name in both directions.
CssColor from_space(MixSpace space, ColorComponents c)
{
    switch (space) {
    case MixSpace::srgb:
        return CssColor::new_rgb(c);
    case MixSpace::srgb_linear:
        return CssColor::predefined(PredefinedSpace::srgb_linear, c);
    case MixSpace::lab:
        return CssColor::lab(LabSpace::lab, c);
    case MixSpace::oklab:
        return CssColor::lab(LabSpace::oklab, c);
    case MixSpace::xyz:
    case MixSpace::xyz_d65:
        return CssColor::predefined(PredefinedSpace::xyz_d65, c);
    case MixSpace::xyz_d50:
        return CssColor::predefined(PredefinedSpace::xyz_d50, c);
    case MixSpace::hsl:
        return CssColor::new_hsl(c);
    case MixSpace::hwb:
        return CssColor::new_hwb(c);
    case MixSpace::lch:
        return CssColor::lab(LabSpace::lch, c);
    case MixSpace::oklch:
        return CssColor::lab(LabSpace::oklch, c);
    }
    return CssColor();
}

// Moves one hue by a full turn so that plain linear interpolation travels the chosen way round.
// With shorter, 10 and 350 become 370 and 350, and an even mix gives 360, which mix_single wraps
// to 0. With longer, 10 and 50 become 370 and 50, which gives 210.
void fix_hues(float& a, float& b, HueMethod method)
{
    if (std::isnan(a) || std::isnan(b))
        return;
    switch (method) {
    case HueMethod::shorter:
        if (b - a > 180)
            a += 360;
        else if (b - a < -180)
            b += 360;
        break;
    // Equal hues fall in the second branch and end up a full turn apart.
    case HueMethod::longer:
        if (b - a > 0 && b - a < 180)
            a += 360;
        else if (b - a > -180 && b - a <= 0)
            b += 360;
        break;
    case HueMethod::increasing:
        if (b < a)
            b += 360;
        break;
    case HueMethod::decreasing:
        if (a < b)
            a += 360;
        break;
    case HueMethod::specified:
        break;
    }
}

std::optional<CssColor> mix_single(MixSpace space, HueMethod method, const CssColor& first, float p1,
    const CssColor& second, float p2)
{
    auto a = in_space(first, space);
    auto b = in_space(second, space);
    if (!a || !b)
        return std::nullopt;
    float sum = p1 + p2;
    // Weights that total less than 1 fade the result: 0.2 and 0.3 become 0.4 and 0.6, and the
    // alpha is later multiplied by 0.5. A total above 1 is scaled down without touching the alpha.
    float alpha_multiplier = sum < 1 ? sum : 1;
    p1 /= sum;
    p2 /= sum;
    float ca[4] = {a->c0, a->c1, a->c2, a->alpha};
    float cb[4] = {b->c0, b->c1, b->c2, b->alpha};
    // A component missing on one side takes the other's; missing on both stays missing.
    for (int i = 0; i < 4; i++) {
        if (std::isnan(ca[i]) && !std::isnan(cb[i]))
            ca[i] = cb[i];
        else if (std::isnan(cb[i]) && !std::isnan(ca[i]))
            cb[i] = ca[i];
    }
    int hue = hue_channel(space);
    if (hue >= 0)
        fix_hues(ca[hue], cb[hue], method);
    // Read after the filling above, so NaN here means that alpha is missing on both sides; it
    // counts as opaque in the arithmetic.
    float alpha_a = std::isnan(ca[3]) ? 1 : ca[3];
    float alpha_b = std::isnan(cb[3]) ? 1 : cb[3];
    float alpha = alpha_a * p1 + alpha_b * p2;
    float out[3];
    for (int i = 0; i < 3; i++) {
        if (i == hue) {
            // A hue is an angle, so it is not weighted by alpha.
            out[i] = ca[i] * p1 + cb[i] * p2;
            if (!std::isnan(out[i])) {
                out[i] = std::fmod(out[i], 360.0f);
                // fmod keeps the sign, so a negative hue needs one more turn.
                if (out[i] < 0)
                    out[i] += 360;
            }
            continue;
        }
        // Premultiplying keeps a transparent colour from tinting the mix. Opaque red with fully
        // transparent blue at 0.5 each gives red 0.5 / 0.5 = 1, blue 0 and alpha 0.5.
        float premultiplied = ca[i] * alpha_a * p1 + cb[i] * alpha_b * p2;
        out[i] = alpha != 0 ? premultiplied / alpha : premultiplied;
    }
    // The multiplier comes in only now because the division above needs the alpha of the mix
    // itself.
    float result_alpha = std::isnan(ca[3]) && std::isnan(cb[3]) ? NAN : alpha * alpha_multiplier;
    return from_space(space, {out[0], out[1], out[2], result_alpha});
}

}

std::optional<MixSpace> mix_space_from_name(std::string_view name)
{
    // The position is cast to MixSpace, so this order must follow the enumerators.
    static constexpr std::string_view names[] = {"srgb", "srgb-linear", "lab", "oklab", "xyz", "xyz-d50", "xyz-d65",
        "hsl", "hwb", "lch", "oklch"};
    for (size_t i = 0; i < std::size(names); i++)
        if (equals_ignoring_ascii_case(name, names[i]))
            return static_cast<MixSpace>(i);
    return std::nullopt;
}

bool mix_space_is_polar(MixSpace space) { return hue_channel(space) >= 0; }

std::optional<HueMethod> hue_method_from_name(std::string_view name)
{
    // The order mirrors HueMethod for the same cast.
    static constexpr std::string_view names[] = {"shorter", "longer", "increasing", "decreasing", "specified"};
    for (size_t i = 0; i < std::size(names); i++)
        if (equals_ignoring_ascii_case(name, names[i]))
            return static_cast<HueMethod>(i);
    return std::nullopt;
}

// Splits a light-dark() pair into two mixes with the same weights; a plain colour stands for both
// of its sides. Mixing light-dark(red, blue) with lime gives red with lime for light and blue with
// lime for dark. If one half fails, the whole mix fails.
std::optional<CssColor> mix_colors(MixSpace space, HueMethod method, const CssColor& first, float first_weight,
    const CssColor& second, float second_weight)
{
    if (first.is(CssColor::Kind::LightDark) || second.is(CssColor::Kind::LightDark)) {
        const CssColor& first_light = first.is(CssColor::Kind::LightDark) ? first.light() : first;
        const CssColor& first_dark = first.is(CssColor::Kind::LightDark) ? first.dark() : first;
        const CssColor& second_light = second.is(CssColor::Kind::LightDark) ? second.light() : second;
        const CssColor& second_dark = second.is(CssColor::Kind::LightDark) ? second.dark() : second;
        auto light = mix_colors(space, method, first_light, first_weight, second_light, second_weight);
        auto dark = mix_colors(space, method, first_dark, first_weight, second_dark, second_weight);
        if (!light || !dark)
            return std::nullopt;
        return CssColor::light_dark(std::move(*light), std::move(*dark));
    }
    return mix_single(space, method, first, first_weight, second, second_weight);
}

}
