#pragma once
// A build that ends as a standalone executable (`kiv build --compile`, `Kiv.build({ compile })`):
// what the compile carries, the changes it makes to the build's options, and the writer that
// turns the finished outputs into the executable. The command line installs the writer: it may
// download another target's runtime, which the bundler does not reach.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bundler/build_driver.h"
#include "standalone/compile_target.h"

namespace kiv::bundler {

struct CompileSettings {
    CompileTarget target = CompileTarget::native();
    std::string exec_argv;                      // stored options, one space between arguments
    std::optional<std::string> executable_path; // the runtime to copy; else this one or the target's
    std::string outfile;                        // empty: derived from the entry point
    bool make_folder = false;                   // the outfile's folder is the build's outdir
    bool autoload_dotenv = true;
    bool autoload_kivfig = true;
    bool autoload_tsconfig = false;
    bool autoload_package_json = false;
    bool windows_hide_console = false;
    std::string windows_icon, windows_title, windows_publisher, windows_version, windows_description, windows_copyright;

    // The payload's start-up switches: a set bit turns an automatic load off.
    uint32_t startup_flags() const;
};

// The runtime target, the defines of the compile target, its virtual root after the public path
// (assets are read back by their virtual paths), the pragma that lets the runtime take each chunk
// as written, outputs kept in memory and source maps (when any) external.
void prepare_compile_options(BuildOptions& options, const CompileTarget& target);

// The output file a compile without one writes: the entry's name without its extension, "index"
// and "kiv" replaced by the entry's folder name; under the entry's folder when it is absolute and
// there is no outdir. An error for a name the runtime would not take as an application.
std::expected<std::string, std::string> derived_compile_outfile(std::string_view entry_point, bool has_outdir);

// Turns a successful build into the executable `settings.outfile` (a whole path): the outputs
// become the payload, external source maps are written beside the executable, and the result
// keeps only the executable (its entry output, on disk) and those maps. A failure empties the
// outputs, logs its message and fails the result with "CompilationFailed".
void finish_standalone_build(const CompileSettings& settings, BuildResult& result);

// Writes the executable `outfile` (a name in `outdir`) from a finished build; the failure text,
// empty on success.
using ExecutableWriter = std::string (*)(const CompileSettings& settings, const BuildResult& build, std::string_view outdir,
                                         std::string_view outfile);
void set_executable_writer(ExecutableWriter writer);
ExecutableWriter executable_writer();

} // namespace kiv::bundler
