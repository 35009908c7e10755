/*
 * Carries out flag changes, resizes and writes on a TerminalRecord that its caller owns. Each
 * operation checks the record's state first, then converts the script's values, and only then
 * touches the descriptor or the writer. Failures of resize and write become exceptions with an
 * empty result, while set_flags passes over terminal errors silently. The record's size changes
 * only after the terminal has accepted it.
 */
#include "vm/terminal/terminal_natives.h"

#include <cerrno>
#include <cmath>
#include <sys/ioctl.h>
#include <termios.h>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/string_or_buffer.h"
#include "sys/sys_error.h"
#include "vm/io/pipe_writer.h"

namespace kiv::terminal_natives {

namespace {

EncodedJSValue throw_plain(JSC::JSGlobalObject* global, ASCIILiteral message)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!scope.exception())
        JSC::throwException(global, scope, JSC::createError(global, message));
    return js_value::empty;
}

// Turns a system failure into an error object and throws it, unless an exception is already
// pending.
EncodedJSValue throw_system_error(JSC::JSGlobalObject* global, const SysError& failure)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (scope.exception())
        return js_value::empty;
    SystemError error = failure.to_system_error();
    JSC::throwException(global, scope, bridge::decode(SystemError__toErrorInstance(&error, global)));
    return js_value::empty;
}

// 1 ... 65535 by the integer part (NaN 0); nothing for anything else.
std::optional<uint16_t> dimension(JSC::JSValue value)
{
    if (!value.isNumber())
        return std::nullopt;
    // Truncated before the range test, so 80.9 gives 80 and 65535.5 gives 65535, while 0.9 becomes
    // 0 and is refused.
    double whole = value.isInt32() ? value.asInt32() : std::trunc(value.asDouble());
    if (std::isnan(whole) || whole < 1 || whole > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(whole);
}

}  // namespace

bool set_flags(TerminalRecord& terminal, FlagWord word, JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    if (terminal.closed || terminal.fd == TerminalRecord::no_descriptor)
        return true;
    JSC::JSValue value = bridge::decode(encoded);
    double number;
    if (value.isNumber()) {
        number = value.asNumber();
    } else {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        // Can run script, such as an object's valueOf, and so can throw.
        number = value.toNumber(global);
        RETURN_IF_EXCEPTION(scope, false);
    }
    termios attributes;
    // Read after the conversion: if script run there closed the terminal, the descriptor is no
    // longer valid, this fails and nothing is changed.
    if (::tcgetattr(terminal.fd, &attributes) != 0)
        return true;
    // Clamped before the cast, since converting a double outside the target's range is undefined.
    // -1 gives 0 and 3.9 gives 3. The later cast to tcflag_t keeps the low bits: where that type
    // has 32 bits, 4294967301 sets 5.
    uint64_t flags;
    if (!(number > 0))
        flags = 0;  // negative and NaN
    else if (number >= 18446744073709551616.0)
        flags = UINT64_MAX;
    else
        flags = static_cast<uint64_t>(number);
    // Replaces the chosen word whole; the other three go back as they were just read.
    switch (word) {
    case FlagWord::input:
        attributes.c_iflag = static_cast<tcflag_t>(flags);
        break;
    case FlagWord::output:
        attributes.c_oflag = static_cast<tcflag_t>(flags);
        break;
    case FlagWord::control:
        attributes.c_cflag = static_cast<tcflag_t>(flags);
        break;
    case FlagWord::local:
        attributes.c_lflag = static_cast<tcflag_t>(flags);
        break;
    }
    (void)::tcsetattr(terminal.fd, TCSANOW, &attributes);
    return true;
}

EncodedJSValue resize(TerminalRecord& terminal, JSC::JSGlobalObject* global, EncodedJSValue cols, EncodedJSValue rows)
{
    if (terminal.closed)
        return throw_plain(global, "Terminal is closed"_s);
    // Both dimensions are checked before the ioctl, so a bad row count leaves the terminal's size
    // untouched.
    auto columns = dimension(bridge::decode(cols));
    if (!columns)
        return throw_plain(global, "resize() requires valid cols argument"_s);
    auto lines = dimension(bridge::decode(rows));
    if (!lines)
        return throw_plain(global, "resize() requires valid rows argument"_s);
    winsize size {};
    size.ws_row = *lines;
    size.ws_col = *columns;
    if (::ioctl(terminal.fd, TIOCSWINSZ, &size) != 0)
        return throw_plain(global, "Failed to resize terminal"_s);
    // Reached only when the ioctl succeeded, which keeps the record in step with the terminal.
    terminal.columns = *columns;
    terminal.rows = *lines;
    return bridge::encode(JSC::jsUndefined());
}

EncodedJSValue write(TerminalRecord& terminal, JSC::JSGlobalObject* global, EncodedJSValue data)
{
    if (terminal.closed)
        return throw_plain(global, "Terminal is closed"_s);
    JSC::JSValue value = bridge::decode(data);
    if (value.isUndefinedOrNull())
        return throw_plain(global, "write() requires data argument"_s);
    StringOrBuffer bytes;
    switch (StringOrBuffer::from_js(&bytes, global, data, false, true)) {
    case StringOrBuffer::Read::Thrown:
        return js_value::empty;
    case StringOrBuffer::Read::Neither:
        return throw_plain(global, "write() argument must be a string or ArrayBuffer"_s);
    case StringOrBuffer::Read::Value:
        break;
    }
    std::string_view view = bytes.bytes();
    // Nothing to send, or a writer that has finished: 0 bytes taken, without an error.
    if (view.empty() || !terminal.writer || terminal.writer->is_done)
        return bridge::encode(JSC::jsNumber(0));
    // The span points into `bytes`, which lives until this function returns.
    WriteResult result = terminal.writer->write(std::span(reinterpret_cast<const uint8_t*>(view.data()), view.size()));
    switch (result.kind) {
    case WriteResult::Kind::err:
        return throw_system_error(global, result.error);
    case WriteResult::Kind::done:
        // Closed or finished: only what went out before that counts.
        return bridge::encode(JSC::jsNumber(static_cast<double>(result.amount)));
    // Buffered bytes count as taken: if 60 of 100 go out now, the result is still 100, and the
    // caller learns of the other 40 from the writer's pending().
    default:
        // Written, or buffered for the next writable event.
        return bridge::encode(JSC::jsNumber(static_cast<double>(view.size())));
    }
}

}  // namespace kiv::terminal_natives
