#pragma once
// `kiv pm pack`: the package directory as the gzip-compressed tar archive the npm registry takes.
// The files are chosen as npm chooses them (the "files" list or the whole folder, .npmignore or
// else .gitignore in each folder, the names always left out and the ones always kept), the entries
// come in byte order under "package/" with a fixed time, and the report lists them with the
// archive's digests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli {
namespace Command {
struct Context;
}
}

namespace kiv::cli::pack {

struct PackOptions {
    bool dry_run = false;
    bool ignore_scripts = false;
    bool quiet = false;
    bool silent = false;
    bool verbose = false;
    std::optional<std::string> destination;
    std::optional<std::string> filename;
    std::optional<std::string> gzip_level;
};

// The options of the pack command line (program name first); an error message for a flag that
// needs a value and has none.
std::optional<std::string> read_pack_options(const std::vector<std::string_view>& arguments, PackOptions& out);

struct PackedFile {
    // Relative to the package directory, "/" separated.
    std::string path;
    bool executable = false;
    // A bin target or the main file: may be missing.
    bool optional = false;
};

// The files npm would put into the archive besides package.json, in byte order of their paths.
// `files` is the package.json "files" list when it has one; `bins` are the bin targets (files and
// folders), `main` the main file. Messages for folders that cannot be read go to `problems`.
std::vector<PackedFile> choose_files(const std::string& directory, const std::optional<std::vector<std::string>>& files,
    const std::vector<std::pair<std::string, bool>>& bins, std::string_view main, bool verbose, std::vector<std::string>& problems);

// "<scope>-<rest>-<version>.tgz" for "@scope/rest", "<name>-<version>.tgz" otherwise.
std::string default_tarball_name(std::string_view name, std::string_view version);

// True for a name or version that cannot be part of a file name: empty, a NUL, "\" or ":", or a
// "." or ".." segment.
bool has_unsafe_path_parts(std::string_view text);

// Packs the package of `package_json_path` (or lists it, for a dry run) and ends the process.
[[noreturn]] void run(const Command::Context& context, const std::string& package_json_path, const PackOptions& options);

// The integrity line's shortened form: "sha512-" and the first 13 and last 15 base64 characters.
std::string short_integrity(const uint8_t (&digest)[64]);

} // namespace kiv::cli::pack
