/*
 * Decides from environment variables whether the process runs under CI and which service runs it.
 * Both decisions take a lookup function and read CI first as a three-way flag: off rules out every
 * service, on is enough by itself for the yes-or-no answer, and unset leaves it to other
 * variables. The service comes from a table walked from top to bottom, where the first rule that
 * holds wins. The process-wide entry points run the same decisions over getenv and keep each
 * result in its own one-time cell, so changes to the environment after the first call go
 * unnoticed.
 */
#include "cli/ci_detection.h"

#include <atomic>
#include <cstdlib>
#include <sched.h>

namespace kiv::cli::ci {

namespace {

// Unset is kept apart from off because is_ci_from consults the build-number variables only when CI
// is absent, while off ends the search.
enum class Flag : uint8_t { unset, off, on };

// CI as a switch: empty, 0, no, off and false in any case are off.
Flag ci_flag(Lookup lookup, void* state)
{
    const std::optional<std::string_view> value = lookup("CI", state);
    if (!value)
        return Flag::unset;
    std::string lowered;
    for (char c : *value)
        lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Whatever is not one of the off words counts as on: "False" is lowered to "false" and gives
    // off, while "1", "true" and "woodpecker" give on.
    return lowered.empty() || lowered == "0" || lowered == "no" || lowered == "off" || lowered == "false" ? Flag::off : Flag::on;
}

enum class Test : uint8_t {
    set,      // the variable is present, also when empty
    equals,   // it has exactly the given value
    contains, // its value holds the given text
    both_set, // it and the second variable are present
};

struct Rule {
    Test test;
    const char* name;
    // The value of `equals` and `contains`, the second variable of `both_set`.
    const char* other;
    std::string_view vendor;
};

// Order matters, since vendor_from returns the first rule that holds: with both GITEA_ACTIONS and
// GITHUB_ACTIONS set the answer is "gitea-actions". Two rules may share a variable when their
// expected values differ, as the CI_NAME ones do.
constexpr Rule rules[] = {
    {Test::set, "AGOLA_GIT_REF", nullptr, "agola-ci"},
    {Test::set, "AC_APPCIRCLE", nullptr, "appcircle"},
    {Test::set, "APPVEYOR", nullptr, "appveyor"},
    {Test::set, "CODEBUILD_BUILD_ARN", nullptr, "aws-codebuild"},
    {Test::set, "TF_BUILD", nullptr, "azure-pipelines"},
    {Test::set, "bamboo_planKey", nullptr, "bamboo"},
    {Test::set, "BITBUCKET_COMMIT", nullptr, "bitbucket-pipelines"},
    {Test::set, "BITRISE_IO", nullptr, "bitrise"},
    {Test::set, "BUDDY_WORKSPACE_ID", nullptr, "buddy"},
    {Test::set, "BUILDKITE", nullptr, "buildkite"},
    {Test::set, "CIRCLECI", nullptr, "circleci"},
    {Test::set, "CIRRUS_CI", nullptr, "cirrus-ci"},
    {Test::set, "CF_PAGES", nullptr, "cloudflare-pages"},
    {Test::set, "WORKERS_CI", nullptr, "cloudflare-workers"},
    {Test::set, "CF_BUILD_ID", nullptr, "codefresh"},
    {Test::set, "CM_BUILD_ID", nullptr, "codemagic"},
    {Test::equals, "CI_NAME", "codeship", "codeship"},
    {Test::set, "DRONE", nullptr, "drone"},
    {Test::set, "DSARI", nullptr, "dsari"},
    {Test::set, "EARTHLY_CI", nullptr, "earthly"},
    {Test::set, "EAS_BUILD", nullptr, "expo-application-services"},
    {Test::set, "GERRIT_PROJECT", nullptr, "gerrit"},
    {Test::set, "GITEA_ACTIONS", nullptr, "gitea-actions"},
    {Test::set, "GITHUB_ACTIONS", nullptr, "github-actions"},
    {Test::set, "GITLAB_CI", nullptr, "gitlab-ci"},
    {Test::set, "GO_PIPELINE_LABEL", nullptr, "gocd"},
    {Test::set, "BUILDER_OUTPUT", nullptr, "google-cloud-build"},
    {Test::set, "HARNESS_BUILD_ID", nullptr, "harness-ci"},
    {Test::contains, "NODE", "/app/.heroku/node/bin/node", "heroku"},
    {Test::set, "HUDSON_URL", nullptr, "hudson"},
    {Test::both_set, "JENKINS_URL", "BUILD_ID", "jenkins"},
    {Test::set, "LAYERCI", nullptr, "layerci"},
    {Test::set, "MAGNUM", nullptr, "magnum-ci"},
    {Test::set, "NETLIFY", nullptr, "netlify-ci"},
    {Test::set, "NEVERCODE", nullptr, "nevercode"},
    {Test::set, "PROW_JOB_ID", nullptr, "prow"},
    {Test::set, "RELEASE_BUILD_ID", nullptr, "releasehub"},
    {Test::set, "RENDER", nullptr, "render"},
    {Test::set, "SAILCI", nullptr, "sail-ci"},
    {Test::set, "SCREWDRIVER", nullptr, "screwdriver"},
    {Test::set, "SEMAPHORE", nullptr, "semaphore"},
    {Test::equals, "CI_NAME", "sourcehut", "sourcehut"},
    {Test::set, "STRIDER", nullptr, "strider-cd"},
    {Test::both_set, "TASK_ID", "RUN_ID", "taskcluster"},
    {Test::set, "TEAMCITY_VERSION", nullptr, "teamcity"},
    {Test::set, "TRAVIS", nullptr, "travis-ci"},
    {Test::set, "VELA", nullptr, "vela"},
    {Test::set, "NOW_BUILDER", nullptr, "vercel"},
    {Test::set, "VERCEL", nullptr, "vercel"},
    {Test::set, "APPCENTER_BUILD_ID", nullptr, "visual-studio-app-center"},
    {Test::equals, "CI", "woodpecker", "woodpecker"},
    {Test::set, "CI_XCODE_PROJECT", nullptr, "xcode-cloud"},
    {Test::set, "XCS", nullptr, "xcode-server"},
};

// The first variable must be present for each kind of test. `other` is null in the `set` rules, so
// only the remaining kinds may read it.
bool holds(const Rule& rule, Lookup lookup, void* state)
{
    const std::optional<std::string_view> value = lookup(rule.name, state);
    if (!value)
        return false;
    switch (rule.test) {
    case Test::set: return true;
    case Test::equals: return *value == rule.other;
    case Test::contains: return value->find(rule.other) != std::string_view::npos;
    case Test::both_set: return lookup(rule.other, state).has_value();
    }
    return false;
}

// The view points into the environment's own storage, so it must be used before that variable is
// changed. The vendor names handed out come from the table's literals instead and stay valid for
// the whole process.
std::optional<std::string_view> process_lookup(const char* name, void*)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
}

// Computed by the first caller; the others yield until it is done.
template <typename T> struct OnceCell {
    std::atomic<uint8_t> state {0};
    T value {};

    template <typename Compute> const T& get(Compute&& compute)
    {
        uint8_t expected = 0;
        // State goes from 0 (empty) to 1 (computing) to 2 (ready), and only the caller that moves
        // it from 0 to 1 computes. `compute` must not ask the same cell again, as it would wait
        // for itself forever.
        if (state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            value = compute();
            // The release store pairs with the acquire load in the waiting loop, so a thread that
            // sees 2 also sees the finished value.
            state.store(2, std::memory_order_release);
        } else {
            while (state.load(std::memory_order_acquire) != 2)
                sched_yield();
        }
        return value;
    }
};

} // namespace

std::optional<std::string_view> vendor_from(Lookup lookup, void* state)
{
    if (ci_flag(lookup, state) == Flag::off)
        return std::nullopt;
    for (const Rule& rule : rules) {
        if (holds(rule, lookup, state))
            return rule.vendor;
    }
    return std::nullopt;
}

bool is_ci_from(Lookup lookup, void* state)
{
    const Flag flag = ci_flag(lookup, state);
    if (flag == Flag::on)
        return true;
    if (flag == Flag::unset) {
        // Presence is enough here, even with an empty value: BUILD_NUMBER="" with CI unset gives
        // true.
        for (const char* name : {"BUILD_ID", "BUILD_NUMBER", "CI", "CI_APP_ID", "CI_BUILD_ID", "CI_BUILD_NUMBER", "CI_NAME", "CONTINUOUS_INTEGRATION", "RUN_ID"}) {
            if (lookup(name, state))
                return true;
        }
    }
    // With CI off this comes out false, because vendor_from makes the same check before it looks
    // at the table.
    return vendor_from(lookup, state).has_value();
}

std::optional<std::string_view> detect_ci_vendor()
{
    static OnceCell<std::optional<std::string_view>> cell;
    return cell.get([] { return vendor_from(process_lookup, nullptr); });
}

std::string agent_suffix()
{
    const std::optional<std::string_view> vendor = detect_ci_vendor();
    return vendor ? " ci/" + std::string(*vendor) : std::string();
}

bool is_ci()
{
    static OnceCell<bool> cell;
    return cell.get([] { return is_ci_from(process_lookup, nullptr); });
}

} // namespace kiv::cli::ci
