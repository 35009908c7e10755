/*
 * Keeps a loop's HTTP date text fresh through a timer and a before-wait hook that share one timer
 * and one text buffer. The hook starts the timer when the loop has users; each firing then
 * rewrites the text and arms the next one. Once the users are gone the timer stays idle until the
 * hook finds some again.
 */
#include "http/date_header.h"

#include <cstdio>
#include <ctime>

#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

void fire_date_header(EventLoopTimer* timer, const TimerTime& now, VirtualMachine* vm)
{
    timer->state = EventLoopTimerState::Fired;
    timer->heap = TimerHeapId::None;
    // The firing time is kept as the deadline even if the timer is not armed again;
    // refresh_date_header measures the age of the text from it.
    timer->deadline = now;
    SocketLoop* loop = vm ? vm->event_loop_handle : nullptr;
    if (!loop)
        return;
    format_http_date_text(static_cast<int64_t>(::time(nullptr)), loop->date_header);
    if (loop->date_header_users > 0 && vm->timers)
        vm->timers->update(timer, TimerTime {now.sec + 1, now.nsec});
}

}  // namespace

size_t format_http_date_text(int64_t unix_seconds, char (&out)[32])
{
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    time_t t = static_cast<time_t>(unix_seconds);
    struct tm parts;
    gmtime_r(&t, &parts);
    // Names are cut from the packed tables, so no locale matters: weekday 3 starts at offset 9,
    // "Wed". The remainders leave ordinary dates alone and bound the digits, keeping the text at
    // 29 characters.
    int n = snprintf(out, sizeof out, "%.3s, %.2u %.3s %.4u %.2u:%.2u:%.2u GMT", days + 3 * parts.tm_wday,
        static_cast<unsigned>(parts.tm_mday % 99), months + 3 * parts.tm_mon,
        static_cast<unsigned>((parts.tm_year + 1900) % 9999), static_cast<unsigned>(parts.tm_hour % 99),
        static_cast<unsigned>(parts.tm_min % 99), static_cast<unsigned>(parts.tm_sec % 99));
    return n < 0 ? 0 : static_cast<size_t>(n);
}

void install_date_header_refresh()
{
    EventLoopTimer::set_fire_function(EventLoopTimerKind::DateHeader, fire_date_header);
    EventLoop::set_before_wait_hook(refresh_date_header);
}

void refresh_date_header(VirtualMachine& vm, SocketLoop& loop)
{
    Timers& timers = *vm.timers;
    EventLoopTimer& timer = timers.date_header_timer;
    if (timer.is_active() || loop.date_header_users <= 0)
        return;
    TimerTime now = Timers::now();
    // Within a second of the last text: only put the timer back with its old deadline.
    if (now.to_ns() - timer.deadline.to_ns() < 1'000'000'000) {
        timers.insert_locked(&timer);
        return;
    }
    format_http_date_text(static_cast<int64_t>(::time(nullptr)), loop.date_header);
    timers.update(&timer, now.plus_ms(1000));
}

}  // namespace kiv
