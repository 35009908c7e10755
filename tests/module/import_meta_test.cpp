// The engine-free rules behind import.meta and script resolution: the module path, `dir` and `file`
// of a module URL, object-URL ids, the VM's specifier resolution of the runtime's own names, and the
// debugger settings read at start-up.

#include <gtest/gtest.h>

#include <wtf/text/WTFString.h>

#include "module/import_meta.h"
#include "module/specifier_resolution.h"
#include "vm/debugger/debugger_settings.h"

namespace kiv::module_loader {
namespace {

std::string utf8(const WTF::String& text)
{
    // The length is passed on so that a NUL inside the text would not cut the copy short.
    CString bytes = text.utf8();
    return std::string(bytes.data(), bytes.length());
}

// A file: path is percent-decoded ("a%20b" gives "a b"), while an https: path keeps its escapes
// and loses its query. Text that doesn't parse as a URL gives an empty path, and so an empty
// directory and file.
TEST(ImportMeta, PathsOfModuleUrls)
{
    struct Case {
        const char* url;
        const char* path;
        // The text before the last slash, without that slash: "/c.js" gives "" rather than "/",
        // and "/a/b/" gives "/a/b".
        const char* dir;
        // A slash at the very end does not count as a separator here, so "/a/b/" gives "b/" and
        // "/" gives "/".
        const char* file;
    } cases[] = {
        { "file:///tmp/a%20b/c.js", "/tmp/a b/c.js", "/tmp/a b", "c.js" },
        { "file:///c.js", "/c.js", "", "c.js" },
        { "file:///a/b/", "/a/b/", "/a/b", "b/" },
        { "file:///", "/", "", "/" },
        { "https://host/x/y.js?q=1", "/x/y.js", "/x", "y.js" },
        { "https://host/p%20q.js", "/p%20q.js", "", "p%20q.js" },
        { "not a url", "", "", "" },
        { "/plain/path.js", "", "", "" },
    };
    for (const Case& c : cases) {
        WTF::String path = import_meta_module_path(WTF::String::fromUTF8(c.url));
        EXPECT_EQ(utf8(path), c.path) << c.url;
        EXPECT_EQ(utf8(import_meta_dir_of(path)), c.dir) << c.url;
        EXPECT_EQ(utf8(import_meta_file_of(path)), c.file) << c.url;
    }
    // A path without "/" is its own directory and file.
    EXPECT_EQ(utf8(import_meta_dir_of("name.js"_s)), "name.js");
    EXPECT_EQ(utf8(import_meta_file_of("name.js"_s)), "name.js");
}

TEST(ImportMeta, FileUrlsOfPaths)
{
    EXPECT_EQ(utf8(file_url_text_of_path("/tmp/a b/c.js"_s)), "file:///tmp/a%20b/c.js");
    // "%", "?" and "#" must be escaped: left bare, the last two would start a query or a fragment,
    // and "%" would be read as the start of an escape.
    EXPECT_EQ(utf8(file_url_text_of_path("/x/100%/q?#.js"_s)), "file:///x/100%25/q%3F%23.js");
    // The round trip through the module path gives the path back.
    WTF::String path = "/tmp/%41 ?x/é.js"_s;
    // The literal "%41" in this path would come back as "A" if its "%" were not written as "%25".
    EXPECT_EQ(utf8(import_meta_module_path(file_url_text_of_path(path))), utf8(path));
}

TEST(ObjectUrlRegistry, Ids)
{
    // The last three ids fail for different reasons: one digit too few, the right length of 36
    // with a dash out of place, and "g", which is no hex digit.
    struct Case {
        const char* id;
        bool valid;
    } cases[] = {
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true },
        { "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true },
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", false },
        { "0f1e2d3c4b5a-6978-8796-a5b4c3d2e1f0-", false },
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1g0", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectURLRegistry::parse_id(c.id).has_value(), c.valid) << c.id;

    auto key = ObjectURLRegistry::parse_id("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    ASSERT_TRUE(key);
    // The bytes follow the order of the text: the first pair "0f" is byte 0 and the last pair "f0"
    // is byte 15.
    EXPECT_EQ((*key)[0], 0x0f);
    EXPECT_EQ((*key)[15], 0xf0);
    // Parsing an id does not register it; that takes the add below.
    EXPECT_FALSE(ObjectURLRegistry::has("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    ObjectURLRegistry::add(*key);
    // Upper-case digits name the same URL.
    EXPECT_TRUE(ObjectURLRegistry::has("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    // The registry is reached through static calls and outlives this test, so the key is taken out
    // again.
    ObjectURLRegistry::remove(*key);
    EXPECT_FALSE(ObjectURLRegistry::has("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
}

}  // namespace
}  // namespace kiv::module_loader

namespace kiv {
namespace {

TEST(DebuggerSettings, FromCommandLineAndEnvironment)
{
    using Cli = std::optional<InspectOption>;
    struct Case {
        const char* name;
        // The option's fields are the listen address, then whether to wait, then whether to break
        // on start.
        Cli cli;
        // The fields are the benchmark switch, which turns the debugger off whatever else is set,
        // then the inspector URL, then the address to connect to.
        DebuggerEnvironment environment;
        bool present;
        // 2 when the command line asks to wait or the URL ends in "?wait=1" or "?break=1". A
        // command-line break alone leaves it 0, unlike a break asked for in the URL.
        uint8_t wait_mode;
        bool break_on_start;
        // True when the connect address is used. A command-line option takes precedence, and the
        // connect address then does not show up in the URL either.
        bool connect_mode;
        const char* listen;
        const char* url;
    } cases[] = {
        { "nothing", {}, {}, false, 0, false, false, "", "" },
        { "env wait", {}, { false, "ws://h:1/x?wait=1", {} }, true, 2, false, false, "", "ws://h:1/x?wait=1" },
        { "env break", {}, { false, "ws://h:1/x?break=1", {} }, true, 2, true, false, "", "ws://h:1/x?break=1" },
        { "six characters ending in ?wait", {}, { false, "ab?wait", {} }, true, 0, false, false, "", "ab?wait" },
        { "env plus command line", InspectOption { "6499", true, true }, { false, "ws://h:1/x", {} }, true, 2, true, false, "6499", "ws://h:1/x" },
        { "empty env, command line", InspectOption { "localhost:9", false, true }, { false, "", {} }, true, 0, true, false, "localhost:9", "" },
        { "command line wait", InspectOption { "", true, false }, {}, true, 2, false, false, "", "" },
        { "connect", {}, { false, {}, "unix:///tmp/s" }, true, 0, false, true, "", "unix:///tmp/s" },
        { "command line wins over connect", InspectOption { "1", false, false }, { false, {}, "unix:///tmp/s" }, true, 0, false, false, "1", "" },
        { "benchmark switch", InspectOption { "1", true, true }, { true, "ws://h:1/x?break=1", "unix:///tmp/s" }, false, 0, false, false, "", "" },
    };
    for (const Case& c : cases) {
        std::optional<DebuggerSettings> settings = debugger_settings_from(c.cli, c.environment);
        ASSERT_EQ(settings.has_value(), c.present) << c.name;
        // With no settings there is nothing to dereference, so the remaining columns of such a row
        // are not checked.
        if (!settings)
            continue;
        EXPECT_EQ(settings->wait_mode, c.wait_mode) << c.name;
        EXPECT_EQ(settings->break_on_start, c.break_on_start) << c.name;
        EXPECT_EQ(settings->connect_mode, c.connect_mode) << c.name;
        EXPECT_EQ(settings->listen_address, c.listen) << c.name;
        EXPECT_EQ(settings->inspector_url, c.url) << c.name;
    }
}

}  // namespace
}  // namespace kiv
