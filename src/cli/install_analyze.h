#pragma once
// `kiv install --analyze <files>` and `kiv add --analyze <files>`: the files and everything they
// import are scanned by the bundler, and the packages they import that package.json does not
// list yet are added.

#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli::InstallAnalyze {

// The packages that `files` (from `working_dir`) and what they import name, each once in the
// order first met, less those `listed` already has. A file that cannot be read or parsed ends the
// process with the bundler's messages and exit code 1.
std::vector<std::string> missing_packages(const std::vector<std::string>& files, const std::string& working_dir,
    const std::vector<std::string>& listed);

} // namespace kiv::cli::InstallAnalyze
