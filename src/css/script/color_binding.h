#pragma once
// `Kiv.color(input, outputFormat)`.

namespace kiv::css_script {

// Registers the function on the namespace; once at start-up.
void register_kiv_color();

}
