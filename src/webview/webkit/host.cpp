// The WebKit host's entry, its frame channel to the runtime, and the making and closing of views.

#include "webview/webkit/host.h"
#include "webview/webkit/host_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kiv::wk {

namespace host {

namespace {

// Added to every page at document start: console calls go to the runtime (each argument as JSON,
// or as the JSON string of its text when it has no JSON form), and the input events the host
// synthesises are reported once the page has handled them, so their ops answer after that.
constexpr std::string_view page_script = R"JS((() => {
  const post = (name, value) => { try { window.webkit.messageHandlers[name].postMessage(value); } catch (e) {} };
  const text = (value) => {
    try { const json = JSON.stringify(value); if (json !== undefined) return json; } catch (e) {}
    try { return JSON.stringify(String(value)); } catch (e) { return '""'; }
  };
  for (const type of ['log', 'warn', 'error', 'info', 'debug', 'trace', 'dir']) {
    const original = console[type];
    if (typeof original !== 'function') continue;
    console[type] = function (...args) {
      post('kivConsole', [type, ...args.map(text)]);
      return original.apply(console, args);
    };
  }
  const options = { capture: true, passive: true };
  addEventListener('mouseup', () => post('kivInput', 'mouseup'), options);
  addEventListener('keyup', () => post('kivInput', 'keyup'), options);
  addEventListener('wheel', () => requestAnimationFrame(() => requestAnimationFrame(() => post('kivInput', 'wheel'))), options);
})();)JS";

// The one State of the process, reached through state(). It is null until run_host allocates it,
// so nothing that calls state() may run before that; it is not freed, because the process ends
// through _exit.
State* host_state = nullptr;

// Passes the view as the handler's user data. destroy_view relies on this: it finds the handlers
// to disconnect by that same pointer, so a handler connected with other data would outlive its
// view.
void connect(gpointer instance, const char* signal, GCallback handler, View* view)
{
    state().gtk.signal_connect_data(instance, signal, handler, view, nullptr, GConnectFlags(0));
}

// Receives what the page script posts under kivConsole: an array with the console method's name
// first and one JSON string per argument after it. The value belongs to `result`, so it is good
// only during this call unless a reference is taken.
void handle_console(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    View* view = static_cast<View*>(data);
    if (!view->closed)
        on_console_message(view, state().gtk.javascript_result_value(result));
}

void handle_input_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    View* view = static_cast<View*>(data);
    if (!view->closed)
        on_input_report(view, state().gtk.javascript_result_value(result));
}

void handle_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    View* view = static_cast<View*>(data);
    if (!view->closed)
        on_load_changed(view, event);
}

// Returning TRUE marks the failure as handled, which keeps WebKit from loading its own error page
// over the view. A missing error or message is passed on as an empty text.
gboolean handle_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    View* view = static_cast<View*>(data);
    if (!view->closed)
        on_load_failed(view, error && error->message ? error->message : "");
    return TRUE;
}

// No context menu: a right click must not leave a menu open over the page.
gboolean handle_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

// Runs when release drops the last reference. The order matters: mark the view closed, remove its
// timers, disconnect its signals, and only then stop the load and drop the objects, so that no
// callback reaches a view that is half gone or deleted.
void destroy_view(View* view)
{
    Library& gtk = state().gtk;
    view->closed = true;
    // GLib source ids start at 1, so 0 stands for no timer.
    if (view->input_timer)
        gtk.source_remove(view->input_timer);
    if (view->scroll_timer)
        gtk.source_remove(view->scroll_timer);
    view->input_timer = view->scroll_timer = 0;
    auto disconnect = [&](gpointer instance) {
        gtk.signal_handlers_disconnect_matched(instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, view);
    };
    if (view->web_view) {
        // Disconnecting comes first because stopping a load can itself emit load-failed, which
        // would otherwise call back into this view.
        disconnect(view->web_view);
        gtk.stop_loading(view->web_view);
    }
    if (view->content) {
        disconnect(view->content);
        gtk.object_unref(view->content);
        view->content = nullptr;
    }
    // Destroying the window destroys the web view it holds.
    if (GtkWidget* window = view->window) {
        // Both pointers are cleared before the destroy call, so code that runs during it finds
        // null and not a dying widget.
        view->window = nullptr;
        view->web_view = nullptr;
        gtk.widget_destroy(window);
    }
    if (view->context) {
        gtk.object_unref(view->context);
        view->context = nullptr;
    }
    delete view;
}

void watch_writable();

// Ends the watch when the flush succeeds or fails for good; only EAGAIN keeps it, to try again
// once the socket has room. Zeroing write_source along with the removal lets watch_writable
// install a new watch later.
gboolean on_writable(gint, GIOCondition, gpointer)
{
    State& s = state();
    if (s.writer.flush(s.fd) || errno != EAGAIN) {
        s.write_source = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Keeps at most one write watch: while write_source is set, further queued frames wait for the
// watch already there.
void watch_writable()
{
    State& s = state();
    if (!s.write_source)
        s.write_source = s.gtk.unix_fd_add(s.fd, G_IO_OUT, on_writable, nullptr);
}

// Only asks the main loop to end. Control goes back to the caller first, and run_host exits once
// main_loop_run returns.
void stop()
{
    close_all_views();
    state().gtk.main_loop_quit(state().main_loop);
}

// Drains the socket first and handles the frames afterwards. With 10000 bytes waiting, the reads
// may bring 4096, 4096 and 1808, and the next one fails with EAGAIN and ends the loop; this needs
// the descriptor to be non-blocking. An incomplete frame stays in the reader until the next
// wakeup.
gboolean on_readable(gint fd, GIOCondition, gpointer)
{
    State& s = state();
    for (;;) {
        uint8_t* space = s.reader.reserve(4096);
        ssize_t count = read(fd, space, 4096);
        if (count > 0) {
            s.reader.commit(static_cast<size_t>(count));
            continue;
        }
        // Every reserve is paired with a commit; after a read that brought nothing, the reserved
        // space is given back with a count of 0.
        s.reader.commit(0);
        if (count < 0 && errno == EINTR)
            continue;
        // Frames read earlier in this same call are not dispatched, since their replies would have
        // no reader.
        if (count == 0) {
            // The runtime closed its end: the host's work is over.
            stop();
            return G_SOURCE_REMOVE;
        }
        break;
    }
    Frame frame;
    for (;;) {
        FrameReader::Status status = s.reader.next(frame);
        if (status == FrameReader::Status::need_more)
            break;
        // A broken stream offers no point from which to read on, so the host shuts down as it does
        // when the socket closes.
        if (status == FrameReader::Status::corrupt) {
            stop();
            return G_SOURCE_REMOVE;
        }
        dispatch(frame);
    }
    s.reader.compact();
    return G_SOURCE_CONTINUE;
}

// Writes the whole line in one call straight to descriptor 2, then leaves through _exit, which
// runs no exit handlers or static destructors.
[[noreturn]] void fail(const std::string& message)
{
    std::string line = "webview-host: " + message + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
    _exit(70);
}

}  // namespace

State& state() { return *host_state; }

View* retain(View* view)
{
    view->ref_count++;
    return view;
}

// create_view takes no extra reference and close_view releases one, so a new View has to start
// with a count of 1. Code that needs a view beyond the current callback pairs retain with release.
void release(View* view)
{
    if (--view->ref_count == 0)
        destroy_view(view);
}

// The writer tries the socket itself; only a `queued` result needs the write watch, which sends
// the rest from the main loop.
void send_frame(uint32_t view_id, HostReply kind, std::span<const uint8_t> payload)
{
    State& s = state();
    if (s.writer.send(s.fd, view_id, static_cast<uint8_t>(kind), payload) == FrameWriter::Result::queued)
        watch_writable();
}

void send_string(uint32_t view_id, HostReply kind, std::string_view text)
{
    PayloadWriter payload;
    payload.string(text);
    send_frame(view_id, kind, payload.bytes());
}

void send_empty(uint32_t view_id, HostReply kind) { send_frame(view_id, kind, {}); }

// Builds the view from the payload, read strictly in order: width, height, store kind and, for
// kind 1 only, a directory. An id already in use leaves the existing view untouched.
void create_view(uint32_t view_id, PayloadReader& reader)
{
    State& s = state();
    Library& gtk = s.gtk;
    uint32_t width = reader.u32();
    uint32_t height = reader.u32();
    uint8_t store_kind = reader.u8();
    std::string_view directory;
    if (store_kind == 1)
        directory = reader.string().value_or(std::string_view());
    if (s.views.contains(view_id))
        return;
    // Each side has its own default: 0 by 900 becomes 800 by 900.
    if (width == 0)
        width = 800;
    if (height == 0)
        height = 600;

    View* view = new View;
    view->view_id = view_id;
    view->width = width;
    view->height = height;

    WebKitWebsiteDataManager* manager;
    // Views that name the same directory share one data manager, and so its cookies and storage;
    // an empty or unreadable directory gets a fresh in-memory store for this view alone. For
    // /data/a the cache goes to /data/a/cache.
    if (!directory.empty()) {
        std::string path(directory);
        auto found = s.data_managers.find(path);
        if (found == s.data_managers.end()) {
            std::string cache = path + "/cache";
            auto* made = static_cast<WebKitWebsiteDataManager*>(gtk.object_new(gtk.data_manager_get_type(),
                "base-data-directory", path.c_str(), "base-cache-directory", cache.c_str(), nullptr));
            found = s.data_managers.emplace(path, made).first;
        }
        // The map keeps the reference from object_new. This second one is for the view, so both
        // branches leave exactly one for the unref after the context has taken its own.
        manager = static_cast<WebKitWebsiteDataManager*>(gtk.object_ref(found->second));
    } else {
        manager = gtk.data_manager_new_ephemeral();
    }
    view->context = gtk.web_context_new_with_manager(manager);
    gtk.object_unref(manager);

    view->content = gtk.content_manager_new();
    // The handlers are connected before the names are registered, so no message can arrive
    // unheard. The part after the colons must equal the registered name and the one the page
    // script posts to.
    connect(view->content, "script-message-received::kivConsole", G_CALLBACK(handle_console), view);
    connect(view->content, "script-message-received::kivInput", G_CALLBACK(handle_input_report), view);
    gtk.register_message_handler(view->content, "kivConsole");
    gtk.register_message_handler(view->content, "kivInput");
    std::string source(page_script);
    WebKitUserScript* script = gtk.user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    gtk.add_script(view->content, script);
    gtk.user_script_unref(script);

    // The context and the content manager can be set only at construction, hence object_new with
    // properties; the null ends the property list.
    view->web_view = static_cast<WebKitWebView*>(gtk.object_new(gtk.web_view_get_type(), "web-context", view->context,
        "user-content-manager", view->content, nullptr));
    connect(view->web_view, "load-changed", G_CALLBACK(handle_load_changed), view);
    connect(view->web_view, "load-failed", G_CALLBACK(handle_load_failed), view);
    connect(view->web_view, "context-menu", G_CALLBACK(handle_context_menu), view);

    // An undecorated top-level window of the view's size on the virtual display: mapped, so the
    // page renders and can be captured, and never given real input.
    view->window = gtk.window_new(GTK_WINDOW_TOPLEVEL);
    gtk.window_set_decorated(GTK_WINDOW(view->window), FALSE);
    gtk.window_set_default_size(GTK_WINDOW(view->window), int(width), int(height));
    gtk.window_move(GTK_WINDOW(view->window), 0, 0);
    // The window takes over the new web view's floating reference, which is why destroy_view
    // destroys only the window.
    gtk.container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->web_view));
    // A scroll moves the page at once, so its answer sees the new position.
    gtk.set_enable_smooth_scrolling(gtk.get_settings(view->web_view), FALSE);
    // Showing the widgets also creates the GdkWindow that the focus event below needs.
    gtk.widget_show_all(view->window);
    gtk.widget_grab_focus(GTK_WIDGET(view->web_view));
    // No window manager gives the window the focus on a virtual display; without it key presses
    // would reach the page but type nothing. The window is told it has the focus, as a window
    // manager would tell it.
    GdkEvent* focus = gtk.event_new(GDK_FOCUS_CHANGE);
    // event_free drops a reference to this window, so the event must be given one of its own.
    focus->focus_change.window = static_cast<GdkWindow*>(gtk.object_ref(gtk.widget_get_window(view->window)));
    focus->focus_change.send_event = TRUE;
    focus->focus_change.in = TRUE;
    gtk.event_set_device(focus, gtk.seat_get_keyboard(gtk.display_get_default_seat(gtk.display_get_default())));
    gtk.main_do_event(focus);
    gtk.event_free(focus);
    // The map holds the view's first reference, the one close_view gives up.
    s.views.emplace(view_id, view);
}

// Erases the entry before releasing, so a lookup made during the teardown no longer finds the id.
// An unknown id does nothing, and a view retained elsewhere lives on until its last release.
void close_view(uint32_t view_id)
{
    State& s = state();
    auto found = s.views.find(view_id);
    if (found == s.views.end())
        return;
    View* view = found->second;
    s.views.erase(found);
    release(view);
}

void close_all_views()
{
    State& s = state();
    // Starts again from begin() each time, because close_view erases the entry; the id is passed
    // by value, so it survives that.
    while (!s.views.empty())
        close_view(s.views.begin()->first);
}

}  // namespace host

void run_host(int fd)
{
    using namespace host;
    // on_readable reads until the socket is empty and would hang the main loop on a blocking
    // descriptor. F_GETFL also shows whether the descriptor is open at all.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        fail("descriptor " + std::to_string(fd) + " is not open");
    host_state = new State;
    State& s = *host_state;
    s.fd = fd;
    std::string error;
    if (!load_library(s.gtk, error))
        fail(error);
    Library& gtk = s.gtk;
    // The web process draws without a GPU: none exists on a virtual display.
    gtk.setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // init_check reports a missing display by its return value, where gtk_init would end the
    // process with its own message.
    if (!gtk.init_check(nullptr, nullptr))
        fail("cannot open the display (is DISPLAY set?)");
    s.main_loop = gtk.main_loop_new(nullptr, FALSE);
    // G_IO_HUP wakes the loop when the other end closes, which on_readable then sees as a read of
    // 0. The source id is not kept, since on_readable removes itself by its return value.
    gtk.unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, nullptr);
    gtk.main_loop_run(s.main_loop);
    _exit(0);
}

}  // namespace kiv::wk
