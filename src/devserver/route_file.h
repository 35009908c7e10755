#pragma once
// The grammar of route files of the framework router: which files under a routes directory are
// routes, their kind, and the URL pattern their path stands for, in the three router styles.
// Pure: a parse reads the path and writes its result and, on a bad name, one error record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::devserver {

// The script values are "nextjs-pages", "nextjs-app-ui", "nextjs-app-routes"; a style given as a
// script function is kept by the binding and has no grammar here.
enum class RouterStyle : uint8_t {
    nextjs_pages = 0,
    nextjs_app_ui = 1,
    nextjs_app_routes = 2,
    function = 3,
};

// The style of one of the three names, exactly; false for any other text.
bool router_style_from_name(std::string_view name, RouterStyle& out);
std::string_view router_style_name(RouterStyle style);

enum class RoutePartKind : uint8_t {
    text = 0,
    param = 1,
    catch_all_optional = 2,
    catch_all = 3,
    group = 4,
};

// One segment of a route pattern. `text` is a view into the parsed path unless the owner copied it.
struct RoutePart {
    RoutePartKind kind = RoutePartKind::text;
    std::string_view text;

    bool is_parameter() const
    {
        return kind == RoutePartKind::param || kind == RoutePartKind::catch_all || kind == RoutePartKind::catch_all_optional;
    }
    friend bool operator==(const RoutePart&, const RoutePart&) = default;
};

// "/blog", "/:slug", "/:*?all", "/:*path", "/(shop)".
void append_route_part(std::string& out, const RoutePart& part);
// Every part in order; the root (no parts) prints as "/".
std::string route_pattern_text(const std::vector<RoutePart>& parts);

enum class RouteFileKind : uint8_t {
    page = 0,
    layout = 1,
    // The other special files of the app UI style: default, template, error, loading, not-found.
    extra = 2,
    error = 254,
    not_a_route = 255,
};

// Filled only when a parse fails. The span is a byte range of the parsed relative path.
struct RouteErrorLog {
    static constexpr uint32_t message_capacity = 1536;
    static constexpr uint32_t no_span = 0xFFFFFFFFu;

    char message[message_capacity];
    uint32_t message_length = 0;
    uint32_t span_start = no_span;
    uint32_t span_length = 0;

    std::string_view message_text() const { return { message, message_length }; }
    // Cut to the capacity, the last three bytes then "...".
    void set(std::string_view text, uint32_t start, uint32_t length);
};

struct RouteParseResult {
    // Empty for the root route "/" (and on error).
    std::vector<RoutePart> parts;
    RouteFileKind kind = RouteFileKind::not_a_route;
};

// `relative_path` starts with "/" and ends with `extension` (its dot included), the part of the
// name the scanner matched against its extension list. Parts are views into `relative_path`.
RouteParseResult parse_route_file(RouterStyle style, std::string_view relative_path, std::string_view extension,
    bool allow_layouts, RouteErrorLog& log);

// The directory of an app-style route file ("/blog/[slug]", first byte never examined) into parts:
// "(name)" groups, "[...]" parameters and text. False with the log filled on a bad directory; the
// directory is a prefix of the route file's path, so its offsets are the path's.
bool parse_app_directory_pattern(std::string_view directory, std::vector<RoutePart>& parts, RouteErrorLog& log);

} // namespace kiv::devserver
