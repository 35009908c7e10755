#pragma once
// What the files of the Image binding share: number options as the methods read them, and the hooks the Blob and body code call.

#include <cmath>
#include <cstdint>

namespace kiv::image_script {

// A number option: NaN gives `nan_value`, others are clamped to [low, high] and truncated.
inline double clamp_number(double value, double low, double high, double nan_value)
{
    if (std::isnan(value))
        return nan_value;
    return std::trunc(value < low ? low : value > high ? high : value);
}

// Blob.prototype.image and Image bodies of Request and Response (image_body.cpp).
void install_image_hooks();

}  // namespace kiv::image_script
