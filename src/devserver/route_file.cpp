// Route file names of the three router styles into route parts, with the messages a user sees
// for a bad name. The page style reads brackets in the whole path; the app styles read them in
// the directory and take the file name as the kind.

#include "devserver/route_file.h"

#include <algorithm>
#include <cstring>

namespace kiv::devserver {

namespace {

// Turns the path of a route file into a file kind and a list of route parts. parse_route_file
// strips the extension and picks the grammar: the page style parses the remaining path as a whole,
// while parse_app_file takes the kind from the file name and hands only the directory to
// parse_app_directory_pattern. Both grammars cut plain text with split_text_parts and read
// brackets with read_parameter. On a bad name the log receives a message and a span of offsets
// into the path, and the result becomes an error without parts. Part texts point into the path
// passed in, so that path has to outlive them.
constexpr std::string_view forbidden_name_bytes = "#()*,:=?{}";
constexpr std::string_view named_slot_message = "Kiv Tandor currently does not support named slots and intercepted routes";

// Appends one text part for each non-empty piece between slashes, so "/a//b/" gives "a" and "b".
// Callers rely on this: the text after a parameter starts with a slash and the text before one
// usually ends with a slash.
void split_text_parts(std::string_view text, std::vector<RoutePart>& parts)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        size_t end = slash == std::string_view::npos ? text.size() : slash;
        if (end > start)
            parts.push_back({ RoutePartKind::text, text.substr(start, end - start) });
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
}

uint32_t to_u32(size_t value) { return static_cast<uint32_t>(value); }

// Where the pattern grammar differs between the page style (whole path) and the app styles'
// directory parser.
struct ParameterRules {
    // The full length of the reported path, for the span of a missing "]".
    size_t reported_length;
    // "Parameters must take up the entire file name" marks the directory level rather than the brackets.
    bool level_span;
};

// Reads the parameter whose "[" is at `open`; on success appends its part and returns the offset
// after its last bracket, else 0 with the log filled.
size_t read_parameter(std::string_view base, size_t open, const ParameterRules& rules, std::vector<RoutePart>& parts, RouteErrorLog& log)
{
    // A "]" in a later segment does not close this one: "[a/b]" is two levels, not a name with a slash.
    size_t segment_end = base.find('/', open);
    if (segment_end == std::string_view::npos)
        segment_end = base.size();
    // A "[" that is the last byte of its segment has nothing to search and is reported as unclosed
    // as well.
    size_t close = open + 1 < segment_end ? base.find(']', open + 1) : std::string_view::npos;
    if (close != std::string_view::npos && close >= segment_end)
        close = std::string_view::npos;
    if (close == std::string_view::npos) {
        // The marker runs to the end of the reported path. For the page style that includes the
        // extension: "/[id.tsx" is marked from 1 for 7 bytes.
        log.set("Missing \"]\" to match this route parameter", to_u32(open), to_u32(rules.reported_length - open));
        return 0;
    }
    // A "]" was found after `open`, so reading the byte at open + 1 stays inside the text.
    bool optional = base[open + 1] == '[';
    size_t name_start = open + (optional ? 2 : 1);
    bool double_close = close + 1 < base.size() && base[close + 1] == ']';
    size_t last = double_close ? close + 1 : close;
    // For "/[[...slug]]" `open` is 1, `close` is 10 and `last` is 11, which gives a span of 11
    // bytes from offset 1 and an initial name of "...slug".
    uint32_t span_start = to_u32(open), span_length = to_u32(last - open + 1);

    // The length cannot underflow: when the second byte is "[", the first "]" is at open + 2 or
    // later.
    std::string_view name = base.substr(name_start, close - name_start);
    bool catch_all = false;
    if (name.empty()) {
        log.set("Parameter needs a name", span_start, span_length);
        return 0;
    }
    if (name.size() >= 3 && name.starts_with("...")) {
        catch_all = true;
        name.remove_prefix(3);
        // Keeps name_start on the first byte of the name proper, since the forbidden-byte marker
        // below is computed from it.
        name_start += 3;
        if (name.empty()) {
            log.set("Parameter needs a name", span_start, span_length);
            return 0;
        }
    }
    // Catches both "[.a]" and "[....a]", whose name is ".a" once the three dots are removed. The
    // empty checks above make front() valid.
    if (name.front() == '.') {
        log.set("Parameter name cannot start with \".\" (use \"...\" for catch-all)", span_start, span_length);
        return 0;
    }
    // Comes before the bracket checks, so "[[id]" gets the advice about catch-all rather than a
    // complaint about its missing second bracket.
    if (optional && !catch_all) {
        std::string message = "Optional parameters can only be catch-all (change to \"[[...";
        message.append(name);
        message.append("]]\" or remove extra brackets)");
        log.set(message, span_start, span_length);
        return 0;
    }
    // In "/[a:b]" the name starts at 2 and the colon is its byte 1, so the marker is at offset 3.
    size_t bad = name.find_first_of(forbidden_name_bytes);
    if (bad != std::string_view::npos) {
        std::string message = "Parameter name cannot contain \"";
        message.push_back(name[bad]);
        message.push_back('"');
        // The marker goes under the byte itself.
        log.set(message, to_u32(name_start + bad), 1);
        return 0;
    }
    if (double_close && !optional) {
        log.set("Extra \"]\" in route parameter", to_u32(close + 1), 1);
        return 0;
    }
    if (optional && !double_close) {
        log.set("Missing second \"]\" to close optional route parameter", to_u32(close), 1);
        return 0;
    }
    // The brackets must fill their level: a slash before them, and a slash or the end after them.
    // Both "/a[id]" and "/[id]b" fail.
    bool after_ok = last + 1 == base.size() || base[last + 1] == '/';
    if (open == 0 || base[open - 1] != '/' || !after_ok) {
        if (rules.level_span) {
            // For the directory "/blog/a[id]b" this marks "a[id]b", 6 bytes from offset 6, where
            // the page style would mark only "[id]", 4 bytes from 7.
            size_t level_start = base.rfind('/', open);
            level_start = level_start == std::string_view::npos ? 0 : level_start + 1;
            size_t level_end = base.find('/', last);
            level_end = level_end == std::string_view::npos ? base.size() : level_end;
            log.set("Parameters must take up the entire file name", to_u32(level_start), to_u32(level_end - level_start));
        } else {
            log.set("Parameters must take up the entire file name", span_start, span_length);
        }
        return 0;
    }
    // The text passed in has no extension, and in the app styles no file name either, so its end
    // is the end of the route. A route group after a catch-all is refused too.
    if (catch_all && last + 1 != base.size()) {
        log.set("Catch-all parameter must be at the end of a route", span_start, span_length);
        return 0;
    }
    // An optional parameter that is not a catch-all was rejected above, so testing `optional`
    // first is enough.
    RoutePartKind kind = optional ? RoutePartKind::catch_all_optional : catch_all ? RoutePartKind::catch_all : RoutePartKind::param;
    parts.push_back({ kind, name });
    // At least one byte follows "[", so this offset is above 0 and cannot be confused with the
    // failure value.
    return last + 1;
}

// Alternates between plain text and parameters: "/blog/[id]/edit" gives text "blog", parameter
// "id" and text "edit". Scanning starts at 1, which takes a leading slash for granted. On failure
// the parts read so far remain in `parts`, and the caller clears them.
bool parse_page_pattern(std::string_view base, size_t reported_length, std::vector<RoutePart>& parts, RouteErrorLog& log)
{
    ParameterRules rules { reported_length, false };
    size_t offset = 1;
    while (offset < base.size()) {
        size_t open = base.find('[', offset);
        if (open == std::string_view::npos)
            break;
        split_text_parts(base.substr(offset, open - offset), parts);
        size_t next = read_parameter(base, open, rules, parts, log);
        if (next == 0)
            return false;
        offset = next;
    }
    if (offset < base.size())
        split_text_parts(base.substr(offset), parts);
    return true;
}

bool is_script_extension(std::string_view extension)
{
    return extension == ".js" || extension == ".jsx" || extension == ".ts" || extension == ".tsx";
}

RouteParseResult parse_app_file(RouterStyle style, std::string_view base, std::string_view extension,
    bool allow_layouts, RouteErrorLog& log)
{
    RouteParseResult result;
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    // A result returned early from this function keeps its default kind and leaves the log
    // untouched, which sets a file that is not a route file apart from one with a bad name.
    if (style == RouterStyle::nextjs_app_routes && base.empty())
        return result;
    if (!is_script_extension(extension))
        return result;
    size_t slash = base.rfind('/');
    std::string_view file_name = slash == std::string_view::npos ? base : base.substr(slash + 1);
    if (style == RouterStyle::nextjs_app_routes) {
        if (file_name != "route")
            return result;
        result.kind = RouteFileKind::page;
    } else if (file_name == "page") {
        // With layouts disallowed, a "layout" file matches none of the branches and is returned
        // with the default kind.
        result.kind = RouteFileKind::page;
    } else if (file_name == "layout" && allow_layouts) {
        result.kind = RouteFileKind::layout;
    } else if (file_name == "default" || file_name == "template" || file_name == "error" || file_name == "loading" || file_name == "not-found") {
        // These files go on to the directory parse below, so a bad directory name is reported for
        // them as well.
        result.kind = RouteFileKind::extra;
    } else {
        return result;
    }
    std::string_view directory = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash);
    // "/page" has an empty directory: it keeps its kind and, having no parts, stands for the root
    // route.
    if (directory.size() < 2)
        return result;
    if (!parse_app_directory_pattern(directory, result.parts, log)) {
        // The parser may have appended parts before it met the error; an error result must not
        // carry half a pattern.
        result.parts.clear();
        result.kind = RouteFileKind::error;
    }
    return result;
}

} // namespace

// Copies the text, so callers may pass a temporary string. The stored message has no terminator
// and must be read with message_length.
void RouteErrorLog::set(std::string_view text, uint32_t start, uint32_t length)
{
    // A longer text is cut so that its first bytes and the three dots together fill the capacity
    // exactly.
    if (text.size() > message_capacity) {
        std::memcpy(message, text.data(), message_capacity - 3);
        std::memcpy(message + message_capacity - 3, "...", 3);
        message_length = message_capacity;
    } else {
        std::memcpy(message, text.data(), text.size());
        message_length = to_u32(text.size());
    }
    span_start = start;
    span_length = length;
}

// On an unknown name `out` keeps its value. "function" is refused here although router_style_name
// returns it, so the two are not full inverses.
bool router_style_from_name(std::string_view name, RouterStyle& out)
{
    if (name == "nextjs-pages")
        out = RouterStyle::nextjs_pages;
    else if (name == "nextjs-app-ui")
        out = RouterStyle::nextjs_app_ui;
    else if (name == "nextjs-app-routes")
        out = RouterStyle::nextjs_app_routes;
    else
        return false;
    return true;
}

std::string_view router_style_name(RouterStyle style)
{
    switch (style) {
    case RouterStyle::nextjs_pages:
        return "nextjs-pages";
    case RouterStyle::nextjs_app_ui:
        return "nextjs-app-ui";
    case RouterStyle::nextjs_app_routes:
        return "nextjs-app-routes";
    case RouterStyle::function:
        break;
    }
    return "function";
}

void append_route_part(std::string& out, const RoutePart& part)
{
    switch (part.kind) {
    case RoutePartKind::text:
        out.push_back('/');
        break;
    case RoutePartKind::param:
        out.append("/:");
        break;
    case RoutePartKind::catch_all_optional:
        out.append("/:*?");
        break;
    case RoutePartKind::catch_all:
        out.append("/:*");
        break;
    case RoutePartKind::group:
        out.append("/(");
        out.append(part.text);
        // The group's text already stands between the parentheses; returning here keeps the shared
        // append at the end from writing it a second time.
        out.push_back(')');
        return;
    }
    out.append(part.text);
}

// Each part brings its own leading slash, so only the empty list needs a special case. Text "blog"
// with parameter "id" gives "/blog/:id", and a catch-all "slug" gives "/:*slug".
std::string route_pattern_text(const std::vector<RoutePart>& parts)
{
    if (parts.empty())
        return "/";
    std::string out;
    for (const RoutePart& part : parts)
        append_route_part(out, part);
    return out;
}

// Splits a directory into groups, parameters and plain text: "/(shop)/items/[id]" gives group
// "shop", text "items" and parameter "id". The directory must begin with a slash, because scanning
// starts at 1; that also keeps the look at the byte before a marker in range. Parts appended
// before a failure are left for the caller to clear.
bool parse_app_directory_pattern(std::string_view directory, std::vector<RoutePart>& parts, RouteErrorLog& log)
{
    ParameterRules rules { directory.size(), true };
    size_t offset = 1;
    size_t text_start = 1;
    while (offset < directory.size()) {
        size_t marker = directory.find_first_of("([@", offset);
        if (marker == std::string_view::npos)
            break;
        split_text_parts(directory.substr(text_start, marker - text_start), parts);
        char byte = directory[marker];
        size_t next;
        if (byte == '(') {
            size_t close = marker + 1 < directory.size() ? directory.find(')', marker + 1) : std::string_view::npos;
            if (close == std::string_view::npos) {
                log.set("Missing \")\" to match this route group", to_u32(marker), to_u32(directory.size() - marker));
                return false;
            }
            std::string_view name = directory.substr(marker + 1, close - marker - 1);
            // Tested before the whole-level rule, so "(.)photo" is reported as an unsupported
            // interception and not as a misplaced group. An empty name skips the test, since
            // front() needs a byte.
            if (!name.empty() && name.front() == '.') {
                log.set(named_slot_message, to_u32(marker), to_u32(close - marker + 1));
                return false;
            }
            if (directory[marker - 1] != '/' || (close + 1 < directory.size() && directory[close + 1] != '/')) {
                // For "/x(a)" the level starts at 1 and the ")" is at 4, so 4 bytes are marked.
                size_t level_start = directory.rfind('/', marker) + 1;
                log.set("Route group marker must take up the entire file name", to_u32(level_start), to_u32(close - level_start + 1));
                return false;
            }
            parts.push_back({ RoutePartKind::group, name });
            next = close + 1;
        } else if (byte == '@') {
            // An "@" is refused wherever it stands in a level, and the marker runs from it to the
            // end of that level: "/@modal/x" is marked from 1 for 6 bytes.
            size_t level_end = directory.find('/', marker);
            level_end = level_end == std::string_view::npos ? directory.size() : level_end;
            log.set(named_slot_message, to_u32(marker), to_u32(level_end - marker));
            return false;
        } else {
            next = read_parameter(directory, marker, rules, parts, log);
            if (next == 0)
                return false;
        }
        // Both positions move behind the closing bracket, so the next text piece holds only what
        // lies between two markers.
        offset = text_start = next;
    }
    if (text_start < directory.size())
        split_text_parts(directory.substr(text_start), parts);
    return true;
}

RouteParseResult parse_route_file(RouterStyle style, std::string_view relative_path, std::string_view extension,
    bool allow_layouts, RouteErrorLog& log)
{
    std::string_view base = relative_path;
    // A path that does not end with the extension is parsed whole.
    if (extension.size() <= base.size() && base.ends_with(extension))
        base.remove_suffix(extension.size());
    if (style == RouterStyle::nextjs_app_ui || style == RouterStyle::nextjs_app_routes)
        return parse_app_file(style, base, extension, allow_layouts, log);

    RouteParseResult result;
    // The function style has no file name grammar here, so it yields the default result and no
    // message.
    if (style != RouterStyle::nextjs_pages)
        return result;
    result.kind = RouteFileKind::page;
    // The slash is part of the match: "/blog/index" becomes "/blog", but "/reindex" stays a page
    // of its own.
    if (base.size() >= 6 && base.ends_with("/index")) {
        base.remove_suffix(6);
    } else if (allow_layouts && base.size() >= 8 && base.ends_with("/_layout")) {
        // Only reached when layouts are allowed; otherwise "/_layout" is an ordinary page whose
        // text part is "_layout".
        base.remove_suffix(8);
        result.kind = RouteFileKind::layout;
    }
    // "/index" and "/_layout" are empty by now and give the root route, with their kind and no
    // parts.
    if (base.empty() || base == "/")
        return result;
    // Passes the length of the full path, not of `base`, so the marker for an unclosed bracket
    // also covers the suffixes stripped above.
    if (!parse_page_pattern(base, relative_path.size(), result.parts, log)) {
        result.parts.clear();
        result.kind = RouteFileKind::error;
    }
    return result;
}

} // namespace kiv::devserver
