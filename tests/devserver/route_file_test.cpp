// Route file names of the three router styles: the route each one gives, or the exact message
// and the marked span of a bad one.

#include <gtest/gtest.h>

#include <string>

#include "devserver/route_file.h"

namespace {

using namespace kiv::devserver;

// One row of a table: the input to the parser and the single line that describe() must make of its
// answer. Keeping the outcome as text lets routes, refusals and errors share one comparison.
struct Case {
    RouterStyle style;
    const char* path;
    // Whether layout files are recognised. With false, "/a/_layout.tsx" becomes the ordinary page
    // "/a/_layout" in the pages style, while the app style's "layout.tsx" is not a route at all.
    bool layouts;
    // "page /blog/:slug", "not a route", or "error <message> @start+length".
    const char* expected;
};

// Runs the parser on one path and flattens the result to the text form used in Case. An error
// comes back through the log rather than the result, so the log must outlive the parse call and be
// read after it.
std::string describe(RouterStyle style, std::string_view path, bool layouts)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // The extension keeps its dot, and a dot counts when it comes after the last slash, so a dot
    // in a directory name is never taken for one. "/file.name.tsx" gives ".tsx", which leaves
    // "file.name" as the route's last part.
    std::string_view extension = dot != std::string_view::npos && dot > slash ? path.substr(dot) : std::string_view();
    RouteErrorLog log;
    RouteParseResult result = parse_route_file(style, path, extension, layouts, log);
    switch (result.kind) {
    case RouteFileKind::not_a_route:
        return "not a route";
    case RouteFileKind::error:
        // An error must not hand back a half-built pattern along with its message.
        EXPECT_TRUE(result.parts.empty());
        // The span counts bytes from the start of the whole path, leading slash included. In
        // "/[a:b].tsx" the colon is byte 3, hence "@3+1".
        return "error " + std::string(log.message_text()) + " @" + std::to_string(log.span_start) + "+" + std::to_string(log.span_length);
    case RouteFileKind::page:
        return "page " + route_pattern_text(result.parts);
    case RouteFileKind::layout:
        return "layout " + route_pattern_text(result.parts);
    case RouteFileKind::extra:
        return "extra " + route_pattern_text(result.parts);
    }
    // Reached for a kind outside the enumerators above. No expected text is "?", so such a value
    // fails its row.
    return "?";
}

void expect_cases(const Case* cases, size_t count)
{
    // EXPECT_EQ lets the loop go on after a mismatch, and the path is added to the failure text
    // because all rows report the same source line.
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(describe(cases[i].style, cases[i].path, cases[i].layouts), cases[i].expected) << cases[i].path;
}

constexpr RouterStyle pages = RouterStyle::nextjs_pages;
constexpr RouterStyle app_ui = RouterStyle::nextjs_app_ui;
constexpr RouterStyle app_routes = RouterStyle::nextjs_app_routes;

TEST(dev_server_route_file, PageStyle)
{
    // In this style the file name itself is the last part of the route, and "index" adds nothing
    // to its directory. The expected text writes a single parameter as ":slug", a catch-all as
    // ":*path" and an optional catch-all as ":*?all". An unclosed "[" is marked to the end of the
    // path, extension included: "/[slug.tsx" has 10 bytes, so the span is 1+9.
    const Case cases[] = {
        { pages, "/index.tsx", true, "page /" },
        { pages, "/blog/index.tsx", true, "page /blog" },
        { pages, "/blog.tsx", true, "page /blog" },
        { pages, "/blog/[slug].tsx", true, "page /blog/:slug" },
        { pages, "/docs/[...path].tsx", true, "page /docs/:*path" },
        { pages, "/[[...all]].tsx", true, "page /:*?all" },
        { pages, "/shop/[id]/reviews.tsx", true, "page /shop/:id/reviews" },
        { pages, "/a/_layout.tsx", true, "layout /a" },
        { pages, "/a/_layout.tsx", false, "page /a/_layout" },
        { pages, "/_layout.tsx", true, "layout /" },
        { pages, "/file.name.tsx", true, "page /file.name" },
        { pages, "/[slug.tsx", true, "error Missing \"]\" to match this route parameter @1+9" },
        { pages, "/[].tsx", true, "error Parameter needs a name @1+2" },
        { pages, "/[...].tsx", true, "error Parameter needs a name @1+5" },
        { pages, "/[.x].tsx", true, "error Parameter name cannot start with \".\" (use \"...\" for catch-all) @1+4" },
        { pages, "/[[x]].tsx", true, "error Optional parameters can only be catch-all (change to \"[[...x]]\" or remove extra brackets) @1+5" },
        { pages, "/[[.x]].tsx", true, "error Parameter name cannot start with \".\" (use \"...\" for catch-all) @1+6" },
        // The marker is under the offending byte.
        { pages, "/[a:b].tsx", true, "error Parameter name cannot contain \":\" @3+1" },
        { pages, "/[...a=b].tsx", true, "error Parameter name cannot contain \"=\" @6+1" },
        { pages, "/[x]].tsx", true, "error Extra \"]\" in route parameter @4+1" },
        { pages, "/[[...x].tsx", true, "error Missing second \"]\" to close optional route parameter @7+1" },
        { pages, "/a[x].tsx", true, "error Parameters must take up the entire file name @2+3" },
        { pages, "/[x]b.tsx", true, "error Parameters must take up the entire file name @1+3" },
        { pages, "/[...x]/y.tsx", true, "error Catch-all parameter must be at the end of a route @1+6" },
        // A bracket does not close across a directory level.
        { pages, "/[a/b].tsx", true, "error Missing \"]\" to match this route parameter @1+9" },
    };
    expect_cases(cases, std::size(cases));
}

TEST(dev_server_route_file, AppStyles)
{
    // Here the directories make the route and the file's base name decides its kind, so "util.tsx"
    // is refused, as is "page" with an extension like ".css". Groups such as "(shop)" stay in the
    // pattern text. Spans stop at the directory name: the unclosed "[id" in "/a/[id/page.tsx" is
    // 3+3, not the rest of the path. Text beside a bracket is marked too, so "[id]x" gives 3+5,
    // where the pages style marks just the brackets.
    const Case cases[] = {
        { app_ui, "/page.tsx", true, "page /" },
        { app_ui, "/blog/page.tsx", true, "page /blog" },
        { app_ui, "/blog/loading.tsx", true, "extra /blog" },
        { app_ui, "/blog/not-found.jsx", true, "extra /blog" },
        { app_ui, "/blog/util.tsx", true, "not a route" },
        { app_ui, "/blog/page.css", true, "not a route" },
        { app_ui, "/blog/page.mdx", true, "not a route" },
        { app_ui, "/blog/layout.tsx", true, "layout /blog" },
        { app_ui, "/blog/layout.tsx", false, "not a route" },
        { app_ui, "/blog/[slug]/page.tsx", true, "page /blog/:slug" },
        { app_ui, "/docs/[...path]/page.tsx", true, "page /docs/:*path" },
        { app_ui, "/shop/[[...rest]]/page.js", true, "page /shop/:*?rest" },
        { app_ui, "/(shop)/cart/page.tsx", true, "page /(shop)/cart" },
        { app_ui, "/()/x/page.tsx", true, "page /()/x" },
        { app_ui, "/@modal/x/page.tsx", true, "error Kiv Tandor currently does not support named slots and intercepted routes @1+6" },
        { app_ui, "/(.)photo/page.tsx", true, "error Kiv Tandor currently does not support named slots and intercepted routes @1+3" },
        { app_ui, "/a/x(g)/page.tsx", true, "error Route group marker must take up the entire file name @3+4" },
        { app_ui, "/a/(g/page.tsx", true, "error Missing \")\" to match this route group @3+2" },
        { app_ui, "/a/[id]x/page.tsx", true, "error Parameters must take up the entire file name @3+5" },
        { app_ui, "/a/[id/page.tsx", true, "error Missing \"]\" to match this route parameter @3+3" },
        { app_ui, "/a/[[...id]/page.tsx", true, "error Missing second \"]\" to close optional route parameter @10+1" },
        { app_ui, "/a/[id]]/page.tsx", true, "error Extra \"]\" in route parameter @7+1" },
        { app_ui, "/a/[...rest]/b/page.tsx", true, "error Catch-all parameter must be at the end of a route @3+9" },
        { app_ui, "/a/[[id]]/page.tsx", true, "error Optional parameters can only be catch-all (change to \"[[...id]]\" or remove extra brackets) @3+6" },
        { app_routes, "/api/users/route.ts", true, "page /api/users" },
        { app_routes, "/route.ts", true, "page /" },
        { app_routes, "/api/users/page.ts", true, "not a route" },
        { app_routes, "/api/users/routes.ts", true, "not a route" },
    };
    expect_cases(cases, std::size(cases));
}

TEST(dev_server_route_file, StyleNamesAndLongMessages)
{
    RouterStyle style;
    EXPECT_TRUE(router_style_from_name("nextjs-app-routes", style));
    EXPECT_EQ(style, RouterStyle::nextjs_app_routes);
    // The whole name must match, including case: neither a leading part of a known name nor a
    // capital letter is accepted.
    EXPECT_FALSE(router_style_from_name("nextjs-app", style));
    EXPECT_FALSE(router_style_from_name("Nextjs-pages", style));

    RouteErrorLog log;
    // Longer than the log can hold, so set() has to cut it. The stored length then equals the
    // capacity exactly, and the text ends in "..." to show that something was dropped.
    std::string long_text(2000, 'x');
    log.set(long_text, 3, 4);
    ASSERT_EQ(log.message_length, RouteErrorLog::message_capacity);
    EXPECT_TRUE(log.message_text().ends_with("xxx..."));

    // A name at the end of a path whose message names it in full.
    std::string name(1600, 'n');
    // The message quotes the parameter name, so a 1600-byte name pushes it past the capacity
    // through the parser instead of through a direct set().
    std::string path = "/[[" + name + "]].tsx";
    std::string described = describe(pages, path, true);
    EXPECT_TRUE(described.starts_with("error Optional parameters can only be catch-all (change to \"[[...nnn")) << described.substr(0, 80);
    // The cut falls inside the name, so the advice after it is lost, but the span is still whole:
    // two brackets, 1600 bytes of name and two brackets make 1604.
    EXPECT_TRUE(described.ends_with("nnn... @1+1604")) << described.substr(described.size() - 40);
}

} // namespace

#include "devserver/router_reports.h"

namespace {

using namespace kiv::devserver;

// Checks the printed layout of reports. The logs are filled by hand, so their spans need not be
// what the parser would give for the same path.
TEST(dev_server_route_file, PrintedReports)
{
    RouteErrorLog log;
    // Byte 8 is the "[" after "/blog/x/", and three bytes cover "[a:". The prefix before the path,
    // up to its opening quote, takes 8 columns, so the marker and message are indented by 8 + 8 =
    // 16.
    log.set("Parameter name cannot contain \":\"", 8, 3);
    EXPECT_EQ(format_route_syntax_error("/blog/x/[a:b].tsx", log, false),
        "error: \"/blog/x/[a:b].tsx\" is not a valid route\n"
        "                --\n"
        "                Parameter name cannot contain \":\"\n");
    // Colour escapes take up no columns, so the indent stays 16. The marked bytes are coloured
    // inside the path as well as under it.
    EXPECT_EQ(format_route_syntax_error("/blog/x/[a:b].tsx", log, true),
        "\x1b[31merror\x1b[0m\x1b[2m:\x1b[0m \"/blog/x/\x1b[34m[a:\x1b[0mb].tsx\" is not a valid route\n"
        "                \x1b[34m┬──\x1b[0m\n"
        "                \x1b[0mParameter name cannot contain \":\"\n");
    // A span of one byte is drawn as a single bar, at column 8 + 2 = 10. The "<" in the path must
    // come out unchanged, not be read as colour markup.
    log.set("Extra \"]\" in route parameter", 2, 1);
    EXPECT_EQ(format_route_syntax_error("/<x]].tsx", log, false),
        "error: \"/<x]].tsx\" is not a valid route\n          |\n          Extra \"]\" in route parameter\n");
    // With no span there is no marker line, and the message is indented past the whole path: 8 + 6
    // = 14 columns for "/a.tsx".
    log.set("Pattern cannot have more than 64 param", RouteErrorLog::no_span, 0);
    EXPECT_EQ(format_route_syntax_error("/a.tsx", log, false),
        "error: \"/a.tsx\" is not a valid route\n              Pattern cannot have more than 64 param\n");
    // Both paths are printed just as they are passed, whether absolute or relative, in argument
    // order.
    EXPECT_EQ(format_route_collision("/p/a.tsx", "pages/a/index.tsx", false, false),
        "error: Multiple pages matching the same route pattern is ambiguous\n  - /p/a.tsx\n  - pages/a/index.tsx\n");
    // The third argument switches the wording from pages to layouts. The first 29 characters reach
    // just past that word, which is enough to tell the two apart.
    EXPECT_EQ(format_route_collision("/p/_layout.tsx", "pages/_layout.jsx", true, false).substr(0, 29), "error: Multiple layout matchi");
}

} // namespace
