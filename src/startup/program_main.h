#pragma once

namespace kiv {

// What runs after start-up: the command line. Passed in by the executable so that start-up does
// not depend on the areas above it.
using MainEntry = void (*)();

// The process entry: sets the process up in a fixed order, then runs `entry`; when it returns,
// exits with code 0. Never returns.
[[noreturn]] void program_main(int argc, char** argv, MainEntry entry);

}
