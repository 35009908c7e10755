#pragma once
// The security scanner of installs and `kiv pm scan`: the module kivfig.toml's [install.security]
// names is handed the packages about to be installed and answers with advisories, fatal ones
// stopping the install and warnings asking first. The scanner is a file of the project or a
// package the root package.json depends on and that is already in node_modules: it is never
// fetched to be run. It runs in a child kiv that installs nothing on import, reads the package
// list on its standard input and writes its answer on descriptor 3.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::install {

struct ScanPackage {
    std::string name;
    std::string version;
    // The range the package was asked for with; empty: its version.
    std::string requested_range;
    std::string tarball;
    // The names from a direct dependency of the project down to the package's parent.
    std::vector<std::string> via;
};

// The JSON array the scanner reads: name, version, requestedRange and tarball of each package.
std::string scanner_package_list(const std::vector<ScanPackage>& packages);

struct ScanAdvisory {
    bool fatal = false;
    std::string package;
    std::optional<std::string> url;
    std::optional<std::string> description;
};

struct ScanReport {
    std::vector<ScanAdvisory> advisories;
    size_t fatal_count() const;
};

// What kivfig.toml names, found in the project at `project_root`: a path ("./x.ts", "/abs/x.js")
// as an absolute file path, a package name as itself once the root package.json declares it and
// node_modules holds it (`not_installed` when it does not yet; the caller says so). The error is
// the message to print.
struct ScannerLocation {
    std::string import_text;
    bool not_installed = false;
};
std::expected<ScannerLocation, std::string> locate_scanner(std::string_view project_root, std::string_view configured);

// The message for a scanner package that is not installed.
std::string scanner_not_installed_text(std::string_view name);

// Runs the scanner over the packages with the kiv at `executable`, from the project root. The
// error is the message to print.
std::expected<ScanReport, std::string> run_scanner(std::string_view executable, std::string_view project_root,
    const ScannerLocation& scanner, const std::vector<ScanPackage>& packages);

// Every advisory with its package and the path that brings it, then the counts.
std::string advisories_text(const ScanReport& report, const std::vector<ScanPackage>& packages, bool colors);

// The script the child runs (exported for tests): imports the scanner and answers on descriptor 3.
std::string scanner_child_script(std::string_view import_text);

} // namespace kiv::install
