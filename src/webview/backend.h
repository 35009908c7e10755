#pragma once
// What a web-view back end provides to the `WebView` class, engine-free. The class keeps the view
// record (size, url, title, loading, the five promise slots) and dispatches every operation on the
// view's back end; a native back end (WebKit) implements `Backend` and reports through `Sink`,
// which the class's binding implements by settling slots and updating the record. Every call runs
// on the JavaScript thread of the view's global object.

#include <cstdint>
#include <span>
#include <string_view>

namespace kiv::webview {

// Numbered as scripts see `backend`: 0 "webkit", 1 "chrome".
enum class BackendKind : uint8_t { webkit = 0, chrome = 1 };

// The view's promise slots; at most one operation per slot is in flight.
enum class Slot : uint8_t { navigation = 0, evaluate = 1, screenshot = 2, input = 3, cdp = 4 };
inline constexpr unsigned slot_count = 5;

enum class ScreenshotFormat : uint8_t { png = 0, jpeg = 1, webp = 2 };
enum class ScreenshotEncoding : uint8_t { blob = 0, buffer = 1, base64 = 2, shmem = 3 };
enum class Stdio : uint8_t { ignore = 0, inherit = 1 };

// Modifier bits of clicks and key presses.
enum ModifierBits : uint8_t { modifier_shift = 1, modifier_control = 2, modifier_alt = 4, modifier_meta = 8 };

enum class MouseButton : uint8_t { left = 0, right = 1, middle = 2 };

// How a slot settles. `text` is UTF-8 in every case: JSON for `json` (an evaluate result), the
// message of `error`; `bytes` for `image` (already encoded as the requested format).
struct Outcome {
    enum class Kind : uint8_t { undefined = 0, json = 1, image = 2, error = 3 };
    Kind kind = Kind::undefined;
    std::string_view text;
    std::span<const uint8_t> bytes;
};

// What the class hands the back end at construction; strings live for the call only.
struct OpenOptions {
    uint32_t width = 800;
    uint32_t height = 600;
    std::string_view data_store_directory;  // empty: ephemeral
    Stdio stdout_choice = Stdio::ignore;
    Stdio stderr_choice = Stdio::ignore;
};

// Implemented by the class's binding: how replies and events reach the view record.
class Sink {
public:
    virtual ~Sink() = default;
    // Takes the slot's promise out, lowers the pending count and settles it with `outcome`;
    // a slot that is empty (or a view that is gone) ignores it.
    virtual void settle(uint32_t view_id, Slot slot, const Outcome& outcome) = 0;
    virtual void set_url(uint32_t view_id, std::string_view url) = 0;
    virtual void set_title(uint32_t view_id, std::string_view title) = 0;
    virtual void set_loading(uint32_t view_id, bool loading) = 0;
    // A navigation ended (the onNavigated / onNavigationFailed callbacks); `error` empty on success.
    virtual void navigated(uint32_t view_id, std::string_view url, std::string_view error) = 0;
    // A console call in the page: its type ("log", "warning", ...) and its arguments as a JSON array.
    virtual void console_message(uint32_t view_id, std::string_view type, std::string_view arguments_json) = 0;
    // The back end's process or connection is gone: every pending slot of every view of this back
    // end rejects with `message`, and its views stay registered until closed.
    virtual void backend_lost(std::string_view message) = 0;
};

// One back end for the whole process. Every operation returns false when the back end cannot
// take requests (the class then rejects with its "not running" message); otherwise the slot's
// promise is settled later through the sink.
class Backend {
public:
    virtual ~Backend() = default;
    virtual BackendKind kind() const = 0;
    // Starts the back end's process on first use (again after it was lost); false when it cannot.
    virtual bool start(Sink* sink) = 0;
    // A new view; 0 when the back end could not make one. Ids are never reused within a process.
    virtual uint32_t open_view(const OpenOptions& options) = 0;
    virtual void close_view(uint32_t view_id) = 0;

    // Slot navigation (WebKit: goBack, goForward and reload use the input slot).
    virtual bool navigate(uint32_t view_id, std::string_view url) = 0;
    virtual bool go_back(uint32_t view_id, Slot slot) = 0;
    virtual bool go_forward(uint32_t view_id, Slot slot) = 0;
    virtual bool reload(uint32_t view_id, Slot slot) = 0;
    // Slot evaluate: the script is one expression; the result settles as JSON (or undefined).
    virtual bool evaluate(uint32_t view_id, std::string_view script) = 0;
    // Slot screenshot: the encoded image settles as `image`; quality 0 to 100, or -1 for none.
    virtual bool screenshot(uint32_t view_id, ScreenshotFormat format, int32_t quality) = 0;
    // Slot input.
    virtual bool click_at(uint32_t view_id, double x, double y, MouseButton button, uint8_t modifiers, uint8_t count) = 0;
    virtual bool click_selector(uint32_t view_id, std::string_view selector, MouseButton button, uint8_t modifiers,
                                uint8_t count) = 0;
    virtual bool type(uint32_t view_id, std::string_view text) = 0;
    // `key` is a key name of key_tables.h ("Enter", "a", "ArrowLeft", ...).
    virtual bool press(uint32_t view_id, std::string_view key, uint8_t modifiers) = 0;
    virtual bool scroll(uint32_t view_id, double dx, double dy) = 0;
    virtual bool scroll_to(uint32_t view_id, std::string_view selector, std::string_view block) = 0;
    virtual bool resize(uint32_t view_id, uint32_t width, uint32_t height) = 0;

    // WebView.closeAll() and exit: SIGKILL to the back end's process; the loss reaches the sink
    // when its exit is seen.
    virtual void kill() = 0;
};

// The native back ends register themselves at start-up; the class asks for one by kind and gets
// null when the build has none (the class then throws ERR_DLOPEN_FAILED).
void register_backend(BackendKind kind, Backend* (*instance)());
Backend* backend_of(BackendKind kind);

}  // namespace kiv::webview
