/*
 * Hands the process arguments to program_main, with kiv::cli::start as entry.
 */
#include "cli/cli.h"
#include "startup/program_main.h"

int main(int argc, char** argv)
{
    kiv::program_main(argc, argv, kiv::cli::start);
}
