/*
 * Runs the terminal's resize, flag and write functions against a real pseudo-terminal. The
 * terminal record holds the controlling end, and the tests look at the follower end to see what
 * reached the kernel. Arguments are script snippets evaluated on the VM; a refusal returns the
 * empty value, or false for flags, with an exception pending that take_error reads and clears.
 * Writes go through a PipeWriter, which queues the bytes until the mini event loop runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/io/pipe_writer.h"
#include "vm/loop/mini_event_loop.h"
#include "vm/process/process_object.h"
#include "io/loop/socket_loop.h"
#include "vm/terminal/terminal_natives.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

// Ignores writes, errors and closing, and answers the request for a loop with the global mini
// loop. The write test drives that same loop by hand.
const PipeWriter::Parent quiet_parent = {
    [](void*, size_t, WriteStatus) {},
    [](void*, SysError) {},
    [](void*) {},
    [](void*, FilePoll::LoopKind& kind) -> void* {
        kind = FilePoll::LoopKind::mini;
        return MiniEventLoop::init_global(nullptr, nullptr);
    },
};

class TerminalNativesTest : public vm_test::ScriptVmTest {
protected:
    void SetUp() override
    {
        ScriptVmTest::SetUp();
        PipeWriter::register_with_poll_layer();
        // grantpt and unlockpt have to come before the follower is opened, or the open fails.
        // O_NOCTTY keeps the pair from becoming the test process's controlling terminal.
        controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(controller, 0);
        ASSERT_EQ(::grantpt(controller), 0);
        ASSERT_EQ(::unlockpt(controller), 0);
        follower = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
        ASSERT_GE(follower, 0);
        terminal.fd = controller;
    }
    void TearDown() override
    {
        ::close(follower);
        // The write test sets this to -1 after the writer has closed the descriptor. A second
        // close could hit an unrelated file that had been given the same number.
        if (controller >= 0)
            ::close(controller);
        ScriptVmTest::TearDown();
    }

    // Hides the base fixture's eval to return the encoded form that the terminal functions take.
    EncodedJSValue eval(std::string_view source) { return bridge::encode(ScriptVmTest::eval(source)); }
    // The pending error's message, cleared; "(none)" without one.
    std::string take_error()
    {
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        if (!scope.exception())
            return "(none)";
        // The value is fetched before the exception is cleared, and message is read afterwards,
        // since a property read can run script code.
        JSC::JSValue error = scope.exception()->value();
        scope.clearException();
        return error.getObject()->get(global, JSC::Identifier::fromString(global->vm(), "message"_s)).toWTFString(global).utf8().data();
    }
    // Asks the follower end, so a match shows that the size reached the kernel and not just the
    // record.
    winsize size_seen()
    {
        winsize size {};
        ::ioctl(follower, TIOCGWINSZ, &size);
        return size;
    }

    int controller = -1;
    int follower = -1;
    TerminalRecord terminal;
};

TEST_F(TerminalNativesTest, ResizeTakesWholeSizesFromOneTo65535)
{
    const struct {
        const char* cols;
        const char* rows;
        const char* error;  // null: accepted
        uint16_t want_cols;
        uint16_t want_rows;
    } rows[] = {
        { "80.9", "24.2", nullptr, 80, 24 },
        { "1", "65535", nullptr, 1, 65535 },
        { "0", "24", "resize() requires valid cols argument", 0, 0 },
        { "65536", "24", "resize() requires valid cols argument", 0, 0 },
        { "'80'", "24", "resize() requires valid cols argument", 0, 0 },
        { "NaN", "24", "resize() requires valid cols argument", 0, 0 },
        { "undefined", "24", "resize() requires valid cols argument", 0, 0 },
        { "80", "0.5", "resize() requires valid rows argument", 0, 0 },
        { "80", "-3", "resize() requires valid rows argument", 0, 0 },
    };
    for (const auto& row : rows) {
        // Reset to 7 for each row, so a refused call that still changed the columns would be
        // noticed.
        terminal.columns = 7;
        terminal.rows = 7;
        EncodedJSValue result = terminal_natives::resize(terminal, global, eval(row.cols), eval(row.rows));
        std::string error = take_error();
        if (row.error) {
            EXPECT_EQ(result, js_value::empty) << row.cols << " " << row.rows;
            EXPECT_EQ(error, row.error) << row.cols << " " << row.rows;
            EXPECT_EQ(terminal.columns, 7);
            continue;
        }
        EXPECT_EQ(error, "(none)");
        EXPECT_EQ(terminal.columns, row.want_cols);
        EXPECT_EQ(terminal.rows, row.want_rows);
        EXPECT_EQ(size_seen().ws_col, row.want_cols);
        EXPECT_EQ(size_seen().ws_row, row.want_rows);
    }
    terminal.closed = true;
    // A valid size is used, so the closed flag alone is the reason for the refusal.
    EXPECT_EQ(terminal_natives::resize(terminal, global, eval("80"), eval("24")), js_value::empty);
    EXPECT_EQ(take_error(), "Terminal is closed");
}

TEST_F(TerminalNativesTest, FlagSettersClampAndIgnoreAClosedTerminal)
{
    const struct {
        const char* value;
        tcflag_t want;
    } rows[] = {
        { "5", 5 }, { "-1", 0 }, { "NaN", 0 }, { "'4'", 4 }, { "4.9", 4 },
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(terminal_natives::set_flags(terminal, terminal_natives::FlagWord::output, global, eval(row.value)));
        termios attributes;
        ASSERT_EQ(::tcgetattr(follower, &attributes), 0);
        EXPECT_EQ(attributes.c_oflag, row.want) << row.value;
    }
    termios before;
    ::tcgetattr(follower, &before);
    terminal.closed = true;
    // On a closed terminal the setter reports success and changes nothing. The last row left 4 in
    // the word, so writing 1 would be visible.
    EXPECT_TRUE(terminal_natives::set_flags(terminal, terminal_natives::FlagWord::output, global, eval("1")));
    termios after;
    ::tcgetattr(follower, &after);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(take_error(), "(none)");
    // Opened again so that the value is converted: valueOf throws, the setter returns false, and
    // the script's own error stays pending.
    terminal.closed = false;
    EXPECT_FALSE(terminal_natives::set_flags(terminal, terminal_natives::FlagWord::control, global, eval("({ valueOf() { throw new Error('no number'); } })")));
    EXPECT_EQ(take_error(), "no number");
}

TEST_F(TerminalNativesTest, WriteHandsBytesToTheWriter)
{
    PipeWriter writer(nullptr, &quiet_parent);
    ::fcntl(controller, F_SETFL, O_NONBLOCK);
    // The descriptor is put into non-blocking mode first, to match the flag passed here.
    writer.start(controller, true, FilePoll::nonblocking);
    terminal.writer = &writer;
    const struct {
        const char* data;
        const char* error;  // null: accepted
        double accepted;
    } rows[] = {
        { "'hi'", nullptr, 2 },
        { "''", nullptr, 0 },
        { "new Uint8Array([104, 105, 10])", nullptr, 3 },
        { "null", "write() requires data argument", 0 },
        { "undefined", "write() requires data argument", 0 },
        { "42", "write() argument must be a string or ArrayBuffer", 0 },
        { "({})", "write() argument must be a string or ArrayBuffer", 0 },
    };
    // The result is the number of bytes taken, and an empty string is a valid write of 0. null and
    // undefined count as missing data, while other unsupported types get the type message.
    for (const auto& row : rows) {
        EncodedJSValue result = terminal_natives::write(terminal, global, eval(row.data));
        std::string error = take_error();
        if (row.error) {
            EXPECT_EQ(error, row.error) << row.data;
            continue;
        }
        ASSERT_NE(result, js_value::empty) << row.data << ": " << error;
        EXPECT_EQ(bridge::decode(result).asNumber(), row.accepted) << row.data;
    }
    // 2 + 0 + 3 bytes are still queued: nothing is sent until the loop has run.
    EXPECT_EQ(writer.pending(), 5u);
    MiniEventLoop::init_global(nullptr, nullptr)->socket_loop()->run_once(1000);
    EXPECT_EQ(writer.pending(), 0u);
    // Bytes written on the controlling side are the follower's input (one canonical line).
    char seen[16] = {};
    ::fcntl(follower, F_SETFL, O_NONBLOCK);
    ssize_t n = 0;
    // The follower reads whole lines, and the byte 10 that ends the array completes one. It may
    // not be readable at once, so the read is retried for about a second: 100 tries, 10 ms apart.
    for (int i = 0; i < 100 && n <= 0; ++i) {
        n = ::read(follower, seen, sizeof seen);
        if (n <= 0)
            ::usleep(10000);
    }
    // n can still be -1 here, which must not be turned into a huge size.
    EXPECT_EQ(std::string(seen, n > 0 ? size_t(n) : 0), "hihi\n");
    terminal.closed = true;
    EXPECT_EQ(terminal_natives::write(terminal, global, eval("'x'")), js_value::empty);
    EXPECT_EQ(take_error(), "Terminal is closed");
    writer.close();
    controller = -1;  // the writer's handle closed it
}

}  // namespace
}  // namespace kiv
