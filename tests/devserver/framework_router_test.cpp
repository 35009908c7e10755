// The framework router's core over directories made here: what its owner hears (files, bad names,
// collisions, a stop), the URL precedence, and the framework's paths resolved for the sides.

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devserver/framework.h"
#include "devserver/framework_router.h"
#include "devserver/framework_setup.h"
#include "resolver/fs_cache.h"
#include "resolver/resolver.h"
#include "toolchain/defines.h"
#include "toolchain/logger.h"

namespace {

using namespace kiv::devserver;
namespace fs = std::filesystem;

// A temporary directory that lives as long as the object. Tests declare it before the routers and
// resolvers that read from it, so it is removed after they are gone.
struct Scratch {
    fs::path root;
    Scratch()
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kiv-devserver-XXXXXX";
        // Resolved to its real path, as /tmp is a link on some systems and the tests compare paths
        // by their text.
        root = fs::canonical(mkdtemp(pattern));
    }
    ~Scratch()
    {
        // The error code overload does not throw for a file system error, which from a destructor
        // would end the process.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Creates the parent directories as needed, so a test lists just its files. Most tests care
    // about the name alone and leave the text at its default.
    void file(const std::string& relative, const std::string& text = "export default 1;\n") const
    {
        fs::create_directories((root / relative).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before anything scans for it.
        std::ofstream(root / relative) << text;
    }
    std::string path(const std::string& relative = {}) const { return relative.empty() ? root.string() : (root / relative).string(); }
};

// Records every report as a line, with paths below the scratch root shortened.
struct Recorder final : RouterInsertionOps {
    // Has to be set before the scan: shorten() cuts this prefix from the paths in reports.
    std::string root;
    // The position in this list is the file's id. The router keeps that id in its routes and hands
    // it back, so entries are added at the end and not moved or removed.
    std::vector<std::string> files;
    std::vector<std::string> events;
    // Fail the callback of this kind ("file", "syntax", "collision") to see the scan stop.
    std::string fail_on;

    // A path outside the root is returned whole, which makes it stand out in a failed comparison.
    std::string shorten(std::string_view path) const
    {
        return path.starts_with(root) ? std::string(path.substr(root.size())) : std::string(path);
    }
    // Gives the same path the same id on a second call, so the list has no duplicates and its size
    // counts distinct files. An empty result tells the router to stop.
    std::optional<uint32_t> register_route_file(std::string_view path, uint32_t, bool is_layout) override
    {
        if (fail_on == "file")
            return std::nullopt;
        for (size_t i = 0; i < files.size(); i++) {
            if (files[i] == path)
                return uint32_t(i);
        }
        files.emplace_back(path);
        return uint32_t(files.size() - 1);
    }
    // Returning false stops the scan. The event is recorded first, so it is seen in either case;
    // the number after "@" is the offset of the fault in the relative path.
    bool on_syntax_error(std::string_view relative, const RouteErrorLog& log) override
    {
        events.push_back("syntax " + std::string(relative) + " " + std::string(log.message_text()) + " @" + std::to_string(log.span_start));
        return fail_on != "syntax";
    }
    // existing is an id given out by register_route_file, so it indexes files directly. The
    // newcomer is named first and the file already holding the place second.
    bool on_collision(std::string_view path, uint32_t existing, bool is_layout) override
    {
        events.push_back(std::string(is_layout ? "layout" : "page") + " collision " + shorten(path) + " with " + shorten(files[existing]));
        return fail_on != "collision";
    }
};

// The shared settings of these tests. With the four extensions "readme.md" yields no route, and
// with layouts allowed a "_layout" file becomes a layout instead of a page.
RouterType pages_type(const std::string& root, RouterStyle style = RouterStyle::nextjs_pages)
{
    RouterType type;
    type.style = style;
    type.root = root;
    type.ignore_dirs = { ".git", "node_modules" };
    type.extensions = { ".tsx", ".ts", ".jsx", ".js" };
    type.allow_layouts = true;
    return type;
}

// Renders a match as the page's path followed by name=value for each parameter, or "none". A "?"
// would mean that the router matched a route without a page.
std::string matched(const FrameworkRouter& router, const Recorder& recorder, std::string_view url)
{
    auto found = std::make_unique<RouteMatch>();
    if (!router.match(url, *found))
        return "none";
    // The match holds an index into the router's routes, so the router must outlive it.
    const FrameworkRoute& route = router.routes()[found->route];
    std::string text = route.file_page ? recorder.shorten(recorder.files[*route.file_page]) : "?";
    for (const RouteParam& param : found->params())
        text += " " + std::string(param.name) + "=" + std::string(param.value);
    return text;
}

TEST(dev_server_router, ReportsAndPrecedence)
{
    Scratch scratch;
    // Chosen to clash: a.tsx and a/index.tsx claim one URL, two layouts share a directory, one
    // name lacks its bracket, and a fixed name, a parameter and a catch-all compete for the same
    // places.
    for (const char* file : { "index.tsx", "[id].tsx", "posts/[id].tsx", "posts/new.tsx", "[...all].tsx", "a.tsx", "a/index.tsx",
             "a/_layout.tsx", "a/_layout.jsx", "bad/[x.tsx", "shop/[[...rest]].tsx", "deep/[a]/[b]/page.tsx", "readme.md" })
        scratch.file(file);
    Recorder recorder;
    recorder.root = scratch.path();
    std::vector<RouterType> types;
    types.push_back(pages_type(scratch.path()));
    FrameworkRouter router(scratch.path(), std::move(types));
    // The argument is the position of the type in the list given to the router. Collisions and bad
    // names do not fail the scan as long as the recorder returns true.
    ASSERT_TRUE(router.scan_all(0, recorder));
    // Compared in order, so this also pins the order of the scan: a/index.tsx is registered before
    // a.tsx, which is why a.tsx is reported as the newcomer. In "/bad/[x.tsx" the open bracket is
    // at offset 5.
    std::vector<std::string> expected_events = {
        "layout collision /a/_layout.tsx with /a/_layout.jsx",
        "page collision /a.tsx with /a/index.tsx",
        "syntax /bad/[x.tsx Missing \"]\" to match this route parameter @5",
    };
    EXPECT_EQ(recorder.events, expected_events);

    // A fixed name beats a parameter, and a parameter beats a catch-all: /posts/new, then /posts/7
    // with id=7, then /x/y with all=x/y. /posts has no index file, so it falls to the root's [id].
    // Slashes at both ends are dropped but those inside a catch-all value stay, and the query and
    // fragment are cut before matching. /shop matches its optional catch-all with no parameter.
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        { "/", "/index.tsx" },
        { "", "/index.tsx" },
        { "/posts/new", "/posts/new.tsx" },
        { "/posts/7", "/posts/[id].tsx id=7" },
        { "/posts", "/[id].tsx id=posts" },
        { "/x", "/[id].tsx id=x" },
        { "/x/y", "/[...all].tsx all=x/y" },
        { "//x///y/", "/[...all].tsx all=x///y" },
        { "/a", "/a/index.tsx" },
        { "/shop", "/shop/[[...rest]].tsx" },
        { "/shop/1/2", "/shop/[[...rest]].tsx rest=1/2" },
        { "/deep/1/2/page", "/deep/[a]/[b]/page.tsx a=1 b=2" },
        { "/deep/1/2/other", "/[...all].tsx all=deep/1/2/other" },
        { "/x?y=/z#w", "/[id].tsx id=x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(matched(router, recorder, c.url), c.expected) << c.url;
}

TEST(dev_server_router, AnOwnersFailureStopsTheScan)
{
    Scratch scratch;
    scratch.file("[x.tsx");
    scratch.file("z.tsx");
    // Each kind needs a new recorder and router, so that nothing found by the first scan carries
    // over.
    for (const char* kind : { "file", "syntax" }) {
        Recorder recorder;
        recorder.root = scratch.path();
        recorder.fail_on = kind;
        std::vector<RouterType> types;
        types.push_back(pages_type(scratch.path()));
        FrameworkRouter router(scratch.path(), std::move(types));
        auto scanned = router.scan_all(0, recorder);
        ASSERT_FALSE(scanned) << kind;
        // The flag marks the failure as the callback's own decision.
        EXPECT_TRUE(scanned.error().stopped_by_owner) << kind;
    }
}

TEST(dev_server_router, TypesWithPrefixesAndGroups)
{
    Scratch scratch;
    // A directory in parentheses groups files without adding to the URL, so api/(v1)/users is
    // served as /api/users.
    for (const char* file : { "pages/index.tsx", "pages/about.tsx", "api/(v1)/users/route.ts", "api/items/[id]/route.ts", "api/route.ts" })
        scratch.file(file);
    std::vector<RouterType> types;
    types.push_back(pages_type(scratch.path("pages")));
    RouterType api = pages_type(scratch.path("api"), RouterStyle::nextjs_app_routes);
    // Goes in front of every URL of this type. The slash at its end does no harm: /api still finds
    // api/route.ts.
    api.prefix = "/api/";
    types.push_back(api);
    FrameworkRouter router(scratch.path(), std::move(types));
    Recorder recorder;
    recorder.root = scratch.path();
    ASSERT_TRUE(router.scan_all(0, recorder));
    // Both scans report to one recorder, so the ids of the two types come from one sequence and
    // files stays valid for either.
    ASSERT_TRUE(router.scan_all(1, recorder));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(matched(router, recorder, "/about"), "/pages/about.tsx");
    EXPECT_EQ(matched(router, recorder, "/api"), "/api/route.ts");
    EXPECT_EQ(matched(router, recorder, "/api/users"), "/api/(v1)/users/route.ts");
    EXPECT_EQ(matched(router, recorder, "/api/items/9"), "/api/items/[id]/route.ts id=9");
    // Without the prefix the route is not found; the type answers only below /api.
    EXPECT_EQ(matched(router, recorder, "/items/9"), "none");
    // A bad name in the second type reports its path from the router's root, span moved along.
    scratch.file("api/[x/route.ts");
    // Here the api type is the sole one and has index 0. The router's root is still the scratch
    // directory, so the path in the report keeps its "/api" part and the offset counts from there.
    FrameworkRouter again(scratch.path(), { api });
    Recorder second;
    second.root = scratch.path();
    ASSERT_TRUE(again.scan_all(0, second));
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0], "syntax /api/[x/route.ts Missing \"]\" to match this route parameter @5");
}

// What a static build renders: each page's pattern, parameters and layouts, nearest first; an
// optional catch-all stops it.
TEST(dev_server_router, StaticRoutes)
{
    Scratch scratch;
    for (const char* file : { "pages/index.tsx", "pages/_layout.tsx", "pages/blog/_layout.tsx", "pages/blog/[slug].tsx",
             "pages/about/team.tsx", "pages/docs/[...path].tsx" })
        scratch.file(file);
    FrameworkRouter router(scratch.path(), { pages_type(scratch.path("pages")) });
    Recorder recorder;
    recorder.root = scratch.path();
    ASSERT_TRUE(router.scan_all(0, recorder));
    // Needs a finished scan, since it works from the routes and the file ids collected by it.
    auto routes = static_routes(router);
    ASSERT_TRUE(routes.has_value()) << routes.error();
    std::vector<std::string> shown;
    for (const StaticRoute& route : *routes) {
        // Shows a route as its quoted pattern, page, parameters and layouts, so a failed
        // comparison is readable. The index page has an empty pattern.
        std::string text = "'" + route.pattern + "' " + recorder.shorten(recorder.files[route.page]);
        for (const std::string& param : route.params)
            text += " :" + param;
        // For blog/[slug] the blog layout comes before the one in pages, which is the order from
        // the inside out.
        for (uint32_t layout : route.layouts)
            text += " < " + recorder.shorten(recorder.files[layout]);
        shown.push_back(text);
    }
    // Sorted so that the comparison does not depend on the order in which the routes are listed.
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected = {
        "'' /pages/index.tsx < /pages/_layout.tsx",
        "'/about/team' /pages/about/team.tsx < /pages/_layout.tsx",
        "'/blog/:slug' /pages/blog/[slug].tsx :slug < /pages/blog/_layout.tsx < /pages/_layout.tsx",
        "'/docs/:path' /pages/docs/[...path].tsx :path < /pages/_layout.tsx",
    };
    EXPECT_EQ(shown, expected);
    scratch.file("pages/all/[[...rest]].tsx");
    // A second router scans again, because the first one does not know of the file just added.
    FrameworkRouter optional(scratch.path(), { pages_type(scratch.path("pages")) });
    Recorder second;
    second.root = scratch.path();
    ASSERT_TRUE(optional.scan_all(0, second));
    auto refused = static_routes(optional);
    // A plain catch-all such as docs/[...path] was accepted above; the optional form makes the
    // whole call fail, not just its own route.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "catch-all routes are not supported in static site generation");
}

TEST(dev_server_router, FollowsNoLinkLoop)
{
    Scratch scratch;
    scratch.file("a/index.tsx");
    // The link leads back to its own parent, so a scan that followed it would find index.tsx again
    // under ever longer paths.
    fs::create_directory_symlink(scratch.path("a"), scratch.path("a/loop"));
    Recorder recorder;
    recorder.root = scratch.path();
    FrameworkRouter router(scratch.path(), { pages_type(scratch.path()) });
    ASSERT_TRUE(router.scan_all(0, recorder));
    // One file, and not a second copy registered as a/loop/index.tsx.
    EXPECT_EQ(recorder.files.size(), 1u);
}

TEST(dev_server_framework, SideConditionsAndEnvDefines)
{
    using List = std::vector<std::string>;
    // The caller's conditions stand between the built-in ones, and "react-server" appears for the
    // server side when the flag is set. The ssr and client sides leave it out even with the flag.
    // "node" is listed twice, and the comparison covers duplicates and order.
    EXPECT_EQ(side_conditions(GraphSide::server, true, { "edge" }), (List { "kiv", "node", "edge", "react-server", "node" }));
    EXPECT_EQ(side_conditions(GraphSide::server, false, {}), (List { "kiv", "node", "node" }));
    EXPECT_EQ(side_conditions(GraphSide::ssr, true, {}), (List { "kiv", "node", "node" }));
    EXPECT_EQ(side_conditions(GraphSide::client, true, { "x" }), (List { "browser", "module", "x" }));
    EXPECT_EQ(side_public_path(GraphSide::client), "/_kiv/client");
    EXPECT_EQ(side_public_path(GraphSide::ssr), "");

    kiv::DefineTable defines;
    // The last argument decides SSR, while the mode sets DEV, PROD, MODE and STATIC.
    add_import_meta_env_defines(defines, EnvMode::static_build, true);
    // Defines with dots are found by the last part of their name, which gives a list. The lambda
    // reads the first entry and relies on the name being present.
    auto value = [&](std::string_view last) { return (*defines.dotted(last))[0].data.value; };
    EXPECT_FALSE(value("DEV").boolean);
    EXPECT_TRUE(value("PROD").boolean);
    EXPECT_EQ(value("MODE").text, "production");
    EXPECT_TRUE(value("SSR").boolean);
    EXPECT_TRUE(value("STATIC").boolean);
    kiv::DefineTable development;
    add_import_meta_env_defines(development, EnvMode::development, false);
    EXPECT_EQ((*development.dotted("MODE"))[0].data.value.text, "development");
    EXPECT_TRUE((*development.dotted("DEV"))[0].data.value.boolean);
    EXPECT_FALSE((*development.dotted("STATIC"))[0].data.value.boolean);
}

TEST(dev_server_framework, ResolvesPathsAndReportsEveryFailure)
{
    Scratch scratch;
    // The exports entry is what lets "react-refresh/runtime" resolve: it maps ./runtime to
    // runtime.js.
    scratch.file("node_modules/react-refresh/package.json", R"({"name":"react-refresh","exports":{"./runtime":"./runtime.js"}})");
    scratch.file("node_modules/react-refresh/runtime.js");
    scratch.file("node_modules/rsc/package.json", R"({"name":"rsc","exports":{"./server":"./server.js"}})");
    scratch.file("node_modules/rsc/server.js");
    scratch.file("src/server.tsx");
    // Comes before the resolvers are made, as they work on this file system.
    kiv::resolver::FileSystem::init();
    kiv::logger::Log log;
    kiv::resolver::Resolver client(log, kiv::resolver::ResolverOptions {});
    kiv::resolver::Resolver server(log, kiv::resolver::ResolverOptions {});

    // A built-in module given as code keeps its specifier; one given as a path takes the path.
    Framework framework = Framework::react();
    // Otherwise react and react-dom would have to resolve as well, and this scratch project has
    // neither.
    framework.is_built_in_react = false;
    // Dropping the bundled modules forces react-refresh/runtime to be looked up in node_modules;
    // the two entry points are added again below in the two possible forms.
    framework.built_in_modules.clear();
    framework.server_components = ServerComponents { .server_runtime_import_source = "rsc/server" };
    framework.set_built_in_module("kiv-framework-react/server.tsx", { BuiltInModule::Kind::code, "export default 1" });
    framework.set_built_in_module("kiv-framework-react/client.tsx", { BuiltInModule::Kind::path, scratch.path("src/server.tsx") });
    auto resolved = resolve_framework_paths(framework, server, client, scratch.path(), log);
    ASSERT_TRUE(resolved) << (log.messages.empty() ? "" : std::string(log.messages[0].data.text()));
    const FileSystemRouterType& type = resolved->file_system_router_types[0];
    // The root is joined to the project directory even though no pages directory exists there.
    EXPECT_EQ(type.root, scratch.path("pages"));
    EXPECT_EQ(type.server_entry_point, "kiv-framework-react/server.tsx");
    EXPECT_EQ(*type.client_entry_point, scratch.path("src/server.tsx"));
    EXPECT_EQ(resolved->react_fast_refresh->import_source, scratch.path("node_modules/react-refresh/runtime.js"));
    EXPECT_EQ(resolved->server_components->server_runtime_import_source, scratch.path("node_modules/rsc/server.js"));

    // Without its modules and packages every string that does not resolve is reported.
    Framework missing = framework;
    // With the modules gone the two entry points can no longer be answered from the framework
    // itself, and the empty project offers no file for them.
    missing.built_in_modules.clear();
    missing.is_built_in_react = true;
    // A separate directory, because the first one has the packages that must be missing here.
    Scratch empty;
    kiv::logger::Log failures;
    kiv::resolver::Resolver quiet(failures, kiv::resolver::ResolverOptions {});
    auto failed = resolve_framework_paths(missing, quiet, quiet, empty.path(), failures);
    ASSERT_FALSE(failed);
    std::vector<std::string> texts;
    // Keeps just the messages of this function, so other entries in the log do not disturb the
    // comparison.
    for (const auto& message : failures.messages) {
        if (message.data.text().starts_with("Failed to resolve"))
            texts.emplace_back(message.data.text());
    }
    // All six failures come from one call, so the first does not end the work. Their order is
    // compared too: the refresh runtime, the server components runtime, the React packages, then
    // the client entry before the server entry.
    std::vector<std::string> expected = {
        "Failed to resolve 'react-refresh/runtime' for framework (react refresh runtime)",
        "Failed to resolve 'rsc/server' for framework (server components runtime)",
        "Failed to resolve 'react' for framework (React integration)",
        "Failed to resolve 'react-dom' for framework (React integration)",
        "Failed to resolve 'kiv-framework-react/client.tsx' for framework (client side entrypoint)",
        "Failed to resolve 'kiv-framework-react/server.tsx' for framework (server side entrypoint)",
    };
    EXPECT_EQ(texts, expected);
}

// The built-in React integration brings its three modules as code: it resolves wherever react and
// react-dom do, and fails with only those two missing elsewhere.
TEST(dev_server_framework, BuiltInReactNeedsOnlyReactAndReactDom)
{
    // Only the two packages are provided, with no react-refresh, so success shows that the runtime
    // comes from the framework.
    Scratch project;
    project.file("node_modules/react/package.json", R"({"name":"react","main":"index.js"})");
    project.file("node_modules/react/index.js");
    project.file("node_modules/react-dom/package.json", R"({"name":"react-dom","main":"index.js"})");
    project.file("node_modules/react-dom/index.js");
    kiv::resolver::FileSystem::init();
    kiv::logger::Log log;
    kiv::resolver::Resolver resolver(log, kiv::resolver::ResolverOptions {});
    Framework react = Framework::react();
    for (std::string_view specifier : { "kiv-framework-react/server.tsx", "kiv-framework-react/client.tsx", "react-refresh/runtime" }) {
        const BuiltInModule* module = react.built_in_module(specifier);
        // Fatal, as the lines after it read through the pointer.
        ASSERT_NE(module, nullptr) << specifier;
        EXPECT_EQ(module->kind, BuiltInModule::Kind::code);
        EXPECT_FALSE(module->value.empty()) << specifier;
    }
    // One resolver serves for both sides, since the packages resolve alike for server and client
    // here.
    auto resolved = resolve_framework_paths(react, resolver, resolver, project.path(), log);
    ASSERT_TRUE(resolved) << (log.messages.empty() ? "" : std::string(log.messages[0].data.text()));
    // Modules given as code have no path on disk, so their specifiers come back unchanged.
    EXPECT_EQ(resolved->file_system_router_types[0].server_entry_point, "kiv-framework-react/server.tsx");
    EXPECT_EQ(*resolved->file_system_router_types[0].client_entry_point, "kiv-framework-react/client.tsx");
    EXPECT_EQ(resolved->react_fast_refresh->import_source, "react-refresh/runtime");

    Scratch empty;
    kiv::logger::Log failures;
    kiv::resolver::Resolver quiet(failures, kiv::resolver::ResolverOptions {});
    ASSERT_FALSE(resolve_framework_paths(react, quiet, quiet, empty.path(), failures));
    std::vector<std::string> texts;
    for (const auto& message : failures.messages) {
        if (message.data.text().starts_with("Failed to resolve"))
            texts.emplace_back(message.data.text());
    }
    // The three modules held as code are absent from the list, although the directory is empty.
    std::vector<std::string> expected = {
        "Failed to resolve 'react' for framework (React integration)",
        "Failed to resolve 'react-dom' for framework (React integration)",
    };
    EXPECT_EQ(texts, expected);
}

} // namespace
