#pragma once
// The WebKit host child: the same executable, started by the runtime with
// KIV_INTERNAL_WEBVIEW_HOST naming its end of the socket pair. It never starts the script engine:
// it runs GLib's main loop with one undecorated GTK window and WebKitGTK view per web view, reads
// ops, carries them out and writes replies and events.

namespace kiv::wk {

// Never returns: exit status 0 when the runtime closes its end, 70 when WebKitGTK or the display
// cannot be opened.
[[noreturn]] void run_host(int fd);

}  // namespace kiv::wk
