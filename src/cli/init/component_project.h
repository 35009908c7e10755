#pragma once
// `kiv create ./Button.tsx`: a React component file made into a small front-end project around
// it. The component and what it imports are scanned by the bundler to learn its export, whether
// it uses Tailwind classes or shadcn/ui components, and the packages it needs; the project's files
// are written beside it, its dependencies installed, and its development server started.

#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"

namespace kiv::cli::ComponentProject {

// The files (from `working_dir`) and everything they import, parsed by the bundler for `target`;
// packages stay imports. A file that cannot be read or parsed ends the process with the bundler's
// messages and exit code 1.
bundler::BundleGraph scan_imports(std::vector<std::string> files, const std::string& working_dir, bundler::Target target);

enum class Variant : uint8_t { react_tailwind = 0, react = 1, react_shadcn = 2 };

// One scanned file of the component's graph, as the analysis sees it.
struct ScannedFile {
    enum class Kind : uint8_t { script, jsx, html, other };
    Kind kind = Kind::other;
    std::string_view text;
    std::vector<std::string_view> imports;
    // In the file's own order.
    std::vector<std::string_view> exports;
};

struct Analysis {
    std::string export_name;
    bool tailwind = false;
    // The names after "@/components/ui/", in first-seen order.
    std::vector<std::string> ui_components;
    // What the project depends on, in order, "react-dom@19" and "react@19" last.
    std::vector<std::string> dependencies;

    Variant variant() const { return !ui_components.empty() ? Variant::react_shadcn : tailwind ? Variant::react_tailwind : Variant::react; }
};

// The export that is the component: "default", the only one, one named after the file (or its
// folder for an index file), else the first capitalised one, else the first. Empty: none.
std::string choose_export(const std::vector<std::string_view>& exports, std::string_view entry_path);
// Whether a JSX file's className lists or an HTML file's class attributes hold Tailwind classes.
bool uses_tailwind_classes(const ScannedFile& file);
// The package an import names ("@scope/name" or "name"); empty for a relative, absolute, "@/"
// alias or built-in module path.
std::string package_of_import(std::string_view path);
// `entry` is the index in `files` of the component file. An empty export name: the component
// file has no export (or is no JSX file).
Analysis analyze(const std::vector<ScannedFile>& files, size_t entry, std::string_view entry_path);

// The template texts with the three placeholders filled.
std::string fill_placeholders(std::string_view text, std::string_view base, std::string_view file, std::string_view export_name);

// Scans `component_path` (absolute) with the bundler, writes the project into `working_dir`,
// installs its dependencies, and runs its development server; ends the process with the server's
// status. Failures end it with status 1 after saying what failed.
[[noreturn]] void create(const std::string& component_path, const std::string& working_dir);

} // namespace kiv::cli::ComponentProject
