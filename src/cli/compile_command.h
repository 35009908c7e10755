#pragma once
// `kiv build --compile`: the bundle of the entry point, its chunks, assets and source maps become
// the payload of a copy of a runtime executable (this one, one named with
// --compile-executable-path, or the target's downloaded runtime), written as one executable file.

#include <string>
#include <string_view>

#include "bundler/standalone_build.h"

namespace kiv::cli {

namespace Command {
struct Context;
}

// What `--compile` and its options on the command line ask for.
bundler::CompileSettings compile_settings(const Command::Context& context);

// Writes the executable from a finished build; the failure text on failure (empty on success).
// Installed as the bundler's executable writer, which `Kiv.build({ compile })` uses.
std::string write_compiled_executable(const bundler::CompileSettings& settings, const bundler::BuildResult& build,
                                      std::string_view outdir, std::string_view outfile);

// The engine's compiled code of a bundle chunk, installed as the bundler's bytecode generator.
std::string generate_chunk_bytecode(bundler::OutputFormat format, std::string_view code, std::string_view source_url);

// The runtime executable of a target that is not this one: downloaded from the target's package
// address into the install cache once, then reused. The path, or the failure text.
std::expected<std::string, std::string> fetch_target_executable(const CompileTarget& target);

} // namespace kiv::cli
