#pragma once
// What the files of the Image binding share: text and number arguments as the methods read them,
// and the hooks the Blob and body code call.

#include <cmath>
#include <cstdint>
#include <string>

namespace JSC {
class JSGlobalObject;
class JSValue;
}

namespace kiv::image_script {

// A number option: NaN gives `nan_value`, others are clamped to [low, high] and truncated.
inline double clamp_number(double value, double low, double high, double nan_value)
{
    if (std::isnan(value))
        return nan_value;
    return std::trunc(value < low ? low : value > high ? high : value);
}

// A string or a String object: paths, option names and file names accept both.
bool is_text(JSC::JSValue value);
// The UTF-8 text of a value is_text accepts; false with an exception pending.
bool text_of(JSC::JSGlobalObject* global, JSC::JSValue value, std::string& out);

// Blob.prototype.image and Image bodies of Request and Response (image_terminal_methods.cpp).
void install_image_hooks();

}  // namespace kiv::image_script
