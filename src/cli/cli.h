#pragma once

namespace kiv::cli {

// Runs the command line: the embedded application, a script path or a command.
void start(int argc, char** argv);

}
