/*
 * Checks the formatting of seconds since the epoch as HTTP date text, and then the refresh of the
 * text cached on the socket loop. The second test depends on order: a turn before the hook is
 * installed must leave the text empty, a turn after it fills the text and arms a timer, and the
 * user count decides whether that timer arms itself again.
 */
#include "http/date_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/bridge_internal.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

TEST(DateHeader, Text)
{
    struct Case {
        int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1709164800, "Thu, 29 Feb 2024 00:00:00 GMT"},
    };
    for (const Case& c : cases) {
        char out[32];
        // The text is 29 characters, which leaves room in the 32 bytes for the terminator that the
        // next check needs.
        EXPECT_EQ(format_http_date_text(c.seconds, out), 29u);
        EXPECT_STREQ(out, c.text);
    }
}

// The loop itself knows nothing of the Date text: it is the server's hook that a turn runs, and the
// server's timer that keeps it fresh while the loop has users.
TEST(DateHeader, TurnsRefreshTheTextOnceTheServerInstalledItsHook)
{
    VirtualMachine* vm = vm_test::new_main_thread_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    SocketLoop* loop = vm->event_loop_handle;
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(vm->timers, nullptr);
    loop->date_header_users = 1;
    vm->event_loop->run_turn(TurnMode::wait);
    EXPECT_STREQ(loop->date_header, "");

    install_date_header_refresh();
    vm->event_loop->run_turn(TurnMode::wait);
    EXPECT_EQ(strlen(loop->date_header), 29u);
    EXPECT_STREQ(loop->date_header + 25, " GMT");
    EventLoopTimer& timer = vm->timers->date_header_timer;
    ASSERT_TRUE(timer.is_active());

    const TimerTime now = Timers::now();
    // Moving the deadline to now makes the drain fire the timer without waiting. It must come back
    // armed at least one second later.
    vm->timers->update(&timer, now);
    vm->timers->drain_timers(vm);
    ASSERT_TRUE(timer.is_active());
    EXPECT_GE(timer.deadline.sec, now.sec + 1);
    // With no users left, the same forced firing must leave the timer inactive.
    loop->date_header_users = 0;
    vm->timers->update(&timer, Timers::now());
    vm->timers->drain_timers(vm);
    EXPECT_FALSE(timer.is_active());
}

}  // namespace
}  // namespace kiv
