// The WebKit back end as internal:webview reaches it: thin natives over webview/backend.h and a
// sink that passes every reply and event to the script dispatcher as plain values (texts, JSON
// texts, a Buffer of the image); the dispatcher parses, makes the errors and settles the slots.

#include "webview/script/webkit_binding.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>

#include <string>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "webview/backend.h"
#include "webview/script/script_values.h"
#include "webview/webkit/webkit_backend.h"

namespace kiv::webview_script {

namespace {

using JSC::JSValue;
using webview::Outcome;

// The dispatcher's first argument.
enum class Event : uint8_t { settle = 0, url = 1, title = 2, loading = 3, navigated = 4, console = 5, lost = 6 };

uint32_t u32_argument(JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    return value.isNumber() ? JSC::toUInt32(value.asNumber()) : 0;
}

double number_argument(JSC::CallFrame* frame, unsigned index)
{
    JSValue value = frame->argument(index);
    return value.isNumber() ? value.asNumber() : 0;
}

// The sink of the one WebKit back end: its calls come from the socket loop of the thread that
// started the host, and each enters the event loop through the dispatcher's call.
class ScriptSink final : public webview::Sink {
public:
    void attach(Host::GlobalObject* global, JSValue dispatcher)
    {
        global_ = global;
        dispatcher_.set(global, JSValue::encode(dispatcher));
    }

    void settle(uint32_t view_id, webview::Slot slot, const Outcome& outcome) override
    {
        JSC::VM& vm = global_->vm();
        JSValue bytes = JSC::jsUndefined();
        if (outcome.kind == Outcome::Kind::image)
            bytes = buffer::create_buffer(global_, outcome.bytes.data(), outcome.bytes.size());
        dispatch({ event(Event::settle), JSC::jsNumber(view_id), JSC::jsNumber(uint8_t(slot)),
            JSC::jsNumber(uint8_t(outcome.kind)), string_value(vm, outcome.text), bytes });
    }
    void set_url(uint32_t view_id, std::string_view url) override { send_text(Event::url, view_id, url); }
    void set_title(uint32_t view_id, std::string_view title) override { send_text(Event::title, view_id, title); }
    void set_loading(uint32_t view_id, bool loading) override
    {
        dispatch({ event(Event::loading), JSC::jsNumber(view_id), JSC::jsBoolean(loading) });
    }
    void navigated(uint32_t view_id, std::string_view url, std::string_view error) override
    {
        JSC::VM& vm = global_->vm();
        dispatch({ event(Event::navigated), JSC::jsNumber(view_id), string_value(vm, url), string_value(vm, error) });
    }
    void console_message(uint32_t view_id, std::string_view type, std::string_view arguments_json) override
    {
        JSC::VM& vm = global_->vm();
        dispatch({ event(Event::console), JSC::jsNumber(view_id), string_value(vm, type), string_value(vm, arguments_json) });
    }
    void backend_lost(std::string_view message) override { send_text(Event::lost, 0, message); }

private:
    static JSValue event(Event kind) { return JSC::jsNumber(uint8_t(kind)); }

    void send_text(Event kind, uint32_t view_id, std::string_view text)
    {
        dispatch({ event(kind), JSC::jsNumber(view_id), string_value(global_->vm(), text) });
    }

    void dispatch(std::initializer_list<JSValue> values)
    {
        if (!global_ || !dispatcher_.has())
            return;
        EncodedJSValue arguments[6];
        size_t count = 0;
        for (JSValue value : values)
            arguments[count++] = JSValue::encode(value);
        global_->virtualMachine()->loop()->run_callback(dispatcher_.get(), global_, JSValue::encode(JSC::jsUndefined()),
            arguments, count);
    }

    Host::GlobalObject* global_ = nullptr;
    Strong dispatcher_;
};

ScriptSink& sink()
{
    static ScriptSink* instance = new ScriptSink;
    return *instance;
}

webview::Backend* backend() { return webview::backend_of(webview::BackendKind::webkit); }

// start(dispatcher): whether the back end can take views.
JSC_DEFINE_HOST_FUNCTION(webkitStart, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    webview::Backend* webkit = backend();
    if (!webkit)
        return JSValue::encode(JSC::jsBoolean(false));
    sink().attach(static_cast<Host::GlobalObject*>(global), frame->argument(0));
    return JSValue::encode(JSC::jsBoolean(webkit->start(&sink())));
}

// open(width, height, directory, stdout, stderr): the new view's id, 0 when the host cannot start.
JSC_DEFINE_HOST_FUNCTION(webkitOpen, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    webview::OpenOptions options;
    options.width = u32_argument(frame, 0);
    options.height = u32_argument(frame, 1);
    std::string directory = utf8_argument(global, frame, 2);
    RETURN_IF_EXCEPTION(scope, {});
    options.data_store_directory = directory;
    options.stdout_choice = u32_argument(frame, 3) ? webview::Stdio::inherit : webview::Stdio::ignore;
    options.stderr_choice = u32_argument(frame, 4) ? webview::Stdio::inherit : webview::Stdio::ignore;
    webview::Backend* webkit = backend();
    return JSValue::encode(JSC::jsNumber(webkit ? webkit->open_view(options) : 0));
}

JSC_DEFINE_HOST_FUNCTION(webkitClose, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (webview::Backend* webkit = backend())
        webkit->close_view(u32_argument(frame, 0));
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(webkitKill, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    if (webview::Backend* webkit = backend())
        webkit->kill();
    return JSValue::encode(JSC::jsUndefined());
}

// op(name, viewId, ...): sends one op; false when the host does not run (the class rejects).
JSC_DEFINE_HOST_FUNCTION(webkitOp, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    webview::Backend* webkit = backend();
    if (!webkit)
        return JSValue::encode(JSC::jsBoolean(false));
    std::string op = utf8_argument(global, frame, 0);
    uint32_t view = u32_argument(frame, 1);
    std::string text = utf8_argument(global, frame, 2);
    RETURN_IF_EXCEPTION(scope, {});
    auto button = [&](unsigned index) { return webview::MouseButton(u32_argument(frame, index) & 3); };
    auto byte = [&](unsigned index) { return uint8_t(u32_argument(frame, index)); };
    bool sent = false;
    if (op == "navigate") {
        sent = webkit->navigate(view, text);
    } else if (op == "evaluate") {
        sent = webkit->evaluate(view, text);
    } else if (op == "screenshot") {
        // screenshot(viewId, "", format, quality, keepRegion)
        wk::keep_screenshot_regions(view, frame->argument(5).toBoolean(global));
        sent = webkit->screenshot(view, webview::ScreenshotFormat(byte(3)), int32_t(u32_argument(frame, 4)));
    } else if (op == "click") {
        // click(viewId, "", x, y, button, modifiers, count)
        sent = webkit->click_at(view, number_argument(frame, 3), number_argument(frame, 4), button(5), byte(6), byte(7));
    } else if (op == "clickSelector") {
        // clickSelector(viewId, selector, button, modifiers, count, timeout)
        wk::set_selector_timeout(view, u32_argument(frame, 6));
        sent = webkit->click_selector(view, text, button(3), byte(4), byte(5));
    } else if (op == "type") {
        sent = webkit->type(view, text);
    } else if (op == "press") {
        sent = webkit->press(view, text, byte(3));
    } else if (op == "scroll") {
        sent = webkit->scroll(view, number_argument(frame, 3), number_argument(frame, 4));
    } else if (op == "scrollTo") {
        // scrollTo(viewId, selector, block, timeout)
        wk::set_selector_timeout(view, u32_argument(frame, 4));
        std::string block = utf8_argument(global, frame, 3);
        RETURN_IF_EXCEPTION(scope, {});
        sent = webkit->scroll_to(view, text, block);
    } else if (op == "resize") {
        sent = webkit->resize(view, u32_argument(frame, 3), u32_argument(frame, 4));
    } else if (op == "goBack") {
        sent = webkit->go_back(view, webview::Slot(byte(3)));
    } else if (op == "goForward") {
        sent = webkit->go_forward(view, webview::Slot(byte(3)));
    } else if (op == "reload") {
        sent = webkit->reload(view, webview::Slot(byte(3)));
    }
    return JSValue::encode(JSC::jsBoolean(sent));
}

}  // namespace

JSC::JSValue create_webkit_binding(Host::GlobalObject* global)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    const auto put = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        put_function(global, object, name, length, function);
    };
    put("start"_s, 1, webkitStart);
    put("open"_s, 5, webkitOpen);
    put("close"_s, 1, webkitClose);
    put("kill"_s, 0, webkitKill);
    put("op"_s, 3, webkitOp);
    return object;
}

}  // namespace kiv::webview_script
