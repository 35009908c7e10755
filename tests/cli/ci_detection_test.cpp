/*
 * Checks how a CI vendor and a plain yes or no are worked out from environment variables. Each row
 * keeps its variables in a map, which reaches vendor_from and is_ci_from through a lookup callback
 * and its void* state, so no real variable has to be set.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/ci_detection.h"

namespace kiv::cli::ci {

namespace {

using Environment = std::map<std::string, std::string>;

// Absent gives nullopt, but set-to-empty gives an empty view, and the rows rely on that
// difference: an empty BUILD_NUMBER still means CI. The view points into the map, which must
// outlive it.
std::optional<std::string_view> lookup(const char* name, void* state)
{
    const Environment& environment = *static_cast<const Environment*>(state);
    auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional<std::string_view>(found->second);
}

TEST(CiDetection, VendorsAndTheCiSwitch)
{
    struct Case {
        Environment environment;
        std::optional<std::string_view> vendor;
        bool ci;
    };
    // CI=false wins even over GITHUB_ACTIONS=true. TASK_ID names a vendor only together with
    // RUN_ID.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{{"CI", "false"}, {"GITHUB_ACTIONS", "true"}}, std::nullopt, false},
        {{{"CI", "Off"}}, std::nullopt, false},
        {{{"BUILD_NUMBER", ""}}, std::nullopt, true},
        {{{"GITHUB_ACTIONS", ""}}, "github-actions", true},
        {{{"JENKINS_URL", "x"}, {"TRAVIS", "1"}}, "travis-ci", true},
        {{{"JENKINS_URL", "x"}, {"BUILD_ID", "7"}}, "jenkins", true},
        {{{"CI", "woodpecker"}}, "woodpecker", true},
        {{{"CI", "woodpecker"}, {"DRONE", "1"}}, "drone", true},
        {{{"CI_NAME", "Codeship"}}, std::nullopt, true},
        {{{"CI_NAME", "codeship"}}, "codeship", true},
        {{{"NODE", "/app/.heroku/node/bin/node"}}, "heroku", true},
        {{{"NODE", "/usr/bin/node"}}, std::nullopt, false},
        {{{"TASK_ID", "1"}}, std::nullopt, false},
        {{{"TASK_ID", "1"}, {"RUN_ID", "2"}}, "taskcluster", true},
        {{{"CI", "1"}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        void* state = const_cast<Environment*>(&c.environment);
        std::string label;
        for (const auto& [name, value] : c.environment)
            label += name + "=" + value + " ";
        EXPECT_EQ(vendor_from(lookup, state), c.vendor) << label;
        EXPECT_EQ(is_ci_from(lookup, state), c.ci) << label;
    }
}

} // namespace

} // namespace kiv::cli::ci
