#include <ctime>

#include "vm/event_loop.h"
#include "vm/socket_loop.h"
#include "vm/timers/timers.h"

namespace kiv {

void format_http_date(Timers& timers, SocketLoop& loop)
{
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
