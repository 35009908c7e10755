/*
 * Gives script an object with three functions that query or change a terminal through its file
 * descriptor. They take the descriptor from fd_argument, which turns unusable values into -1 so
 * that no system call sees them. A refused descriptor is answered with false or an errno number
 * instead of an exception.
 */
#include "vm/terminal/terminal_binding.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "console/terminal_mode.h"
#include "vm/process/process_internal.h"

namespace kiv::terminal_binding {

namespace {

// Nothing is coerced: a string, a fraction, a negative number or a missing argument gives -1.
int fd_argument(JSC::CallFrame* frame)
{
    JSC::JSValue fd = frame->argument(0);
    return fd.isInt32() && fd.asInt32() >= 0 ? fd.asInt32() : -1;
}

JSC_DEFINE_HOST_FUNCTION(terminalIsatty, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    int fd = fd_argument(frame);
    return JSC::JSValue::encode(JSC::jsBoolean(fd >= 0 && ::isatty(fd) == 1));
}

JSC_DEFINE_HOST_FUNCTION(terminalSetRawMode, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    int fd = fd_argument(frame);
    // isatty also fails for a closed descriptor, so that gives ENOTTY; EBADF here means that the
    // argument was unusable.
    if (fd < 0 || ::isatty(fd) != 1)
        return JSC::JSValue::encode(JSC::jsNumber(fd < 0 ? EBADF : ENOTTY));
    return JSC::JSValue::encode(JSC::jsNumber(console::ttySetMode(fd, frame->argument(1).toBoolean(global) ? 1 : 0)));
}

JSC_DEFINE_HOST_FUNCTION(terminalGetWindowSize, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    int fd = fd_argument(frame);
    winsize size {};
    // Failure is a plain number and success an array, so callers tell them apart by type. errno is
    // read only if ioctl ran.
    if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return JSC::JSValue::encode(JSC::jsNumber(fd < 0 ? EBADF : errno));
    JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr);
    // No array means that an exception is pending, and the empty value passes it on.
    if (!pair)
        return {};
    // Columns come first, then rows.
    pair->push(global, JSC::jsNumber(size.ws_col));
    pair->push(global, JSC::jsNumber(size.ws_row));
    return JSC::JSValue::encode(pair);
}

}  // namespace

JSC::JSValue create_terminal_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    process_detail::put_function(vm, global, binding, "isatty", 1, terminalIsatty);
    process_detail::put_function(vm, global, binding, "setRawMode", 2, terminalSetRawMode);
    process_detail::put_function(vm, global, binding, "getWindowSize", 1, terminalGetWindowSize);
    return binding;
}

}  // namespace kiv::terminal_binding
