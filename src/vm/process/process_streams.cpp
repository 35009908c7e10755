// `process.stdout`, `process.stderr` and `process.stdin` are streams written in script, made on
// first read. The writers write through the program's standard-stream output (the sink console
// output uses, so their order is kept), synchronously: `stdioWrite` hands them that sink.

#include <cerrno>
#include <utility>

#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/GetterSetter.h>

#include "console/console_dispatch.h"
#include "engine/argument_errors.h"
#include "engine/error_objects.h"
#include "sys/output.h"
#include "vm/virtual_machine.h"
#include "vm/process/process_internal.h"

namespace kiv::process_detail {

namespace {

// A write of process.stdout failed on a closed pipe and nobody listens for the stream's errors: the
// end of the turn reports it as console output's failures are reported, without the guard.
bool unheard_stream_failure = false;

// Writes a string (as UTF-8) or byte chunk to standard output or standard error and flushes; false
// with an exception pending for another kind of value.
bool write_chunk(JSC::JSGlobalObject* global, bool to_stdout, JSC::JSValue chunk)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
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

// stdioWrite(fd, chunk): writes the chunk to standard output (fd 1) or standard error; answers 0,
// or -EPIPE when standard output's reader has gone. stdioWrite(fd) without a chunk asks for the
// uncaught report of such a failure.
JSC_DEFINE_HOST_FUNCTION(stdioWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool to_stdout = frame->argument(0).toInt32(global) != 2;
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue chunk = frame->argument(1);
    if (chunk.isUndefined()) {
        unheard_stream_failure = true;
        return JSC::JSValue::encode(JSC::jsNumber(0));
    }
    if (!write_chunk(global, to_stdout, chunk))
        return {};
    bool broken = to_stdout && Output::take_stdout_broken_pipe();
    return JSC::JSValue::encode(JSC::jsNumber(broken ? -EPIPE : 0));
}

// A VM without the script built-ins (an embedder's bare VM) gets plain writers: `fd` and `write`.
JSC_DEFINE_HOST_FUNCTION(bareStreamWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::JSValue fd = frame->thisValue().isObject() ? JSC::asObject(frame->thisValue())->get(global, identifier(global->vm(), "fd")) : JSC::JSValue();
    if (!write_chunk(global, !(fd.isInt32() && fd.asInt32() == 2), frame->argument(0)))
        return {};
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

JSC::JSObject* bare_stream(JSC::VM& vm, Host::GlobalObject* global, int fd)
{
    JSC::JSObject* stream = JSC::constructEmptyObject(global);
    stream->putDirect(vm, identifier(vm, "fd"), JSC::jsNumber(fd));
    put_function(vm, global, stream, "write", 1, bareStreamWrite);
    return stream;
}

// The getter of process.stdout (fd 1) and process.stderr (fd 2): makes the stream on first read,
// then keeps it as the property's value.
template<int fd>
JSC::EncodedJSValue stdio_getter(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame)
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue stream;
    if (Process::make_stdio) {
        auto* write = JSC::JSFunction::create(vm, global, 2, "stdioWrite"_s, stdioWrite, JSC::ImplementationVisibility::Public);
        stream = Process::make_stdio(global, fd, write);
        RETURN_IF_EXCEPTION(scope, {});
        console::note_process_stream(global, fd == 1, stream.getObject());
    } else {
        stream = bare_stream(vm, global, fd);
    }
    if (JSC::JSObject* process = frame->thisValue().getObject()) {
        JSC::PropertyDescriptor descriptor(stream, 0);
        process->methodTable()->defineOwnProperty(process, lexical, identifier(vm, fd == 1 ? "stdout" : "stderr"), descriptor, false);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(stream);
}

JSC_DEFINE_HOST_FUNCTION(processStdoutGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return stdio_getter<1>(lexical, frame);
}

JSC_DEFINE_HOST_FUNCTION(processStderrGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    return stdio_getter<2>(lexical, frame);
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
    struct Lazy {
        const char* name;
        JSC::NativeFunction getter;
    };
    for (auto [name, make] : { Lazy { "stdout", processStdoutGetter }, Lazy { "stderr", processStderrGetter } }) {
        auto* function = JSC::JSFunction::create(vm, global, 0, WTF::String::fromUTF8(name), make, JSC::ImplementationVisibility::Public);
        process->putDirectAccessor(global, identifier(vm, name), JSC::GetterSetter::create(vm, global, function, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
    }
    auto* getter = JSC::JSFunction::create(vm, global, 0, "stdin"_s, processStdinGetter, JSC::ImplementationVisibility::Public);
    process->putDirectAccessor(global, identifier(vm, "stdin"), JSC::GetterSetter::create(vm, global, getter, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
}

}  // namespace kiv::process_detail

namespace kiv {

JSC::JSValue (*Process::make_stdin)(Host::GlobalObject* global) = nullptr;
JSC::JSValue (*Process::make_stdio)(Host::GlobalObject* global, int fd, JSC::JSObject* write) = nullptr;
JSC::JSObject* (*Process::make_dlopen)(Host::GlobalObject* global) = nullptr;
JSC::JSValue (*Process::builtin_module)(Host::GlobalObject* global, const WTF::String& id) = nullptr;

namespace {

JSC::JSValue call_method(Host::GlobalObject* global, JSC::JSObject* target, const char* name, std::initializer_list<JSC::JSValue> values)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue method = target->get(global, process_detail::identifier(vm, name));
    auto call_data = JSC::getCallData(method);
    if (vm.exceptionForInspection() || call_data.type == JSC::CallData::Type::None)
        return JSC::jsUndefined();
    JSC::MarkedArgumentBuffer arguments;
    for (JSC::JSValue value : values)
        arguments.append(value);
    return JSC::call(global, method, call_data, target, arguments);
}

}  // namespace

void Process::report_closed_stdout(VirtualMachine* vm)
{
    if (vm->worker || !vm->global || vm->is_shutting_down)
        return;
    bool from_stream = std::exchange(process_detail::unheard_stream_failure, false);
    if (!Output::take_stdout_broken_pipe() && !from_stream)
        return;
    Host::GlobalObject* global = vm->global;
    JSC::VM& jsc = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(jsc);
    // The failed write was console output (a stream's own write reports its failure itself). The
    // console guards its first failed write with a passing no-op listener; process.stdout's own
    // 'error' listeners, when it has any, hear every failure.
    JSC::JSObject* stream = nullptr;
    if (JSC::JSObject* process = Process::existing(global)) {
        JSC::PropertySlot slot(process, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        if (process->getOwnPropertySlot(process, global, process_detail::identifier(jsc, "stdout"), slot) && slot.isValue())
            stream = slot.getValue(global, process_detail::identifier(jsc, "stdout")).getObject();
        scope.clearException();
    }
    bool heard = stream && call_method(global, stream, "listenerCount", { process_detail::js_string(jsc, "error") }).toNumber(global) > 0;
    scope.clearException();
    static bool guarded = false;
    if (!from_stream && !heard && !guarded) {
        guarded = true;
        return;
    }
    SystemError failure;
    failure.errnum = -EPIPE;
    failure.code = "EPIPE";
    failure.message = "write EPIPE";
    failure.syscall = "write";
    EncodedJSValue error = SystemError__toErrorInstance(&failure, global);
    if (heard) {
        call_method(global, stream, "emit", { process_detail::js_string(jsc, "error"), bridge::decode(error) });
        scope.clearException();
        return;
    }
    if (!vm->uncaught_exception(global, error, false))
        Process::exit(global, 1);
}

}  // namespace kiv
