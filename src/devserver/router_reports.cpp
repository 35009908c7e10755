// The development server's route-file reports on standard error.

#include "devserver/router_reports.h"

#include "sys/output.h"

namespace kiv::devserver {

namespace {

// Builds the text for a bad route file name and for two files claiming one route, then writes it
// as the router's scan calls in. Both texts are assembled with colour tags, and Output::pretty_fmt
// resolves those in a last step. Whatever comes from a path or an error log therefore goes through
// escaped first. The two problem callbacks flush after writing and return true whatever they
// printed.
constexpr std::string_view error_prefix = "<red>error<r><d>:<r> ";

// Markup characters of the route's own text must print as written.
std::string escaped(std::string_view text)
{
    std::string out;
    for (char byte : text) {
        if (byte == '<' || byte == '>')
            out.push_back('\\');
        out.push_back(byte);
    }
    return out;
}

} // namespace

std::string format_route_syntax_error(std::string_view route, const RouteErrorLog& log, bool colors)
{
    std::string text(error_prefix);
    text.push_back('"');
    bool spanned = log.span_start != RouteErrorLog::no_span && log.span_start <= route.size();
    // A missing span, or one starting past the end of the name, becomes an empty one at the end,
    // so the substr calls stay in range. One that runs over is cut: start 4, length 9 in a 10-byte
    // name highlights 6 bytes.
    size_t start = spanned ? log.span_start : route.size();
    size_t length = spanned ? std::min<size_t>(log.span_length, route.size() - start) : 0;
    text.append(escaped(route.substr(0, start)));
    text.append("<blue>");
    text.append(escaped(route.substr(start, length)));
    text.append("<r>");
    text.append(escaped(route.substr(start + length)));
    text.append("\" is not a valid route\n");
    // Eight columns precede the route in the first line: "error: " takes seven and the opening
    // quote one.
    std::string indent(start + 8, ' ');
    if (spanned) {
        text.append(indent);
        if (colors) {
            text.append("<blue>┬");
            for (size_t i = 1; i < log.span_length; i++)
                text.append("─");
            text.append("<r>");
        } else if (log.span_length <= 1) {
            text.push_back('|');
        } else {
            text.append(log.span_length - 1, '-');
        }
        text.push_back('\n');
    }
    text.append(indent);
    text.append("<r>");
    text.append(escaped(log.message_text()));
    text.push_back('\n');
    return Output::pretty_fmt(text, colors);
}

std::string format_route_collision(std::string_view new_file, std::string_view existing_file, bool is_layout, bool colors)
{
    std::string text(error_prefix);
    text.append(is_layout ? "Multiple layout matching the same route pattern is ambiguous\n" : "Multiple pages matching the same route pattern is ambiguous\n");
    for (std::string_view file : { new_file, existing_file }) {
        text.append("  - <blue>");
        text.append(escaped(file));
        text.append("<r>\n");
    }
    return Output::pretty_fmt(text, colors);
}

std::optional<uint32_t> PrintingRouterOps::register_route_file(std::string_view absolute_path, uint32_t route, bool is_layout)
{
    return m_register_file(absolute_path, route, is_layout);
}

bool PrintingRouterOps::on_syntax_error(std::string_view relative_path, const RouteErrorLog& log)
{
    Output::write_str(false, format_route_syntax_error(relative_path, log, Output::stderr_colors));
    Output::flush();
    return true;
}

bool PrintingRouterOps::on_collision(std::string_view absolute_path, uint32_t existing_file, bool is_layout)
{
    std::string existing = m_file_path(existing_file);
    std::string_view shown = existing;
    // The root is removed only at a directory boundary: with root "/srv/app", "/srv/app/a.tsx"
    // shows as "a.tsx", while "/srv/app2/a.tsx" stays whole. The size test keeps the slash's index
    // in range.
    if (shown.size() > m_project_root.size() && shown.starts_with(m_project_root) && shown[m_project_root.size()] == '/')
        shown.remove_prefix(m_project_root.size() + 1);
    Output::write_str(false, format_route_collision(absolute_path, shown, is_layout, Output::stderr_colors));
    Output::flush();
    return true;
}

} // namespace kiv::devserver
