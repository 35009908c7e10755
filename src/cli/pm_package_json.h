#pragma once
// `kiv pm pkg get/set/delete` and `kiv pm version`: package.json read and rewritten as npm's
// commands of the same names do.

#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli::PmPackageJson {

// `words` are the arguments after the subcommand word.
[[noreturn]] void pkg(const std::string& root, const std::vector<std::string>& words);
// Runs the script `name` of the package.json in `root` when it has one, with the version given
// to it; a failing script ends the process with its status.
void run_package_script(const std::string& root, std::string_view name, const std::string& version);

[[noreturn]] void version(const std::string& root, const std::vector<std::string>& words);

} // namespace kiv::cli::PmPackageJson
