#pragma once
// kivfig.toml: the reader that copies a configuration file's syntax tree into the command context,
// and the loader that finds the global, local and --config files, parses them in order (global
// first) and reports a failed load with source excerpts.

#include <optional>
#include <string>
#include <string_view>

#include "cli/options/arg_parser.h"
#include "cli/options/command_context.h"
#include "sys/any_error.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv::cli::Kivfig {

// What one `parse` works on.
struct Reader {
    ast::Expr root;
    const logger::Source* source = nullptr;
    logger::Log* log = nullptr;
    Command::Context* context = nullptr;
    mi_heap_t* heap = nullptr; // where UTF-16 keys and values are converted
};

// The code of "Invalid Kivfig".
AnyErrorCode invalid_code();

// Applies one file's tree to the context; 0, or "Invalid Kivfig" (message in the log).
AnyErrorCode parse(Reader& reader, Command::Tag tag);

// The macros value into a remapping table; bad entries become warnings.
MacroRemap::Table parse_macros(ast::Expr value, logger::Log& log, const logger::Source& source, mi_heap_t* heap);

// Reads, parses and applies one file. A missing optional file is no error; a missing required one
// prints the system error and "while reading config" and ends the process with exit code 1.
AnyErrorCode load_file(Command::Tag tag, bool optional, std::string_view path, Command::Context& context);
// The discovery steps: global file for the package-manager commands, then the local or explicit file.
// A failed load ends the process through `fail`.
void load(Command::Tag tag, std::optional<std::string_view> config_path, Command::Context& context);
// `load` with the command's --config value.
AnyErrorCode load_from_args(Command::Tag tag, const ParsedArgs& parsed, Command::Context& context);
// Prints the log and "{name}: failed to load kivfig", then exits with code 1.
[[noreturn]] void fail(const logger::Log& log, AnyErrorCode code);

// The log as `fail` prints it, without the failure line (tests).
std::string render_log(const logger::Log& log, bool colors);

// `.` dropped, `..` pops, separators folded, `\` as `/`, a trailing `/` kept.
std::string normalize_path(std::string_view path);
std::string join_path(std::string_view directory, std::string_view name);

// The log the loads record into: the command line's diagnostics log (`process_log`).
logger::Log& log();

// Installs `load_from_args` as the option reader's configuration loader.
void install_loader();

// The directory of the global file: XDG_CONFIG_HOME when set (even empty), else HOME; cached once.
std::optional<std::string> global_config_directory();
// Drops the cached environment (tests).
void reset_environment_cache();

}
