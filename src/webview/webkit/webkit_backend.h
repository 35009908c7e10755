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

// The view's next screenshots leave the host's shared-memory region in place (a script that asked
// for the region by name unlinks it); the image outcome's text is the region's name either way.
void keep_screenshot_regions(uint32_t view_id, bool keep);

// How long the view's next click or scroll to a selector waits for its element (30 seconds
// unless set).
void set_selector_timeout(uint32_t view_id, uint32_t milliseconds);

}  // namespace kiv::wk
