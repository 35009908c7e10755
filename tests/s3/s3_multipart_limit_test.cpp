// Multipart uploads against a moto server this test starts on a free loopback port, on a thread with
// a loop and no VM, under a part limit small enough to reach: parts of a stream grow as they are
// cut, an input past the limit fails and is aborted, and a known size sizes its parts.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "io/socket/usockets.h"
#include "proto/client/http_client.h"
#include "s3/s3_multipart.h"

extern char** environ;

namespace kiv {
namespace {

constexpr uint64_t MiB = 1024 * 1024;

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

struct Outcome {
    bool done = false;
    std::optional<std::string> failure;
    uint64_t progressed = 0;
};

class Recorder final : public S3UploadOwner {
public:
    explicit Recorder(Outcome& outcome)
        : outcome_(outcome)
    {
    }
    void on_progress(uint64_t bytes) override { outcome_.progressed += bytes; }
    void on_complete(const S3Result* failure) override
    {
        outcome_.done = true;
        if (failure)
            outcome_.failure = failure->code;
    }

private:
    Outcome& outcome_;
};

class StatRecorder final : public S3Completion {
public:
    explicit StatRecorder(std::optional<S3Result>& out)
        : out_(out)
    {
    }
    void on_result(S3Result& result) override { out_ = result; }

private:
    std::optional<S3Result>& out_;
};

class S3MultipartLimit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (system("python3 -c 'import moto.server' 2>/dev/null") != 0)
            return;
        loop = us_create_loop(nullptr, nullptr, nullptr, nullptr, 0);
        http_client::use_loop(loop);
        port = free_port();
        std::string port_text = std::to_string(port);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = { "python3", "-m", "moto.server", "-H", "127.0.0.1", "-p", port_text.c_str(), nullptr };
        if (posix_spawnp(&server, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            server = 0;
        posix_spawn_file_actions_destroy(&actions);
        std::string bucket = "curl -sf -o /dev/null -X PUT http://127.0.0.1:" + port_text + "/kiv-test";
        for (int i = 0; i < 150 && server; i++) {
            if (system(bucket.c_str()) == 0) {
                ready = true;
                break;
            }
            usleep(100 * 1000);
        }
        credentials = std::make_shared<S3Credentials>();
        credentials->access_key_id = "a";
        credentials->secret_access_key = "b";
        credentials->region = "us-east-1";
        credentials->endpoint = "127.0.0.1:" + port_text;
        credentials->bucket = "kiv-test";
        credentials->insecure_http = true;
    }
    static void TearDownTestSuite()
    {
        if (server) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            server = 0;
        }
    }
    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "moto is not installed";
    }

    static void run_until(const bool& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline)
            us_loop_run_once(loop, 10);
    }

    // Writes `total` bytes of `path` in 1 MiB pieces, each after the upload has room, as a
    // stream's reader does; returns the upload's outcome and the parts it cut.
    static Outcome upload(const std::string& path, uint64_t total, std::optional<uint64_t> known, uint32_t max_parts, uint32_t& parts)
    {
        S3MultipartSettings settings;
        settings.credentials = credentials;
        settings.path = path;
        settings.total = known;
        settings.max_parts = max_parts;
        settings.queue_size = 2;
        Outcome outcome;
        auto upload = S3MultipartUpload::create(std::move(settings), std::make_unique<Recorder>(outcome));
        std::string piece(MiB, 'k');
        for (uint64_t at = 0; at < total && !upload->ended();) {
            uint64_t n = std::min<uint64_t>(MiB, total - at);
            at += n;
            upload->write(std::string_view(piece.data(), n), at == total);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (upload->full() && std::chrono::steady_clock::now() < deadline)
                us_loop_run_once(loop, 10);
        }
        run_until(outcome.done);
        parts = upload->parts_cut();
        return outcome;
    }

    static std::optional<S3Result> stat(const std::string& path)
    {
        std::optional<S3Result> result;
        S3SimpleRequest request;
        request.method = S3Method::Head;
        request.path = path;
        S3Request__execute(*credentials, std::move(request), S3ResultKind::Stat, std::make_unique<StatRecorder>(result));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!result && std::chrono::steady_clock::now() < deadline)
            us_loop_run_once(loop, 10);
        return result;
    }

    static us_loop_t* loop;
    static int port;
    static pid_t server;
    static bool ready;
    static std::shared_ptr<S3Credentials> credentials;
};

us_loop_t* S3MultipartLimit::loop = nullptr;
int S3MultipartLimit::port = 0;
pid_t S3MultipartLimit::server = 0;
bool S3MultipartLimit::ready = false;
std::shared_ptr<S3Credentials> S3MultipartLimit::credentials;

TEST_F(S3MultipartLimit, PartsOfAStreamGrowSoFourPartsCarryMoreThanFourConfiguredOnes)
{
    // Four parts of 5, 10, 20 and then the rest: 36 MiB would need eight parts of 5 MiB.
    uint32_t parts = 0;
    Outcome outcome = upload("grown", 36 * MiB, std::nullopt, 4, parts);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(parts, 4u);
    auto result = stat("grown");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(result->size, 36 * MiB);
}

TEST_F(S3MultipartLimit, AnInputPastThePartLimitFailsAndLeavesNoObject)
{
    // 5 + 10 + 20 + 40 MiB is all four parts can carry.
    uint32_t parts = 0;
    Outcome outcome = upload("too-large", 76 * MiB, std::nullopt, 4, parts);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.failure, std::optional<std::string>("EntityTooLarge"));
    auto result = stat("too-large");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, S3Outcome::NotFound);
}

TEST_F(S3MultipartLimit, AKnownSizeSizesEveryPart)
{
    uint32_t parts = 0;
    Outcome outcome = upload("known", 30 * MiB, 30 * MiB, 4, parts);
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(parts, 4u);  // 7.5 MiB each
    auto result = stat("known");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size, 30 * MiB);

    // A known size the limit cannot carry fails before anything is sent.
    outcome = upload("known-too-large", 30 * MiB, 30 * MiB, 0, parts);
    EXPECT_EQ(outcome.failure, std::optional<std::string>("EntityTooLarge"));
}

}  // namespace
}  // namespace kiv
