#pragma once

namespace kiv {

// The process entry: sets the process up in a fixed order, then runs the command line. Never returns.
[[noreturn]] void program_main(int argc, char** argv);

}
