#pragma once
// The usage text of each command, printed for --help and -h, after a parse error (short form) and
// when a command lacks an operand. Texts are written with colour markup and rendered for the flag of
// the stream they go to.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/options/command_context.h"

namespace kiv::cli::Command {

// Prints the usage of `tag` to standard output (kivx: standard error) and flushes. `show_all_flags`
// matters only for the general help, where it adds the flag table.
void print_help(Tag tag, bool show_all_flags);

// The whole text of a tag that has a text of its own (the build and test texts with their flag
// tables); none for the tags whose help comes from the general, run or package-manager printers.
std::optional<std::string> usage_text(Tag tag, bool colors);

// The printers of the general help (`HelpCommand::print`), the run usage (`RunCommand::print_help`)
// and the package-manager subcommand help (`PackageManager::print_help`) belong to the commands that
// own those texts; they install them here. A printer that is not installed prints nothing.
struct HelpPrinters {
    void (*general_help)(uint8_t reason) = nullptr;
    void (*run_help)() = nullptr;
    void (*package_manager_help)(uint8_t subcommand) = nullptr;
};
void set_help_printers(HelpPrinters printers);

}
