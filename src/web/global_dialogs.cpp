// alert, confirm and prompt as terminal dialogs: the question goes to standard output, then the
// calling thread blocks (timers and callbacks wait) until the answer line arrives on standard input.
// No echo control or line editing: a pipe and a terminal behave the same, and the end of input
// ends the wait.
#include "web/web_classes.h"

#include <JavaScriptCore/JSCInlines.h>
#include <wtf/text/WTFString.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unistd.h>

#include "engine/global_object.h"
#include "sys/output.h"

namespace kiv::web {

namespace {

using JSC::JSValue;

// The process-wide buffered reader of descriptor 0 that prompt reads through; alert and confirm
// read single bytes past it.
struct StdinReader {
    std::mutex lock;
    uint8_t buffer[4096];
    size_t filled = 0;
    size_t position = 0;

    // The next byte, or -1 at the end of input or on a read error.
    int next()
    {
        if (position == filled) {
            ssize_t count;
            do
                count = ::read(0, buffer, sizeof buffer);
            while (count < 0 && errno == EINTR);
            if (count <= 0)
                return -1;
            filled = static_cast<size_t>(count);
            position = 0;
        }
        return buffer[position++];
    }
};

StdinReader& stdin_reader()
{
    static StdinReader reader;
    return reader;
}

int read_raw_byte()
{
    uint8_t byte;
    ssize_t count;
    do
        count = ::read(0, &byte, 1);
    while (count < 0 && errno == EINTR);
    return count == 1 ? byte : -1;
}

// Writes the question and flushes it before anything is read.
void ask(std::string_view text)
{
    Output::write_str(true, text);
    Output::flush();
}

// The message as UTF-8, or false with the conversion's exception pending.
bool message_text(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, std::string& out)
{
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    WTF::CString utf8 = text.utf8();
    out.assign(utf8.data(), utf8.length());
    return true;
}

void discard_line()
{
    for (;;) {
        int byte = read_raw_byte();
        if (byte < 0 || byte == '\n' || byte == '\r')
            return;
    }
}

JSC_DEFINE_HOST_FUNCTION(alertFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::string question;
    if (frame->argumentCount() == 0) {
        question = "Alert";
    } else if (!message_text(global, scope, frame->argument(0), question)) {
        return {};
    }
    question += " [Enter] ";
    ask(question);
    for (;;) {
        int byte = read_raw_byte();
        if (byte < 0 || byte == '\n')
            break;
    }
    return JSValue::encode(JSC::jsUndefined());
}

// Only a line that is exactly "y" or "Y" (ended by "\n" or "\r\n") answers true.
bool read_confirmation()
{
    int byte = read_raw_byte();
    if (byte < 0 || byte == '\n')
        return false;
    if (byte == '\r') {
        byte = read_raw_byte();
        if (byte >= 0 && byte != '\n')
            discard_line();
        return false;
    }
    if (byte != 'y' && byte != 'Y') {
        discard_line();
        return false;
    }
    byte = read_raw_byte();
    if (byte == '\n')
        return true;
    if (byte == '\r') {
        byte = read_raw_byte();
        if (byte == '\n')
            return true;
        if (byte < 0)
            return false;
        discard_line();
        return false;
    }
    if (byte >= 0)
        discard_line();
    return false;
}

JSC_DEFINE_HOST_FUNCTION(confirmFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::string question;
    if (frame->argumentCount() == 0) {
        question = "Confirm";
    } else if (!message_text(global, scope, frame->argument(0), question)) {
        return {};
    }
    question += " [y/N] ";
    ask(question);
    return JSValue::encode(JSC::jsBoolean(read_confirmation()));
}

JSC_DEFINE_HOST_FUNCTION(promptFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string question;
    JSValue fallback = JSC::jsNull();
    if (frame->argumentCount() == 0) {
        question = "Prompt ";
    } else {
        if (!message_text(global, scope, frame->argument(0), question))
            return {};
        question += ' ';
        if (frame->argumentCount() > 1) {
            std::string shown;
            if (!message_text(global, scope, frame->argument(1), shown))
                return {};
            question += '[';
            question += shown;
            question += "] ";
            fallback = frame->argument(1);
        }
    }
    ask(question);
    StdinReader& reader = stdin_reader();
    std::lock_guard guard(reader.lock);
    std::string line;
    line.reserve(2048);
    int byte = reader.next();
    if (byte == '\n')
        return JSValue::encode(fallback);
    if (byte == '\r') {
        int after = reader.next();
        if (after == '\n')
            return JSValue::encode(fallback);
        if (after < 0)
            return JSValue::encode(JSC::jsNull());
        line += '\r';
        byte = after;
    }
    for (;;) {
        if (byte < 0)
            return JSValue::encode(JSC::jsNull());
        if (byte == '\n')
            break;
        line += static_cast<char>(byte);
        byte = reader.next();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    WTF::String text = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(line.data()), line.size()));
    return JSValue::encode(JSC::jsString(vm, text));
}

}  // namespace

// Not enumerable: the global object's enumerable names stay the ones node has.
void install_global_dialogs()
{
    Host::register_lazy_function_global("alert", 0, alertFunction);
    Host::register_lazy_function_global("confirm", 0, confirmFunction);
    Host::register_lazy_function_global("prompt", 0, promptFunction);
}

}  // namespace kiv::web
