// The colour value's construction, copying and equality.

#include "css/color/css_color.h"

#include <cmath>

#include "css/color/color_spaces.h"

namespace kiv::css {

namespace {

// NaN never equals itself, so without the second test a colour with a missing component would
// differ from its own copy.
bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Alpha counts as well: a missing alpha alone is enough to make the new_ functions keep floats.
bool any_missing(const ColorComponents& c)
{
    return std::isnan(c.c0) || std::isnan(c.c1) || std::isnan(c.c2) || std::isnan(c.alpha);
}

}

// Written out because a defaulted comparison would treat two missing components as different. The
// defaulted equality of the Lab, predefined and float payloads comes through here.
bool ColorComponents::operator==(const ColorComponents& other) const
{
    return same_float(c0, other.c0) && same_float(c1, other.c1) && same_float(c2, other.c2)
        && same_float(alpha, other.alpha);
}

uint8_t unit_to_byte(float value)
{
    // NaN would slip past both limits below and reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // Rounds before limiting, so 0.5 becomes 127.5 and then 128. The limits must precede the cast,
    // since converting an out-of-range float to a byte is undefined.
    float scaled = std::round(value * 255.0f);
    if (scaled < 0)
        return 0;
    if (scaled > 255)
        return 255;
    return static_cast<uint8_t>(scaled);
}

RGBA RGBA::from_float_srgb(ColorComponents srgb)
{
    // Must come before the range test, where a NaN would pass unnoticed because each comparison
    // with it is false.
    srgb = resolve_missing(srgb);
    // Alpha takes no part in the gamut test; unit_to_byte limits it on its own, so an alpha of 1.5
    // becomes 255.
    if (srgb.c0 < 0 || srgb.c0 > 1 || srgb.c1 < 0 || srgb.c1 > 1 || srgb.c2 < 0 || srgb.c2 > 1)
        srgb = gamut_map_srgb(srgb);
    return {unit_to_byte(srgb.c0), unit_to_byte(srgb.c1), unit_to_byte(srgb.c2), unit_to_byte(srgb.alpha)};
}

// Dividing by 255 is undone by unit_to_byte, so a byte survives the round trip.
ColorComponents RGBA::to_float() const
{
    return {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
}

CssColor CssColor::current_color()
{
    CssColor color;
    color.m_kind = Kind::CurrentColor;
    return color;
}

CssColor CssColor::rgba(RGBA value)
{
    CssColor color;
    color.m_payload.rgba = value;
    return color;
}

CssColor CssColor::lab(LabSpace space, ColorComponents components)
{
    CssColor color;
    color.m_kind = Kind::Lab;
    color.m_payload.lab = {space, components};
    return color;
}

CssColor CssColor::predefined(PredefinedSpace space, ColorComponents components)
{
    CssColor color;
    color.m_kind = Kind::Predefined;
    color.m_payload.predefined = {space, components};
    return color;
}

CssColor CssColor::floating(FloatForm form, ColorComponents components)
{
    CssColor color;
    color.m_kind = Kind::Float;
    color.m_payload.floating = {form, components};
    return color;
}

CssColor CssColor::system(uint8_t index)
{
    CssColor color;
    color.m_kind = Kind::System;
    color.m_payload.system = index;
    return color;
}

// The new colour owns the boxed pair, and release() is what deletes it. Either side may itself be
// a light-dark() colour.
CssColor CssColor::light_dark(CssColor light, CssColor dark)
{
    CssColor color;
    color.m_kind = Kind::LightDark;
    color.m_payload.pair = new LightDarkPair {std::move(light), std::move(dark)};
    return color;
}

// Bytes cannot express a missing component, so such a colour keeps its floats.
CssColor CssColor::new_rgb(ColorComponents srgb)
{
    if (any_missing(srgb))
        return floating(FloatForm::rgb, srgb);
    return rgba(RGBA::from_float_srgb(srgb));
}

// Without a missing component the notation is lost: (120, 1, 0.5) is stored as the bytes 0, 255,
// 0.
CssColor CssColor::new_hsl(ColorComponents hsl)
{
    if (any_missing(hsl))
        return floating(FloatForm::hsl, hsl);
    return rgba(RGBA::from_float_srgb(hsl_to_srgb(hsl)));
}

CssColor CssColor::new_hwb(ColorComponents hwb)
{
    if (any_missing(hwb))
        return floating(FloatForm::hwb, hwb);
    return rgba(RGBA::from_float_srgb(hwb_to_srgb(hwb)));
}

// Valid only for the LightDark kind, as the pointer is read without a check. The reference points
// into the boxed pair and dies when release() deletes it.
const CssColor& CssColor::light() const { return m_payload.pair->light; }
const CssColor& CssColor::dark() const { return m_payload.pair->dark; }

// Returns the colour to the default opaque black, so it can be destroyed or refilled without a
// stale pointer.
void CssColor::release()
{
    if (m_kind == Kind::LightDark)
        delete std::exchange(m_payload.pair, nullptr);
    m_kind = Kind::Rgba;
    m_payload.rgba = {};
}

// Overwrites the payload without releasing it, so it is only for an object that owns nothing yet.
// A pair is duplicated side by side through the copy constructor, so nested pairs get boxes of
// their own.
void CssColor::copy_from(const CssColor& other)
{
    m_kind = other.m_kind;
    if (other.m_kind == Kind::LightDark)
        m_payload.pair = new LightDarkPair {other.light(), other.dark()};
    else
        m_payload = other.m_payload;
}

CssColor::CssColor(const CssColor& other) { copy_from(other); }

CssColor::CssColor(CssColor&& other) noexcept
    : m_kind(other.m_kind)
    , m_payload(other.m_payload)
{
    // The payload copy took over any pair pointer; resetting the source stops its destructor from
    // deleting the same pair.
    other.m_kind = Kind::Rgba;
    other.m_payload.rgba = {};
}

CssColor& CssColor::operator=(const CssColor& other)
{
    if (this != &other) {
        // The copy is made before anything is released, because other may lie inside this colour's
        // own pair, as in assigning a colour its own light() side.
        CssColor copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CssColor& CssColor::operator=(CssColor&& other) noexcept
{
    // On a self-move, release() would throw away the value about to be taken.
    if (this != &other) {
        release();
        m_kind = other.m_kind;
        m_payload = other.m_payload;
        other.m_kind = Kind::Rgba;
        other.m_payload.rgba = {};
    }
    return *this;
}

CssColor::~CssColor() { release(); }

bool CssColor::operator==(const CssColor& other) const
{
    // Different kinds are unequal even when they look alike, such as red held as bytes and red in
    // a predefined space.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::CurrentColor:
        return true;
    case Kind::Rgba:
        return m_payload.rgba == other.m_payload.rgba;
    case Kind::Lab:
        return m_payload.lab == other.m_payload.lab;
    case Kind::Predefined:
        return m_payload.predefined == other.m_payload.predefined;
    case Kind::Float:
        return m_payload.floating == other.m_payload.floating;
    case Kind::LightDark:
        // Compares the two sides by value, recursing into nested pairs, since separate copies have
        // different pointers.
        return light() == other.light() && dark() == other.dark();
    case Kind::System:
        return m_payload.system == other.m_payload.system;
    }
    return false;
}

}
