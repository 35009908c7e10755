#pragma once
// @font-face's src descriptor read as its list of sources (url() with format() and tech(), or
// local()) and written back in its shortest form; a value that does not read so stays as written.

#include "base/allocator.h"
#include "css/rules/rule.h"

namespace kiv::css {

void normalize_font_face(FontFaceRule& rule, Allocator arena);

}
