#pragma once
// The single steps between colour spaces, in single precision like the rest of the engine: the
// transfer functions, the matrices to and from the two XYZ hubs, Lab and OKLab, the polar forms,
// hsl and hwb, and gamut mapping into sRGB by a chroma search in OKLCH. Nothing here clamps
// except the mapping and the steps into hsl and hwb, which map first.

#include "css/color/css_color.h"

namespace kiv::css {

// Missing components (NaN) become 0.
ColorComponents resolve_missing(ColorComponents c);

ColorComponents srgb_to_linear(ColorComponents c);
ColorComponents linear_to_srgb(ColorComponents c);
ColorComponents linear_srgb_to_xyz_d65(ColorComponents c);
ColorComponents xyz_d65_to_linear_srgb(ColorComponents c);
ColorComponents xyz_d65_to_d50(ColorComponents c);
ColorComponents xyz_d50_to_d65(ColorComponents c);
ColorComponents xyz_d50_to_lab(ColorComponents c);
ColorComponents lab_to_xyz_d50(ColorComponents c);
ColorComponents xyz_d65_to_oklab(ColorComponents c);
ColorComponents oklab_to_xyz_d65(ColorComponents c);
// Rectangular (L, a, b) to polar (L, C, h in degrees, in [0, 360)) and back.
ColorComponents rectangular_to_polar(ColorComponents c);
ColorComponents polar_to_rectangular(ColorComponents c);

// hsl and hwb hold the hue in degrees and the other two channels as fractions.
ColorComponents hsl_to_srgb(ColorComponents hsl);
ColorComponents hwb_to_srgb(ColorComponents hwb);
// Both map into the sRGB gamut first; a grey gets a missing hue.
ColorComponents srgb_to_hsl(ColorComponents srgb);
ColorComponents srgb_to_hwb(ColorComponents srgb);

// A predefined space's encoded channels to xyz-d65 and back (xyz-d50 and prophoto go through
// the D50 hub and Bradford adaptation).
ColorComponents predefined_to_xyz_d65(PredefinedSpace space, ColorComponents c);
ColorComponents xyz_d65_to_predefined(PredefinedSpace space, ColorComponents c);
ColorComponents lab_space_to_xyz_d65(LabSpace space, ColorComponents c);
ColorComponents xyz_d65_to_lab_space(LabSpace space, ColorComponents c);

// Into [0, 1] per channel keeping OKLCH lightness and hue, reducing chroma until the clipped
// colour is within a just-noticeable difference.
ColorComponents gamut_map_srgb(ColorComponents srgb);

}
