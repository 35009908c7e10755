#pragma once
// The `Date` text of HTTP responses, cached per thread in the socket loop (`date_header`) and
// formatted at most once a second while servers of that loop send it (`date_header_users`).

#include <cstddef>
#include <cstdint>

namespace kiv {

class VirtualMachine;
class SocketLoop;

// The header text, "Sun, 06 Nov 1994 08:49:37 GMT", for a UTC time into `out` (NUL-terminated);
// returns the length.
size_t format_http_date_text(int64_t unix_seconds, char (&out)[32]);

// Installs the refresh (the event loop's before-wait hook and the Date-header timer's fire function);
// a server calls it before it counts itself among the loop's users. Idempotent.
void install_date_header_refresh();

// The before-wait hook: while the loop has users and the timer is idle, the text is formatted anew
// (or, within a second of the last, only the timer is put back) and the timer armed a second ahead.
void refresh_date_header(VirtualMachine& vm, SocketLoop& loop);

}  // namespace kiv
