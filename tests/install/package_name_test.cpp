// Names given on the command line: what npm's published names allow passes, what could not be
// asked of a registry or would leave node_modules fails with a reason.
#include <gtest/gtest.h>

#include "install/package_name.h"

namespace kiv::install {
namespace {

// Runs package_name_problem over a table of names: no value means that the name is valid,
// otherwise the text gives the reason. Only one reason comes back, so names that break several
// rules also fix which one is reported.
TEST(PackageName, Problems)
{
    // " a" is reported for its leading space and "../x" for its period, not for characters that
    // are not URL-friendly. In a scoped name the part after the first slash is checked like a
    // plain name: "@x/../y" leaves "../y", which starts with a period. Capitals are allowed, as in
    // "JSONStream".
    const struct {
        const char* name;
        const char* problem; // nullptr: valid
    } rows[] = {
        {"react", nullptr},
        {"JSONStream", nullptr},
        {"@types/node", nullptr},
        {"lodash.merge", nullptr},
        {"_x", nullptr},
        {"a-b_c~d!(e)*'", nullptr},
        {"", "name length must be greater than zero"},
        {".bin", "name cannot start with a period"},
        {"..", "name cannot start with a period"},
        {"@scope/.x", "name cannot start with a period"},
        {"@.s/x", "scope cannot start with a period"},
        {"a b", "name can only contain URL-friendly characters"},
        {" a", "name cannot contain leading or trailing spaces"},
        {"café", "name can only contain URL-friendly characters"},
        {"foo%", "name can only contain URL-friendly characters"},
        {"../x", "name cannot start with a period"},
        {"a/b", "name can only contain URL-friendly characters"},
        {"@x/../y", "name cannot start with a period"},
        {"@x/y/z", "name can only contain URL-friendly characters"},
        {"@scope", "a scoped name must have the form @scope/name"},
        {"@scope/", "name cannot be empty"},
        {"@/x", "scope cannot be empty"},
        {"https://host/x.tgz", "name can only contain URL-friendly characters"},
        {"a\r\nb", "name can only contain URL-friendly characters"},
        {"node_modules", "name is reserved: node_modules"},
    };
    for (const auto& row : rows) {
        // An accepted name that should fail shows up as "(valid)" against the expected reason.
        const std::optional<std::string> problem = package_name_problem(row.name);
        if (row.problem == nullptr)
            EXPECT_FALSE(problem.has_value()) << row.name << ": " << problem.value_or("");
        else
            EXPECT_EQ(problem.value_or("(valid)"), row.problem) << row.name;
    }
}

}
}
