// Tarball network tasks: one per id, checked URLs, credentials only for the registry's origin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "install/tarball_download.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// Builds a package manager from a throwaway project whose .npmrc names two registries with
// credentials, then asks for tarball tasks and inspects them without sending anything. Requests go
// through make, which hands the manager, scheduler and task pool to the generator; the scheduler
// remembers task ids, so calls within one test affect each other. The tests read the resulting
// URL, headers, TLS flag and log. Two further tests exercise the pools for network tasks and
// package.json buffers on their own, without this fixture.
class TarballTasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char path[] = "/tmp/kiv-install-tarball-XXXXXX";
        root = fs::canonical(mkdtemp(path)).string();
        // Kept so that TearDown can go back there before it deletes root.
        cwd = fs::current_path();
        std::ofstream(root + "/package.json") << "{}";
        std::ofstream(root + "/.npmrc") << "registry=https://registry.example.test/\n"
                                           "//registry.example.test/:_authToken=tok\n"
                                           "@corp:registry=https://npm.corp.test:8443/\n"
                                           "//npm.corp.test:8443/:_authToken=corp-token\n"
                                           "//npm.corp.test:8443/:_auth=dXNlcjpwYXNz\n";
        // Cleared before init, so that a developer's own environment cannot change the registry or
        // the certificate checks the tests expect.
        unsetenv("npm_config_registry");
        unsetenv("NODE_TLS_REJECT_UNAUTHORIZED");
        InstallArguments arguments;
        arguments.positionals = {"install"};
        auto made = PackageManager::init(arguments, Subcommand::install, log, root);
        ASSERT_TRUE(made) << made.error().message;
        manager = std::move(*made);
        scheduler = std::make_unique<TaskScheduler>(ThreadPool::global(), HttpThread::get());
    }
    void TearDown() override
    {
        fs::current_path(cwd);
        fs::remove_all(root);
    }
    // Has three outcomes: an error for a refused URL, a null pointer when the id was already
    // requested, and otherwise a new task. A test therefore needs a fresh id per call unless the
    // duplicate is the point.
    std::expected<NetworkTask*, AnyErrorCode> make(uint64_t id, std::string_view url, std::string_view name = "pkg",
        bool required = true)
    {
        TarballTaskRequest request;
        request.task_id = id;
        request.url = url;
        request.package_name = name;
        request.required = required;
        request.resolution = Resolution::npm({}, semver::Version::parse(version).version());
        return generate_network_task_for_tarball(*manager, *scheduler, pool, request);
    }
    // Compares names exactly, case included, and returns the first match. An absent header and an
    // empty one both come back as an empty string.
    std::string header(NetworkTask* task, std::string_view name)
    {
        for (const auto& [key, value] : task->request.headers) {
            if (key == name)
                return value;
        }
        return "";
    }

    std::string version = "1.2.3";
    logger::Log log;
    std::string root;
    fs::path cwd;
    std::unique_ptr<PackageManager> manager;
    std::unique_ptr<TaskScheduler> scheduler;
    NetworkTaskPool pool;
};

TEST_F(TarballTasks, OnePerIdAndDefaultUrls)
{
    // With no URL given, the address is built from the registry of the @corp scope. The scope
    // stays in the path but is dropped from the file name: @corp/ui at 1.2.3 ends in ui-1.2.3.tgz.
    auto first = make(1, "", "@corp/ui", false);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->url, "https://npm.corp.test:8443/@corp/ui/-/ui-1.2.3.tgz");
    EXPECT_EQ((*first)->callback, NetworkTask::Callback::extract);
    auto again = make(1, "", "@corp/ui", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, nullptr);
    // The second, required, request made the id required.
    EXPECT_TRUE(scheduler->network_dedupe_insert(1, false));
    // All trailing slashes of the registry are dropped before the path is joined on, so three of
    // them do not give an empty path segment.
    EXPECT_EQ(registry_tarball_url("https://r.test///", "left-pad", "1.3.0"), "https://r.test/left-pad/-/left-pad-1.3.0.tgz");
}

TEST_F(TarballTasks, RefusedUrls)
{
    // Each URL gets its own id; a repeated one could be answered as a duplicate.
    uint64_t id = 10;
    for (const char* url : {"ftp://example.com/a.tgz", "HTTPS://example.com/a.tgz", "pkgs/a.tgz"}) {
        auto refused = make(id++, url);
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(AnyError::name(refused.error()), "InvalidURL");
    }
    ASSERT_EQ(log.messages.size(), 3u);
    EXPECT_EQ(log.messages[0].data.text(),
        "Expected tarball URL to start with https:// or http://, got ftp://example.com/a.tgz while fetching package pkg");
}

TEST_F(TarballTasks, CredentialsOnlyForTheRegistryOrigin)
{
    // Scheme, host and port must all match the registry. Port 443 written out equals the https
    // default and keeps the token, while 8080, plain http or another host loses it.
    const struct {
        const char* url;
        const char* name;
        const char* authorization;
    } cases[] = {
        {"https://registry.example.test/pkg/-/pkg-1.2.3.tgz", "pkg", "Bearer tok"},
        {"https://registry.example.test:443/pkg/-/pkg-1.2.3.tgz", "pkg", "Bearer tok"},
        {"https://registry.example.test:8080/pkg/-/pkg-1.2.3.tgz", "pkg", ""},
        {"http://registry.example.test/pkg/-/pkg-1.2.3.tgz", "pkg", ""},
        {"https://cdn.example.test/pkg-1.2.3.tgz", "pkg", ""},
        // A token and basic credentials: the token is sent.
        {"https://npm.corp.test:8443/@corp/ui/-/ui-1.2.3.tgz", "@corp/ui", "Bearer corp-token"},
    };
    uint64_t id = 100;
    for (const auto& c : cases) {
        auto task = make(id++, c.url, c.name);
        ASSERT_TRUE(task && *task) << c.url;
        EXPECT_EQ(header(*task, "Authorization"), c.authorization) << c.url;
        // The npm-auth-type header goes along with the credentials: an empty expected
        // authorization means that neither header may be present.
        EXPECT_EQ(header(*task, "npm-auth-type"), *c.authorization ? "legacy" : "") << c.url;
        EXPECT_TRUE((*task)->request.flags & http_client::flag_reject_unauthorized);
    }
    // The scope holds the plain user:pass bytes, and the Base64 form is made when the header is
    // written.
    RegistryScope basic;
    basic.basic_auth.bytes = "user:pass";
    http_client::HeaderList headers;
    append_registry_auth_headers(basic, headers);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].second, "Basic dXNlcjpwYXNz");
}

TEST_F(TarballTasks, CertificateChecksAndRetry)
{
    setenv("NODE_TLS_REJECT_UNAUTHORIZED", "0", 1);
    // The manager was made while the variable was unset, so its environment has to be loaded again
    // before the task is generated.
    manager->env.load_process();
    auto unchecked = make(200, "https://registry.example.test/a.tgz");
    ASSERT_TRUE(unchecked && *unchecked);
    EXPECT_FALSE((*unchecked)->request.flags & http_client::flag_reject_unauthorized);
    unsetenv("NODE_TLS_REJECT_UNAUTHORIZED");

    NetworkTask* task = *unchecked;
    task->response.status = 500;
    task->response.body = "oops";
    // Clears what the failed attempt received but keeps the URL, so the same task can be sent
    // again.
    task->reset_for_retry();
    EXPECT_EQ(task->response.status, 0);
    EXPECT_TRUE(task->response.body.empty());
    EXPECT_EQ(task->url, "https://registry.example.test/a.tgz");
}

TEST(NetworkTaskPool, InsideThenHeap)
{
    NetworkTaskPool pool;
    std::vector<NetworkTask*> tasks;
    // Takes two more than the pool's 128 inside slots. Those two come from the heap and are not
    // counted by in_use, yet give_back accepts both kinds.
    for (int i = 0; i < 130; i++)
        tasks.push_back(pool.take());
    EXPECT_EQ(pool.in_use(), 128u);
    for (NetworkTask* task : tasks)
        pool.give_back(task);
    EXPECT_EQ(pool.in_use(), 0u);
}

TEST(PackageJsonBufferPool, KeepsEightWithTheirCapacity)
{
    std::vector<ByteList> taken;
    for (int i = 0; i < 9; i++)
        taken.push_back(PackageJsonBufferPool::take());
    EXPECT_GE(taken[0].capacity(), 2048u);
    // Grown to 1 MiB and given back first, so this buffer is among the eight that are kept; the
    // ninth finds the pool full.
    taken[0].ensure_total_capacity(1 << 20);
    taken[0].append(std::string_view("{}"));
    for (ByteList& buffer : taken)
        PackageJsonBufferPool::give_back(std::move(buffer));
    EXPECT_EQ(PackageJsonBufferPool::idle(), 8u);
    size_t largest = 0;
    for (int i = 0; i < 8; i++) {
        ByteList buffer = PackageJsonBufferPool::take();
        // Buffers come back empty but with their storage: the two bytes written above are gone,
        // the 1 MiB capacity is not.
        EXPECT_EQ(buffer.size(), 0u);
        largest = std::max(largest, buffer.capacity());
    }
    EXPECT_GE(largest, size_t(1) << 20);
}

} // namespace
} // namespace kiv::install
