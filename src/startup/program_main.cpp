#include "startup/program_main.h"

#include <cstdlib>

namespace kiv {

void program_main(int argc, char** argv, MainEntry entry)
{
    entry(argc < 0 ? 0 : argc, argv);
    std::exit(0);
}

}
