// Record queries through the DNS channel core on a socket loop of the test's own, with no VM:
// against dnsmasq on a free loopback port, and against a loopback socket that never answers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/dns/dns_channel.h"
#include "io/loop/socket_loop.h"

// Runs DNS queries through a real channel and loop and checks what lands in each query object. The
// fixture owns the loop, and a test opens a channel or a resolver set on it. The test hands over
// raw pointers to queries it owns, then turns the loop until the answer callback has counted.
// Successful lookups go to a dnsmasq child process, while timeouts, cancels and teardown use a
// bound socket that nobody reads. Channels must be gone before the fixture destroys the loop,
// which holds because they are locals of the test body.
extern char** environ;

namespace {

using kiv::SocketLoop;
using namespace kiv::dns;

// A bound loopback UDP socket; its port.
int bind_udp(int& port)
{
    // Close-on-exec keeps this descriptor out of the dnsmasq child that a test may spawn.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still zero, so the kernel picks a free one, and getsockname
    // writes the chosen number back into the same structure. `port` is assigned only when all
    // three calls succeeded.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// Whether a server on `port` answers an A query for v4.example.test within 200 ms.
bool answers(int port)
{
    // A hand-built DNS message: id 0x1234, the recursion-desired flag, one question, then the name
    // as length-prefixed labels (2 "v4", 7 "example", 4 "test", 0), type 1 (A) and class 1 (IN).
    static const unsigned char query[] = { 0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'v', '4', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e',
        4, 't', 'e', 's', 't', 0, 0, 1, 0, 1 };
    int own = 0;
    int fd = bind_udp(own);
    if (fd < 0)
        return false;
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
    // The poll bounds the wait, so a server that isn't up yet costs 200 ms and not a blocked recv.
    pollfd wait { fd, POLLIN, 0 };
    unsigned char reply[512];
    // Only the echoed id is compared. Any reply to this query proves the server is listening,
    // whatever its answer says, and the length check keeps the two byte reads within what was
    // received.
    bool answered = ::poll(&wait, 1, 200) == 1 && ::recv(fd, reply, sizeof reply, 0) >= 2 && reply[0] == 0x12 && reply[1] == 0x34;
    ::close(fd);
    return answered;
}

// dnsmasq serving example.test from its command line alone (names outside it are refused).
class NameServer {
public:
    bool start()
    {
        // A port free for UDP may be taken for TCP by a neighbour, and then dnsmasq exits: try again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The probe socket serves only to learn a free port number. It is closed again before
            // the spawn, because dnsmasq has to bind that port itself.
            int fd = bind_udp(port);
            if (fd < 0)
                return false;
            ::close(fd);
            // The test's expectations come from these options. The local TTL of 300 returns as the
            // first number of the address records, and the MX preference 10 as that of the mail
            // record. Declaring example.test local makes dnsmasq answer for unknown names below it
            // itself, which gives the not_found case.
            std::vector<std::string> arguments = { "dnsmasq", "--no-daemon", "--port=" + std::to_string(port), "--listen-address=127.0.0.1",
                "--bind-interfaces", "--no-resolv", "--no-hosts", "--conf-file=/dev/null", "--pid-file=", "--user=" + user(),
                "--log-facility=/dev/null", "--local=/example.test/", "--local-ttl=300", "--host-record=v4.example.test,10.1.2.3",
                "--host-record=v6.example.test,fd00::1", "--txt-record=txt.example.test,first chunk,second",
                "--mx-host=example.test,mx1.example.test,10" };
            // The pointers refer to the strings' own buffers, so `arguments` must stay alive and
            // unchanged until the spawn has returned. posix_spawn needs the closing null to find
            // the end of the list.
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Sends the child's standard output and error to /dev/null, so that its messages don't
            // mix with the test report.
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            // Stays -1 when neither path is executable, so a missing dnsmasq takes the same
            // failure branch as a failed spawn. posix_spawn itself returns 0 on success and an
            // error number otherwise.
            int spawned = -1;
            for (const char* path : { "/usr/sbin/dnsmasq", "/usr/bin/dnsmasq" }) {
                if (::access(path, X_OK) == 0) {
                    spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
                    break;
                }
            }
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                // After a failed spawn the value in `pid` can't be relied on. Zero keeps stop()
                // and the destructor from signalling some other process.
                pid = 0;
                return false;
            }
            // Each round spends up to 200 ms in answers(), so one attempt waits about ten seconds
            // at most (50 x 200 ms). A child that has already exited ends the wait early, and the
            // next attempt picks a new port.
            for (int i = 0; i < 50; ++i) {
                if (answers(port))
                    return true;
                if (::waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
            }
            stop();
        }
        return false;
    }

    void stop()
    {
        // The guard matters beyond skipping work: kill() with pid 0 would signal the test's whole
        // process group. Waiting after the signal reaps the child and means it has ended when
        // stop() returns.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }

    ~NameServer() { stop(); }

    int port = 0;

private:
    static std::string user()
    {
        // Names the account the test runs under, so dnsmasq isn't asked to switch to another one.
        // A uid without a passwd entry falls back to root.
        const passwd* entry = ::getpwuid(::geteuid());
        return entry ? entry->pw_name : "root";
    }

    pid_t pid = 0;
};

// A query that records how it was answered. The callback counts calls instead of setting a flag,
// so a query answered twice shows up as 2. Its downcast is valid because only this constructor
// installs it, on an Asked. The object must outlive its time in flight, since the channel reports
// back through its address.
struct Asked : DnsQuery {
    Asked(std::string asked_name, RecordType asked_type)
    {
        name = std::move(asked_name);
        type = asked_type;
        on_answer = [](DnsQuery* query, bool from_loop) {
            auto* asked = static_cast<Asked*>(query);
            asked->answers++;
            asked->from_loop = from_loop;
        };
    }
    int answers = 0;
    bool from_loop = false;
};

class DnsChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = SocketLoop::create();
        ASSERT_NE(loop, nullptr);
    }

    void TearDown() override
    {
        // Only tests that called silent_server() have a descriptor to close here; -1 marks the
        // others.
        if (silent >= 0)
            ::close(silent);
        loop->destroy();
    }

    // Turns the loop until `done`, for at most five seconds.
    template<typename Done>
    void turn_until(Done done)
    {
        // The condition is tested before every turn and the deadline only between turns. Running
        // out of time isn't reported, so callers must check the outcome themselves afterwards.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            loop->run_once(10);
    }

    // The servers of a channel asking the loopback `port`.
    static ChannelConfig asking(int port, int timeout_ms, int tries)
    {
        ChannelConfig config;
        config.servers = { { "127.0.0.1", port } };
        config.servers_given = true;
        config.timeout_ms = timeout_ms;
        config.tries = tries;
        return config;
    }

    // A server that reads nothing and answers nothing.
    ChannelConfig silent_server(int timeout_ms, int tries)
    {
        int port = 0;
        // The socket stays open in `silent` until TearDown. While the port is bound, datagrams to
        // it are queued rather than refused, so a query really waits for its timeout. The fixture
        // remembers one descriptor, so call this once per test.
        silent = bind_udp(port);
        EXPECT_GE(silent, 0);
        return asking(port, timeout_ms, tries);
    }

    SocketLoop* loop = nullptr;
    int silent = -1;
};

TEST_F(DnsChannelTest, AnswersBecomeRecords)
{
    NameServer server;
    ASSERT_TRUE(server.start()) << "dnsmasq did not start";
    std::unique_ptr<DnsChannel> channel;
    ASSERT_EQ(DnsChannel::open(*loop, asking(server.port, 2000, 2), channel), DnsStatus::success);

    struct Case {
        const char* name;
        RecordType type;
        DnsStatus status;
        std::vector<std::vector<std::string>> texts;
        // Compared with the numbers of the first record only. Left empty, as in the TXT row, the
        // comparison is skipped.
        std::vector<int64_t> first_numbers;
    };
    const Case cases[] = {
        { "v4.example.test", RecordType::a, DnsStatus::success, { { "10.1.2.3" } }, { 300 } },
        { "v6.example.test", RecordType::aaaa, DnsStatus::success, { { "fd00::1" } }, { 300 } },
        { "txt.example.test", RecordType::txt, DnsStatus::success, { { "first chunk", "second" } }, {} },
        { "example.test", RecordType::mx, DnsStatus::success, { { "mx1.example.test" } }, { 10 } },
        { "nope.example.test", RecordType::a, DnsStatus::not_found, {}, {} },
        { "v4.example.test", RecordType::aaaa, DnsStatus::no_data, {}, {} },
    };
    // All in flight at once on one channel.
    std::vector<std::unique_ptr<Asked>> queries;
    for (const Case& row : cases) {
        queries.push_back(std::make_unique<Asked>(row.name, row.type));
        channel->query(queries.back().get());
    }
    EXPECT_TRUE(channel->has_queries());
    turn_until([&] {
        for (auto& query : queries) {
            if (!query->answers)
                return false;
        }
        return true;
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& row = cases[i];
        const Asked& query = *queries[i];
        SCOPED_TRACE(std::string(row.name) + " " + std::string(record_type_name(row.type)));
        EXPECT_EQ(query.answers, 1);
        EXPECT_TRUE(query.from_loop);
        EXPECT_EQ(query.status, row.status) << status_code(query.status);
        // Must stop the test on a mismatch, because the loop below indexes `records` by the
        // expected count.
        ASSERT_EQ(query.records.size(), row.texts.size());
        for (size_t r = 0; r < row.texts.size(); ++r) {
            EXPECT_EQ(query.records[r].type, row.type);
            EXPECT_EQ(query.records[r].texts, row.texts[r]);
        }
        // Rows that expect no record also have no numbers, so records[0] is never read from an
        // empty list.
        if (!row.first_numbers.empty()) {
            EXPECT_EQ(query.records[0].numbers, row.first_numbers);
        }
    }
    EXPECT_TRUE(channel->idle());
}

TEST_F(DnsChannelTest, EqualQueriesFindTheOneInFlight)
{
    std::unique_ptr<DnsChannel> channel;
    // Ten seconds is longer than this test runs, so neither an answer nor a timeout can take the
    // query out of flight before the cancel does.
    ASSERT_EQ(DnsChannel::open(*loop, silent_server(10000, 1), channel), DnsStatus::success);
    Asked first("v4.example.test", RecordType::a);
    // The lookup key is the caller's own string, set before the query is handed over. The same
    // name under an AAAA key finds nothing.
    first.join_key = "A v4.example.test";
    channel->query(&first);
    EXPECT_EQ(channel->in_flight("A v4.example.test"), &first);
    EXPECT_EQ(channel->in_flight("AAAA v4.example.test"), nullptr);
    // Besides emptying the lookup, this ends the query before `first` goes out of scope; being
    // declared later, it is destroyed before the channel.
    channel->cancel();
    EXPECT_EQ(channel->in_flight("A v4.example.test"), nullptr);
}

TEST_F(DnsChannelTest, SilentServerTimesOut)
{
    std::unique_ptr<DnsChannel> channel;
    ASSERT_EQ(DnsChannel::open(*loop, silent_server(100, 2), channel), DnsStatus::success);
    Asked query("v4.example.test", RecordType::a);
    auto started = std::chrono::steady_clock::now();
    channel->query(&query);
    turn_until([&] { return query.answers > 0; });
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(query.answers, 1);
    EXPECT_TRUE(query.from_loop);
    EXPECT_EQ(query.status, DnsStatus::timeout) << status_code(query.status);
    EXPECT_STREQ(status_code(query.status), "ETIMEOUT");
    // Two tries of 100 ms at least, and the timer (not the five-second limit) ended the wait.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_TRUE(channel->idle());
}

TEST_F(DnsChannelTest, CancelEndsEveryQueryBeforeItReturns)
{
    std::unique_ptr<DnsChannel> channel;
    ASSERT_EQ(DnsChannel::open(*loop, silent_server(10000, 1), channel), DnsStatus::success);
    Asked a("v4.example.test", RecordType::a);
    Asked txt("txt.example.test", RecordType::txt);
    channel->query(&a);
    channel->query(&txt);
    // One turn without waiting lets the loop handle whatever the queries started. The count must
    // still be zero, so the answers checked later can come only from the cancel.
    loop->run_once(0);
    EXPECT_EQ(a.answers + txt.answers, 0);
    channel->cancel();
    for (Asked* query : { &a, &txt }) {
        EXPECT_EQ(query->answers, 1);
        // False because the callback ran inside cancel() itself and not from a turn of the loop.
        // The loop isn't turned again before these checks.
        EXPECT_FALSE(query->from_loop);
        EXPECT_EQ(query->status, DnsStatus::cancelled);
        EXPECT_STREQ(status_code(query->status), "ECANCELLED");
    }
    EXPECT_TRUE(channel->idle());
    // The channel still works after a cancel.
    Asked again("v4.example.test", RecordType::a);
    channel->query(&again);
    // Destroying the channel answers its open query too, with a status distinct from a cancel.
    // `again` must still be alive at this point.
    channel.reset();
    EXPECT_EQ(again.answers, 1);
    EXPECT_EQ(again.status, DnsStatus::destruction);
}

TEST_F(DnsChannelTest, ResolversRetireAChangedChannelOnceItsQueriesEnd)
{
    NameServer server;
    ASSERT_TRUE(server.start()) << "dnsmasq did not start";
    auto resolvers = std::make_unique<DnsResolvers>(*loop);
    uint32_t id = resolvers->add_resolver();
    EXPECT_NE(id, 0u);
    // Kept in a variable because the same settings are passed again below: equal settings must
    // give back the same channel, and changed ones a new one.
    ChannelConfig slow = silent_server(10000, 1);
    DnsChannel* first = nullptr;
    ASSERT_EQ(resolvers->channel_for(id, slow, &first), DnsStatus::success);
    DnsChannel* same = nullptr;
    ASSERT_EQ(resolvers->channel_for(id, slow, &same), DnsStatus::success);
    EXPECT_EQ(same, first);
    Asked waiting("v4.example.test", RecordType::a);
    first->query(&waiting);

    // New settings: a new channel answers, the old one keeps its query.
    DnsChannel* second = nullptr;
    ASSERT_EQ(resolvers->channel_for(id, asking(server.port, 2000, 2), &second), DnsStatus::success);
    EXPECT_NE(second, first);
    Asked answered("v4.example.test", RecordType::a);
    second->query(&answered);
    turn_until([&] { return answered.answers > 0; });
    EXPECT_EQ(answered.status, DnsStatus::success);
    EXPECT_EQ(waiting.answers, 0);
    // `answered` is finished by now, so the open query counted here is the one on the retired
    // channel.
    EXPECT_TRUE(resolvers->has_queries(id));

    // A cancel reaches both channels; the retired one ends with its last query.
    resolvers->cancel(id);
    // Reads the test's own query object. `first` isn't touched again, since its channel was due to
    // end with this query.
    EXPECT_EQ(waiting.status, DnsStatus::cancelled);
    EXPECT_FALSE(resolvers->has_queries(id));

    // An unknown resolver has no channel; the default one is made on first use.
    DnsChannel* none = nullptr;
    EXPECT_EQ(resolvers->channel_for(id + 1, slow, &none), DnsStatus::destruction);
    DnsChannel* fallback = nullptr;
    // Id 0 stands for the default resolver, which is why add_resolver() must not hand out 0. The
    // silent server keeps the next query open until the set goes.
    EXPECT_EQ(resolvers->channel_for(0, slow, &fallback), DnsStatus::success);

    // Ending the set ends the queries still in flight.
    Asked left("v6.example.test", RecordType::aaaa);
    fallback->query(&left);
    // Removing the other resolver must not disturb the default one's query, which is answered
    // once, with the destruction status.
    resolvers->remove_resolver(id);
    resolvers.reset();
    EXPECT_EQ(left.answers, 1);
    EXPECT_EQ(left.status, DnsStatus::destruction);
}

TEST(DnsReverseName, OfAddresses)
{
    EXPECT_EQ(reverse_name("10.1.2.3"), "3.2.1.10.in-addr.arpa");
    EXPECT_EQ(reverse_name("2001:db8::1"), "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa");
    EXPECT_EQ(reverse_name("no address"), "");
}

}  // namespace
