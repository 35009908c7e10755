// Registry package documents: their versions in order with dependencies, dist data, platforms and
// times; the worker-pool job that parses one; and express's live document against npm's view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "install/install_task.h"

namespace kiv::install {
namespace {

// Turns registry package documents into an ordered list of versions and checks it in three ways:
// by calling the parser directly, by running the parse as a job on the worker pool, and by
// comparing a live document with npm's own list. The first two share this small document. In the
// pool test the responses are filled in by hand, so no request is sent; jobs go from the scheduler
// to the pool and come back through its queue of finished ones. The live test depends on the
// network and on npm, and skips when either is missing.
constexpr std::string_view document = R"({
  "name": "demo",
  "dist-tags": {"latest": "1.10.0", "next": "2.0.0-rc.1"},
  "versions": {
    "1.10.0": {"name": "demo", "version": "1.10.0",
      "dependencies": {"left-pad": "^1.3.0"}, "optionalDependencies": {"fsevents": "2"},
      "peerDependencies": {"react": ">=17"}, "peerDependenciesMeta": {"react": {"optional": true}},
      "os": ["!win32"], "cpu": ["x64", "arm64"], "hasInstallScript": true,
      "dist": {"tarball": "https://registry.example.test/demo/-/demo-1.10.0.tgz", "integrity": "sha512-abc"}},
    "1.2.0": {"dist": {"tarball": "https://registry.example.test/demo/-/demo-1.2.0.tgz", "shasum": "deadbeef"}},
    "2.0.0-rc.1": {"dist": {}},
    "not-a-version": {"dist": {}}
  },
  "time": {"1.10.0": "2024-05-01T12:00:00.000Z", "1.2.0": "2020-01-01T00:00:00.000Z"}
})";

TEST(PackageManifest, VersionsInOrderWithTheirData)
{
    auto manifest = parse_package_manifest(document, "demo");
    ASSERT_TRUE(manifest) << manifest.error();
    // The document has four keys, but "not-a-version" does not parse as a version and is left out
    // without failing the rest.
    ASSERT_EQ(manifest->versions.size(), 3u);
    // Sorted as versions, not as text: 10 is greater than 2, so 1.10.0 comes second, although it
    // is first in the document and would be first in a text sort.
    EXPECT_EQ(manifest->versions[0].text, "1.2.0");
    EXPECT_EQ(manifest->versions[1].text, "1.10.0");
    EXPECT_EQ(manifest->versions[2].text, "2.0.0-rc.1");
    const ManifestVersion* latest = manifest->find_by_dist_tag("latest");
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->dependencies, (std::vector<std::pair<std::string, std::string>> {{"left-pad", "^1.3.0"}}));
    EXPECT_EQ(latest->optional_dependencies.size(), 1u);
    // The name comes from peerDependenciesMeta; the range of the peer is in peerDependencies.
    EXPECT_EQ(latest->optional_peers, std::vector<std::string> {"react"});
    // With only a negated name the mask starts from 0x1FE (510) and loses the bit 128, which
    // leaves 382. The cpu list names what it allows, so its bits are added up instead: 2048 + 4 =
    // 2052.
    EXPECT_EQ(latest->os, 0x1FE & ~128);
    EXPECT_EQ(latest->cpu, 2048 | 4);
    EXPECT_TRUE(latest->has_install_script);
    EXPECT_EQ(latest->integrity, "sha512-abc");
    // Milliseconds since 1970 in UTC: 1714564800 seconds for 2024-05-01 12:00, times 1000.
    EXPECT_EQ(latest->published_ms, 1714564800000.0);
    // This version has no "integrity", so its hexadecimal "shasum" is used, with a prefix that
    // tells the two forms apart.
    EXPECT_EQ(manifest->find("1.2.0")->integrity, "sha1-hex:deadbeef");
    EXPECT_EQ(manifest->find_by_dist_tag("missing"), nullptr);

    EXPECT_FALSE(parse_package_manifest("{\"versions\": ", "demo"));
    // Valid JSON with an "error" field is refused too, and the registry's own text becomes the
    // error.
    auto refused = parse_package_manifest(R"({"error": "Not found"})", "nope");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not found");
}

TEST(PackageManifest, ParsedOnTheWorkerPool)
{
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    NetworkTask ok;
    ok.response.status = 200;
    ok.response.body = std::string(document);
    NetworkTask missing;
    missing.url = "https://registry.example.test/nope";
    missing.response.status = 404;
    // The jobs hold plain pointers to the responses and the scheduler, so all of them must outlive
    // the work on the pool.
    InstallTask jobs[2];
    jobs[0].network = &ok;
    jobs[0].name = "demo";
    jobs[1].network = &missing;
    jobs[1].name = "nope";
    for (InstallTask& job : jobs) {
        // Set before the job is queued, because a worker may pick it up as soon as it is
        // scheduled.
        job.scheduler = &scheduler;
        scheduler.add_pool_task(&job.pool_task);
    }
    EXPECT_EQ(scheduler.schedule_tasks(), 2u);
    int done = 0;
    // Bounds the whole wait: if a job never comes back, the count below fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done < 2 && std::chrono::steady_clock::now() < deadline) {
        scheduler.wait_for_results(100);
        // Takes out everything that is ready, since both jobs may have finished during one wait.
        while (ThreadPoolTask* task = scheduler.pop_finished_job()) {
            // Needed once per job taken out; this is what brings pending() down to 0 at the end.
            scheduler.finish_one();
            done++;
            (void)task;
        }
    }
    // Fatal on purpose: a job's fields may be read only once it has finished.
    ASSERT_EQ(done, 2);
    EXPECT_EQ(jobs[0].status, InstallTask::Status::success);
    EXPECT_EQ(jobs[0].manifest->versions.size(), 3u);
    EXPECT_EQ(jobs[1].status, InstallTask::Status::fail);
    // The 404 becomes an error code on the job, and the message with URL and status goes to the
    // job's own log.
    EXPECT_EQ(AnyError::name(jobs[1].err), "PackageNotFound");
    ASSERT_EQ(jobs[1].log.messages.size(), 1u);
    EXPECT_EQ(jobs[1].log.messages[0].data.text(), "GET https://registry.example.test/nope - 404");
    EXPECT_EQ(scheduler.pending(), 0u);
}

// The live registry's document of express, read by us, lists the versions npm lists (the test
// skips when the registry or npm cannot be reached).
TEST(PackageManifest, ExpressAgreesWithNpmView)
{
    http_client::RequestSpec spec;
    ASSERT_TRUE(http_client::parse_target("https://registry.npmjs.org/express", spec.target));
    spec.headers.emplace_back("Accept", "application/vnd.npm.install-v1+json; q=1.0, application/json; q=0.8, */*");
    const HttpResult response = HttpThread::get().fetch(std::move(spec));
    if (!response.error.empty() || response.status != 200)
        GTEST_SKIP() << "the registry is not reachable: " << response.error << " " << response.status;
    auto manifest = parse_package_manifest(response.body, "express");
    ASSERT_TRUE(manifest) << manifest.error();
    const ManifestVersion* four = manifest->find("4.21.2");
    ASSERT_NE(four, nullptr);
    bool has_accepts = false;
    for (const auto& [name, range] : four->dependencies)
        has_accepts = has_accepts || name == "accepts";
    EXPECT_TRUE(has_accepts);

    FILE* pipe = popen("npm view express versions --json 2>/dev/null", "r");
    std::string listed;
    if (pipe != nullptr) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            listed.append(buffer, n);
        // A failed npm may have printed part of its output, so that is dropped and the test skips.
        if (pclose(pipe) != 0)
            listed.clear();
    }
    if (listed.empty())
        GTEST_SKIP() << "npm view is not available";
    std::set<std::string> theirs;
    // Reads the JSON array by its quotes alone, which works because versions contain neither
    // quotes nor escapes. In ["1.0.0","1.0.1"] the text between the first two quotes is taken,
    // then at moves to the closing quote so that the next search finds an opening one.
    for (size_t at = listed.find('"'); at != std::string::npos; at = listed.find('"', at + 1)) {
        const size_t end = listed.find('"', at + 1);
        theirs.insert(listed.substr(at + 1, end - at - 1));
        at = end;
    }
    // npm lists strict versions only; we also read old loose ones such as 1.0.0beta, as npm's
    // lockfile readers do, so ours holds npm's list and loose pre-releases besides.
    std::set<std::string> ours;
    for (const ManifestVersion& v : manifest->versions)
        ours.insert(v.text);
    for (const std::string& version : theirs)
        EXPECT_TRUE(ours.contains(version)) << version;
    for (const std::string& version : ours) {
        if (theirs.contains(version))
            continue;
        // Finds the first character that is neither a digit nor a dot. In 1.0.0beta it is the "b"
        // at index 5, a loose pre-release that may be missing from npm's list. A "-" or "+" there,
        // or no such character, means a strict version that npm should have listed.
        const size_t letter = version.find_first_not_of("0123456789.");
        EXPECT_TRUE(letter != std::string::npos && version[letter] != '-' && version[letter] != '+') << version;
    }
}

} // namespace
} // namespace kiv::install
