// Extracting package tarballs: integrity first, paths confined to the package folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "install/install_task.h"
#include "install/tarball_extract.h"
#include "install/tarball_stream.h"
#include "install/tarball_unpacker.h"

namespace kiv::install {
namespace {

namespace fs = std::filesystem;

// Makes real gzipped tarballs with Python and unpacks them through the whole-body extractor, the
// worker-pool jobs and the piecewise unpacker, comparing files, modes, digests and error texts.
// Bytes go from tarball into request, which adds the destination and temporary folders; a good
// archive ends up under the cache folder and a refused one leaves nothing in either. The
// whole-body result serves as the reference for the piecewise one. The last tests cover the buffer
// hand-off between download and unpacking job, the choice of responses to stream, and the parsing
// of integrity strings.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/kiv-install-extract-XXXXXX";
        root = mkdtemp(path);
        // Two sibling folders, so that a test can check separately that nothing reached the cache
        // and that nothing was left in the temporary one.
        fs::create_directories(root + "/cache");
        fs::create_directories(root + "/tmp");
    }
    void TearDown() override { fs::remove_all(root); }

    // A gzipped tarball made by Python's tarfile; `hostile` adds one entry no honest packer writes
    // (a Python call to `add`).
    std::string tarball(const std::string& hostile = "", const std::string& rewrite = "")
    {
        const std::string script = root + "/make.py";
        // The hostile text lands inside the with block behind four spaces, so it must be one line,
        // with several calls joined by semicolons. The rewrite text starts at column zero after
        // data is complete, so it may span lines and rebind data. The temporary stream closes at
        // the end of this statement, which puts the script on disk before Python reads it.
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
data = out.getvalue()
)" + rewrite + R"(
sys.stdout.buffer.write(data)
)";
        // The script writes its output in its last line, so one that fails earlier gives an empty
        // string. That is why the tests assert that the bytes are not empty.
        FILE* pipe = popen(("python3 " + script).c_str(), "r");
        std::string bytes;
        char buffer[4096];
        size_t n;
        // Appended by count, because the archive contains zero bytes.
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            bytes.append(buffer, n);
        pclose(pipe);
        return bytes;
    }
    // Reads cache_path and temp_path from the fixture at the moment of the call, so a test must
    // set them first and can redirect the output by changing cache_path between calls. The
    // piecewise tests pass no bytes here and feed them later.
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
    // This and temp_path stay empty until a test assigns them; SetUp makes the folders but does
    // not fill in the paths.
    std::string cache_path;
    std::string temp_path;
};

TEST_F(Extraction, VerifiedThenConfined)
{
    cache_path = root + "/cache";
    temp_path = root + "/tmp";
    const std::string bytes = tarball();
    ASSERT_FALSE(bytes.empty());
    // The digest covers the compressed bytes as downloaded, not the tar inside.
    const Integrity expected = Integrity::of(Integrity::Algorithm::sha512, bytes);
    auto extracted = extract_tarball(request(bytes, expected));
    ASSERT_TRUE(extracted) << extracted.error();
    // The archive's top folder, package/, is replaced by the requested folder name.
    const std::string folder = cache_path + "/demo@1.0.0@@@1";
    EXPECT_EQ(extracted->folder_path, folder);
    EXPECT_EQ(extracted->json, R"({"name": "demo", "version": "1.0.0"})");
    EXPECT_TRUE(fs::exists(folder + "/lib/index.js"));
    // The entry's name is 8 + 150 + 8 = 166 bytes long, more than the 100-byte name field of a tar
    // header, so this also checks that longer names are read in full.
    std::string deep = folder + "/";
    for (int i = 0; i < 30; i++)
        deep += "deep/";
    EXPECT_TRUE(fs::exists(deep + "long.txt"));
    // The archive stores 0755 for bin/cli and 0644 for lib/index.js; the executable bit must
    // survive on the first and not appear on the second.
    EXPECT_TRUE((fs::status(folder + "/bin/cli").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE((fs::status(folder + "/lib/index.js").permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Links are not made, even those that stay inside.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/inner-link")));
    // A successful run must clear its working folder as well, not just a refused one.
    EXPECT_TRUE(fs::is_empty(temp_path));
    EXPECT_EQ(extracted->integrity.display(), expected.display());
}

TEST_F(Extraction, PackageJsonReadWithoutWritingAnything)
{
    // The top folder's package.json only: a nested one, or a cut archive, gives none.
    const std::string bytes = tarball(R"(add("package/lib/package.json", b"{}"))");
    ASSERT_FALSE(bytes.empty());
    // The nested entry comes later in the archive, so a reader that matched the file name alone
    // and kept the last hit would return {} here.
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
    // Each message names the entry, and for links the target too. For package/lib/up, the first ..
    // reaches the package folder and the second already leaves it. A link that stays inside is
    // skipped without an error, as inner-link is, but one that points out refuses the whole
    // tarball.
    const Case cases[] = {
        {R"(add("package/../../escaped.txt", b"out"))", "The tarball of demo has an entry outside its folder: package/../../escaped.txt"},
        {R"(add("/abs/escaped.txt", b"out"))", "The tarball of demo has an entry outside its folder: /abs/escaped.txt"},
        {R"(add("package/link", kind=tarfile.SYMTYPE, link="/etc/passwd"))", "The tarball of demo has a link out of its folder: package/link -> /etc/passwd"},
        {R"(add("package/lib/up", kind=tarfile.SYMTYPE, link="../../../escaped.txt"))",
            "The tarball of demo has a link out of its folder: package/lib/up -> ../../../escaped.txt"},
        {R"(add("package/hard", kind=tarfile.LNKTYPE, link="../escaped.txt"))", "The tarball of demo has a link out of its folder: package/hard -> ../escaped.txt"},
    };
    for (const Case& c : cases) {
        // The hostile entry follows all the honest ones, so the emptiness checks below also cover
        // files that precede it in the archive.
        const std::string bytes = tarball(c.entry);
        ASSERT_FALSE(bytes.empty());
        // The digest is taken from the hostile bytes themselves, so integrity passes and the
        // refusal has to come from the entry checks.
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
    // Flips one bit after the digest was computed. The order matters: a digest taken afterwards
    // would match the damaged bytes.
    bytes[bytes.size() / 2] ^= 1;
    auto refused = extract_tarball(request(bytes, expected));
    ASSERT_FALSE(refused);
    // The error is about integrity and not about a broken archive, which shows that the digest is
    // compared before any decompression problem can be reported.
    EXPECT_EQ(refused.error(), "Integrity check failed for tarball: demo");
    EXPECT_TRUE(fs::is_empty(cache_path));
    EXPECT_TRUE(fs::is_empty(temp_path));

    // Without an expected digest the bytes' own SHA-512 is recorded.
    const std::string good = tarball();
    // An empty Integrity has algorithm none, which the extractor takes as nothing to compare with,
    // not as a mismatch.
    auto unverified = extract_tarball(request(good, {}));
    ASSERT_TRUE(unverified) << unverified.error();
    EXPECT_EQ(unverified->integrity.algorithm, Integrity::Algorithm::sha512);
    EXPECT_TRUE(unverified->integrity.matches(good));
}

TEST_F(Extraction, OnTheWorkerPool)
{
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    // Stands in for a finished download: status and body are filled in by hand, so no request is
    // made. It and the job live on this stack, so the job has to be finished before the test
    // returns.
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
    // Adding only collects the task; schedule_tasks hands the batch to the pool and returns how
    // many it held.
    scheduler.add_pool_task(&job.pool_task);
    EXPECT_EQ(scheduler.schedule_tasks(), 1u);
    // The job runs on another thread, so popping may find nothing yet. The wait is bounded and the
    // loop then looks again.
    while (scheduler.pop_finished_job() == nullptr)
        scheduler.wait_for_results(100);
    // Popping a result does not lower the pending count; this call does, once per finished job.
    // Without it the last check would not see zero.
    scheduler.finish_one();
    // A failure is recorded in the job's own log, so its first message is printed here to explain
    // a failed status.
    ASSERT_EQ(job.status, InstallTask::Status::success) << (job.log.messages.empty() ? "" : std::string(job.log.messages[0].data.text()));
    EXPECT_TRUE(fs::exists(root + "/cache/demo@1.0.0@@@1/package.json"));
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(Extraction, LocalTarballs)
{
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    const std::string path = root + "/demo-1.0.0.tgz";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a worker opens it.
    std::ofstream(path, std::ios::binary) << tarball();
    InstallTask jobs[2];
    // One readable file and one that does not exist. Both jobs name the same destination folder,
    // which works because just one of them gets as far as unpacking.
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
    // The jobs may finish in either order, and one wait may cover both, so the inner loop drains
    // whatever is ready and the count decides when to stop.
    for (int done = 0; done < 2;) {
        scheduler.wait_for_results(100);
        while (scheduler.pop_finished_job() != nullptr) {
            scheduler.finish_one();
            done++;
        }
    }
    EXPECT_EQ(jobs[0].status, InstallTask::Status::success);
    // No digest was given for the local file, so the result carries the SHA-512 of its bytes.
    EXPECT_EQ(jobs[0].extracted->integrity.algorithm, Integrity::Algorithm::sha512);
    EXPECT_TRUE(fs::exists(root + "/cache/@T@local@@@1/lib/index.js"));
    // The missing file fails its own job, with a single message, and leaves the other job's
    // success alone.
    EXPECT_EQ(jobs[1].status, InstallTask::Status::fail);
    ASSERT_EQ(jobs[1].log.messages.size(), 1u);
    EXPECT_EQ(jobs[1].log.messages[0].data.text(), "ENOENT: failed to read tarball \"" + root + "/missing.tgz\" of demo");
}

// Every file under `folder` with its mode's executable bit and its bytes, in path order.
std::string tree_of(const std::string& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    // With the error_code overload a folder that cannot be opened gives the end iterator, so the
    // result is an empty string and not an exception.
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            // Folders get a line of their own, so an extra or missing empty folder also makes two
            // trees differ.
            lines.push_back(relative + "/");
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool executable = (fs::status(it->path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
        // For example, bin/cli gives "bin/cli x " and then its bytes, while lib/index.js gets " -
        // ".
        lines.push_back(relative + (executable ? " x " : " - ") + bytes);
    }
    // Directory iteration has no fixed order, so two equal trees could otherwise give different
    // text.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Unpacked piece by piece as it would download, a tarball gives exactly what the whole-body
// extractor gives: the same files, bytes, modes, package.json and integrity, or the same refusal,
// and nothing left in the temporary directory either way.
TEST_F(Extraction, StreamedInPiecesAsWhole)
{
    // The hostile and rewrite texts are spliced into the Python script by tarball: the first adds
    // entries, the second alters the finished bytes.
    struct Case {
        const char* what;
        std::string hostile;
        std::string rewrite;
        // 0 the bytes' own SHA-512, 1 none, 2 SHA-1, 3 the SHA-512 of other bytes
        int integrity;
    };
    // The damage sits at different layers. Cut and corrupt gzip break the compressed stream. The
    // cut tar is compressed again, so its gzip is whole but big.bin stops 3000 bytes into its
    // 10240. Stripping the trailing zeros removes the end blocks and also the zero tail of the
    // last header, inner-link. The wrong digest has a well-formed archive, and a piecewise reader
    // can tell just at the end, after files were already unpacked.
    const Case cases[] = {
        {"plain", "", "", 0},
        {"no integrity", "", "", 1},
        {"sha1", "", "", 2},
        {"wrong digest", "", "", 3},
        {"nested package.json and an empty file", R"(add("package/lib/package.json", b"{}"); add("package/empty.txt"))", "", 0},
        {"entry outside", R"(add("package/../../escaped.txt", b"out"))", "", 0},
        {"absolute entry", R"(add("/abs/escaped.txt", b"out"))", "", 0},
        {"link out", R"(add("package/lib/up", kind=tarfile.SYMTYPE, link="../../../escaped.txt"))", "", 0},
        {"cut gzip", "", "data = data[: len(data) // 2]", 0},
        {"corrupt gzip", "", "data = data[:40] + bytes(b ^ 0x55 for b in data[40:80]) + data[80:]", 0},
        {"tar cut inside an entry", R"(add("package/big.bin", bytes(range(256)) * 40))",
            "import gzip\nraw = gzip.decompress(data)\ndata = gzip.compress(raw[: raw.index(bytes(range(256))) + 3000])", 0},
        {"tar without its end blocks", "", "import gzip\nraw = gzip.decompress(data)\ndata = gzip.compress(raw[: len(raw.rstrip(bytes(1)))])", 0},
        {"bytes after the gzip member", "", "data = data + b'trailing garbage'", 0},
    };
    // Sizes count compressed bytes. Pieces of one byte put a break at every position of the gzip
    // stream, and SIZE_MAX hands over everything in one call.
    const size_t pieces[] = {1, 100, 512, 65536 + 3, SIZE_MAX};
    // One unpacker serves all cases and sizes, so state left over from a refused archive would
    // show up as a difference in the next one.
    TarballUnpacker unpacker;
    for (const Case& c : cases) {
        const std::string bytes = tarball(c.hostile, c.rewrite);
        ASSERT_FALSE(bytes.empty()) << c.what;
        // Stays at algorithm none for case 1, which has no branch below.
        Integrity expected;
        if (c.integrity == 0)
            expected = Integrity::of(Integrity::Algorithm::sha512, bytes);
        else if (c.integrity == 2)
            expected = Integrity::of(Integrity::Algorithm::sha1, bytes);
        else if (c.integrity == 3)
            expected = Integrity::of(Integrity::Algorithm::sha512, "other bytes");

        cache_path = root + "/cache";
        temp_path = root + "/tmp";
        // The reference result, made once per case and compared with each piece size.
        auto whole = extract_tarball(request(bytes, expected));
        const std::string whole_tree = whole ? tree_of(whole->folder_path) : std::string();

        for (const size_t piece : pieces) {
            const std::string where = std::string(c.what) + ", pieces of " + std::to_string(piece);
            // Emptied for each size; otherwise files from the previous round could hide ones that
            // this round failed to write.
            fs::remove_all(root + "/streamed");
            fs::create_directories(root + "/streamed");
            // Must come before the request is built, which reads this field.
            cache_path = root + "/streamed";
            unpacker.start(request({}, expected));
            // The step is clamped so that the position ends exactly at the total, also for
            // SIZE_MAX; substr clamps the last piece by itself.
            for (size_t at = 0; at < bytes.size(); at += std::min(piece, bytes.size() - at))
                unpacker.feed(std::string_view(bytes).substr(at, piece));
            // Holds for refused archives too: bytes fed after an error, or after the end of the
            // gzip member, still count.
            EXPECT_EQ(unpacker.fed(), bytes.size()) << where;
            auto streamed = unpacker.finish();
            // The message is built when the two outcomes differ, so exactly one side holds an
            // error, and the condition picks that side.
            ASSERT_EQ(streamed.has_value(), whole.has_value()) << where << ": " << (streamed ? whole.error() : streamed.error());
            if (whole) {
                EXPECT_EQ(streamed->folder_path, root + "/streamed/demo@1.0.0@@@1") << where;
                EXPECT_EQ(tree_of(streamed->folder_path), whole_tree) << where;
                EXPECT_EQ(streamed->json, whole->json) << where;
                EXPECT_EQ(streamed->integrity.display(), whole->integrity.display()) << where;
            } else {
                // The full text must agree, so it may not depend on how the bytes arrived.
                EXPECT_EQ(streamed.error(), whole.error()) << where;
                EXPECT_TRUE(fs::is_empty(root + "/streamed")) << where;
            }
            EXPECT_TRUE(fs::is_empty(temp_path)) << where;
            EXPECT_FALSE(fs::exists(root + "/escaped.txt")) << where;
        }
        // The next case unpacks to the same folder name, so the reference folder is cleared to
        // keep this case's files out of its tree.
        fs::remove_all(root + "/cache");
        fs::create_directories(root + "/cache");
    }
}

// A retry throws away what the cut attempt had unpacked, and the same unpacker serves the next one.
TEST_F(Extraction, StreamedAttemptThrownAway)
{
    temp_path = root + "/tmp";
    cache_path = root + "/cache";
    const std::string bytes = tarball();
    const Integrity expected = Integrity::of(Integrity::Algorithm::sha512, bytes);
    TarballUnpacker unpacker;
    unpacker.start(request({}, expected));
    unpacker.feed(std::string_view(bytes).substr(0, bytes.size() / 2));
    // Shows that feed already writes to the temporary folder before finish is called. Without this
    // check the emptiness after reset would prove nothing.
    EXPECT_FALSE(fs::is_empty(temp_path));
    unpacker.reset();
    EXPECT_TRUE(fs::is_empty(temp_path));
    // The second attempt begins again from the first byte; nothing of the half already fed is
    // carried over.
    unpacker.start(request({}, expected));
    unpacker.feed(bytes);
    auto done = unpacker.finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(fs::exists(cache_path + "/demo@1.0.0@@@1/lib/index.js"));
    EXPECT_TRUE(fs::is_empty(temp_path));
}

// The hand-off: the received buffer and the pending one trade places, so after the first rounds
// neither grows; the turn is given up only when nothing is pending, and a retry empties both.
TEST(TarballStream, HandOff)
{
    ThreadPoolTask job;
    // The stream keeps a pointer to the job and queues it on the pool itself, so the job needs a
    // callback before the first append.
    TarballStream stream(ThreadPool::global(), &job);
    // The job is running (as the first append would have queued it): appends do not queue it again.
    job.callback = [](ThreadPoolTask*) { FAIL() << "queued while running"; };
    stream.begin(200);
    stream.append("");
    EXPECT_EQ(stream.take_received(), TarballStream::Take::empty);
    // The turn was given up; the next append queues the job, which is this test from now on.
    std::atomic<int> queued {0};
    // The callback's lambda captures nothing, so it reaches the counter through a static pointer.
    static std::atomic<int>* counter;
    counter = &queued;
    job.callback = [](ThreadPoolTask*) { counter->fetch_add(1); };
    const std::string chunk(1000, 'a');
    // The first append queues the job, the second finds it already queued and just adds its bytes.
    // One take then returns both, 2000 bytes together.
    stream.append(chunk);
    stream.append(chunk);
    ASSERT_EQ(stream.take_received(), TarballStream::Take::bytes);
    EXPECT_EQ(stream.unread().size(), 2000u);
    const char* first = stream.unread().data();
    // Marks the bytes as used up before the next take, which swaps this buffer back for new data.
    stream.mark_read();
    // Every take here finds bytes, so the turn is kept throughout and no append queues the job
    // again.
    for (int round = 0; round < 4; round++) {
        stream.append(chunk);
        ASSERT_EQ(stream.take_received(), TarballStream::Take::bytes);
        EXPECT_EQ(stream.unread(), chunk);
        stream.mark_read();
    }
    // Two buffers take turns; no new storage after the first rounds.
    stream.append(chunk);
    ASSERT_EQ(stream.take_received(), TarballStream::Take::bytes);
    const char* again = stream.unread().data();
    stream.mark_read();
    stream.append(chunk);
    ASSERT_EQ(stream.take_received(), TarballStream::Take::bytes);
    // The storage must be one of the two addresses seen before; a third one would mean that a
    // buffer was allocated anew.
    EXPECT_TRUE(stream.unread().data() == first || stream.unread().data() == again);
    stream.mark_read();
    // 2000 from the double append, 4000 from the rounds and 1000 from each of the last two: 8000.
    // Reading does not lower the total.
    EXPECT_EQ(stream.total_received(), 8000u);
    // The reason for the broken download is handed over here and read by the job once
    // take_received reports the end.
    stream.finish("ConnectionClosed");
    EXPECT_EQ(stream.take_received(), TarballStream::Take::finished);
    EXPECT_EQ(stream.failure(), "ConnectionClosed");
    stream.release_job();
    // The queued callback writes to a counter on this stack, so the pool must be idle before the
    // count is read and before the test returns.
    ThreadPool::global().wait_for_all();
    // One queueing for the whole exchange: the turn was given up once, at the empty take, and
    // finish did not queue the job again either.
    EXPECT_EQ(queued.load(), 1);

    // After a reset the stream is as before begin, so a retry does not inherit the old byte count
    // or failure.
    stream.reset();
    EXPECT_FALSE(stream.streaming());
    EXPECT_EQ(stream.total_received(), 0u);
    EXPECT_TRUE(stream.failure().empty());
    EXPECT_TRUE(stream.unread().empty());
}

TEST(TarballStream, WhichResponsesStream)
{
    struct Case {
        int status;
        bool has_length;
        uint64_t length;
        bool complete;
        bool streams;
    };
    constexpr uint64_t mib = 1024 * 1024;
    // The limit is inclusive: exactly 2 MiB streams, one byte less does not. An unknown length
    // streams as well, since it might be large. The error statuses and 304 do not stream whatever
    // their length, and a response that is already complete has nothing left to gain from it.
    const Case cases[] = {
        {200, true, 3 * mib, false, true},
        {200, true, 2 * mib, false, true},
        {200, true, 2 * mib - 1, false, false},
        {200, false, 0, false, true},
        {206, true, 3 * mib, false, true},
        {404, true, 3 * mib, false, false},
        {500, false, 0, false, false},
        {304, false, 0, false, false},
        {200, true, 3 * mib, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TarballStream::should_stream(c.status, c.has_length, c.length, c.complete), c.streams)
            << c.status << " " << c.length << " " << c.complete;
}

TEST(Integrity, Forms)
{
    const Integrity sha512 = Integrity::of(Integrity::Algorithm::sha512, "abc");
    const Integrity sha1 = Integrity::of(Integrity::Algorithm::sha1, "abc");
    // The strongest digest wins regardless of order: SHA-1 stands first here, yet SHA-512 is
    // chosen.
    const Integrity both = Integrity::parse(sha1.display() + " " + sha512.display());
    EXPECT_EQ(both.algorithm, Integrity::Algorithm::sha512);
    EXPECT_TRUE(both.matches("abc"));
    // Besides the usual Base64 form, a SHA-1 can be given in hexadecimal; this is the digest of
    // abc.
    const Integrity hex = Integrity::parse("sha1-hex:a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex.algorithm, Integrity::Algorithm::sha1);
    EXPECT_TRUE(hex.matches("abc"));
    // An unknown algorithm and undecodable Base64 both parse to none without raising an error,
    // which the extractor then treats like no digest given.
    EXPECT_EQ(Integrity::parse("md5-whatever").algorithm, Integrity::Algorithm::none);
    EXPECT_EQ(Integrity::parse("sha512-notbase64!!").algorithm, Integrity::Algorithm::none);
    // A value with no algorithm matches no bytes, so a caller has to test for none before it
    // compares.
    EXPECT_FALSE(Integrity {}.matches("abc"));
}

} // namespace
} // namespace kiv::install
