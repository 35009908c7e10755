// Arguments of kiv add that name no package (read from what they point at) against names with or
// without a range, as npm's argument parser tells them apart; and written paths relative to the
// project.
#include <gtest/gtest.h>

#include "install/add_request.h"

namespace kiv::install {
namespace {

// False only means that the argument is not nameless, not that it is a valid name: "a b" and the
// empty string are false too.
TEST(AddRequest, NamelessSpecifiers)
{
    const struct {
        const char* typed;
        bool nameless;
    } rows[] = {
        {"../lib", true},
        {"./lib", true},
        {"/abs/lib", true},
        {"..", true},
        {"file:../lib", true},
        {"./pkg.tgz", true},
        {"pkg.tgz", true},
        {"pkg.tar.gz", true},
        {"https://host/x.tgz", true},
        {"github:user/repo#ref", true},
        {"user/repo", true},
        {"git+https://host/r.git", true},
        {"git+ssh://git@host/r.git", true},
        {"git+file:///r.git#v1", true},
        {"react", false},
        {"react@^18", false},
        {"JSONStream", false},
        {"@types/node", false},
        {"@types/node@20", false},
        {"mine@../lib", false},
        {"mine@git+file:///r.git", false},
        {"al@npm:plain@^1", false},
        {"x.tgz@1.0.0", false},
        {"@x/../y", false},
        {"a b", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(is_nameless_add_specifier(row.typed), row.nameless) << row.typed;
}

TEST(AddRequest, NamedSpecifiersAsNpmWritesThem)
{
    AddRequestContext context {"/p/app/sub", "/p/app", "/tmp"};
    // The name ends at the first @ after the first character, so @types/node@20 keeps its scope
    // and al@npm:plain@^1 keeps the second @ in the specifier. Only the user/repo shorthand is
    // rewritten, and a bare name gives an empty specifier.
    const struct {
        const char* typed;
        const char* name;
        const char* written;
    } rows[] = {
        {"react", "react", ""},
        {"react@^18", "react", "^18"},
        {"@types/node@20", "@types/node", "20"},
        {"al@npm:plain@^1", "al", "npm:plain@^1"},
        {"mine@git+file:///r.git#v1", "mine", "git+file:///r.git#v1"},
        {"mine@user/repo", "mine", "github:user/repo"},
        {"mine@https://host/x.tgz", "mine", "https://host/x.tgz"},
    };
    for (const auto& row : rows) {
        auto resolved = resolve_add_request(row.typed, context);
        // Stops the test before the result is dereferenced. The message is evaluated only on
        // failure, when there is an error to read.
        ASSERT_TRUE(resolved.has_value()) << row.typed << ": " << resolved.error();
        EXPECT_EQ(resolved->name, row.name) << row.typed;
        EXPECT_EQ(resolved->specifier, row.written) << row.typed;
        EXPECT_FALSE(resolved->named_by_package) << row.typed;
    }
}

TEST(AddRequest, RelativePaths)
{
    EXPECT_EQ(relative_path_from("/p/app", "/p/lib"), "../lib");
    EXPECT_EQ(relative_path_from("/p/app", "/p/app/sub/x"), "sub/x");
    EXPECT_EQ(relative_path_from("/p/app", "/p/app"), ".");
    // A trailing slash on the base adds no level: two steps up, not three.
    EXPECT_EQ(relative_path_from("/p/app/", "/q/r"), "../../q/r");
    EXPECT_EQ(relative_path_from("/", "/p/x.tgz"), "p/x.tgz");
    // The paths share the characters /p/a but not that folder, so whole components must be
    // compared.
    EXPECT_EQ(relative_path_from("/p/ab", "/p/a/x"), "../a/x");
}

}
}
