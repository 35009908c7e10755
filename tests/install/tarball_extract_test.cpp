// Extracting package tarballs: integrity first, paths confined to the package folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "install/install_task.h"
#include "install/tarball_extract.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/kiv-install-extract-XXXXXX";
        root = mkdtemp(path);
        fs::create_directories(root + "/cache");
        fs::create_directories(root + "/tmp");
    }
    void TearDown() override { fs::remove_all(root); }

    // A gzipped tarball made by Python's tarfile; `hostile` adds one entry no honest packer writes
    // (a Python call to `add`).
    std::string tarball(const std::string& hostile = "")
    {
        const std::string script = root + "/make.py";
        std::ofstream(script) << R"(import io, sys, tarfile
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w:gz") as tar:
    def add(name, data=b"", mode=0o644, kind=tarfile.REGTYPE, link=""):
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.mode = mode
        info.type = kind
        info.linkname = link
        tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
    add("package/package.json", b'{"name": "demo", "version": "1.0.0"}')
    add("package/lib/index.js", b"module.exports = 1;\n")
    add("package/bin/cli", b"#!/bin/sh\necho hi\n", 0o755)
    add("package/" + "deep/" * 30 + "long.txt", b"long")
    add("package/inner-link", kind=tarfile.SYMTYPE, link="lib/index.js")
    )" + hostile + R"(
sys.stdout.buffer.write(out.getvalue())
)";
        FILE* pipe = popen(("python3 " + script).c_str(), "r");
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            bytes.append(buffer, n);
        pclose(pipe);
        return bytes;
    }
    ExtractRequest request(std::string_view bytes, Integrity expected)
    {
        ExtractRequest r;
        r.package_name = "demo";
        r.tarball = bytes;
        r.expected = expected;
        r.cache_path = cache_path;
        r.folder_name = "demo@1.0.0@@@1";
        r.temporary_path = temp_path;
        return r;
    }

    std::string root;
    std::string cache_path;
    std::string temp_path;
};

TEST_F(Extraction, VerifiedThenConfined)
{
    cache_path = root + "/cache";
    temp_path = root + "/tmp";
    const std::string bytes = tarball();
    ASSERT_FALSE(bytes.empty());
    const Integrity expected = Integrity::of(Integrity::Algorithm::sha512, bytes);
    auto extracted = extract_tarball(request(bytes, expected));
    ASSERT_TRUE(extracted) << extracted.error();
    const std::string folder = cache_path + "/demo@1.0.0@@@1";
    EXPECT_EQ(extracted->folder_path, folder);
    EXPECT_EQ(extracted->json, R"({"name": "demo", "version": "1.0.0"})");
    EXPECT_TRUE(fs::exists(folder + "/lib/index.js"));
    std::string deep = folder + "/";
    for (int i = 0; i < 30; i++)
        deep += "deep/";
    EXPECT_TRUE(fs::exists(deep + "long.txt"));
    EXPECT_TRUE((fs::status(folder + "/bin/cli").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE((fs::status(folder + "/lib/index.js").permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Links are not made, even those that stay inside.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/inner-link")));
    EXPECT_TRUE(fs::is_empty(temp_path));
    EXPECT_EQ(extracted->integrity.display(), expected.display());
}

TEST_F(Extraction, PackageJsonReadWithoutWritingAnything)
{
    // The top folder's package.json only: a nested one, or a cut archive, gives none.
    const std::string bytes = tarball(R"(add("package/lib/package.json", b"{}"))");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(tarball_package_json(bytes), R"({"name": "demo", "version": "1.0.0"})");
    EXPECT_FALSE(tarball_package_json(std::string_view(bytes).substr(0, bytes.size() / 2)));
    EXPECT_TRUE(fs::is_empty(root + "/cache"));
}

TEST_F(Extraction, EntriesOutsideThePackageAreRefused)
{
    cache_path = root + "/cache";
    temp_path = root + "/tmp";
    struct Case {
        const char* entry;
        const char* message;
    };
    const Case cases[] = {
        {R"(add("package/../../escaped.txt", b"out"))", "The tarball of demo has an entry outside its folder: package/../../escaped.txt"},
        {R"(add("/abs/escaped.txt", b"out"))", "The tarball of demo has an entry outside its folder: /abs/escaped.txt"},
        {R"(add("package/link", kind=tarfile.SYMTYPE, link="/etc/passwd"))", "The tarball of demo has a link out of its folder: package/link -> /etc/passwd"},
        {R"(add("package/lib/up", kind=tarfile.SYMTYPE, link="../../../escaped.txt"))",
            "The tarball of demo has a link out of its folder: package/lib/up -> ../../../escaped.txt"},
        {R"(add("package/hard", kind=tarfile.LNKTYPE, link="../escaped.txt"))", "The tarball of demo has a link out of its folder: package/hard -> ../escaped.txt"},
    };
    for (const Case& c : cases) {
        const std::string bytes = tarball(c.entry);
        ASSERT_FALSE(bytes.empty());
        auto refused = extract_tarball(request(bytes, Integrity::of(Integrity::Algorithm::sha512, bytes)));
        ASSERT_FALSE(refused) << c.entry;
        EXPECT_EQ(refused.error(), c.message);
        // Nothing written anywhere: not outside, not in the cache, no half folder left behind.
        EXPECT_FALSE(fs::exists(root + "/escaped.txt"));
        EXPECT_FALSE(fs::exists("/abs/escaped.txt"));
        EXPECT_TRUE(fs::is_empty(cache_path));
        EXPECT_TRUE(fs::is_empty(temp_path));
    }
}

TEST_F(Extraction, ATamperedTarballIsNeverOpened)
{
    cache_path = root + "/cache";
    temp_path = root + "/tmp";
    std::string bytes = tarball();
    const Integrity expected = Integrity::of(Integrity::Algorithm::sha512, bytes);
    bytes[bytes.size() / 2] ^= 1;
    auto refused = extract_tarball(request(bytes, expected));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Integrity check failed for tarball: demo");
    EXPECT_TRUE(fs::is_empty(cache_path));
    EXPECT_TRUE(fs::is_empty(temp_path));

    // Without an expected digest the bytes' own SHA-512 is recorded.
    const std::string good = tarball();
    auto unverified = extract_tarball(request(good, {}));
    ASSERT_TRUE(unverified) << unverified.error();
    EXPECT_EQ(unverified->integrity.algorithm, Integrity::Algorithm::sha512);
    EXPECT_TRUE(unverified->integrity.matches(good));
}

TEST_F(Extraction, OnTheWorkerPool)
{
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    NetworkTask download;
    download.url = "https://registry.example.test/demo/-/demo-1.0.0.tgz";
    download.response.status = 200;
    download.response.body = tarball();
    InstallTask job;
    job.kind = InstallTask::Kind::extract;
    job.scheduler = &scheduler;
    job.network = &download;
    job.name = "demo";
    job.expected_integrity = Integrity::of(Integrity::Algorithm::sha512, download.response.body);
    job.cache_path = root + "/cache";
    job.folder_name = "demo@1.0.0@@@1";
    job.temporary_path = root + "/tmp";
    scheduler.add_pool_task(&job.pool_task);
    EXPECT_EQ(scheduler.schedule_tasks(), 1u);
    while (scheduler.pop_finished_job() == nullptr)
        scheduler.wait_for_results(100);
    scheduler.finish_one();
    ASSERT_EQ(job.status, InstallTask::Status::success) << (job.log.messages.empty() ? "" : std::string(job.log.messages[0].data.text()));
    EXPECT_TRUE(fs::exists(root + "/cache/demo@1.0.0@@@1/package.json"));
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(Extraction, LocalTarballs)
{
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    const std::string path = root + "/demo-1.0.0.tgz";
    std::ofstream(path, std::ios::binary) << tarball();
    InstallTask jobs[2];
    jobs[0].tarball_path = path;
    jobs[1].tarball_path = root + "/missing.tgz";
    for (InstallTask& job : jobs) {
        job.kind = InstallTask::Kind::local_tarball;
        job.scheduler = &scheduler;
        job.name = "demo";
        job.cache_path = root + "/cache";
        job.folder_name = "@T@local@@@1";
        job.temporary_path = root + "/tmp";
        scheduler.add_pool_task(&job.pool_task);
    }
    EXPECT_EQ(scheduler.schedule_tasks(), 2u);
    for (int done = 0; done < 2;) {
        scheduler.wait_for_results(100);
        while (scheduler.pop_finished_job() != nullptr) {
            scheduler.finish_one();
            done++;
        }
    }
    EXPECT_EQ(jobs[0].status, InstallTask::Status::success);
    EXPECT_EQ(jobs[0].extracted->integrity.algorithm, Integrity::Algorithm::sha512);
    EXPECT_TRUE(fs::exists(root + "/cache/@T@local@@@1/lib/index.js"));
    EXPECT_EQ(jobs[1].status, InstallTask::Status::fail);
    ASSERT_EQ(jobs[1].log.messages.size(), 1u);
    EXPECT_EQ(jobs[1].log.messages[0].data.text(), "ENOENT: failed to read tarball \"" + root + "/missing.tgz\" of demo");
}

TEST(Integrity, Forms)
{
    const Integrity sha512 = Integrity::of(Integrity::Algorithm::sha512, "abc");
    const Integrity sha1 = Integrity::of(Integrity::Algorithm::sha1, "abc");
    const Integrity both = Integrity::parse(sha1.display() + " " + sha512.display());
    EXPECT_EQ(both.algorithm, Integrity::Algorithm::sha512);
    EXPECT_TRUE(both.matches("abc"));
    const Integrity hex = Integrity::parse("sha1-hex:a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex.algorithm, Integrity::Algorithm::sha1);
    EXPECT_TRUE(hex.matches("abc"));
    EXPECT_EQ(Integrity::parse("md5-whatever").algorithm, Integrity::Algorithm::none);
    EXPECT_EQ(Integrity::parse("sha512-notbase64!!").algorithm, Integrity::Algorithm::none);
    EXPECT_FALSE(Integrity {}.matches("abc"));
}

} // namespace
} // namespace kiv::install
