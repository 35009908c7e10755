#pragma once
// Reads the command-line options of a command into the command context: parse against the tag's
// table, change directory for --cwd, load kivfig.toml where the tag asks for it, then apply the
// options in a fixed order so that they override the configuration. Invalid values end the process
// with exit code 1 after one message on standard error.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "cli/options/arg_parser.h"
#include "cli/options/command_context.h"

namespace kiv::cli {

// The number rule of numeric options: optional sign, decimal digits with "_" between digits, "-" only
// for zero. The error names are those the messages show.
enum class NumberError : uint8_t { InvalidCharacter, Overflow };
std::string_view number_error_name(NumberError error);
std::expected<uint64_t, NumberError> parse_option_number(std::string_view text, uint64_t max);

namespace OptionReader {

// Parses and applies the options for `tag`; `arguments` starts with the program name.
std::expected<TransformOptions, AnyErrorCode> read(Command::Tag tag, std::span<const std::string_view> arguments);
// The working directory paths on the command line are read against. A directory removed under
// the process still lets programs run, as in node: then the name the shell had for it ($PWD when
// absolute, else "/").
std::expected<std::string, AnyErrorCode> working_directory();

// The build-only options (tag 2) into the context and the result record.
void read_build(const ParsedArgs& parsed, TransformOptions& result, ParseDiagnostic& diagnostic);
// The test-only options (tag 17) into the context.
void read_test(const ParsedArgs& parsed);

// The tag whose usage `--help` and a parse error print when it is not the tag parsed with: the REPL
// reads the run command's options but has its own usage text.
void set_help_tag(Command::Tag tag);

// Whether the first positional argument, as `tag`'s table parses `arguments` (program name first),
// is exactly "run". Pure: nothing is printed or set.
bool first_positional_is_run(Command::Tag tag, std::span<const std::string_view> arguments);

// "automatic" 1, "classic" 2, "fallback" 2, "solid" 3; else the code of "InvalidJSXRuntime".
std::expected<uint8_t, AnyErrorCode> parse_jsx_runtime(std::string_view text);
// The "--loader" name of a loader code, and the "--jsx-runtime" name of a runtime (empty: none).
std::string_view loader_option_name(uint8_t code);
std::string_view jsx_runtime_name(uint8_t runtime);

const ParamTable& table_for(Command::Tag tag);
std::optional<size_t> positional_limit(Command::Tag tag);

// kivfig.toml loading, installed by the configuration reader. The option reader calls it (global
// file, then the local or --config one) for the tags whose "config" entry is set; without one
// installed no configuration file is read. A non-zero code is returned from `read` unchanged.
using ConfigLoader = AnyErrorCode (*)(Command::Tag tag, const ParsedArgs& parsed, Command::Context& context);
void set_config_loader(ConfigLoader loader);

// The engine's regular-expression compiler for --test-name-pattern, installed by the engine layer.
// `utf8` tells whether the text holds a byte above 127 (else it is Latin-1). Returns false when the
// pattern does not compile. Without one installed the pattern text is stored uncompiled.
using PatternCompiler = bool (*)(std::string_view pattern, bool utf8, CompiledPattern& out);
void set_pattern_compiler(PatternCompiler compiler);

}

}
