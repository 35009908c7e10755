// A colour value into any target space: a colour already in the target keeps its stored
// components (missing ones included); every other path resolves missing components to 0 and goes
// through the sRGB shortcut or the xyz-d65 hub.

#include <cmath>

#include "css/color/color_spaces.h"
#include "css/color/css_color.h"

namespace kiv::css {

namespace {

// The colour as float sRGB when it was written in an sRGB notation.
std::optional<ColorComponents> srgb_notation(const CssColor& color)
{
    switch (color.kind()) {
    case CssColor::Kind::Rgba:
        return color.as_rgba().to_float();
    case CssColor::Kind::Float: {
        const FloatColor& f = color.as_float();
        if (f.form == FloatForm::rgb)
            return resolve_missing(f.components);
        if (f.form == FloatForm::hsl)
            return hsl_to_srgb(f.components);
        // Whatever is neither rgb nor hsl is read as hwb, so a new FloatForm needs its own test
        // above this line.
        return hwb_to_srgb(f.components);
    }
    case CssColor::Kind::Predefined:
        if (color.as_predefined().space == PredefinedSpace::srgb)
            return resolve_missing(color.as_predefined().components);
        // The other predefined spaces, srgb-linear included, are not sRGB notations and go through
        // the hub.
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// These kinds have no components of their own: what they stand for depends on where the colour is
// used.
bool has_value(const CssColor& color)
{
    return !color.is(CssColor::Kind::CurrentColor) && !color.is(CssColor::Kind::LightDark)
        && !color.is(CssColor::Kind::System);
}

// Callers must check has_value first, because a colour that is neither an sRGB notation nor Lab is
// read as predefined in the last line.
ColorComponents to_xyz_d65_of(const CssColor& color)
{
    if (auto srgb = srgb_notation(color))
        return linear_srgb_to_xyz_d65(srgb_to_linear(*srgb));
    if (color.is(CssColor::Kind::Lab))
        return lab_space_to_xyz_d65(color.as_lab().space, color.as_lab().components);
    return predefined_to_xyz_d65(color.as_predefined().space, color.as_predefined().components);
}

}

std::optional<ColorComponents> CssColor::to_xyz_d65() const
{
    if (!has_value(*this))
        return std::nullopt;
    if (is(Kind::Predefined) && as_predefined().space == PredefinedSpace::xyz_d65)
        return as_predefined().components;
    return to_xyz_d65_of(*this);
}

std::optional<ColorComponents> CssColor::to_predefined(PredefinedSpace space) const
{
    if (!has_value(*this))
        return std::nullopt;
    // Has to come before the sRGB shortcut, which replaces missing components by 0: color(srgb
    // none 0.5 1) asked for in srgb keeps its missing red here, but would come back with 0 from
    // srgb_notation.
    if (is(Kind::Predefined) && as_predefined().space == space)
        return as_predefined().components;
    // An rgb, hsl or hwb colour is handed over without a trip to xyz and back, which would add
    // rounding error.
    if (space == PredefinedSpace::srgb)
        if (auto srgb = srgb_notation(*this))
            return srgb;
    if (space == PredefinedSpace::srgb_linear)
        if (auto srgb = srgb_notation(*this))
            return srgb_to_linear(*srgb);
    // CSS lab is defined against the D50 white point, so this path needs no adaptation to D65 and
    // back. Only the rectangular form qualifies; lch takes the hub.
    if (space == PredefinedSpace::xyz_d50 && is(Kind::Lab) && as_lab().space == LabSpace::lab)
        return lab_to_xyz_d50(as_lab().components);
    return xyz_d65_to_predefined(space, to_xyz_d65_of(*this));
}

std::optional<ColorComponents> CssColor::to_lab_space(LabSpace space) const
{
    if (!has_value(*this))
        return std::nullopt;
    // Four pairs are handled here. A change of family, such as lab to oklab, matches none of them
    // and falls through to the hub at the end.
    if (is(Kind::Lab)) {
        const LABColor& lab = as_lab();
        if (lab.space == space)
            return lab.components;
        // Between the two forms of one space only the polar step runs.
        if (lab.space == LabSpace::lab && space == LabSpace::lch)
            return rectangular_to_polar(lab.components);
        if (lab.space == LabSpace::lch && space == LabSpace::lab)
            return polar_to_rectangular(lab.components);
        if (lab.space == LabSpace::oklab && space == LabSpace::oklch)
            return rectangular_to_polar(lab.components);
        if (lab.space == LabSpace::oklch && space == LabSpace::oklab)
            return polar_to_rectangular(lab.components);
    }
    // The reverse of the D50 shortcut in to_predefined, but it serves lch as well, by adding the
    // polar step to the lab result.
    if (is(Kind::Predefined) && as_predefined().space == PredefinedSpace::xyz_d50
        && (space == LabSpace::lab || space == LabSpace::lch)) {
        ColorComponents lab = xyz_d50_to_lab(as_predefined().components);
        return space == LabSpace::lab ? lab : rectangular_to_polar(lab);
    }
    return xyz_d65_to_lab_space(space, to_xyz_d65_of(*this));
}

std::optional<ColorComponents> CssColor::to_srgb() const { return to_predefined(PredefinedSpace::srgb); }
std::optional<ColorComponents> CssColor::to_srgb_linear() const { return to_predefined(PredefinedSpace::srgb_linear); }
std::optional<ColorComponents> CssColor::to_display_p3() const { return to_predefined(PredefinedSpace::display_p3); }
std::optional<ColorComponents> CssColor::to_xyz_d50() const { return to_predefined(PredefinedSpace::xyz_d50); }
std::optional<ColorComponents> CssColor::to_lab() const { return to_lab_space(LabSpace::lab); }
std::optional<ColorComponents> CssColor::to_lch() const { return to_lab_space(LabSpace::lch); }
std::optional<ColorComponents> CssColor::to_oklab() const { return to_lab_space(LabSpace::oklab); }
std::optional<ColorComponents> CssColor::to_oklch() const { return to_lab_space(LabSpace::oklch); }

std::optional<ColorComponents> CssColor::to_hsl() const
{
    // A colour already in hsl skips the round trip through sRGB, which could not give back the hue
    // of a grey, since all hues with zero saturation share the same sRGB value.
    if (is(Kind::Float) && as_float().form == FloatForm::hsl)
        return as_float().components;
    auto srgb = to_srgb();
    if (!srgb)
        return std::nullopt;
    return srgb_to_hsl(*srgb);
}

std::optional<ColorComponents> CssColor::to_hwb() const
{
    // As in to_hsl, the stored form is returned directly; a grey in hwb would lose its hue in sRGB
    // too.
    if (is(Kind::Float) && as_float().form == FloatForm::hwb)
        return as_float().components;
    auto srgb = to_srgb();
    if (!srgb)
        return std::nullopt;
    return srgb_to_hwb(*srgb);
}

std::optional<CssColor> CssColor::to_rgb_color() const
{
    // Must be tested before to_srgb, which gives nothing for a light-dark pair. The sides are
    // converted by recursion, so nested pairs work as well. If one side has no value, as in
    // light-dark(red, currentColor), the whole conversion gives nothing instead of a
    // half-converted pair.
    if (is(Kind::LightDark)) {
        auto light_side = light().to_rgb_color();
        auto dark_side = dark().to_rgb_color();
        if (!light_side || !dark_side)
            return std::nullopt;
        return light_dark(std::move(*light_side), std::move(*dark_side));
    }
    auto srgb = to_srgb();
    if (!srgb)
        return std::nullopt;
    return rgba(RGBA::from_float_srgb(*srgb));
}

std::optional<CssColor> CssColor::to_p3_color() const
{
    if (is(Kind::LightDark)) {
        auto light_side = light().to_p3_color();
        auto dark_side = dark().to_p3_color();
        if (!light_side || !dark_side)
            return std::nullopt;
        return light_dark(std::move(*light_side), std::move(*dark_side));
    }
    auto p3 = to_display_p3();
    if (!p3)
        return std::nullopt;
    // to_display_p3 returns the stored components when the colour is already in display-p3, so
    // missing ones can still be present here and are set to 0 for the result.
    return predefined(PredefinedSpace::display_p3, resolve_missing(*p3));
}

std::optional<CssColor> CssColor::to_lab_color() const
{
    if (is(Kind::LightDark)) {
        auto light_side = light().to_lab_color();
        auto dark_side = dark().to_lab_color();
        if (!light_side || !dark_side)
            return std::nullopt;
        return light_dark(std::move(*light_side), std::move(*dark_side));
    }
    auto lab_components = to_lab();
    if (!lab_components)
        return std::nullopt;
    // Unlike to_p3_color, this passes the components on as they are, so a lab colour with a
    // missing component keeps it.
    return lab(LabSpace::lab, *lab_components);
}

}
