#pragma once
// The colour value every colour-bearing property, gradient stop and token list holds: one kind
// byte and an inline payload (bytes, or three channels and alpha in the space it was written in),
// with only a light-dark() pair boxed. A colour is kept in its own space until a printer, a
// fallback or a mix needs another one.

#include <cstdint>
#include <optional>
#include <utility>

#include "css/color/color_keywords.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

// Three channels in the order the space's notation writes them, then alpha (1 is opaque).
// NaN is a missing component (`none`).
struct ColorComponents {
    float c0 = 0;
    float c1 = 0;
    float c2 = 0;
    float alpha = 1;
    bool operator==(const ColorComponents& other) const;
};

struct RGBA {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    bool operator==(const RGBA&) const = default;
    // Missing components count as 0; an out-of-gamut colour is mapped into sRGB first.
    static RGBA from_float_srgb(ColorComponents srgb);
    ColorComponents to_float() const;
};

// clamp(round(value * 255), 0, 255), halves away from zero.
uint8_t unit_to_byte(float value);

// Lightness is held as a fraction for lab and lch (L* / 100), as 0..1 for the OK spaces.
enum class LabSpace : uint8_t { lab, lch, oklab, oklch };
enum class PredefinedSpace : uint8_t {
    srgb,
    srgb_linear,
    display_p3,
    a98_rgb,
    prophoto_rgb,
    rec2020,
    xyz_d50,
    xyz_d65
};
// The rgb(), hsl() and hwb() forms keep floats only when a component was `none`.
enum class FloatForm : uint8_t { rgb, hsl, hwb };

struct LABColor {
    LabSpace space = LabSpace::lab;
    ColorComponents components;
    bool operator==(const LABColor&) const = default;
};
struct PredefinedColor {
    PredefinedSpace space = PredefinedSpace::srgb;
    ColorComponents components;
    bool operator==(const PredefinedColor&) const = default;
};
struct FloatColor {
    FloatForm form = FloatForm::rgb;
    ColorComponents components;
    bool operator==(const FloatColor&) const = default;
};

class CssColor;
struct LightDarkPair;
struct ColorFallbacks;

// Fallback levels, weakest first.
enum ColorFallbackKind : uint8_t {
    fallback_none = 0,
    fallback_rgb = 1,
    fallback_p3 = 2,
    fallback_lab = 4,
    fallback_oklab = 8,
};

class CssColor {
public:
    enum class Kind : uint8_t { CurrentColor, Rgba, Lab, Predefined, Float, LightDark, System };

    CssColor() = default;
    static CssColor current_color();
    static CssColor rgba(RGBA value);
    static CssColor rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return rgba(RGBA {r, g, b, a}); }
    static CssColor lab(LabSpace space, ColorComponents components);
    static CssColor predefined(PredefinedSpace space, ColorComponents components);
    static CssColor floating(FloatForm form, ColorComponents components);
    static CssColor system(uint8_t index);
    static CssColor light_dark(CssColor light, CssColor dark);
    // Bytes when no component is missing, else the float form, as the parser stores them.
    static CssColor new_rgb(ColorComponents srgb);
    static CssColor new_hsl(ColorComponents hsl);
    static CssColor new_hwb(ColorComponents hwb);

    CssColor(const CssColor& other);
    CssColor(CssColor&& other) noexcept;
    CssColor& operator=(const CssColor& other);
    CssColor& operator=(CssColor&& other) noexcept;
    ~CssColor();

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    const RGBA& as_rgba() const { return m_payload.rgba; }
    const LABColor& as_lab() const { return m_payload.lab; }
    const PredefinedColor& as_predefined() const { return m_payload.predefined; }
    const FloatColor& as_float() const { return m_payload.floating; }
    uint8_t as_system() const { return m_payload.system; }
    const CssColor& light() const;
    const CssColor& dark() const;

    // Structural: same kind, same space, same components (NaN equals NaN).
    bool operator==(const CssColor& other) const;

    // One colour at the parser, any notation; the parser is not restored on failure.
    static Result<CssColor> parse(Parser& parser);
    // The whole text as one colour, surrounding whitespace allowed.
    static std::optional<CssColor> parse_text(std::string_view text);
    // The first colour of the text; what follows it is not looked at.
    static std::optional<CssColor> parse_first(std::string_view text);

    // The shortest form the targets understand.
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;

    // The colour's components in a target space, or nothing for currentColor, light-dark() and
    // system colours. Only the hsl and hwb targets map into the sRGB gamut.
    std::optional<ColorComponents> to_srgb() const;
    std::optional<ColorComponents> to_srgb_linear() const;
    std::optional<ColorComponents> to_display_p3() const;
    std::optional<ColorComponents> to_hsl() const;
    std::optional<ColorComponents> to_hwb() const;
    std::optional<ColorComponents> to_lab() const;
    std::optional<ColorComponents> to_lch() const;
    std::optional<ColorComponents> to_oklab() const;
    std::optional<ColorComponents> to_oklch() const;
    std::optional<ColorComponents> to_xyz_d50() const;
    std::optional<ColorComponents> to_xyz_d65() const;
    // Into any predefined space or Lab-like space.
    std::optional<ColorComponents> to_predefined(PredefinedSpace space) const;
    std::optional<ColorComponents> to_lab_space(LabSpace space) const;

    // Colours at a fallback level (light-dark() converts both sides); nothing when the colour
    // has no fixed value.
    std::optional<CssColor> to_rgb_color() const;
    std::optional<CssColor> to_p3_color() const;
    std::optional<CssColor> to_lab_color() const;

    ColorFallbackKind possible_fallbacks(const Targets& targets) const;
    ColorFallbackKind necessary_fallbacks(const Targets& targets) const;
    // The colour at one level; a copy when it cannot be converted.
    CssColor fallback(ColorFallbackKind level) const;
    // The copies to print before the declaration, weakest first (at most two); the colour itself
    // may be replaced by its Lab form.
    ColorFallbacks take_fallbacks(const Targets& targets);

private:
    void release();
    void copy_from(const CssColor& other);

    Kind m_kind = Kind::Rgba;
    union Payload {
        Payload()
            : rgba()
        {
        }
        RGBA rgba;
        LABColor lab;
        PredefinedColor predefined;
        FloatColor floating;
        uint8_t system;
        LightDarkPair* pair;
    } m_payload;
};

struct LightDarkPair {
    CssColor light;
    CssColor dark;
};

struct ColorFallbacks {
    CssColor colors[2];
    uint8_t count = 0;
};

// Two colours lowered together (the two-colour logical border values): both get a copy at each
// level either needs.
struct ColorPair {
    CssColor first;
    CssColor second;

    struct Fallbacks {
        struct Copy {
            CssColor first;
            CssColor second;
        } copies[2];
        uint8_t count = 0;
    };
    Fallbacks take_fallbacks(const Targets& targets);
};

}
