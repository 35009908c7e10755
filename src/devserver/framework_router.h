#pragma once
// The framework router: the route tree of a framework application, built from the route files
// under one or more routes directories (one router type each), and the URL match over it. The
// owner learns of files, bad names and collisions through its insertion callbacks.

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devserver/route_file.h"
#include "sys/sys_error.h"

namespace kiv::devserver {

struct RouterType {
    RouterStyle style = RouterStyle::nextjs_pages;
    std::optional<uint32_t> client_file;
    // Absolute, without a trailing slash.
    std::string root;
    std::string prefix = "/";
    std::vector<std::string> ignore_dirs;
    // With their dots; empty reads every extension.
    std::vector<std::string> extensions;
    uint32_t server_file = 0;
    bool ignore_underscores = false;
    bool allow_layouts = false;
};

struct FrameworkRoute {
    RoutePart part;
    std::optional<uint32_t> parent;
    std::optional<uint32_t> first_child;
    std::optional<uint32_t> prev_sibling;
    std::optional<uint32_t> next_sibling;
    std::optional<uint32_t> file_page;
    std::optional<uint32_t> file_layout;
    // The development server's route bundle, once it has one.
    std::optional<uint32_t> bundle;
    uint8_t type = 0;
};

// What the router reports to its owner while it scans. A false or empty return stops the scan.
class RouterInsertionOps {
public:
    virtual ~RouterInsertionOps() = default;
    // The file's id in the owner's list, or none to stop.
    virtual std::optional<uint32_t> register_route_file(std::string_view absolute_path, uint32_t route, bool is_layout) = 0;
    // `relative_path` is relative to the router's root; the log's span is an offset into it.
    virtual bool on_syntax_error(std::string_view relative_path, const RouteErrorLog& log) = 0;
    // A second file claims a route's page or layout, or the URLs another route already answers
    // (possible through route groups); `existing_file` is the file in place.
    virtual bool on_collision(std::string_view absolute_path, uint32_t existing_file, bool is_layout) = 0;
};

struct RouteParam {
    std::string_view name;
    std::string_view value;
};

struct RouteMatch {
    static constexpr size_t max_params = 64;

    uint32_t route = 0;
    uint32_t param_count = 0;
    // In the order of the pattern; views into the route tree and the matched path.
    std::array<RouteParam, max_params> param_slots;

    std::span<const RouteParam> params() const { return { param_slots.data(), param_count }; }
};

// Why a scan stopped: a directory that could not be read, or an owner's callback.
struct ScanError {
    bool stopped_by_owner = false;
    SysError system;
};

class FrameworkRouter {
public:
    static constexpr size_t max_types = 256;
    static constexpr size_t max_params = 64;

    // One root route per type, route i for type i.
    FrameworkRouter(std::string root, std::vector<RouterType> types);

    FrameworkRouter(const FrameworkRouter&) = delete;
    FrameworkRouter& operator=(const FrameworkRouter&) = delete;

    enum class InsertStatus : uint8_t { inserted, collision, stopped };
    struct InsertResult {
        InsertStatus status = InsertStatus::inserted;
        uint32_t route = 0;
        // The file in place on a collision.
        uint32_t existing_file = 0;
    };

    // Reads every route file of the type's directory into the tree. A missing directory leaves
    // the type empty.
    std::expected<void, ScanError> scan_all(uint8_t type_index, RouterInsertionOps& ops);

    // Adds one route file of the given parts.
    InsertResult insert(uint8_t type_index, const std::vector<RoutePart>& parts, bool is_layout, std::string_view file_path,
        RouterInsertionOps& ops);

    // Whether a route's page answers the URL path (query and fragment ignored); `out` holds the
    // route and its parameters. Allocates nothing.
    bool match(std::string_view path, RouteMatch& out) const;

    const std::string& root() const { return m_root; }
    const std::vector<RouterType>& types() const { return m_types; }
    const std::vector<FrameworkRoute>& routes() const { return m_routes; }

private:
    struct ScanState;
    std::expected<void, ScanError> scan_directory(ScanState& state, const std::string& directory);
    std::string_view keep(std::string_view text);
    bool match_from(uint32_t route, std::string_view path, size_t position, RouteMatch& out) const;
    std::optional<uint32_t> page_at_end(uint32_t route) const;
    template<typename Visit>
    bool visit_children(uint32_t route, RoutePartKind kind, const Visit& visit) const;

    std::string m_root;
    std::vector<RouterType> m_types;
    std::vector<FrameworkRoute> m_routes;
    // Static URL path ("/blog") and the key of a dynamic pattern, to the route whose page answers it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    using RouteMap = std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>;
    RouteMap m_static_routes;
    RouteMap m_dynamic_routes;
    // Texts of route parts; a deque keeps them in place as it grows.
    std::deque<std::string> m_texts;
};

// A route a static build renders: its URL pattern with ":name" for each parameter (the root's is
// empty; a catch-all is one parameter too), the parameter names, the page and the layouts (the
// route's own first, then its parents' from the nearest up).
struct StaticRoute {
    uint32_t route = 0;
    std::string pattern;
    std::vector<std::string> params;
    uint32_t page = 0;
    std::vector<uint32_t> layouts;
};

// Every route with a page, in the router's order. An optional catch-all cannot be written out as
// files: that fails with its message.
std::expected<std::vector<StaticRoute>, std::string> static_routes(const FrameworkRouter& router);

} // namespace kiv::devserver
