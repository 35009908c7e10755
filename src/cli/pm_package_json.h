#pragma once
// `kiv pm pkg get/set/delete` and `kiv pm version`: package.json read and rewritten as npm's
// commands of the same names do.

#include <string>
#include <vector>

namespace kiv::cli::PmPackageJson {

// `words` are the arguments after the subcommand word.
[[noreturn]] void pkg(const std::string& root, const std::vector<std::string>& words);
[[noreturn]] void version(const std::string& root, const std::vector<std::string>& words);

} // namespace kiv::cli::PmPackageJson
