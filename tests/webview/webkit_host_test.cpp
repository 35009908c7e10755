// The WebKit host child driven over its socket with the protocol's own reader and writer, with
// no script engine in the way: a view is made, navigated to a local page, evaluated in, clicked,
// typed into, scrolled and captured through shared memory. The host runs on an Xvfb display of
// the test's own; the test skips when Xvfb or WebKitGTK is missing.

#include "io/loop/socket_loop.h"
#include "webview/webkit/host.h"
#include "webview/webkit/host_protocol.h"
#include "webview/webkit/shm_region.h"
#include "webview/webkit/webkit_backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kiv::wk;

namespace {

// The back end starts the running executable as its host, as kiv does; so this test executable
// serves as one when started so.
[[maybe_unused]] const bool serves_as_host = [] {
    if (const char* fd = getenv("KIV_INTERNAL_WEBVIEW_HOST"))
        run_host(atoi(fd));
    return false;
}();

TEST(HostProtocol, FramesAreReadWhole)
{
    struct Case {
        std::vector<uint32_t> splits;  // the bytes of two frames arrive in these pieces
    };
    const Case cases[] = { { { 0 } }, { { 1, 8, 9 } }, { { 9, 12 } }, { { 4 } } };
    for (const Case& c : cases) {
        PayloadWriter first, second;
        first.string("abc").u8(7);
        std::vector<uint8_t> bytes;
        for (auto [payload, kind] : { std::pair { &first, uint8_t(2) }, std::pair { &second, uint8_t(8) } }) {
            uint8_t header[frame_header_size];
            write_header(header, uint32_t(payload->bytes().size()), 5, kind);
            bytes.insert(bytes.end(), header, header + frame_header_size);
            bytes.insert(bytes.end(), payload->bytes().begin(), payload->bytes().end());
        }
        FrameReader reader;
        std::vector<uint8_t> kinds;
        size_t at = 0;
        auto drain = [&] {
            Frame frame;
            while (reader.next(frame) == FrameReader::Status::frame) {
                EXPECT_EQ(frame.view_id, 5u);
                kinds.push_back(frame.kind);
                if (frame.kind == 2) {
                    PayloadReader payload(frame.payload);
                    EXPECT_EQ(payload.string().value_or("?"), "abc");
                    EXPECT_EQ(payload.u8(), 7);
                } else {
                    EXPECT_TRUE(frame.payload.empty());
                }
            }
            reader.compact();
        };
        for (uint32_t split : c.splits) {
            reader.append(bytes.data() + at, split - at);
            at = split;
            drain();
        }
        reader.append(bytes.data() + at, bytes.size() - at);
        drain();
        EXPECT_EQ(kinds, (std::vector<uint8_t> { 2, 8 }));
    }
}

TEST(HostProtocol, LengthLimitAndShortPayloads)
{
    for (auto [length, corrupt] : { std::pair { max_frame_length, false }, std::pair { max_frame_length + 1, true } }) {
        uint8_t header[frame_header_size];
        write_header(header, length, 1, 2);
        FrameReader reader;
        reader.append(header, sizeof header);
        Frame frame;
        EXPECT_EQ(reader.next(frame), corrupt ? FrameReader::Status::corrupt : FrameReader::Status::need_more);
    }
    const uint8_t overlong[] = { 9, 0, 0, 0, 'a' };
    PayloadReader reader(overlong);
    EXPECT_FALSE(reader.string().has_value());
    EXPECT_EQ(reader.u32(), 0u);
    const uint8_t three[] = { 1, 2, 3 };
    PayloadReader short_reader(three);
    EXPECT_EQ(short_reader.string().value_or("?"), "");
    EXPECT_EQ(key_index_of("ArrowLeft"), KeyIndex::arrow_left);
    EXPECT_FALSE(key_index_of("enter").has_value());
}

TEST(ShmRegion, RoundTripLeavesNothingBehind)
{
    const uint8_t image[] = { 0x89, 'P', 'N', 'G' };
    CreatedRegion region = create_region("kiv-test", image);
    ASSERT_TRUE(region.ok()) << region.error;
    EXPECT_EQ(region.name.rfind("/kiv-test-" + std::to_string(getpid()) + "-", 0), 0u);
    int error = 0;
    MappedRegion mapped = MappedRegion::open(region.name, sizeof image, true, error);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::memcmp(mapped.bytes().data(), image, sizeof image), 0);
    MappedRegion again = MappedRegion::open(region.name, sizeof image, true, error);
    EXPECT_FALSE(again);
    EXPECT_EQ(error, ENOENT);
}

// A child process with a descriptor we read from, killed and reaped by the destructor.
struct Child {
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A virtual display of the test's own for the hosts it starts.
class WithDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        // A host that dies must fail the test, not end it.
        signal(SIGPIPE, SIG_IGN);
        start_display();
    }

    void start_display()
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        display_server_.pid = fork();
        if (display_server_.pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(ready[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                nullptr);
            _exit(127);
        }
        close(ready[1]);
        char number[16] = {};
        ssize_t count = 0;
        struct pollfd wait_for { ready[0], POLLIN, 0 };
        if (poll(&wait_for, 1, 20000) == 1)
            count = read(ready[0], number, sizeof number - 1);
        close(ready[0]);
        ASSERT_GT(count, 0) << "Xvfb did not start";
        display_ = ":" + std::string(number, strcspn(number, "\n"));
    }

    Child display_server_;
    std::string display_;
};

class WebKitHost : public WithDisplay {
protected:
    void SetUp() override
    {
        WithDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        host_.pid = fork();
        if (host_.pid == 0) {
            dup2(pair[1], 3);
            setenv("KIV_INTERNAL_WEBVIEW_HOST", "3", 1);
            setenv("DISPLAY", display_.c_str(), 1);
            execl(KIV_BINARY, KIV_BINARY, nullptr);
            _exit(127);
        }
        close(pair[1]);
        fd_ = pair[0];
    }

    void TearDown() override
    {
        if (fd_ >= 0)
            close(fd_);
    }

    void send(uint32_t view_id, HostOp op, const PayloadWriter& payload = PayloadWriter())
    {
        ASSERT_EQ(writer_.send(fd_, view_id, uint8_t(op), payload.bytes()), FrameWriter::Result::written);
    }

    // The next frame of one of `kinds`, skipping events; fails the test after 30 seconds.
    std::pair<uint8_t, std::string> await(std::initializer_list<HostReply> kinds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            Frame frame;
            while (reader_.next(frame) == FrameReader::Status::frame) {
                for (HostReply kind : kinds) {
                    if (frame.kind == uint8_t(kind))
                        return { frame.kind, std::string(frame.payload.begin(), frame.payload.end()) };
                }
            }
            reader_.compact();
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            struct pollfd wait_for { fd_, POLLIN, 0 };
            if (left <= 0 || poll(&wait_for, 1, left) != 1) {
                ADD_FAILURE() << "no reply in time";
                return { 0, {} };
            }
            uint8_t* space = reader_.reserve(65536);
            ssize_t count = read(fd_, space, 65536);
            reader_.commit(count > 0 ? size_t(count) : 0);
            if (count <= 0) {
                ADD_FAILURE() << "the host closed the channel";
                return { 0, {} };
            }
        }
    }

    static std::string first_string(const std::string& payload)
    {
        PayloadReader reader({ reinterpret_cast<const uint8_t*>(payload.data()), payload.size() });
        return std::string(reader.string().value_or("<absent>"));
    }

    std::string evaluate(std::string_view script)
    {
        PayloadWriter payload;
        payload.string(script);
        send(1, HostOp::evaluate, payload);
        auto [kind, reply] = await({ HostReply::evaluate_result, HostReply::evaluate_failed });
        std::string text = first_string(reply);
        return kind == uint8_t(HostReply::evaluate_failed) ? "error: " + text : text;
    }

    void expect_done(HostOp op, const PayloadWriter& payload)
    {
        send(1, op, payload);
        auto [kind, reply] = await({ HostReply::operation_done, HostReply::operation_failed });
        EXPECT_EQ(kind, uint8_t(HostReply::operation_done)) << first_string(reply);
    }

    Child host_;
    int fd_ = -1;
    FrameReader reader_;
    FrameWriter writer_;
};

TEST_F(WebKitHost, NavigatesEvaluatesTypesClicksScrollsAndCaptures)
{
    PayloadWriter create;
    create.u32(800).u32(600).u8(0);
    send(1, HostOp::create_view, create);
    PayloadWriter url;
    url.string("file://" KIV_TEST_DIR "/fixtures/page.html");
    send(1, HostOp::navigate, url);
    // Exit status 70: WebKitGTK cannot be opened here.
    struct pollfd first { fd_, POLLIN, 0 };
    if (poll(&first, 1, 30000) == 1) {
        int status = 0;
        if (waitpid(host_.pid, &status, WNOHANG) == host_.pid) {
            host_.pid = -1;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 70)
                GTEST_SKIP() << "the WebKit host cannot open WebKitGTK";
            FAIL() << "the host ended with status " << status;
        }
    }
    auto console = await({ HostReply::console_message });
    PayloadReader message({ reinterpret_cast<const uint8_t*>(console.second.data()), console.second.size() });
    EXPECT_EQ(message.string().value_or(""), "log");
    EXPECT_EQ(message.u32(), 2u);
    EXPECT_EQ(message.string().value_or(""), "\"ready\"");
    EXPECT_EQ(message.string().value_or(""), "{\"n\":1}");
    auto [kind, done] = await({ HostReply::navigate_done, HostReply::navigate_failed });
    ASSERT_EQ(kind, uint8_t(HostReply::navigate_done)) << first_string(done);

    struct Case {
        std::string_view script;
        std::string_view expected;
    };
    const Case cases[] = {
        { "1 + 1", "2" },
        { "undefined", "" },
        { "document.title", "\"Kiv page\"" },
        { "Promise.resolve({ a: [1] })", "{\"a\":[1]}" },
        { "Promise.reject(new Error('boom'))", "error: Error: boom" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.script), c.expected) << c.script;

    PayloadWriter click;
    click.u32(5000).u8(0).u8(0).u8(1).string("#go");
    expect_done(HostOp::click_selector, click);
    EXPECT_EQ(evaluate("window.clicks"), "1");

    EXPECT_EQ(evaluate("(document.querySelector('#field').focus(), 0)"), "0");
    PayloadWriter text;
    text.string("héllo");
    expect_done(HostOp::type, text);
    PayloadWriter key;
    key.u8(uint8_t(KeyIndex::backspace)).u8(0);
    expect_done(HostOp::press, key);
    EXPECT_EQ(evaluate("document.querySelector('#field').value"), "\"héll\"");

    PayloadWriter wheel;
    wheel.f32(0).f32(300);
    expect_done(HostOp::scroll, wheel);
    EXPECT_EQ(evaluate("scrollY"), "300");

    for (uint8_t format : { 0, 1 }) {
        PayloadWriter shot;
        shot.u8(format).u8(70);
        send(1, HostOp::screenshot, shot);
        auto [shot_kind, ready] = await({ HostReply::screenshot_ready, HostReply::screenshot_failed });
        ASSERT_EQ(shot_kind, uint8_t(HostReply::screenshot_ready)) << first_string(ready);
        PayloadReader fields({ reinterpret_cast<const uint8_t*>(ready.data()), ready.size() });
        std::string name(fields.string().value_or(""));
        uint32_t size = fields.u32();
        int error = 0;
        MappedRegion region = MappedRegion::open(name, size, true, error);
        ASSERT_TRUE(region) << strerror(error);
        const uint8_t* bytes = region.bytes().data();
        if (format == 0)
            EXPECT_EQ(std::memcmp(bytes, "\x89PNG", 4), 0);
        else
            EXPECT_EQ(bytes[0] == 0xFF && bytes[1] == 0xD8, true);
    }

    PayloadWriter unknown_view;
    unknown_view.string("1");
    send(2, HostOp::evaluate, unknown_view);
    auto refused = await({ HostReply::evaluate_failed });
    EXPECT_EQ(first_string(refused.second), "invalid viewId");

    // The runtime's end closing ends the host with status 0.
    close(fd_);
    fd_ = -1;
    int status = -1;
    EXPECT_EQ(waitpid(host_.pid, &status, 0), host_.pid);
    host_.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// What the back end reported, in order.
struct RecordingSink final : kiv::webview::Sink {
    struct Settled {
        uint32_t view_id;
        kiv::webview::Slot slot;
        kiv::webview::Outcome::Kind kind;
        std::string text;
        std::vector<uint8_t> bytes;
    };
    std::vector<Settled> settled;
    std::vector<std::string> lost;
    std::vector<std::string> console;
    std::string url, title;

    void settle(uint32_t view_id, kiv::webview::Slot slot, const kiv::webview::Outcome& outcome) override
    {
        settled.push_back({ view_id, slot, outcome.kind, std::string(outcome.text),
            std::vector<uint8_t>(outcome.bytes.begin(), outcome.bytes.end()) });
    }
    void set_url(uint32_t, std::string_view value) override { url = value; }
    void set_title(uint32_t, std::string_view value) override { title = value; }
    void set_loading(uint32_t, bool) override {}
    void navigated(uint32_t, std::string_view, std::string_view) override {}
    void console_message(uint32_t, std::string_view type, std::string_view arguments) override
    {
        console.push_back(std::string(type) + " " + std::string(arguments));
    }
    void backend_lost(std::string_view message) override { lost.emplace_back(message); }
};

// Processes of WebKitGTK still running on the given display.
int webkit_processes_on(const std::string& display)
{
    int count = 0;
    std::string marker = "DISPLAY=" + display;
    DIR* processes = opendir("/proc");
    while (struct dirent* entry = processes ? readdir(processes) : nullptr) {
        int pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string base = std::string("/proc/") + entry->d_name;
        FILE* file = fopen((base + "/environ").c_str(), "r");
        if (!file)
            continue;
        std::string environment;
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
            environment.append(chunk, got);
        fclose(file);
        bool ours = false;
        for (size_t at = 0; at < environment.size(); at += strlen(environment.c_str() + at) + 1) {
            if (environment.c_str() + at == marker)
                ours = true;
        }
        if (ours && pid != getpid())
            count++;
    }
    if (processes)
        closedir(processes);
    return count;
}

class WebKitBackendTest : public WithDisplay {
protected:
    void SetUp() override
    {
        WithDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("DISPLAY", display_.c_str(), 1);
        backend_ = webkit_backend();
        ASSERT_TRUE(backend_->start(&sink_));
    }

    // Turns the loop until `done` holds; false after 30 seconds.
    template<typename Done>
    bool pump(Done done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            kiv::SocketLoop::thread_loop()->run_once(50);
        }
        return true;
    }

    uint32_t open_page()
    {
        uint32_t view = backend_->open_view(kiv::webview::OpenOptions {});
        EXPECT_NE(view, 0u);
        size_t settled = sink_.settled.size(), lost = sink_.lost.size();
        EXPECT_TRUE(backend_->navigate(view, "file://" KIV_TEST_DIR "/fixtures/page.html"));
        EXPECT_TRUE(pump([&] { return sink_.settled.size() > settled || sink_.lost.size() > lost; }));
        return view;
    }

    RecordingSink sink_;
    kiv::webview::Backend* backend_ = nullptr;
};

TEST_F(WebKitBackendTest, SettlesSlotsAndSurvivesTheHostsDeath)
{
    using kiv::webview::Outcome;
    using kiv::webview::Slot;
    uint32_t view = open_page();
    ASSERT_EQ(sink_.settled.size(), 1u);
    EXPECT_EQ(sink_.settled[0].slot, Slot::navigation);
    EXPECT_EQ(sink_.settled[0].kind, Outcome::Kind::undefined);
    EXPECT_EQ(sink_.title, "Kiv page");
    EXPECT_TRUE(pump([&] { return !sink_.console.empty(); }));
    EXPECT_EQ(sink_.console[0], "log [\"ready\",{\"n\":1}]");

    ASSERT_TRUE(backend_->evaluate(view, "[1 + 1, document.title]"));
    ASSERT_TRUE(backend_->screenshot(view, kiv::webview::ScreenshotFormat::png, -1));
    // The two slots settle in whichever order the page answers.
    ASSERT_TRUE(pump([&] { return sink_.settled.size() == 3; }));
    auto settled_in = [&](Slot slot) {
        for (auto& entry : sink_.settled) {
            if (entry.slot == slot)
                return entry;
        }
        return RecordingSink::Settled {};
    };
    EXPECT_EQ(settled_in(Slot::evaluate).kind, Outcome::Kind::json);
    EXPECT_EQ(settled_in(Slot::evaluate).text, "[2,\"Kiv page\"]");
    auto image = settled_in(Slot::screenshot);
    EXPECT_EQ(image.kind, Outcome::Kind::image);
    ASSERT_GT(image.bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(image.bytes.data(), "\x89PNG", 4), 0);

    // Killed mid-operation: the back end reports the loss once, and the dead host's views take
    // no more ops.
    ASSERT_TRUE(backend_->evaluate(view, "new Promise(() => {})"));
    backend_->kill();
    ASSERT_TRUE(pump([&] { return !sink_.lost.empty(); }));
    EXPECT_TRUE(sink_.lost[0] == "WebView host process killed by signal 9" || sink_.lost[0] == "WebView host process died")
        << sink_.lost[0];
    EXPECT_FALSE(backend_->navigate(view, "about:blank"));

    // The next view starts a new host.
    uint32_t second = open_page();
    EXPECT_GT(second, view);
    ASSERT_EQ(sink_.settled.back().slot, Slot::navigation);
    EXPECT_EQ(sink_.settled.back().kind, Outcome::Kind::undefined) << sink_.settled.back().text;
    EXPECT_GT(webkit_processes_on(display_), 0);
    backend_->kill();
    ASSERT_TRUE(pump([&] { return sink_.lost.size() == 2; }));
    // The hosts' own WebKit processes go with them.
    EXPECT_TRUE(pump([&] { return webkit_processes_on(display_) == 0; }));
}

}  // namespace
