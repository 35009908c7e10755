#pragma once
// The runtime's end of the WebKit back end: starts the host child, keeps the one connection to it
// on the script thread's loop, sends ops for view ids, and turns the host's replies and events
// into the sink's calls. Engine-free: the WebView class's binding is the sink.

#include "webview/backend.h"

namespace kiv::wk {

// The process-wide WebKit back end.
webview::Backend* webkit_backend();

// Registers it with the WebView class's table of back ends.
void register_webkit_backend();

}  // namespace kiv::wk
