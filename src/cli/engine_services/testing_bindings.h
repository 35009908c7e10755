#pragma once
// Native functions of the internal testing module that live in other areas, handed to its binding
// table at start when the program has the engine.

namespace kiv::cli {

void install_testing_bindings();

}
