// Colour-space steps and gamut mapping. The matrices are CSS Color 4's, held as 32-bit floats.

#include "css/color/color_spaces.h"

#include <cmath>

namespace kiv::css {

namespace {

using Matrix = float[3][3];

// Treats the three channels as a column vector and lets alpha pass by. Callers resolve missing
// components first, because a single NaN spreads into every row: with a NaN c0, x, y and z would
// all be NaN and the final resolve_missing would turn the whole colour into zeros.
ColorComponents multiply(const Matrix& m, ColorComponents c)
{
    float x = m[0][0] * c.c0 + m[0][1] * c.c1 + m[0][2] * c.c2;
    float y = m[1][0] * c.c0 + m[1][1] * c.c1 + m[1][2] * c.c2;
    float z = m[2][0] * c.c0 + m[2][1] * c.c1 + m[2][2] * c.c2;
    return resolve_missing({x, y, z, c.alpha});
}

// Each row yields one of X, Y and Z, so the row sums are the XYZ of white. The middle row sums to
// 1, which gives linear white a Y of 1.
constexpr Matrix linear_srgb_to_xyz = {
    {0.41239079926595934f, 0.357584339383878f, 0.1804807884018343f},
    {0.21263900587151027f, 0.715168678767756f, 0.07219231536073371f},
    {0.01933081871559182f, 0.11919477979462598f, 0.9505321522496607f},
};
constexpr Matrix xyz_to_linear_srgb = {
    {3.2409699419045226f, -1.537383177570094f, -0.4986107602930034f},
    {-0.9692436362808796f, 1.8759675015077202f, 0.04155505740717559f},
    {0.05563007969699366f, -0.20397695888897652f, 1.0569715142428786f},
};
constexpr Matrix linear_p3_to_xyz = {
    {0.4865709486482162f, 0.26566769316909306f, 0.1982172852343625f},
    {0.2289745640697488f, 0.6917385218365064f, 0.079286914093745f},
    {0.0f, 0.04511338185890264f, 1.043944368900976f},
};
constexpr Matrix xyz_to_linear_p3 = {
    {2.493496911941425f, -0.9313836179191239f, -0.40271078445071684f},
    {-0.8294889695615747f, 1.7626640603183463f, 0.023624685841943577f},
    {0.03584583024378447f, -0.07617238926804182f, 0.9568845240076872f},
};
constexpr Matrix linear_a98_to_xyz = {
    {0.5766690429101305f, 0.1855582379065463f, 0.1882286462349947f},
    {0.29734497525053605f, 0.6273635662554661f, 0.07529145849399788f},
    {0.02703136138641234f, 0.07068885253582723f, 0.9913375368376388f},
};
constexpr Matrix xyz_to_linear_a98 = {
    {2.0415879038107465f, -0.5650069742788596f, -0.34473135077832956f},
    {-0.9692436362808795f, 1.8759675015077202f, 0.04155505740717557f},
    {0.013444280632031142f, -0.11836239223101838f, 1.0151749943912054f},
};
constexpr Matrix linear_rec2020_to_xyz = {
    {0.6369580483012914f, 0.14461690358620832f, 0.1688809751641721f},
    {0.2627002120112671f, 0.6779980715188708f, 0.05930171646986196f},
    {0.0f, 0.028072693049087428f, 1.060985057710791f},
};
constexpr Matrix xyz_to_linear_rec2020 = {
    {1.716651187971268f, -0.355670783776392f, -0.25336628137366f},
    {-0.666684351832489f, 1.616481236634939f, 0.0157685458139111f},
    {0.017639857445311f, -0.042770613257809f, 0.942103121235474f},
};
// Carries the D65 white, about (0.9505, 1, 1.0891), to the D50 white, about (0.9643, 1, 0.8251),
// so a neutral grey stays neutral when it changes hub.
constexpr Matrix d65_to_d50 = {
    {1.0479298f, 0.022946794f, -0.05019223f},
    {0.029627815f, 0.99043447f, -0.017073825f},
    {-0.009243058f, 0.015055145f, 0.75187427f},
};
constexpr Matrix d50_to_d65 = {
    {0.9554734f, -0.023098538f, 0.06325931f},
    {-0.028369706f, 1.0099955f, 0.021041399f},
    {0.012314002f, -0.020507697f, 1.3303659f},
};
// Unlike the other RGB matrices here, this one lands in D50. Its row sums are the D50 white used
// for Lab, and its result needs xyz_d50_to_d65 before it can join the D65 paths.
constexpr Matrix linear_prophoto_to_xyz_d50 = {
    {0.7977605f, 0.13518584f, 0.03134935f},
    {0.28807113f, 0.7118432f, 8.565396e-5f},
    {0.0f, 0.0f, 0.8251046f},
};
constexpr Matrix xyz_d50_to_linear_prophoto = {
    {1.345799f, -0.2555801f, -0.051106285f},
    {-0.5446225f, 1.5082327f, 0.020536032f},
    {0.0f, 0.0f, 1.2119676f},
};
// Expects D65 input: the D65 white comes out as roughly (1, 1, 1), which lms_to_oklab then turns
// into lightness 1 with a and b at 0.
constexpr Matrix xyz_to_lms = {
    {0.8190224432164319f, 0.3619062562801221f, -0.12887378261216414f},
    {0.0329836671980271f, 0.9292868468965546f, 0.03614466816999844f},
    {0.048177199566046255f, 0.26423952494422764f, 0.6335478258136937f},
};
constexpr Matrix lms_to_oklab = {
    {0.2104542553f, 0.7936177850f, -0.0040720468f},
    {1.9779984951f, -2.4285922050f, 0.4505937099f},
    {0.0259040371f, 0.7827717662f, -0.8086757660f},
};
// The first column is practically 1 throughout, so a colour with a and b at 0 gives three equal
// values, a grey.
constexpr Matrix oklab_to_lms = {
    {0.99999999845051981432f, 0.39633779217376785678f, 0.21580375806075880339f},
    {1.0000000088817607767f, -0.1055613423236563494f, -0.063854174771705903402f},
    {1.0000000546724109177f, -0.089484182094965759684f, -1.2914855378640917399f},
};
constexpr Matrix lms_to_xyz = {
    {1.2268798733741557f, -0.5578149965554813f, 0.28139105017721583f},
    {-0.04057576262431372f, 1.1122868293970594f, -0.07171106666151701f},
    {-0.07637294974672142f, -0.4214933239627914f, 1.5869240244272418f},
};

// Y of the white point is 1, so only X and Z need a constant.
constexpr float d50_white_x = 0.9642957f;
constexpr float d50_white_z = 0.8251046f;
// These two belong together: epsilon times kappa is exactly 8, the L* at which the cube curve and
// the straight line meet. Changing one alone would open a step in the Lab conversions.
constexpr float lab_epsilon = 216.0f / 24389.0f;
constexpr float lab_kappa = 24389.0f / 27.0f;
constexpr float pi = 3.14159265f;

// Missing components are resolved before f runs, so the transfer functions need no NaN case, and
// alpha bypasses f because it is not gamma-encoded.
template <class F>
ColorComponents per_channel(ColorComponents c, F f)
{
    c = resolve_missing(c);
    return {f(c.c0), f(c.c1), f(c.c2), c.alpha};
}

// The curve is mirrored around zero: it works on the magnitude and puts the sign back, since pow
// of a negative base with a fractional exponent is NaN. So 0.5 decodes to about 0.214 and -0.5 to
// about -0.214, which keeps out-of-gamut channels usable.
float srgb_decode(float c)
{
    float a = std::fabs(c);
    if (a < 0.04045f)
        return c / 12.92f;
    return std::copysign(std::pow((a + 0.055f) / 1.055f, 2.4f), c);
}

float srgb_encode(float c)
{
    float a = std::fabs(c);
    // The limit is the decoding limit seen from the linear side: 0.0031308 times 12.92 is about
    // 0.04045.
    if (a > 0.0031308f)
        return std::copysign(1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f, c);
    return 12.92f * c;
}

// A pure power curve with no straight part near zero; 0.5 decodes to about 0.218. The encoder uses
// the reciprocal exponent, so the two must change together.
float a98_decode(float c) { return std::copysign(std::pow(std::fabs(c), 563.0f / 256.0f), c); }
float a98_encode(float c) { return std::copysign(std::pow(std::fabs(c), 256.0f / 563.0f), c); }

float prophoto_decode(float c)
{
    float a = std::fabs(c);
    // Both branches agree at the limit: 0.03125 divided by 16 is 1/512, and 0.03125 to the power
    // 1.8 is 1/512 as well.
    if (a <= 16.0f / 512.0f)
        return c / 16.0f;
    return std::copysign(std::pow(a, 1.8f), c);
}

float prophoto_encode(float c)
{
    float a = std::fabs(c);
    // The same joint from the linear side: 1/512 encodes to 0.03125 by either branch.
    if (a >= 1.0f / 512.0f)
        return std::copysign(std::pow(a, 1.0f / 1.8f), c);
    return 16.0f * c;
}

// The pair makes the power curve and the straight line meet at beta, where both encode to about
// 0.0812. They are kept to more digits than the usual rounded values so that no step appears
// there.
constexpr float rec2020_alpha = 1.09929682680944f;
constexpr float rec2020_beta = 0.018053968510807f;

float rec2020_decode(float c)
{
    float a = std::fabs(c);
    // Beta is a linear value, so it is multiplied by 4.5 to compare it with an encoded channel.
    if (a < rec2020_beta * 4.5f)
        return c / 4.5f;
    return std::copysign(std::pow((a + rec2020_alpha - 1) / rec2020_alpha, 1 / 0.45f), c);
}

float rec2020_encode(float c)
{
    float a = std::fabs(c);
    if (a > rec2020_beta)
        return std::copysign(rec2020_alpha * std::pow(a, 0.45f) - (rec2020_alpha - 1), c);
    return 4.5f * c;
}

// Uses floor, not fmod, so negative angles wrap upwards: -30 has a floor of -1 turn, becomes 330
// and returns about 0.917.
float hue_fraction(float degrees) { return (degrees - std::floor(degrees / 360.0f) * 360.0f) / 360.0f; }

// NaN fails both comparisons and therefore counts as outside the range.
bool in_unit_range(float v) { return v >= 0 && v <= 1; }

// No step here clamps, so channels outside [0, 1] keep their true position in OKLab.
// gamut_map_srgb needs that to measure the chroma it has to reduce.
ColorComponents srgb_to_oklab_direct(ColorComponents c)
{
    return xyz_d65_to_oklab(linear_srgb_to_xyz_d65(srgb_to_linear(c)));
}

// The channels may fall outside [0, 1]; the gamut search relies on seeing that to tell whether a
// candidate fits.
ColorComponents oklab_to_srgb_direct(ColorComponents c)
{
    return linear_to_srgb(xyz_d65_to_linear_srgb(oklab_to_xyz_d65(c)));
}

// Straight-line distance over lightness, a and b, ignoring alpha. Both colours must be in the
// rectangular form, as a hue in degrees would swamp the other terms.
float oklab_distance(ColorComponents a, ColorComponents b)
{
    float dl = a.c0 - b.c0, da = a.c1 - b.c1, db = a.c2 - b.c2;
    return std::sqrt(dl * dl + da * da + db * db);
}

}

// Alpha is treated like the channels, so a missing alpha becomes fully transparent, not opaque.
// Applying this twice changes nothing, which is why the steps can each call it without
// coordinating.
ColorComponents resolve_missing(ColorComponents c)
{
    auto fix = [](float v) { return std::isnan(v) ? 0.0f : v; };
    return {fix(c.c0), fix(c.c1), fix(c.c2), fix(c.alpha)};
}

ColorComponents srgb_to_linear(ColorComponents c) { return per_channel(c, srgb_decode); }
ColorComponents linear_to_srgb(ColorComponents c) { return per_channel(c, srgb_encode); }
ColorComponents linear_srgb_to_xyz_d65(ColorComponents c) { return multiply(linear_srgb_to_xyz, resolve_missing(c)); }
ColorComponents xyz_d65_to_linear_srgb(ColorComponents c) { return multiply(xyz_to_linear_srgb, resolve_missing(c)); }
ColorComponents xyz_d65_to_d50(ColorComponents c) { return multiply(d65_to_d50, resolve_missing(c)); }
ColorComponents xyz_d50_to_d65(ColorComponents c) { return multiply(d50_to_d65, resolve_missing(c)); }

ColorComponents xyz_d50_to_lab(ColorComponents c)
{
    c = resolve_missing(c);
    // Below epsilon a straight line replaces the cube root, whose slope grows without limit near
    // zero. For t = 0 it gives 16/116, which the lightness formula turns back into exactly the 0
    // expected for black.
    auto f = [](float t) { return t > lab_epsilon ? std::cbrt(t) : (lab_kappa * t + 16) / 116; };
    float fx = f(c.c0 / d50_white_x), fy = f(c.c1), fz = f(c.c2 / d50_white_z);
    // Only lightness is divided by 100; a and b stay on their usual scale. The D50 white has fx =
    // fy = fz = 1 and so becomes (1, 0, 0).
    return resolve_missing({(116 * fy - 16) / 100, 500 * (fx - fy), 200 * (fy - fz), c.alpha});
}

ColorComponents lab_to_xyz_d50(ColorComponents c)
{
    c = resolve_missing(c);
    // Lightness arrives as a fraction and the formulas below want L* from 0 to 100. For 0.5, l is
    // 50, fy is 66/116 and y comes out near 0.184.
    float l = c.c0 * 100;
    float fy = (l + 16) / 116;
    float fx = fy + c.c1 / 500;
    float fz = fy - c.c2 / 200;
    float fx3 = fx * fx * fx, fz3 = fz * fz * fz;
    float x = fx3 > lab_epsilon ? fx3 : (116 * fx - 16) / lab_kappa;
    // Y is decided on l itself, with the limit at 8, while X and Z have no lightness of their own
    // and are decided on their cubes.
    float y = l > lab_epsilon * lab_kappa ? fy * fy * fy : l / lab_kappa;
    float z = fz3 > lab_epsilon ? fz3 : (116 * fz - 16) / lab_kappa;
    return resolve_missing({x * d50_white_x, y, z * d50_white_z, c.alpha});
}

ColorComponents xyz_d65_to_oklab(ColorComponents c)
{
    ColorComponents lms = multiply(xyz_to_lms, resolve_missing(c));
    // cbrt keeps the sign of a negative response, which strongly out-of-gamut colours can produce;
    // pow with a third would give NaN.
    lms = {std::cbrt(lms.c0), std::cbrt(lms.c1), std::cbrt(lms.c2), lms.alpha};
    return multiply(lms_to_oklab, lms);
}

ColorComponents oklab_to_xyz_d65(ColorComponents c)
{
    ColorComponents lms = multiply(oklab_to_lms, resolve_missing(c));
    // The exponent is a whole number, so pow accepts negative bases and keeps their sign, undoing
    // the cbrt of the forward step.
    lms = {std::pow(lms.c0, 3.0f), std::pow(lms.c1, 3.0f), std::pow(lms.c2, 3.0f), lms.alpha};
    return multiply(lms_to_xyz, lms);
}

ColorComponents rectangular_to_polar(ColorComponents c)
{
    c = resolve_missing(c);
    float chroma = std::sqrt(c.c1 * c.c1 + c.c2 * c.c2);
    float hue = std::atan2(c.c2, c.c1) * 180.0f / pi;
    // atan2 returns -180 to 180, so the lower half is shifted up: a = 0 and b = -1 give -90, then
    // 270.
    if (hue < 0)
        hue += 360;
    // A tiny negative angle plus 360 can round to exactly 360 in single precision; fmod brings
    // that back to 0 and keeps the range half-open.
    hue = std::fmod(hue, 360.0f);
    if (hue < 0)
        hue += 360;
    return {c.c0, chroma, hue, c.alpha};
}

// With a chroma of 0 the hue drops out, so a missing hue read as 0 does no harm to a grey. A
// chroma of 0.1 at 90 degrees gives a near 0 and b = 0.1.
ColorComponents polar_to_rectangular(ColorComponents c)
{
    c = resolve_missing(c);
    float radians = c.c2 * pi / 180.0f;
    return {c.c0, c.c1 * std::cos(radians), c.c1 * std::sin(radians), c.alpha};
}

ColorComponents hsl_to_srgb(ColorComponents hsl)
{
    hsl = resolve_missing(hsl);
    float h = hue_fraction(hsl.c0) * 360.0f, s = hsl.c1, l = hsl.c2;
    // Half the distance between the largest and smallest channel, so channels range from l - a to
    // l + a.
    float a = s * std::fmin(l, 1 - l);
    // CSS Color 4's form: exact on the hues where a channel is at a half step.
    auto channel = [&](float n) {
        // Counts the hue in twelfths of a turn, shifted by n for each channel. For h = 0, s = 1, l
        // = 0.5, channel(0) has k = 0, is held at -1 and gives 1, while k = 8 and k = 4 both give
        // 0: red.
        float k = std::fmod(n + h / 30.0f, 12.0f);
        return l - a * std::fmax(-1.0f, std::fmin(std::fmin(k - 3, 9 - k), 1.0f));
    };
    return {channel(0), channel(8), channel(4), hsl.alpha};
}

ColorComponents hwb_to_srgb(ColorComponents hwb)
{
    hwb = resolve_missing(hwb);
    float w = hwb.c1, b = hwb.c2;
    // White and black together leave no room for the hue, so only their ratio counts: 0.6 and 0.6
    // give a grey of 0.5. The sum is at least 1 here, so the division is defined.
    if (w + b >= 1) {
        float gray = w / (w + b);
        return {gray, gray, gray, hwb.alpha};
    }
    ColorComponents rgb = hsl_to_srgb({hwb.c0, 1, 0.5f, hwb.alpha});
    // Squeezes the pure hue into the range from w to 1 - b: with w = 0.2 and b = 0.3, a channel of
    // 0 becomes 0.2 and one of 1 becomes 0.7.
    auto scale = [&](float v) { return v * (1 - w - b) + w; };
    return {scale(rgb.c0), scale(rgb.c1), scale(rgb.c2), hwb.alpha};
}

ColorComponents srgb_to_hsl(ColorComponents srgb)
{
    srgb = resolve_missing(srgb);
    // The saturation formula assumes channels in [0, 1]; a lightness above 1 would make its
    // divisor negative.
    if (!in_unit_range(srgb.c0) || !in_unit_range(srgb.c1) || !in_unit_range(srgb.c2))
        srgb = gamut_map_srgb(srgb);
    float r = srgb.c0, g = srgb.c1, b = srgb.c2;
    float max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
    // The hue stays NaN when all channels are equal, as the hue formulas would then divide by
    // zero.
    float hue = NAN, saturation = 0, lightness = (min + max) / 2;
    float d = max - min;
    if (d != 0) {
        // Rounding can bring the lightness to exactly 1 for a colour just short of white even
        // though d is not 0, and the divisor would then be 0.
        saturation = (lightness == 0 || lightness == 1) ? 0 : (max - lightness) / std::fmin(lightness, 1 - lightness);
        // Finds the position in sixths of a turn, starting from the largest channel. Adding 6 when
        // g < b avoids negative hues: (1, 0, 0.5) gives -0.5 + 6 = 5.5, or 330 degrees.
        if (max == r)
            hue = (g - b) / d + (g < b ? 6 : 0);
        else if (max == g)
            hue = (b - r) / d + 2;
        else
            hue = (r - g) / d + 4;
        hue *= 60;
    }
    return {hue, saturation, lightness, srgb.alpha};
}

ColorComponents srgb_to_hwb(ColorComponents srgb)
{
    srgb = resolve_missing(srgb);
    // Mapping inside srgb_to_hsl alone would not do, since white and black below are read from
    // this copy of the channels.
    if (!in_unit_range(srgb.c0) || !in_unit_range(srgb.c1) || !in_unit_range(srgb.c2))
        srgb = gamut_map_srgb(srgb);
    // Only the hue is used. For (0.8, 0.4, 0.2) it is 20 degrees, with white 0.2 and black 0.2.
    ColorComponents hsl = srgb_to_hsl(srgb);
    float white = std::fmin(srgb.c0, std::fmin(srgb.c1, srgb.c2));
    float black = 1 - std::fmax(srgb.c0, std::fmax(srgb.c1, srgb.c2));
    return {hsl.c0, white, black, srgb.alpha};
}

// The matrices work on linear light, so each encoded space is decoded before its matrix is
// applied. Display P3 shares the sRGB transfer curve and differs only in its matrix.
ColorComponents predefined_to_xyz_d65(PredefinedSpace space, ColorComponents c)
{
    switch (space) {
    case PredefinedSpace::srgb:
        return linear_srgb_to_xyz_d65(srgb_to_linear(c));
    case PredefinedSpace::srgb_linear:
        return linear_srgb_to_xyz_d65(c);
    case PredefinedSpace::display_p3:
        return multiply(linear_p3_to_xyz, per_channel(c, srgb_decode));
    case PredefinedSpace::a98_rgb:
        return multiply(linear_a98_to_xyz, per_channel(c, a98_decode));
    case PredefinedSpace::prophoto_rgb:
        // The matrix ends in D50, so adaptation comes last; on the way back it comes first.
        return xyz_d50_to_d65(multiply(linear_prophoto_to_xyz_d50, per_channel(c, prophoto_decode)));
    case PredefinedSpace::rec2020:
        return multiply(linear_rec2020_to_xyz, per_channel(c, rec2020_decode));
    case PredefinedSpace::xyz_d50:
        return xyz_d50_to_d65(c);
    case PredefinedSpace::xyz_d65:
        return resolve_missing(c);
    }
    return resolve_missing(c);
}

// Runs the steps in the opposite order, matrix first and encoding last. Results are not limited to
// [0, 1]: Display P3 red becomes about (1.093, -0.227, -0.150) in sRGB.
ColorComponents xyz_d65_to_predefined(PredefinedSpace space, ColorComponents c)
{
    switch (space) {
    case PredefinedSpace::srgb:
        return linear_to_srgb(xyz_d65_to_linear_srgb(c));
    case PredefinedSpace::srgb_linear:
        return xyz_d65_to_linear_srgb(c);
    case PredefinedSpace::display_p3:
        return per_channel(multiply(xyz_to_linear_p3, resolve_missing(c)), srgb_encode);
    case PredefinedSpace::a98_rgb:
        return per_channel(multiply(xyz_to_linear_a98, resolve_missing(c)), a98_encode);
    case PredefinedSpace::prophoto_rgb:
        return per_channel(multiply(xyz_d50_to_linear_prophoto, xyz_d65_to_d50(c)), prophoto_encode);
    case PredefinedSpace::rec2020:
        return per_channel(multiply(xyz_to_linear_rec2020, resolve_missing(c)), rec2020_encode);
    case PredefinedSpace::xyz_d50:
        return xyz_d65_to_d50(c);
    case PredefinedSpace::xyz_d65:
        return resolve_missing(c);
    }
    return resolve_missing(c);
}

// Lab and LCH are defined against D50 and need adaptation, while the OK spaces start from D65
// directly. Polar forms are unrolled first because the conversions take a and b.
ColorComponents lab_space_to_xyz_d65(LabSpace space, ColorComponents c)
{
    switch (space) {
    case LabSpace::lab:
        return xyz_d50_to_d65(lab_to_xyz_d50(c));
    case LabSpace::lch:
        return xyz_d50_to_d65(lab_to_xyz_d50(polar_to_rectangular(c)));
    case LabSpace::oklab:
        return oklab_to_xyz_d65(c);
    case LabSpace::oklch:
        return oklab_to_xyz_d65(polar_to_rectangular(c));
    }
    return resolve_missing(c);
}

ColorComponents xyz_d65_to_lab_space(LabSpace space, ColorComponents c)
{
    switch (space) {
    case LabSpace::lab:
        return xyz_d50_to_lab(xyz_d65_to_d50(c));
    case LabSpace::lch:
        return rectangular_to_polar(xyz_d50_to_lab(xyz_d65_to_d50(c)));
    case LabSpace::oklab:
        return xyz_d65_to_oklab(c);
    case LabSpace::oklch:
        return rectangular_to_polar(xyz_d65_to_oklab(c));
    }
    return resolve_missing(c);
}

// Searches for the highest chroma that works at a fixed lightness and hue. The callers here test
// the range first: a colour already inside gets no early return for that, and the search would
// only climb back towards its own chroma.
ColorComponents gamut_map_srgb(ColorComponents srgb)
{
    constexpr float epsilon = 0.00001f;
    constexpr float just_noticeable = 0.02f;
    srgb = resolve_missing(srgb);
    ColorComponents lch = rectangular_to_polar(srgb_to_oklab_direct(srgb));
    float lightness = lch.c0, chroma = lch.c1, hue = lch.c2;
    // At the ends of the lightness scale the answer is white or black whatever the chroma, so the
    // search is skipped.
    if (lightness > 1 || std::fabs(lightness - 1) < epsilon)
        return {1, 1, 1, srgb.alpha};
    if (lightness < epsilon)
        return {0, 0, 0, srgb.alpha};
    if (chroma <= epsilon)
        return srgb;
    // Low is a chroma known to fit, beginning with the grey at 0; high is the starting chroma or a
    // later one whose clipped colour was too far off. The first chroma tried is therefore half the
    // original.
    float low = 0, high = chroma;
    ColorComponents candidate = srgb;
    // Each step halves the interval, so the search ends after about twenty steps.
    for (;;) {
        chroma = (low + high) / 2;
        ColorComponents candidate_oklab = polar_to_rectangular({lightness, chroma, hue, srgb.alpha});
        candidate = oklab_to_srgb_direct(candidate_oklab);
        if (in_unit_range(candidate.c0) && in_unit_range(candidate.c1) && in_unit_range(candidate.c2)) {
            // The candidate fits, so try more chroma unless the remaining gap to high is too small
            // to matter.
            if (high - chroma > epsilon) {
                low = chroma;
                continue;
            }
            break;
        }
        auto clip = [](float v) { return std::isnan(v) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, v)); };
        ColorComponents clipped = {clip(candidate.c0), clip(candidate.c1), clip(candidate.c2), srgb.alpha};
        // The clipped colour is compared with the candidate it came from, not with the original
        // colour. Accepting a near miss here keeps more chroma than insisting on an exact fit.
        if (oklab_distance(srgb_to_oklab_direct(clipped), candidate_oklab) < just_noticeable)
            return clipped;
        if (chroma - low > epsilon) {
            high = chroma;
            continue;
        }
        break;
    }
    candidate.alpha = srgb.alpha;
    return candidate;
}

}
