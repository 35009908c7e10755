// `process.stdout` and `process.stderr` as small synchronous writers: `write` and `end` go through the
// program's standard-stream output (the same one console output uses, so their order is kept) and
// are flushed at once. They never queue, so they never emit 'drain' or 'error'; listeners are
// accepted and kept by nobody.

#include <sys/ioctl.h>
#include <unistd.h>

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/GetterSetter.h>

#include "engine/argument_errors.h"
#include "engine/error_objects.h"
#include "sys/output.h"
#include "vm/virtual_machine.h"
#include "vm/process/process_internal.h"

namespace kiv::process_detail {

namespace {

int stream_fd(JSC::JSGlobalObject* global, JSC::JSValue this_value)
{
    if (!this_value.isObject())
        return -1;
    JSC::JSValue fd = JSC::asObject(this_value)->get(global, identifier(global->vm(), "fd"));
    return fd.isInt32() ? fd.asInt32() : -1;
}

// Writes a string or byte chunk; false with an exception pending for another kind of value.
bool write_chunk(JSC::JSGlobalObject* global, int fd, JSC::JSValue chunk)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool to_stdout = fd != 2;
    if (chunk.isString()) {
        WTF::String text = chunk.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        auto utf8 = text.utf8();
        Output::write_str(to_stdout, std::string_view(utf8.data(), utf8.length()));
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(chunk)) {
        auto bytes = view->span();
        Output::write_str(to_stdout, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        JSGlobalObject::throw_invalid_arg_type_received(global, "chunk", "string or an instance of Buffer, TypedArray, or DataView", bridge::encode(chunk));
        return false;
    }
    Output::flush();
    return true;
}

// The callback of a write: the last function argument, called on the next tick as Node's
// synchronous streams do.
void queue_callback(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, size_t from)
{
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return;
    for (size_t i = from; i < frame->argumentCount(); i++) {
        JSC::JSValue argument = frame->uncheckedArgument(i);
        if (argument.isCallable()) {
            queue_tick(global, argument, JSC::jsUndefined());
            return;
        }
    }
}

JSC_DEFINE_HOST_FUNCTION(streamWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (!write_chunk(global, stream_fd(global, frame->thisValue()), frame->argument(0)))
        return {};
    queue_callback(global, frame, 1);
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC_DEFINE_HOST_FUNCTION(streamEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSValue chunk = frame->argument(0);
    size_t callback_from = 0;
    if (!chunk.isUndefinedOrNull() && !chunk.isCallable()) {
        if (!write_chunk(global, stream_fd(global, frame->thisValue()), chunk))
            return {};
        callback_from = 1;
    }
    queue_callback(global, frame, callback_from);
    return JSC::JSValue::encode(frame->thisValue());
}

JSC_DEFINE_HOST_FUNCTION(streamReturnThis, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(frame->thisValue());
}

JSC_DEFINE_HOST_FUNCTION(streamColumns, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    winsize size {};
    int fd = stream_fd(global, frame->thisValue());
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || !size.ws_col)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(JSC::jsNumber(size.ws_col));
}

JSC_DEFINE_HOST_FUNCTION(streamRows, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    winsize size {};
    int fd = stream_fd(global, frame->thisValue());
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || !size.ws_row)
        return JSC::JSValue::encode(JSC::jsUndefined());
    return JSC::JSValue::encode(JSC::jsNumber(size.ws_row));
}

JSC_DEFINE_HOST_FUNCTION(streamEmit, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsBoolean(false));
}

JSC::JSObject* make_stream(JSC::VM& vm, Host::GlobalObject* global, int fd)
{
    JSC::JSObject* stream = JSC::constructEmptyObject(global);
    stream->putDirect(vm, identifier(vm, "fd"), JSC::jsNumber(fd));
    // Only a terminal's stream has `isTTY` (true); on a pipe or file it is absent, as in Node.
    bool tty = isatty(fd) == 1;
    if (tty)
        stream->putDirect(vm, identifier(vm, "isTTY"), JSC::jsBoolean(true));
    stream->putDirect(vm, identifier(vm, "writable"), JSC::jsBoolean(true));
    stream->putDirect(vm, identifier(vm, "_isStdio"), JSC::jsBoolean(true), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    put_function(vm, global, stream, "write", 1, streamWrite);
    put_function(vm, global, stream, "end", 1, streamEnd);
    for (const char* name : { "on", "once", "off", "addListener", "removeListener", "removeAllListeners", "prependListener", "prependOnceListener", "cork", "uncork", "setDefaultEncoding" })
        put_function(vm, global, stream, name, 2, streamReturnThis);
    // Nothing listens, so an emit (a pipe announcing itself) reaches nobody.
    put_function(vm, global, stream, "emit", 1, streamEmit);
    if (tty) {
        struct Size {
            const char* name;
            JSC::EncodedJSValue (*getter)(JSC::JSGlobalObject*, JSC::CallFrame*);
        };
        for (auto [name, getter] : { Size { "columns", streamColumns }, Size { "rows", streamRows } }) {
            auto* function = JSC::JSFunction::create(vm, global, 0, WTF::String::fromUTF8(name), getter, JSC::ImplementationVisibility::Public);
            stream->putDirectAccessor(global, identifier(vm, name), JSC::GetterSetter::create(vm, global, function, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
        }
    }
    return stream;
}

// process.stdin is made on first read and then replaces its accessor as a plain value.
JSC_DEFINE_HOST_FUNCTION(processStdinGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global || !Process::make_stdin)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue stream = Process::make_stdin(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (JSC::JSObject* process = frame->thisValue().getObject()) {
        JSC::PropertyDescriptor descriptor(stream, 0);
        process->methodTable()->defineOwnProperty(process, lexical, identifier(vm, "stdin"), descriptor, false);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(stream);
}

}  // namespace

void install_streams(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* process)
{
    process->putDirect(vm, identifier(vm, "stdout"), make_stream(vm, global, 1));
    process->putDirect(vm, identifier(vm, "stderr"), make_stream(vm, global, 2));
    auto* getter = JSC::JSFunction::create(vm, global, 0, "stdin"_s, processStdinGetter, JSC::ImplementationVisibility::Public);
    process->putDirectAccessor(global, identifier(vm, "stdin"), JSC::GetterSetter::create(vm, global, getter, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

}  // namespace kiv::process_detail

namespace kiv {

JSC::JSValue (*Process::make_stdin)(Host::GlobalObject* global) = nullptr;
JSC::JSObject* (*Process::make_dlopen)(Host::GlobalObject* global) = nullptr;

void Process::report_closed_stdout(VirtualMachine* vm)
{
    if (vm->worker || !vm->global || vm->is_shutting_down || !Output::take_stdout_broken_pipe())
        return;
    Host::GlobalObject* global = vm->global;
    SystemError failure;
    failure.errnum = -EPIPE;
    failure.code = "EPIPE";
    failure.message = "write EPIPE";
    failure.syscall = "write";
    EncodedJSValue error = SystemError__toErrorInstance(&failure, global);
    if (!vm->uncaught_exception(global, error, false))
        Process::exit(global, 1);
}

}  // namespace kiv
