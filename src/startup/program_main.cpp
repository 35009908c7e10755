#include "startup/program_main.h"

#include "cli/cli.h"

#include <cstdlib>

namespace kiv {

void program_main(int argc, char** argv)
{
    cli::start(argc < 0 ? 0 : argc, argv);
    std::exit(0);
}

}
