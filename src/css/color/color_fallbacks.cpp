// Which weaker colour forms older targets need, and the copies at those levels.

#include "css/color/css_color.h"

namespace kiv::css {

namespace {

// Decides which weaker forms of a colour the targets need and makes those copies. The levels
// travel as bits: possible_fallbacks fills the set from the colour's kind and trims it by what the
// targets support, necessary_fallbacks drops the strongest level, and take_fallbacks converts for
// the bits that remain, replacing the colour itself when a lab form is due. This needs single-bit
// levels that rise from rgb through p3 and lab to oklab, because the strongest is found as the
// highest bit.
unsigned highest_bit(unsigned set)
{
    unsigned bit = 0;
    for (unsigned b = 1; b <= set && b; b <<= 1)
        if (set & b)
            bit = b;
    return bit;
}

}

ColorFallbackKind CssColor::possible_fallbacks(const Targets& targets) const
{
    unsigned set = 0;
    switch (m_kind) {
    case Kind::LightDark:
        return ColorFallbackKind(light().possible_fallbacks(targets) | dark().possible_fallbacks(targets));
    case Kind::Lab: {
        bool ok = as_lab().space == LabSpace::oklab || as_lab().space == LabSpace::oklch;
        if (ok) {
            if (!targets.should_compile(feature_flags::oklab_colors, Feature::oklab_colors))
                return fallback_none;
            set = fallback_oklab | fallback_lab | fallback_p3 | fallback_rgb;
        } else {
            if (!targets.should_compile(feature_flags::lab_colors, Feature::lab_colors))
                return fallback_none;
            set = fallback_lab | fallback_p3 | fallback_rgb;
        }
        break;
    }
    case Kind::Predefined:
        if (as_predefined().space == PredefinedSpace::display_p3
            && targets.should_compile(feature_flags::p3_colors, Feature::p3_colors)) {
            set = fallback_p3 | fallback_rgb;
            break;
        }
        if (!targets.should_compile(feature_flags::color_function, Feature::color_function))
            return fallback_none;
        set = fallback_lab | fallback_p3 | fallback_rgb;
        break;
    default:
        return fallback_none;
    }
    // If lab needs no lowering, nothing weaker than lab is kept. With partial lab support p3 goes
    // and rgb stays.
    if (set & fallback_lab) {
        if (!targets.should_compile(feature_flags::lab_colors, Feature::lab_colors))
            set &= ~unsigned(fallback_p3 | fallback_rgb);
        else if (targets.browsers && is_partially_compatible(Feature::lab_colors, *targets.browsers))
            set &= ~unsigned(fallback_p3);
    }
    // With every feature to be compiled and no browser list, an oklab colour goes from oklab, lab,
    // p3 and rgb to oklab, lab and rgb here; necessary_fallbacks then leaves lab and rgb.
    if (set & fallback_p3) {
        if (!targets.should_compile(feature_flags::p3_colors, Feature::p3_colors))
            set &= ~unsigned(fallback_rgb);
        else if (highest_bit(set) != fallback_p3
            && (!targets.browsers || !is_partially_compatible(Feature::p3_colors, *targets.browsers)))
            set &= ~unsigned(fallback_p3);
    }
    return ColorFallbackKind(set);
}

ColorFallbackKind CssColor::necessary_fallbacks(const Targets& targets) const
{
    unsigned set = possible_fallbacks(targets);
    return ColorFallbackKind(set & ~highest_bit(set));
}

CssColor CssColor::fallback(ColorFallbackKind level) const
{
    if (is(Kind::Rgba))
        return *this;
    std::optional<CssColor> converted;
    if (level == fallback_rgb)
        converted = to_rgb_color();
    else if (level == fallback_p3)
        converted = to_p3_color();
    else if (level == fallback_lab)
        converted = to_lab_color();
    // A level not tested above, or a conversion that yields nothing, gives the colour back
    // unchanged, so a ColorPair copy has both halves filled.
    return converted ? std::move(*converted) : *this;
}

ColorFallbacks CssColor::take_fallbacks(const Targets& targets)
{
    ColorFallbacks out;
    unsigned necessary = necessary_fallbacks(targets);
    // The weaker copies come before the lab step, which overwrites this colour, so they convert
    // from the original value. A failed conversion adds no copy.
    if (necessary & fallback_rgb)
        if (auto rgb = to_rgb_color())
            out.colors[out.count++] = std::move(*rgb);
    if (necessary & fallback_p3)
        if (auto p3 = to_p3_color())
            out.colors[out.count++] = std::move(*p3);
    if (necessary & fallback_lab)
        if (auto lab_form = to_lab_color())
            *this = std::move(*lab_form);
    return out;
}

ColorPair::Fallbacks ColorPair::take_fallbacks(const Targets& targets)
{
    Fallbacks out;
    // The union keeps the two colours in step: a half that did not need a level is converted along
    // with the other.
    unsigned necessary = first.necessary_fallbacks(targets) | second.necessary_fallbacks(targets);
    if (necessary & fallback_rgb)
        out.copies[out.count++] = {first.fallback(fallback_rgb), second.fallback(fallback_rgb)};
    if (necessary & fallback_p3)
        out.copies[out.count++] = {first.fallback(fallback_p3), second.fallback(fallback_p3)};
    if (necessary & fallback_lab) {
        first = first.fallback(fallback_lab);
        second = second.fallback(fallback_lab);
    }
    return out;
}

}
