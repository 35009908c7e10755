// How the WebKit host carries out each op in WebKitGTK and answers it: navigation, evaluation,
// screenshots through shared memory, synthetic mouse, keyboard and wheel input, and the page
// events it reports back.

#include "webview/webkit/host_state.h"
#include "webview/webkit/shm_region.h"

#include "base/escape_writers.h"
#include "image/image_codecs.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kiv::wk::host {

namespace {

// The shared table in the host's state; its entries are null until load_library has filled them.
Library& gtk() { return state().gtk; }

// How long a synthetic input waits for the page's report before it is answered anyway.
constexpr unsigned input_report_timeout_ms = 2000;

// Lets a failure found before the op runs arrive as the same kind of reply the op itself would
// fail with, so a screenshot of an unknown view answers screenshot_failed. Ops without a kind of
// their own share operation_failed.
HostReply error_kind_of(HostOp op)
{
    switch (op) {
    case HostOp::navigate:
        return HostReply::navigate_failed;
    case HostOp::evaluate:
        return HostReply::evaluate_failed;
    case HostOp::screenshot:
        return HostReply::screenshot_failed;
    default:
        return HostReply::operation_failed;
    }
}

// Sends the failure itself when the id is unknown, so a caller that gets null just returns; a
// second reply would answer the op twice.
View* find_view(uint32_t view_id, HostOp op)
{
    auto found = state().views.find(view_id);
    if (found != state().views.end())
        return found->second;
    send_string(view_id, error_kind_of(op), "invalid viewId");
    return nullptr;
}

// Takes ownership of a GLib string: copies it, then frees the original. Null becomes empty text.
std::string owned_text(gchar* text)
{
    std::string copy = text ? text : "";
    gtk().free(text);
    return copy;
}

// A script string literal of `text` (JSON's form), so page scripts take op arguments without
// any parsing of our own in the page.
std::string quoted(std::string_view text)
{
    // The selector a[name="q"] becomes "a[name=\"q\"]", so quotes, backslashes and line breaks in
    // an argument cannot end the literal early.
    fmt::StringSink sink;
    fmt::write_json_string(text, sink, fmt::TextEncoding::utf8);
    return std::move(sink.text);
}

// Calls an asynchronous function body in the page's world; `done` receives the view (still
// retained until it returns), the result or the error text.
using ScriptDone = void (*)(View* view, JSCValue* value, const char* error);

}  // namespace

// One script call in flight. It is allocated by call_script, listed in the view's script_calls and
// deleted by on_script_finished. The type stays outside the unnamed namespace because the view's
// record, declared in another file, points to it.
struct ScriptCall {
    View* view;
    ScriptDone done;
    // Set once `done` ran: by the call's own end, or by the commit of a new document.
    bool answered = false;
};

namespace {

// What a script call of a document that a navigation replaced answers, as Chrome words it.
constexpr const char* navigated_away = "Inspected target navigated or closed";

// Runs once for each call, even when the call was already answered by a new document or its view
// was closed. Finishing it here is what frees the result, the record and the reference to the
// view, so only the `done` step is skipped in those cases.
void on_script_finished(GObject* source, GAsyncResult* result, gpointer data)
{
    ScriptCall* call = static_cast<ScriptCall*>(data);
    GError* error = nullptr;
    JSCValue* value = gtk().call_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::vector<ScriptCall*>& calls = call->view->script_calls;
    // The call leaves the list before `done` runs, so `done` can start another script on the same
    // view without this finished call still being counted as in flight.
    std::erase(calls, call);
    if (!call->view->closed && !call->answered)
        call->done(call->view, value, error ? (error->message ? error->message : "") : nullptr);
    if (value)
        gtk().object_unref(value);
    if (error)
        gtk().error_free(error);
    // Drops the reference taken in call_script. It comes after the last use of the view, since
    // this may be the reference that keeps it alive.
    release(call->view);
    delete call;
}

// Starts the script and returns at once; the answer comes later from the main loop. The retained
// reference keeps the view's record valid until then, even if the view is closed meanwhile. A null
// world name selects the page's own world, so scripts see the page's globals.
void call_script(View* view, const std::string& body, ScriptDone done)
{
    auto* call = new ScriptCall { retain(view), done };
    view->script_calls.push_back(call);
    gtk().call_function(view->web_view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
        on_script_finished, call);
}

// Gives empty text for null and for values that are not strings, so callers need no separate check
// for a script that returned undefined.
std::string value_text(JSCValue* value)
{
    if (!value || !gtk().value_is_string(value))
        return {};
    return owned_text(gtk().value_to_string(value));
}

// WebKitGTK prefixes an exception's message with where it was thrown; the page's own text is
// what follows the last ": " of that prefix ("...:1:10: TypeError: x" keeps "TypeError: x").
std::string exception_text(const char* error)
{
    std::string_view text = error;
    // The first ": " ends a prefix only if another colon stands before it, as in a source
    // position. In "TypeError: x" the part before the marker is "TypeError", which has no colon,
    // so the text stays whole.
    size_t marker = text.find(": ");
    if (marker != std::string_view::npos && text.substr(0, marker).find(':') != std::string_view::npos)
        text.remove_prefix(marker + 2);
    return std::string(text);
}

// Navigation.

void report_navigation(View* view, JSCValue* value, const char*);

// Whether loading `target` from the page at `current` is a move within the document: the two
// differ at most in the fragment, and the target has one.
bool same_document(const char* current, const char* target)
{
    // With no page loaded yet there is nothing to move within, so the load counts as a full one.
    if (!current || !*current)
        return false;
    Library& g = gtk();
    // Normalising by scheme makes equal addresses compare equal, for instance with and without the
    // scheme's default port. The encoded flag keeps percent escapes as written, so an escaped
    // slash is not taken for a real one.
    auto flags = GUriFlags(G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED);
    GUri* from = g.uri_parse(current, flags, nullptr);
    GUri* to = g.uri_parse(target, flags, nullptr);
    bool same = false;
    // Going from /a#one to /a#two is a move within the document. Going from /a#one to /a is not,
    // as the target has no fragment, and WebKit loads the page again.
    if (from && to && g.uri_get_fragment(to)) {
        gchar* left = g.uri_to_string_partial(from, G_URI_HIDE_FRAGMENT);
        gchar* right = g.uri_to_string_partial(to, G_URI_HIDE_FRAGMENT);
        same = left && right && std::string_view(left) == std::string_view(right);
        g.free(left);
        g.free(right);
    }
    if (from)
        g.uri_unref(from);
    if (to)
        g.uri_unref(to);
    return same;
}

void navigate(View* view, PayloadReader& reader)
{
    std::string url(reader.string().value_or(std::string_view()));
    // One navigation at a time for each view: the replies carry just the view id, so a second one
    // could not be told from the first.
    if (view->navigation_pending) {
        send_string(view->view_id, HostReply::navigate_failed, "navigation already pending");
        return;
    }
    // Only an absolute URL with a scheme passes, so bare text such as "page.html" is refused
    // before WebKit sees it.
    if (!gtk().uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        send_string(view->view_id, HostReply::navigate_failed, "invalid URL");
        return;
    }
    // Both flags are set before load_uri so that the load events find them. navigation_started
    // stays false until WebKit reports a start, which keeps the end of an older load from being
    // taken for this one.
    view->navigation_pending = true;
    view->navigation_started = false;
    // Compared before load_uri, because the web view's URI can change as soon as the new load is
    // requested.
    bool within_document = same_document(gtk().get_uri(view->web_view), url.c_str());
    gtk().load_uri(view->web_view, url.c_str());
    // A move to a fragment of the page shown starts no load: the navigation is over once WebKit
    // took it.
    if (within_document)
        call_script(view, "return document.title", report_navigation);
}

// Evaluation.

void evaluate_done(View* view, JSCValue* value, const char* error)
{
    // The pending flag makes sure one evaluate op gets one reply.
    if (!view->evaluate_pending)
        return;
    view->evaluate_pending = false;
    if (error)
        send_string(view->view_id, HostReply::evaluate_failed, exception_text(error));
    else
        send_string(view->view_id, HostReply::evaluate_result, value_text(value));
}

void evaluate(View* view, PayloadReader& reader)
{
    std::string_view script = reader.string().value_or(std::string_view());
    if (view->evaluate_pending) {
        send_string(view->view_id, HostReply::evaluate_failed, "evaluate already pending");
        return;
    }
    view->evaluate_pending = true;
    // The script is placed as an expression whose promise, if it is one, is awaited, and its value
    // comes back as JSON: "1 + 1" answers "2". An expression that gives undefined has no JSON
    // form, so the result is empty text.
    std::string body = "return JSON.stringify(await (";
    body += script;
    // The line break keeps a trailing // comment in the script from swallowing the closing
    // brackets.
    body += "\n))";
    call_script(view, body, evaluate_done);
}

// Screenshots.

// cairo's pixels are premultiplied ARGB words in native order; the codecs take straight RGBA.
std::expected<image::DecodedImage, image::ImageErrorKind> pixels_of(cairo_surface_t* surface)
{
    Library& g = gtk();
    // cairo may still hold drawing back; the flush has to come before the pixel memory is read.
    g.surface_flush(surface);
    int width = g.image_surface_get_width(surface);
    int height = g.image_surface_get_height(surface);
    int stride = g.image_surface_get_stride(surface);
    const uint8_t* data = g.image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0)
        return std::unexpected(image::ImageErrorKind::OutOfMemory);
    // The output is packed at four bytes a pixel, while the source rows are a stride apart and may
    // have padding at their end, so the rows are copied one by one.
    auto made = image::DecodedImage::allocate(uint32_t(width), uint32_t(height));
    if (!made)
        return made;
    uint8_t* out = made->pixels.data();
    for (int y = 0; y < height; y++) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; x++) {
            uint32_t word = row[x];
            uint32_t alpha = word >> 24;
            uint32_t red = (word >> 16) & 0xFF, green = (word >> 8) & 0xFF, blue = word & 0xFF;
            // Undoes the premultiplication with rounding: at alpha 128 a stored 64 becomes (64 *
            // 255 + 64) / 128 = 128. Opaque pixels need no change, and alpha 0 would divide by
            // zero. The cap at 255 holds a colour that exceeds its alpha inside a byte.
            if (alpha && alpha != 255) {
                red = std::min(255u, (red * 255 + alpha / 2) / alpha);
                green = std::min(255u, (green * 255 + alpha / 2) / alpha);
                blue = std::min(255u, (blue * 255 + alpha / 2) / alpha);
            }
            out[0] = uint8_t(red);
            out[1] = uint8_t(green);
            out[2] = uint8_t(blue);
            out[3] = uint8_t(alpha);
            out += 4;
        }
    }
    return made;
}

// The snapshot as an image surface (WebKit may hand another kind of surface).
cairo_surface_t* image_surface_of(cairo_surface_t* surface)
{
    Library& g = gtk();
    // Hands back the same pointer without a new reference, so the caller destroys the surface
    // once. Other kinds of surface are not converted; they give null and the screenshot fails.
    if (g.surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE)
        return surface;
    return nullptr;
}

// Ends the snapshot begun by screenshot. Each path through the checks sends one reply, and the
// cleanup below runs in all cases, including for a view closed in the meantime, which gets no
// reply.
void screenshot_done(GObject* source, GAsyncResult* result, gpointer data)
{
    View* view = static_cast<View*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = gtk().get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!view->closed && view->screenshot_pending) {
        view->screenshot_pending = false;
        uint32_t id = view->view_id;
        if (error) {
            send_string(id, HostReply::screenshot_failed, error->message ? error->message : "snapshot failed");
        } else if (!surface) {
            send_string(id, HostReply::screenshot_failed, "snapshot returned no image");
        } else if (cairo_surface_t* image_surface = image_surface_of(surface); !image_surface) {
            send_string(id, HostReply::screenshot_failed, "CGImage extraction failed");
        } else if (auto pixels = pixels_of(image_surface); !pixels) {
            send_string(id, HostReply::screenshot_failed, "image encoding failed");
        } else {
            // WebP requests get PNG bytes, as the other hosts give.
            auto encoded = view->screenshot_format == 1
                ? image::encode_jpeg(*pixels, view->screenshot_quality, false, {})
                : image::encode_png(*pixels, image::default_compression_level, {});
            if (!encoded) {
                send_string(id, HostReply::screenshot_failed, "image encoding failed");
            } else {
                // The image travels through shared memory; the reply carries just the region's
                // name and the encoded size in bytes.
                CreatedRegion region = create_region("kiv-webview", encoded->view());
                if (!region.ok()) {
                    send_string(id, HostReply::screenshot_failed, region.error);
                } else {
                    PayloadWriter payload;
                    payload.string(region.name).u32(uint32_t(encoded->size()));
                    send_frame(id, HostReply::screenshot_ready, payload.bytes());
                }
            }
        }
    }
    if (surface)
        gtk().surface_destroy(surface);
    if (error)
        gtk().error_free(error);
    // Pairs with the retain in screenshot and comes last, since the view may go with it.
    release(view);
}

void screenshot(View* view, PayloadReader& reader)
{
    uint8_t format = reader.u8();
    // The quality byte is optional: a payload that ends after the format gets the default.
    uint8_t quality = reader.remaining() ? reader.u8() : default_screenshot_quality;
    if (view->screenshot_pending) {
        send_string(view->view_id, HostReply::screenshot_failed, "screenshot already pending");
        return;
    }
    // Format and quality are kept in the view because encoding happens later, in screenshot_done.
    // The pending flag keeps a second request from overwriting them.
    view->screenshot_pending = true;
    view->screenshot_format = format;
    view->screenshot_quality = quality > 100 ? 100 : quality;
    gtk().get_snapshot(view->web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        screenshot_done, retain(view));
}

// Input.

unsigned modifier_state(uint8_t modifiers)
{
    // Bits 1, 2, 4 and 8 stand for Shift, Control, Alt (GDK's Mod1) and Meta, so 5 gives Shift
    // with Alt.
    unsigned state = 0;
    if (modifiers & 1)
        state |= GDK_SHIFT_MASK;
    if (modifiers & 2)
        state |= GDK_CONTROL_MASK;
    if (modifiers & 4)
        state |= GDK_MOD1_MASK;
    if (modifiers & 8)
        state |= GDK_META_MASK;
    return state;
}

// The one place that answers an input op. Clearing the pending flag first makes later calls do
// nothing, so a page report that arrives after the timeout does not send a second reply.
void finish_input(View* view, bool ok, std::string_view error = {})
{
    if (!view->input_pending)
        return;
    view->input_pending = false;
    view->input_wait = InputWait::none;
    if (view->input_timer) {
        gtk().source_remove(view->input_timer);
        view->input_timer = 0;
    }
    if (ok)
        send_empty(view->view_id, HostReply::operation_done);
    else
        send_string(view->view_id, HostReply::operation_failed, error);
}

// Scrolls keep their own pending flag, wait state and timer, so a scroll can overlap a click or
// key press and each is answered separately.
void finish_scroll(View* view)
{
    if (!view->scroll_pending)
        return;
    view->scroll_pending = false;
    view->scroll_wait = InputWait::none;
    if (view->scroll_timer) {
        gtk().source_remove(view->scroll_timer);
        view->scroll_timer = 0;
    }
    send_empty(view->view_id, HostReply::operation_done);
}

gboolean input_timed_out(gpointer data)
{
    View* view = static_cast<View*>(data);
    // Returning G_SOURCE_REMOVE already removes this timer. The id is cleared first so that
    // finish_input does not try to remove it again.
    view->input_timer = 0;
    // Running out of time still counts as success: the events were delivered, and a page may keep
    // its report from coming.
    finish_input(view, true);
    return G_SOURCE_REMOVE;
}

gboolean scroll_timed_out(gpointer data)
{
    View* view = static_cast<View*>(data);
    view->scroll_timer = 0;
    finish_scroll(view);
    return G_SOURCE_REMOVE;
}

// Waits for the page's report of the synthesised event; the timers are removed before the view
// is destroyed, so they may hold the record without a reference.
void await_report(View* view, InputWait wait)
{
    // The wait kind decides which report ends the op; on_input_report ignores the others.
    view->input_wait = wait;
    view->input_timer = gtk().timeout_add(input_report_timeout_ms, input_timed_out, view);
}

GdkEvent* new_event(View* view, GdkEventType type, GdkDevice* device)
{
    GdkEvent* event = gtk().event_new(type);
    // The web view has to be realised by now, because a widget has no GDK window before that.
    GdkWindow* window = gtk().widget_get_window(GTK_WIDGET(view->web_view));
    // The event owns a reference to its window, dropped by gdk_event_free.
    event->any.window = static_cast<GdkWindow*>(gtk().object_ref(window));
    event->any.send_event = TRUE;
    // GTK expects a device on input events, so it is set before the event is delivered.
    gtk().event_set_device(event, device);
    return event;
}

// Dispatches the event and then frees it, since main_do_event does not take ownership. The caller
// must not touch the event afterwards.
void deliver(GdkEvent* event)
{
    gtk().main_do_event(event);
    gtk().event_free(event);
}

uint32_t event_time()
{
    static uint32_t clock = 1;
    // A made-up clock in milliseconds that moves on by 20 for each event. The presses of a double
    // click are 40 apart, with the release between them, which is close enough to count as one
    // double click.
    return clock += 20;
}

// Sends a motion event, then a press and release for each count, and leaves the op pending until
// the page reports the mouse going up. The caller must have made sure that no other input is
// pending.
void click_at(View* view, float x, float y, uint8_t button, uint8_t modifiers, uint8_t count)
{
    Library& g = gtk();
    GdkSeat* seat = g.display_get_default_seat(g.display_get_default());
    GdkDevice* pointer = g.seat_get_pointer(seat);
    GdkWindow* window = g.widget_get_window(GTK_WIDGET(view->web_view));
    int origin_x = 0, origin_y = 0;
    g.window_get_origin(window, &origin_x, &origin_y);
    // The op numbers the buttons left 0, right 1, middle 2, while GDK has left 1, middle 2, right
    // 3. Unknown numbers fall back to left.
    unsigned gdk_button = button == 1 ? 3 : button == 2 ? 2 : 1;
    unsigned button_mask = gdk_button == 1 ? GDK_BUTTON1_MASK : gdk_button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
    unsigned state = modifier_state(modifiers);

    // The pointer is moved first so that the page has it over the target before the button goes
    // down.
    GdkEvent* motion = new_event(view, GDK_MOTION_NOTIFY, pointer);
    motion->motion.time = event_time();
    motion->motion.x = x;
    motion->motion.y = y;
    motion->motion.x_root = origin_x + x;
    motion->motion.y_root = origin_y + y;
    motion->motion.state = state;
    deliver(motion);
    // A count of 0 is taken as a single click.
    if (count == 0)
        count = 1;
    for (uint8_t n = 0; n < count; n++) {
        for (bool press : { true, false }) {
            GdkEvent* event = new_event(view, press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE, pointer);
            event->button.time = event_time();
            event->button.x = x;
            event->button.y = y;
            event->button.x_root = origin_x + x;
            event->button.y_root = origin_y + y;
            event->button.button = gdk_button;
            // GDK's state describes the moment just before the event, so the button's own mask is
            // present at its release but not at its press.
            event->button.state = press ? state : state | button_mask;
            deliver(event);
        }
    }
    view->input_pending = true;
    await_report(view, InputWait::mouse_up);
}

// Clicks, typing, key presses and selector ops share one pending slot. When it is taken, this
// sends the refusal itself and the caller just returns.
bool refuse_busy_input(View* view)
{
    if (!view->input_pending)
        return false;
    send_string(view->view_id, HostReply::operation_failed, "input operation already pending");
    return true;
}

void click(View* view, PayloadReader& reader)
{
    float x = reader.f32();
    float y = reader.f32();
    uint8_t button = reader.u8();
    uint8_t modifiers = reader.u8();
    uint8_t count = reader.u8();
    if (refuse_busy_input(view))
        return;
    click_at(view, x, y, button, modifiers, count);
}

// Waits until the element is in the viewport, the same size and place in two frames running,
// and not covered at its centre; gives the centre as "x,y".
constexpr std::string_view actionable_script = R"JS(
  const deadline = performance.now() + timeout;
  let last = null;
  for (;;) {
    const element = document.querySelector(sel);
    if (element) {
      const r = element.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const placed = r.width > 0 && r.height > 0 && x >= 0 && x < innerWidth && y >= 0 && y < innerHeight;
      if (placed && last && last.left === r.left && last.top === r.top && last.width === r.width && last.height === r.height) {
        const hit = document.elementFromPoint(x, y);
        if (hit && (hit === element || element.contains(hit))) return x + "," + y;
      }
      last = placed ? r : null;
    } else {
      last = null;
    }
    if (performance.now() > deadline) throw "timeout waiting for '" + sel + "' to be actionable";
    await new Promise(resolve => requestAnimationFrame(resolve));
  }
)JS";

// Looks for the element once before it checks the deadline, so a timeout of 0 still works for an
// element already there. The instant behaviour overrides smooth scrolling set by the page, so the
// move is over when the script returns.
constexpr std::string_view scroll_into_view_script = R"JS(
  const deadline = performance.now() + timeout;
  for (;;) {
    const element = document.querySelector(sel);
    if (element) { element.scrollIntoView({ block, behavior: 'instant' }); return; }
    if (performance.now() > deadline) throw "timeout waiting for '" + sel + "'";
    await new Promise(resolve => requestAnimationFrame(resolve));
  }
)JS";

// Puts the arguments in front of a script as constants. Both scripts need `sel` and `timeout`, in
// milliseconds; `block` is added for the script that scrolls.
std::string selector_body(std::string_view script, std::string_view selector, uint32_t timeout, std::string_view block)
{
    std::string body = "const sel = " + quoted(selector) + ", timeout = " + std::to_string(timeout) + ";\n";
    if (!block.empty())
        body += "const block = " + quoted(block) + ";\n";
    body += script;
    return body;
}

// Shared end of both selector ops. selector_mode 1 is the scroll, which is complete now; mode 0 is
// the click, whose script gave the point to click.
void selector_done(View* view, JSCValue* value, const char* error)
{
    // Also reached when a new document replaces the page during the wait; the op then fails with
    // the navigation text.
    if (error) {
        finish_input(view, false, exception_text(error));
        return;
    }
    if (view->selector_mode == 1) {
        finish_input(view, true);
        return;
    }
    std::string text = value_text(value);
    size_t comma = text.find(',');
    if (comma == std::string::npos) {
        finish_input(view, false, "malformed selector result");
        return;
    }
    float x = strtof(text.c_str(), nullptr);
    float y = strtof(text.c_str() + comma + 1, nullptr);
    // The op stays pending through the click, which answers it.
    view->input_pending = false;
    click_at(view, x, y, view->click_button, view->click_modifiers, view->click_count);
}

// Works in two stages: a script waits for the element to be actionable, then selector_done clicks
// at its centre.
void click_selector(View* view, PayloadReader& reader)
{
    uint32_t timeout = reader.u32();
    uint8_t button = reader.u8();
    uint8_t modifiers = reader.u8();
    uint8_t count = reader.u8();
    std::string_view selector = reader.string().value_or(std::string_view());
    if (refuse_busy_input(view))
        return;
    // The click's details wait in the view until the script gives the position.
    view->click_button = button;
    view->click_modifiers = modifiers;
    view->click_count = count;
    view->selector_mode = 0;
    // Set before the script starts, so other input is refused during the wait. No host timer runs
    // in this stage; the script keeps to its own timeout.
    view->input_pending = true;
    call_script(view, selector_body(actionable_script, selector, timeout, {}), selector_done);
}

void scroll_to_selector(View* view, PayloadReader& reader)
{
    // Values past the table fall back to "center", so 7 scrolls as 1 does.
    static constexpr std::string_view blocks[] = { "start", "center", "end", "nearest" };
    uint32_t timeout = reader.u32();
    uint8_t block = reader.u8();
    std::string_view selector = reader.string().value_or(std::string_view());
    if (refuse_busy_input(view))
        return;
    view->selector_mode = 1;
    view->input_pending = true;
    call_script(view, selector_body(scroll_into_view_script, selector, timeout, blocks[block < 4 ? block : 1]),
        selector_done);
}

// An editing command is answered after a script round trip: the page handles messages in order,
// so the command has run when the script's answer comes back.
void round_trip_done(View* view, JSCValue*, const char*) { finish_input(view, true); }

// The command is sent before the script; with the order reversed, the script's answer would say
// nothing about the command.
void run_editing_command(View* view, const char* command, const char* argument)
{
    view->input_pending = true;
    // No page report maps to this wait, so a stray mouseup or keyup cannot end the op early.
    view->input_wait = InputWait::round_trip;
    gtk().execute_editing_command(view->web_view, command, argument);
    call_script(view, "return 0", round_trip_done);
}

void type(View* view, PayloadReader& reader)
{
    // A copy, because the editing command needs a terminated C string and the reader gives only a
    // view of the payload.
    std::string text(reader.string().value_or(std::string_view()));
    if (refuse_busy_input(view))
        return;
    run_editing_command(view, "InsertText", text.c_str());
}

// GDK key values of the named keys, by key index.
constexpr unsigned key_values[key_index_count] = {
    0, GDK_KEY_Return, GDK_KEY_Tab, GDK_KEY_space, GDK_KEY_BackSpace, GDK_KEY_Delete, GDK_KEY_Escape,
    GDK_KEY_Left, GDK_KEY_Right, GDK_KEY_Up, GDK_KEY_Down, GDK_KEY_Home, GDK_KEY_End, GDK_KEY_Page_Up,
    GDK_KEY_Page_Down,
};

// The first code point of UTF-8 text, or 0.
uint32_t first_code_point(std::string_view text)
{
    if (text.empty())
        return 0;
    // Gives the low six bits of a continuation byte, or 0 past the end, so text cut short is not
    // read beyond its length.
    auto byte = [&](size_t i) { return i < text.size() ? uint32_t(uint8_t(text[i])) & 0x3F : 0; };
    uint32_t lead = uint8_t(text[0]);
    if (lead < 0x80)
        return lead;
    // Two bytes: "é" is C3 A9, which gives (3 << 6) | 0x29 = 233, or U+00E9.
    if (lead < 0xE0)
        return ((lead & 0x1F) << 6) | byte(1);
    if (lead < 0xF0)
        return ((lead & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    return ((lead & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
}

// Key events go through GTK to the web view as a keyboard would send them, so the page sees
// keydown and keyup and the key's default action (editing, form submission, scrolling) follows.
void press(View* view, PayloadReader& reader)
{
    Library& g = gtk();
    uint8_t index = reader.u8();
    uint8_t modifiers = reader.u8();
    std::string_view character;
    // Index 0 means a character that follows in the payload; other indexes name a key and carry no
    // text.
    if (index == 0)
        character = reader.string().value_or(std::string_view());
    if (refuse_busy_input(view))
        return;
    // An index past the table gives 0 and is refused below as an unknown key.
    unsigned key_value = index < key_index_count ? key_values[index] : 0;
    if (index == 0)
        key_value = g.unicode_to_keyval(first_code_point(character));
    if (!key_value) {
        send_string(view->view_id, HostReply::operation_failed, "unknown key");
        return;
    }
    GdkSeat* seat = g.display_get_default_seat(g.display_get_default());
    GdkDevice* keyboard = g.seat_get_keyboard(seat);
    uint16_t hardware_code = 0;
    uint8_t group = 0;
    GdkKeymapKey* keys = nullptr;
    gint key_count = 0;
    // Finds the physical key that produces this value in the current layout and uses the first
    // match. A value the layout cannot produce is still sent, with hardware code and group 0.
    if (g.keymap_get_entries_for_keyval(g.keymap_get_for_display(g.display_get_default()), key_value, &keys, &key_count)
        && key_count > 0) {
        hardware_code = uint16_t(keys[0].keycode);
        group = uint8_t(keys[0].group);
    }
    // The keymap call allocated the array; free accepts the null left when nothing was found.
    g.free(keys);
    unsigned state = modifier_state(modifiers);
    for (GdkEventType type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEvent* event = new_event(view, type, keyboard);
        event->key.time = event_time();
        event->key.state = state;
        event->key.keyval = key_value;
        event->key.hardware_keycode = hardware_code;
        event->key.group = group;
        deliver(event);
    }
    // The op is answered by the page's keyup report or, failing that, by the timer.
    view->input_pending = true;
    await_report(view, InputWait::key_up);
}

void scroll(View* view, PayloadReader& reader)
{
    Library& g = gtk();
    float dx = reader.f32();
    float dy = reader.f32();
    GdkSeat* seat = g.display_get_default_seat(g.display_get_default());
    GdkEvent* event = new_event(view, GDK_SCROLL, g.seat_get_pointer(seat));
    GdkWindow* window = g.widget_get_window(GTK_WIDGET(view->web_view));
    int origin_x = 0, origin_y = 0;
    g.window_get_origin(window, &origin_x, &origin_y);
    event->scroll.time = event_time();
    // The wheel event is placed at the middle of the view, so what lies there receives the scroll.
    event->scroll.x = view->width / 2.0;
    event->scroll.y = view->height / 2.0;
    event->scroll.x_root = origin_x + event->scroll.x;
    event->scroll.y_root = origin_y + event->scroll.y;
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    // WebKitGTK scrolls a smooth delta of 1 by one line step, which grows with the visible
    // extent: its size to the power 2/3, in whole pixels.
    event->scroll.delta_x = dx / std::floor(std::pow(double(view->width), 2.0 / 3.0));
    // Dividing by the step turns pixels into wheel units. For a view 800 by 600 the steps are 86
    // and 71, so a dy of 142 becomes a delta of 2.
    event->scroll.delta_y = dy / std::floor(std::pow(double(view->height), 2.0 / 3.0));
    deliver(event);
    // A second scroll before the first was reported joins it and has no answer of its own.
    if (view->scroll_pending)
        return;
    // Set after the event is delivered. A scroll that joins this one does not restart the timer,
    // so the answer comes at most about two seconds after the first.
    view->scroll_pending = true;
    view->scroll_wait = InputWait::wheel;
    view->scroll_timer = g.timeout_add(input_report_timeout_ms, scroll_timed_out, view);
}

// Ignores the script's outcome: the window was already resized, so an error or a new document
// still counts as done.
void resize_done(View* view, JSCValue*, const char*) { send_empty(view->view_id, HostReply::operation_done); }

// The window's new size reaches the page a few frames later; the op is answered once the page
// has it (or after a second), so what runs next sees the new size.
void resize(View* view, PayloadReader& reader)
{
    uint32_t width = reader.u32();
    uint32_t height = reader.u32();
    // A zero size is answered as done but changes nothing, so resize never stores a zero width or
    // height, which scroll would divide by.
    if (!width || !height) {
        send_empty(view->view_id, HostReply::operation_done);
        return;
    }
    gtk().window_resize(GTK_WINDOW(view->window), int(width), int(height));
    view->width = width;
    view->height = height;
    // Checks the page's size every 10 ms until it matches or one second has passed; both ways the
    // script ends normally and the op is answered.
    std::string body = "const deadline = performance.now() + 1000;\n"
        "while ((innerWidth !== " + std::to_string(width) + " || innerHeight !== " + std::to_string(height) + ")"
        " && performance.now() < deadline)\n"
        "  await new Promise(resolve => setTimeout(resolve, 10));";
    call_script(view, body, resize_done);
}

}  // namespace

namespace {

// The page's title reaches the web view's own after the load has finished; the page itself
// knows it by then.
void report_navigation(View* view, JSCValue* value, const char*)
{
    PayloadWriter payload;
    // The URL is read now and not when the load began, so it reflects redirects.
    const char* url = gtk().get_uri(view->web_view);
    payload.string(url ? url : "").string(value_text(value));
    send_frame(view->view_id, HostReply::navigated, payload.bytes());
    // Each finished load is reported as an event, including those begun by a link or by going
    // back. A waiting navigate op gets the same payload again as its answer.
    if (view->navigation_pending) {
        view->navigation_pending = false;
        send_frame(view->view_id, HostReply::navigate_done, payload.bytes());
    }
}

// The load that ended is the pending navigation's own, not one it replaced.
bool navigation_owns_load(const View* view) { return !view->navigation_pending || view->navigation_started; }

// A new document replaced the one the calls in flight run in: they are answered now.
void answer_replaced_calls(View* view)
{
    view->document++;
    // The calls are gathered first and answered in a second pass, because `done` may change
    // script_calls, which would break a loop over it. Marking them answered keeps
    // on_script_finished from calling `done` again.
    std::vector<ScriptCall*> replaced;
    for (ScriptCall* call : view->script_calls) {
        if (!call->answered) {
            call->answered = true;
            replaced.push_back(call);
        }
    }
    // The pointers stay valid here, as a record is deleted only by on_script_finished. If a `done`
    // closes the view, the remaining calls get no answer.
    for (ScriptCall* call : replaced) {
        if (view->closed)
            return;
        call->done(view, nullptr, navigated_away);
    }
}

}  // namespace

// Follows a load through its stages: the start ties it to a waiting navigate op, the commit ends
// scripts of the old document, and the finish asks the page for its title, which report_navigation
// sends.
void on_load_changed(View* view, WebKitLoadEvent event)
{
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        view->load_failed = false;
        if (view->navigation_pending)
            view->navigation_started = true;
        return;
    case WEBKIT_LOAD_COMMITTED:
        answer_replaced_calls(view);
        return;
    case WEBKIT_LOAD_FINISHED:
        // WebKit also signals a finish after a failed load, so the flag from on_load_failed
        // prevents a success report. The second test drops the end of a load that the pending
        // navigation replaced.
        if (view->load_failed || !navigation_owns_load(view))
            return;
        call_script(view, "return document.title", report_navigation);
        return;
    default:
        return;
    }
}

void on_load_failed(View* view, const char* message)
{
    // Set even for a replaced load that goes unreported, so that its finish is ignored too. The
    // next start clears it.
    view->load_failed = true;
    // The load a navigation replaced is cancelled by it: that is no failure to report.
    if (!navigation_owns_load(view))
        return;
    send_string(view->view_id, HostReply::navigation_failed, message);
    if (view->navigation_pending) {
        view->navigation_pending = false;
        send_string(view->view_id, HostReply::navigate_failed, message);
    }
}

// The page posts an array of strings. ["log", "a", "b"] is sent as "log", the number 2, then "a"
// and "b". Anything that is not an array, or is empty, is dropped.
void on_console_message(View* view, JSCValue* message)
{
    Library& g = gtk();
    if (!message || !g.value_is_array(message))
        return;
    JSCValue* length_value = g.value_get_property(message, "length");
    int32_t length = g.value_to_int32(length_value);
    g.object_unref(length_value);
    if (length < 1)
        return;
    PayloadWriter payload;
    // The count of the remaining strings follows the first one, so the receiver knows how many to
    // read. An item that is not a string is sent as empty text, which keeps that count right.
    for (int32_t i = 0; i < length; i++) {
        JSCValue* item = g.value_get_index(message, unsigned(i));
        std::string text = value_text(item);
        g.object_unref(item);
        payload.string(text);
        if (i == 0)
            payload.u32(uint32_t(length - 1));
    }
    send_frame(view->view_id, HostReply::console_message, payload.bytes());
}

// Matches a report from the page with what the view waits for. Reports that nobody waits for, such
// as those caused by a real mouse, are ignored.
void on_input_report(View* view, JSCValue* report)
{
    std::string kind = value_text(report);
    if (kind == "wheel") {
        if (view->scroll_wait == InputWait::wheel)
            finish_scroll(view);
        return;
    }
    // Unknown kinds become none, which is refused below, so they cannot match a view whose wait is
    // none, as during the script stage of a selector op.
    InputWait wait = kind == "mouseup" ? InputWait::mouse_up : kind == "keyup" ? InputWait::key_up : InputWait::none;
    if (view->input_pending && wait != InputWait::none && view->input_wait == wait)
        finish_input(view, true);
}

// Creating and closing come first, because a view does not exist yet when it is created, and
// closing answers done whether or not the id is known. The other ops need an existing view.
void dispatch(const Frame& frame)
{
    PayloadReader reader(frame.payload);
    HostOp op = static_cast<HostOp>(frame.kind);
    switch (op) {
    case HostOp::create_view:
        create_view(frame.view_id, reader);
        return;
    case HostOp::close_view:
        close_view(frame.view_id);
        send_empty(frame.view_id, HostReply::operation_done);
        return;
    default:
        break;
    }
    // Assumes scroll_to_selector is the last op; one added after it would be refused here until
    // this bound moves.
    if (frame.kind == 0 || frame.kind > uint8_t(HostOp::scroll_to_selector)) {
        send_string(frame.view_id, HostReply::operation_failed, "unknown op");
        return;
    }
    View* view = find_view(frame.view_id, op);
    if (!view)
        return;
    switch (op) {
    case HostOp::navigate:
        navigate(view, reader);
        break;
    case HostOp::evaluate:
        evaluate(view, reader);
        break;
    case HostOp::screenshot:
        screenshot(view, reader);
        break;
    case HostOp::resize:
        resize(view, reader);
        break;
    // Moving through the history is answered at once, without waiting for the load, and is also
    // done when there is nowhere to go. The page that results is reported later as navigated.
    case HostOp::go_back:
        if (gtk().can_go_back(view->web_view))
            gtk().go_back(view->web_view);
        send_empty(view->view_id, HostReply::operation_done);
        break;
    case HostOp::go_forward:
        if (gtk().can_go_forward(view->web_view))
            gtk().go_forward(view->web_view);
        send_empty(view->view_id, HostReply::operation_done);
        break;
    case HostOp::reload:
        gtk().reload(view->web_view);
        send_empty(view->view_id, HostReply::operation_done);
        break;
    case HostOp::click:
        click(view, reader);
        break;
    case HostOp::type:
        type(view, reader);
        break;
    case HostOp::press:
        press(view, reader);
        break;
    case HostOp::scroll:
        scroll(view, reader);
        break;
    case HostOp::click_selector:
        click_selector(view, reader);
        break;
    case HostOp::scroll_to_selector:
        scroll_to_selector(view, reader);
        break;
    // Both ops returned above; they are listed so that the switch names them and needs no default.
    case HostOp::create_view:
    case HostOp::close_view:
        break;
    }
}

}  // namespace kiv::wk::host
