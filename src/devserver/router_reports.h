#pragma once
// How the development server tells a user about route files while its router scans: a bad name
// printed with the bad part marked under it, and two files that claim one route. The texts are
// built apart from the printing so that they can be checked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/framework_router.h"

namespace kiv::devserver {

// Three lines: the route in quotes with its bad part highlighted, a marker under that part, and
// the message under it.
std::string format_route_syntax_error(std::string_view route, const RouteErrorLog& log, bool colors);
// The collision line and the two files, the new one as given and the existing one as named.
std::string format_route_collision(std::string_view new_file, std::string_view existing_file, bool is_layout, bool colors);

// The development server's insertion callbacks: files are registered by its module graph (the
// `register_file` hook), problems go to standard error at once and never stop the scan.
class PrintingRouterOps final : public RouterInsertionOps {
public:
    using RegisterFile = std::function<std::optional<uint32_t>(std::string_view path, uint32_t route, bool is_layout)>;
    using FilePath = std::function<std::string(uint32_t file)>;

    PrintingRouterOps(std::string project_root, RegisterFile register_file, FilePath file_path)
        : m_project_root(std::move(project_root))
        , m_register_file(std::move(register_file))
        , m_file_path(std::move(file_path))
    {
    }

    std::optional<uint32_t> register_route_file(std::string_view absolute_path, uint32_t route, bool is_layout) override;
    bool on_syntax_error(std::string_view relative_path, const RouteErrorLog& log) override;
    bool on_collision(std::string_view absolute_path, uint32_t existing_file, bool is_layout) override;

private:
    std::string m_project_root;
    RegisterFile m_register_file;
    FilePath m_file_path;
};

} // namespace kiv::devserver
