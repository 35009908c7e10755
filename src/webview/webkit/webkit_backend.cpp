// The WebKit back end's connection to its host child.

#include "webview/webkit/webkit_backend.h"

#include "io/loop/socket_loop.h"
#include "platform/spawn.h"
#include "platform/sysinfo.h"
#include "webview/webkit/host_protocol.h"
#include "webview/webkit/shm_region.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

// Runs web views in a child process and talks to it in frames over a socket. The first open_view
// starts the host; later ops are encoded and sent, and on_socket feeds the replies through
// read_socket to handle_reply, which settles them on the sink given to start. A second watch
// reports the child's exit. Either the socket's end or that exit leads to lose_host, which resets
// the connection and fails what was pending. Sink calls can run script that starts another host,
// so code that continues after them compares connection numbers.
extern char** environ;

namespace kiv::wk {

namespace {

using webview::Outcome;
using webview::Slot;

constexpr uint32_t default_selector_timeout_ms = 30000;

// What the connection keeps of an open view: the slot its pending op of the operation group
// settles (the class puts history moves in a slot of its choice).
struct ViewEntry {
    // Replies do not say which slot they answer, so operation_done and operation_failed go to the
    // value last stored here.
    Slot operation_slot = Slot::input;
    bool keep_screenshot_regions = false;
    uint32_t selector_timeout = default_selector_timeout_ms;
};

class WebKitBackend;

// A started host until its exit has been reaped.
struct HostChild {
    WebKitBackend* backend;
    pid_t pid;
    // Watched for readability to learn of the exit; on_exit closes it.
    int handle;
    SocketWatch* watch;
    // Which of the back end's host connections was this host's.
    uint32_t connection;
};

class WebKitBackend final : public webview::Backend {
public:
    webview::BackendKind kind() const override { return webview::BackendKind::webkit; }

    // The host starts with the first view, which says where its output goes. WebKitGTK draws on
    // a display: without one there is no back end to start.
    bool start(webview::Sink* sink) override
    {
        // Taken even when a host is already running, so later replies go to the new sink.
        sink_ = sink;
        if (running())
            return true;
        const char* x11 = getenv("DISPLAY");
        const char* wayland = getenv("WAYLAND_DISPLAY");
        // A variable that is set but empty counts as no display.
        bool display = (x11 && *x11) || (wayland && *wayland);
        return display && plat::executable_path().has_value();
    }

    uint32_t open_view(const webview::OpenOptions& options) override
    {
        if (!running() && !spawn_host(options))
            return 0;
        // Numbering goes on across hosts, so a view lost with one host does not share its id with
        // the first view of the next. It starts at 1 because 0 reports failure.
        uint32_t view_id = next_view_id_++;
        PayloadWriter payload;
        // The layout is width, height and a flag byte; the directory follows only when the flag is
        // 1.
        payload.u32(options.width).u32(options.height);
        if (options.data_store_directory.empty())
            payload.u8(0);
        else
            payload.u8(1).string(options.data_store_directory);
        // Ops for this view can only come after it is in views_, and the writer keeps frames in
        // order, so the host reads create_view first.
        send(view_id, HostOp::create_view, payload);
        views_.emplace(view_id, ViewEntry {});
        if (!holding_ && loop_) {
            // One hold covers however many views are open; the flag keeps hold(true) and
            // hold(false) paired.
            holding_ = true;
            loop_->hold(true);
        }
        return view_id;
    }

    void close_view(uint32_t view_id) override
    {
        // With the entry gone, replies still on their way for this view are dropped by
        // handle_reply, and a second close sends nothing. The host itself keeps running after its
        // last view closes.
        if (!views_.erase(view_id))
            return;
        send(view_id, HostOp::close_view, PayloadWriter());
        if (views_.empty())
            let_loop_go();
    }

    bool navigate(uint32_t view_id, std::string_view url) override
    {
        PayloadWriter payload;
        payload.string(url);
        return send_op(view_id, HostOp::navigate, payload);
    }

    bool go_back(uint32_t view_id, Slot slot) override { return send_operation(view_id, HostOp::go_back, slot, {}); }
    bool go_forward(uint32_t view_id, Slot slot) override
    {
        return send_operation(view_id, HostOp::go_forward, slot, {});
    }
    bool reload(uint32_t view_id, Slot slot) override { return send_operation(view_id, HostOp::reload, slot, {}); }

    bool evaluate(uint32_t view_id, std::string_view script) override
    {
        PayloadWriter payload;
        payload.string(script);
        return send_op(view_id, HostOp::evaluate, payload);
    }

    bool screenshot(uint32_t view_id, webview::ScreenshotFormat format, int32_t quality) override
    {
        PayloadWriter payload;
        // A negative quality means the default and anything above 100 is capped before it is
        // narrowed to a byte: -1 becomes 80, 150 becomes 100, and 0 stays 0.
        payload.u8(uint8_t(format)).u8(quality < 0 ? default_screenshot_quality : uint8_t(quality > 100 ? 100 : quality));
        return send_op(view_id, HostOp::screenshot, payload);
    }

    bool click_at(uint32_t view_id, double x, double y, webview::MouseButton button, uint8_t modifiers,
        uint8_t count) override
    {
        PayloadWriter payload;
        payload.f32(float(x)).f32(float(y)).u8(uint8_t(button)).u8(modifiers).u8(count);
        return send_operation(view_id, HostOp::click, Slot::input, payload);
    }

    bool click_selector(uint32_t view_id, std::string_view selector, webview::MouseButton button, uint8_t modifiers,
        uint8_t count) override
    {
        PayloadWriter payload;
        // An unknown view gets the default timeout here and is then refused by send_operation, so
        // the lookup needs no check of its own.
        payload.u32(selector_timeout(view_id)).u8(uint8_t(button)).u8(modifiers).u8(count).string(selector);
        return send_operation(view_id, HostOp::click_selector, Slot::input, payload);
    }

    bool type(uint32_t view_id, std::string_view text) override
    {
        PayloadWriter payload;
        payload.string(text);
        return send_operation(view_id, HostOp::type, Slot::input, payload);
    }

    bool press(uint32_t view_id, std::string_view key, uint8_t modifiers) override
    {
        PayloadWriter payload;
        std::optional<KeyIndex> index = key_index_of(key);
        // A named key is sent as its index alone, any other text as index 0 followed by the text.
        // "Enter" gives 1 and the modifiers; "a" gives 0, the modifiers and the string "a".
        payload.u8(uint8_t(index.value_or(KeyIndex::character))).u8(modifiers);
        if (!index)
            payload.string(key);
        return send_operation(view_id, HostOp::press, Slot::input, payload);
    }

    bool scroll(uint32_t view_id, double dx, double dy) override
    {
        PayloadWriter payload;
        payload.f32(float(dx)).f32(float(dy));
        return send_operation(view_id, HostOp::scroll, Slot::input, payload);
    }

    bool scroll_to(uint32_t view_id, std::string_view selector, std::string_view block) override
    {
        static constexpr std::string_view blocks[] = { "start", "center", "end", "nearest" };
        // The position in the table is the value sent, so its order is part of the protocol. "end"
        // gives 2, and an unknown word keeps 1, the same as "center".
        uint8_t block_index = 1;
        for (uint8_t i = 0; i < 4; i++) {
            if (blocks[i] == block)
                block_index = i;
        }
        PayloadWriter payload;
        payload.u32(selector_timeout(view_id)).u8(block_index).string(selector);
        return send_operation(view_id, HostOp::scroll_to_selector, Slot::input, payload);
    }

    bool resize(uint32_t view_id, uint32_t width, uint32_t height) override
    {
        PayloadWriter payload;
        payload.u32(width).u32(height);
        return send_operation(view_id, HostOp::resize, Slot::input, payload);
    }

    void kill() override
    {
        // Only sends the signal. The watches notice the death and do the cleanup, so views_ and
        // socket_ are still in place when this returns.
        if (child_)
            ::kill(child_->pid, SIGKILL);
    }

    void keep_screenshot_regions(uint32_t view_id, bool keep)
    {
        auto found = views_.find(view_id);
        if (found != views_.end())
            found->second.keep_screenshot_regions = keep;
    }

    void set_selector_timeout(uint32_t view_id, uint32_t milliseconds)
    {
        auto found = views_.find(view_id);
        if (found != views_.end())
            found->second.selector_timeout = milliseconds;
    }

private:
    // The socket is the sign of a live connection: spawn_host sets it and lose_host clears it.
    // child_ will not do for this, as it can outlast the connection until the exit is reaped.
    bool running() const { return socket_ != nullptr; }

    uint32_t selector_timeout(uint32_t view_id) const
    {
        auto found = views_.find(view_id);
        return found == views_.end() ? default_selector_timeout_ms : found->second.selector_timeout;
    }

    // Starts this same executable again, told by an environment variable to serve as the host,
    // with a socket as its descriptor 3. On success the socket and the process are both watched
    // and running() turns true; on failure no child or descriptor is left over.
    bool spawn_host(const webview::OpenOptions& open)
    {
        std::optional<std::string_view> executable = plat::executable_path();
        if (!executable)
            return false;
        // A copy, because argv needs writable, terminated text that lasts through the spawn.
        std::string path(*executable);
        char* argv[] = { path.data(), nullptr };
        // Our environment, with the descriptor the host serves on.
        std::vector<char*> envp;
        for (char** entry = environ; entry && *entry; entry++) {
            // Leaves out an inherited setting so that the variable appears just once. The 26
            // characters include the "=", so a longer name with the same beginning is kept.
            if (strncmp(*entry, "KIV_INTERNAL_WEBVIEW_HOST=", 26) != 0)
                envp.push_back(*entry);
        }
        std::string host_variable = "KIV_INTERNAL_WEBVIEW_HOST=3";
        // envp holds bare pointers, so host_variable has to live until the spawn is done.
        envp.push_back(host_variable.data());
        envp.push_back(nullptr);

        using Kind = plat::SpawnStdio::Kind;
        auto inherit_or_ignore = [](webview::Stdio choice) {
            return plat::SpawnStdio { choice == webview::Stdio::inherit ? Kind::inherit : Kind::ignore, -1 };
        };
        plat::SpawnOptions options;
        options.path = path.c_str();
        options.argv = argv;
        options.envp = envp.data();
        // The position in the list is the descriptor number in the child; the socket must stay
        // fourth to match the 3 in the variable above.
        options.stdio = { { Kind::ignore, -1 }, inherit_or_ignore(open.stdout_choice), inherit_or_ignore(open.stderr_choice),
            { Kind::socket, -1 } };
        plat::SpawnResult spawned;
        if (plat::spawn_process_posix(options, spawned) != 0)
            return false;
        int fd = spawned.parent_fds.size() > 3 ? spawned.parent_fds[3] : -1;
        int process_handle = plat::open_process_handle(spawned.pid);
        loop_ = SocketLoop::thread_loop();
        // The child already runs here, so giving up means undoing everything: close what was
        // opened, kill the child and reap it on the spot, since no watch exists to do that later.
        if (fd < 0 || process_handle < 0 || !loop_) {
            if (fd >= 0)
                close(fd);
            if (process_handle >= 0)
                close(process_handle);
            ::kill(spawned.pid, SIGKILL);
            int status;
            struct rusage usage;
            plat::reap_child(spawned.pid, true, status, usage);
            return false;
        }
        int flags = fcntl(fd, F_GETFL);
        // read_socket reads until EAGAIN and send expects a full socket to refuse bytes; a
        // blocking descriptor would stall the loop in both.
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        fd_ = fd;
        reader_.clear();
        writer_.clear();
        socket_ = loop_->create_watch(fd, this, &WebKitBackend::on_socket);
        // Only readability at first. Watching for writability with nothing queued would wake the
        // loop for no work.
        socket_->set(true, false);
        // Raised before the HostChild is made, so the child carries the number of its own
        // connection.
        connection_++;
        // An earlier host that was lost but not yet reaped may still be stored here. Its record is
        // not leaked: its own watch holds it, and on_exit deletes it.
        child_ = new HostChild { this, spawned.pid, process_handle, nullptr, connection_ };
        // The record comes first because the watch takes it as its context; the watch is then
        // stored in it.
        child_->watch = loop_->create_watch(process_handle, child_, &WebKitBackend::on_exit);
        child_->watch->set(true, false);
        return true;
    }

    void send(uint32_t view_id, HostOp op, const PayloadWriter& payload)
    {
        if (!running())
            return;
        FrameWriter::Result result = writer_.send(fd_, view_id, uint8_t(op), payload.bytes());
        // Asks for writable events until on_socket has flushed the queue.
        if (result == FrameWriter::Result::queued)
            socket_->set(true, true);
    }

    // An op whose answer settles a slot; false when it cannot be sent (the class rejects).
    bool send_op(uint32_t view_id, HostOp op, const PayloadWriter& payload)
    {
        if (!running() || !views_.contains(view_id))
            return false;
        send(view_id, op, payload);
        return true;
    }

    bool send_operation(uint32_t view_id, HostOp op, Slot slot, const PayloadWriter& payload)
    {
        auto found = views_.find(view_id);
        if (!running() || found == views_.end())
            return false;
        found->second.operation_slot = slot;
        send(view_id, op, payload);
        return true;
    }

    static void on_socket(SocketWatch* watch, bool readable, bool writable)
    {
        auto* self = static_cast<WebKitBackend*>(watch->context);
        // Flushing comes before reading, because read_socket can end in lose_host, which closes
        // this very watch.
        if (writable && self->writer_.flush(self->fd_))
            watch->set(true, false);
        if (readable)
            self->read_socket();
    }

    void read_socket()
    {
        // A reply's settlement can run script that ends this host and starts the next one: what
        // was read here belongs to this host only.
        const uint32_t connection = connection_;
        auto still_this_host = [&] { return running() && connection_ == connection; };
        bool ended = false;
        for (;;) {
            // Each reserve has to be matched by a commit before the next step, or unfilled bytes
            // would be parsed as frames.
            uint8_t* space = reader_.reserve(65536);
            ssize_t count = read(fd_, space, 65536);
            if (count > 0) {
                reader_.commit(size_t(count));
                continue;
            }
            // Nothing was read, so the whole reserved space is cut off again, on the retry path
            // too.
            reader_.commit(0);
            if (count < 0 && errno == EINTR)
                continue;
            // A count of 0 is the end of the stream, while EAGAIN only means it is drained for
            // now. The end is just noted here, so that frames already received are still answered
            // before the host is given up.
            ended = count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        Frame frame;
        for (;;) {
            FrameReader::Status status = reader_.next(frame);
            if (status == FrameReader::Status::need_more)
                break;
            if (status == FrameReader::Status::corrupt) {
                // After a bad length there is no telling where the next frame begins, so the whole
                // connection is dropped.
                lose_host("WebView host sent a corrupt frame");
                return;
            }
            handle_reply(frame);
            // If the reply ended this host, reader_ has been cleared and may already hold the next
            // host's bytes; neither the loop nor the code after it may go on.
            if (!still_this_host())
                return;
        }
        // Waits until the loop is done, because each frame's payload points into the buffer that
        // this shifts.
        reader_.compact();
        if (ended)
            lose_host("WebView host process died");
    }

    // A host's exit, reaped whether or not it is still the current host (a lost host's exit may
    // come after the next one started).
    static void on_exit(SocketWatch* watch, bool, bool)
    {
        auto* child = static_cast<HostChild*>(watch->context);
        WebKitBackend* self = child->backend;
        int status = 0;
        struct rusage usage;
        int reaped = plat::reap_child(child->pid, false, status, usage);
        // Not exited yet: the watch and the record stay for a later event.
        if (reaped == 0)
            return;
        // The watch goes before the handle it watches and the record it has as context. What is
        // needed afterwards is copied out before the delete.
        watch->close();
        close(child->handle);
        bool current = self->child_ == child;
        uint32_t connection = child->connection;
        delete child;
        if (!current)
            return;
        // Cleared before reading, since the script run by a reply may start a new host and store
        // its child here; clearing later would wipe that one.
        self->child_ = nullptr;
        // The host's last replies come before its exit is reported. Reading them can end the
        // connection and run script that starts the next host: that one is not lost with this.
        auto still_this_host = [&] { return self->running() && self->connection_ == connection; };
        if (still_this_host())
            self->read_socket();
        // If read_socket met the end of the stream, it has already called lose_host with its own
        // message, and the exit status below goes unused.
        if (!still_this_host())
            return;
        std::string message = "WebView host process exited";
        // The status is only meaningful when a child was really reaped. After kill() the text ends
        // in "signal 9".
        if (reaped > 0 && WIFSIGNALED(status))
            message = "WebView host process killed by signal " + std::to_string(WTERMSIG(status));
        self->lose_host(message);
    }

    // The host is gone: every pending op of every view fails with `message`; its views are
    // forgotten, so their later ops reject at once instead of reaching a new host.
    void lose_host(const std::string& message)
    {
        // Makes a second report of the same loss harmless, as the socket's end and the exit can
        // both arrive.
        if (!running())
            return;
        SocketWatch* socket = socket_;
        // From here on running() is false. child_ is left alone, because the process may still be
        // alive and on_exit has yet to reap it.
        socket_ = nullptr;
        socket->close();
        close(fd_);
        fd_ = -1;
        reader_.clear();
        writer_.clear();
        views_.clear();
        let_loop_go();
        // Comes last: the sink may open a view at once, and spawn_host must then find the old
        // connection fully taken down.
        if (sink_)
            sink_->backend_lost(message);
    }

    void let_loop_go()
    {
        // Reached from both close_view and lose_host; the flag lets only the first call after a
        // hold release it.
        if (holding_ && loop_) {
            holding_ = false;
            loop_->hold(false);
            loop_->wakeup_from_own_thread();
        }
    }

    void handle_reply(const Frame& frame)
    {
        // Replies for a view that was closed in the meantime end here.
        auto found = views_.find(frame.view_id);
        if (found == views_.end() || !sink_)
            return;
        uint32_t id = frame.view_id;
        webview::Sink& sink = *sink_;
        PayloadReader reader(frame.payload);
        // Takes the message from the reader's current position, so a case must not read other
        // fields before calling it. The text points into the frame and is passed on without a
        // copy.
        auto fail = [&](Slot slot) {
            std::string_view message = reader.string().value_or(std::string_view());
            sink.settle(id, slot, Outcome { Outcome::Kind::error, message, {} });
        };
        switch (static_cast<HostReply>(frame.kind)) {
        case HostReply::navigate_done:
            sink.settle(id, Slot::navigation, Outcome {});
            break;
        case HostReply::navigate_failed:
            sink.set_loading(id, false);
            fail(Slot::navigation);
            break;
        case HostReply::evaluate_result: {
            std::string_view json = reader.string().value_or(std::string_view());
            // An empty text stands for a result without a value and settles with a plain Outcome
            // instead of JSON.
            sink.settle(id, Slot::evaluate, json.empty() ? Outcome {} : Outcome { Outcome::Kind::json, json, {} });
            break;
        }
        case HostReply::evaluate_failed:
            fail(Slot::evaluate);
            break;
        case HostReply::screenshot_ready: {
            std::string_view name = reader.string().value_or(std::string_view());
            uint32_t size = reader.u32();
            int error = 0;
            // The mapping lasts until the end of this case, so the sink must be done with the
            // bytes when settle returns. Unless the view keeps its regions, the name is already
            // gone by then. A size of 0 fails with EINVAL and settles as an error.
            MappedRegion region = MappedRegion::open(name, size, !found->second.keep_screenshot_regions, error);
            if (!region) {
                std::string message = std::string("shm: ") + strerror(error);
                sink.settle(id, Slot::screenshot, Outcome { Outcome::Kind::error, message, {} });
            } else {
                sink.settle(id, Slot::screenshot, Outcome { Outcome::Kind::image, name, region.bytes() });
            }
            break;
        }
        case HostReply::screenshot_failed:
            fail(Slot::screenshot);
            break;
        case HostReply::operation_done:
            sink.settle(id, found->second.operation_slot, Outcome {});
            break;
        case HostReply::operation_failed:
            sink.set_loading(id, false);
            fail(found->second.operation_slot);
            break;
        case HostReply::navigated: {
            std::string_view url = reader.string().value_or(std::string_view());
            std::string_view title = reader.string().value_or(std::string_view());
            // The view's address, title and loading state are brought up to date before navigated
            // announces the load.
            sink.set_url(id, url);
            sink.set_title(id, title);
            sink.set_loading(id, false);
            sink.navigated(id, url, {});
            break;
        }
        case HostReply::navigation_failed: {
            std::string_view message = reader.string().value_or(std::string_view());
            sink.set_loading(id, false);
            // A successful load passes an empty error to navigated, so an empty message is
            // replaced to keep the failure recognizable.
            sink.navigated(id, {}, message.empty() ? std::string_view("navigation failed") : message);
            break;
        }
        case HostReply::console_message:
            forward_console(id, reader);
            break;
        // Kinds this side does not know are ignored, and the connection goes on.
        default:
            break;
        }
    }

    // The arguments come as one JSON text each; the sink takes them as one JSON array.
    void forward_console(uint32_t id, PayloadReader& reader)
    {
        std::string_view type = reader.string().value_or(std::string_view());
        if (type.empty())
            type = "log";
        uint32_t count = reader.u32();
        std::string arguments = "[";
        // Ends with the payload even if the count promises more: a count of 3 with only 1 and "a"
        // present gives [1,"a"].
        for (uint32_t i = 0; i < count && reader.remaining(); i++) {
            std::string_view argument = reader.string().value_or(std::string_view());
            if (i)
                arguments += ',';
            // An empty argument would leave a gap such as [1,,2], which is not JSON, so null takes
            // its place.
            arguments += argument.empty() ? std::string_view("null") : argument;
        }
        arguments += ']';
        sink_->console_message(id, type, arguments);
    }

    webview::Sink* sink_ = nullptr;
    SocketLoop* loop_ = nullptr;
    SocketWatch* socket_ = nullptr;
    // The newest host started, or null once its exit is reaped; older ones are reachable only
    // through their watches.
    HostChild* child_ = nullptr;
    int fd_ = -1;
    // True between hold(true) and hold(false) on loop_.
    bool holding_ = false;
    FrameReader reader_;
    FrameWriter writer_;
    std::unordered_map<uint32_t, ViewEntry> views_;
    uint32_t next_view_id_ = 1;
    // Counts the hosts started, so a host's exit is told from the next one's connection.
    uint32_t connection_ = 0;
};

WebKitBackend& the_backend()
{
    // Created on first use and never deleted, so the pointers to it held by watches and HostChild
    // records stay valid until the process ends.
    static WebKitBackend* backend = new WebKitBackend;
    return *backend;
}

}  // namespace

webview::Backend* webkit_backend() { return &the_backend(); }

// Callers outside get at these settings through free functions because the class is local to this
// file. An id that is not open is ignored.
void keep_screenshot_regions(uint32_t view_id, bool keep) { the_backend().keep_screenshot_regions(view_id, keep); }

void set_selector_timeout(uint32_t view_id, uint32_t milliseconds)
{
    the_backend().set_selector_timeout(view_id, milliseconds);
}

// Passes the getter and not the object, so this line by itself constructs no back end.
void register_webkit_backend() { webview::register_backend(webview::BackendKind::webkit, &webkit_backend); }

}  // namespace kiv::wk
