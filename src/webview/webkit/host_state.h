#pragma once
// The WebKit host's state shared by its files: the view records, the frame channel to the
// runtime, and the library table.

#include "webview/webkit/host_library.h"
#include "webview/webkit/host_protocol.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::wk::host {

struct ScriptCall;

// What a pending input op waits for before it is answered: the page's report of the event it
// caused, or a script round trip behind an editing command.
enum class InputWait : uint8_t { none, mouse_up, key_up, wheel, round_trip };

// One web view. Reference-counted: the view table holds one reference and every callback in
// flight one more, so a late callback finds the record (and its `closed` flag) still there.
struct View {
    int32_t ref_count = 1;
    uint32_t view_id = 0;
    bool closed = false;
    bool navigation_pending = false;
    // The pending navigation's own load has started: failures and finishes before it belong to
    // the load it replaced.
    bool navigation_started = false;
    bool evaluate_pending = false;
    bool screenshot_pending = false;
    bool input_pending = false;
    bool scroll_pending = false;
    // The load under way reported a failure; its "finished" report is no success.
    bool load_failed = false;
    InputWait input_wait = InputWait::none;
    InputWait scroll_wait = InputWait::none;
    uint8_t screenshot_format = 0;
    uint8_t screenshot_quality = default_screenshot_quality;
    uint8_t click_button = 0;
    uint8_t click_modifiers = 0;
    uint8_t click_count = 1;
    // 0 while a selector script serves a click, 1 while it serves ScrollToSelector.
    uint8_t selector_mode = 0;
    // Counts the documents committed in the view; a script call answers for the one it ran in.
    uint32_t document = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Fallbacks for page reports that never come (the event landed nowhere the page listens).
    unsigned input_timer = 0;
    unsigned scroll_timer = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* web_view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Script calls in flight, oldest first. WebKit never finishes a call whose document was
    // replaced, so a commit answers the calls of the documents before it.
    std::vector<ScriptCall*> script_calls;
};

struct State {
    Library gtk;
    int fd = -1;
    GMainLoop* main_loop = nullptr;
    FrameReader reader;
    FrameWriter writer;
    unsigned write_source = 0;
    std::unordered_map<uint32_t, View*> views;
    // Persistent data managers by directory, opened once and kept for the host's life, so views
    // of one directory share cookies and storage.
    std::unordered_map<std::string, WebKitWebsiteDataManager*> data_managers;
};

State& state();

View* retain(View* view);
void release(View* view);

void send_frame(uint32_t view_id, HostReply kind, std::span<const uint8_t> payload);
void send_string(uint32_t view_id, HostReply kind, std::string_view text);
void send_empty(uint32_t view_id, HostReply kind);

// Carries out one op (host_operations.cpp).
void dispatch(const Frame& frame);
void create_view(uint32_t view_id, PayloadReader& reader);
void close_view(uint32_t view_id);
void close_all_views();

// Page events reported by the scripts the host adds to every page.
void on_console_message(View* view, JSCValue* message);
void on_input_report(View* view, JSCValue* report);
void on_load_changed(View* view, WebKitLoadEvent event);
void on_load_failed(View* view, const char* message);

}  // namespace kiv::wk::host
