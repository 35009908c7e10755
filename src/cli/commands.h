#pragma once
// The command handlers that the command table dispatches to. A handler returns an error code to
// `cli::main` or ends the process itself. Commands whose implementation lives in a subsystem that
// is not part of the program yet say so in one error line and exit with code 1.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/options/command_context.h"
#include "sys/any_error.h"
#include "sys/env_map.h"

namespace kiv::cli {

// "error: <what> is not built yet" on standard error, exit code 1.
[[noreturn]] void exit_not_built(std::string_view what);

// Colour markup rendered for standard error (`stderr_stream`) or standard output. Values are never
// passed through here: messages are put together from rendered markup and raw values.
std::string markup(std::string_view text, bool stderr_stream = true);

// "error: " (rendered for standard error) and the message, with a line feed.
std::string error_line(std::string_view message);

// Writes `text` to standard output or standard error, flushes and ends the process with `code`.
[[noreturn]] void exit_with(bool to_stdout, std::string_view text, uint8_t code);

// The process environment, copied into the environment map on first use.
EnvMap& process_environment();

namespace HelpCommand {
// The general help on standard output; reason 1 adds the usage line and the flag table of the auto
// command. Flushes.
void print(uint8_t reason);
}

namespace ReservedCommand {
// The command word the notice names: the first argument after the program name that is one byte
// long or does not begin with "-" (an empty argument ends the search), else argument 1, else "".
std::string_view command_word(std::span<const std::string_view> arguments);
// The notice text without colours.
std::string notice_text(std::string_view word, bool colors);
// Prints the notice for a reserved command word on standard error and exits with code 1.
[[noreturn]] void print_notice();
}

namespace DiscordCommand {
inline constexpr std::string_view invitation_address = "https://kiv.invalid/discord";
// Opens the address in the desktop's browser; prints it on standard output when that cannot start.
void exec(std::string_view address);
}

namespace NodeCommand {
AnyErrorCode exec();
}
namespace ExecCommand {
AnyErrorCode exec();
}
namespace WhyCommand {
AnyErrorCode exec();
}
namespace InstallCompletionsCommand {
AnyErrorCode exec();
}
namespace KivxCommand {
AnyErrorCode exec();
// The runner over the command words (the first names the command: "x" or "kivx"); ends the
// process unless it returns an error code.
AnyErrorCode run(Command::Context& context, std::span<const std::string_view> words);
}
namespace OutdatedCommand {
// `kiv outdated` over the process arguments.
AnyErrorCode exec();
}
namespace CreateCommand {
// `kiv create` over the process arguments; ends the process unless it returns an error code.
AnyErrorCode run(Command::Context& context);
}
namespace InitCommand {
AnyErrorCode exec();
// `kiv init` over the words after "init".
AnyErrorCode run(std::span<const std::string_view> arguments);
}
namespace ReplCommand {
AnyErrorCode exec();
}
namespace BuildCommand {
AnyErrorCode exec();
}
namespace TestCommand {
AnyErrorCode exec();
}
namespace GetCompletionsCommand {
AnyErrorCode exec();
AnyErrorCode exec(std::span<const std::string_view> arguments);
}

// The commands of the package manager, the bundler, the test runner, project creation and upgrade:
// the context is built for the tag (so the command's options are checked and --help works), then
// the missing subsystem is named.
namespace PendingCommand {
AnyErrorCode exec(Command::Tag tag);
// The subsystem a tag waits for, or empty for a tag that has a handler of its own.
std::string_view missing_subsystem(Command::Tag tag);
// The command word of a tag as users type it.
std::string_view command_name(Command::Tag tag);
}

namespace RunCommand {
// The run and auto commands, over the process arguments or a given list (program name first).
AnyErrorCode exec(Command::Tag tag);
AnyErrorCode exec(Command::Tag tag, std::span<const std::string_view> arguments);
// The run usage; with the parsed scripts of a package.json, the script list after it.
struct Script {
    std::string name;
    std::string command;
};
void print_help(const std::vector<Script>* scripts);
void print_help_without_scripts();
}

}
