#pragma once
// Numbers and dimensions in the short form of style-sheet output: at most six significant
// digits, and no leading zero below 1 (.5, -.25).

#include <string_view>

#include "css/printer.h"

namespace kiv::css {

PrintStatus write_css_number(float value, Printer& printer);
// The number as `write_css_number` prints it, then the unit.
PrintStatus write_dimension(float value, std::string_view unit, Printer& printer);

}
