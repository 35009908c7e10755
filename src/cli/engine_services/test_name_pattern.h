#pragma once
// The engine's regular expressions for `--test-name-pattern`: installed into the option reader at
// start when the program has the engine; without it the pattern text is kept uncompiled.

namespace kiv::cli {

void install_test_name_pattern_compiler();

}
