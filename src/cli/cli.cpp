#include "cli/cli.h"

#include <cstdio>
#include <cstring>

namespace kiv::cli {

void start(int argc, char** argv)
{
    if (argc > 1 && (!std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-v"))) {
        std::printf("%s\n", KIV_VERSION);
        return;
    }
    std::fprintf(stderr, "Usage: kiv --version\n");
}

}
