#pragma once
// @font-face's src descriptor read as its list of sources (url() with format() and tech(), or
// local()), and font-weight, font-style and font-stretch as ranges, written back in their shortest
// forms; a value that does not read so stays as written.

#include "base/allocator.h"
#include "css/rules/rule.h"

namespace kiv::css {

void normalize_font_face(FontFaceRule& rule, Allocator arena);

// @font-palette-values: font-family (one family, not generic), base-palette (light, dark or an
// index) and override-colors (index and colour pairs) written shortest; a value of another form
// stays as written, and other descriptors, generic families and family lists are dropped.
void normalize_font_palette_values(FontPaletteValuesRule& rule, Allocator arena);

}
