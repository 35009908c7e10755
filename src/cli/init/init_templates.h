#pragma once
// The texts `kiv init` writes: the plain project's files and the React templates' file lists.

#include <span>
#include <string_view>

namespace kiv::cli::init {

struct TemplateFile {
    std::string_view path;
    std::string_view contents;
};

extern const std::string_view gitignore_text;
extern const std::string_view tsconfig_text;
// "{[name]s}", "{[kivVersion]s}" and "{[entryPoint]s}" are filled in.
extern const std::string_view readme_template;
extern const std::string_view entry_text;
// The rules left for coding assistants; the body starts after the second "---" line.
extern const std::string_view agent_rules_text;

// The files of the React templates, in the order they are written.
std::span<const TemplateFile> react_files();
std::span<const TemplateFile> react_tailwind_files();
std::span<const TemplateFile> react_shadcn_files();

} // namespace kiv::cli::init
