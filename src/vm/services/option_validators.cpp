/*
 * Checks script values and turns them into small integers. The four `from_js` functions pass their
 * own name table and first number to `one_of`, which converts the value, looks for an exact match
 * and builds the error text from the same table. `validate_port` does its own numeric check, and
 * `create_invalid_url_error` only builds an error value and leaves throwing it to the caller.
 */
#include "vm/services/option_validators.h"

#include <cmath>
#include <span>
#include <string>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"

namespace kiv {

namespace {

// A name's position decides its code: SIGHUP at index 0 is 1 and SIGSYS at index 30 is 31.
// Inserting or reordering names renumbers what follows; the same holds for the tables below, which
// count from 0.
constexpr std::string_view signal_names[] = {
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGKILL", "SIGUSR1", "SIGSEGV",
    "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIG16", "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP", "SIGTTIN",
    "SIGTTOU", "SIGURG", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO", "SIGPWR", "SIGSYS",
};
constexpr std::string_view redirect_names[] = { "follow", "manual", "error" };
constexpr std::string_view mode_names[] = { "same-origin", "no-cors", "cors", "navigate" };
constexpr std::string_view cache_names[] = { "default", "no-store", "reload", "no-cache", "force-cache", "only-if-cached" };

// 'a', 'b' or 'c'
std::string list_text(std::span<const std::string_view> names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name gets " or " before it and the earlier ones a comma, so the redirect table
        // reads 'follow', 'manual' or 'error'.
        if (i > 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

// The index of the name in `names` (plus `first`), or none with the error thrown.
std::optional<uint8_t> one_of(EncodedJSValue encoded, JSC::JSGlobalObject* global, std::string_view option, std::span<const std::string_view> names, uint8_t first)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = bridge::decode(encoded);
    // String objects made with `new String` count as strings too. Converting one can run a
    // script's own `toString`, which is why the conversion below may throw.
    bool is_string = value.isString() || (value.isObject() && value.getObject()->inherits<JSC::StringObject>());
    if (!is_string) {
        (void)JSGlobalObject::throw_message(global, format_message("{} must be a string", { option }));
        return std::nullopt;
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    WTF::CString utf8 = text.utf8();
    std::string_view bytes(utf8.data(), utf8.length());
    // Compares whole UTF-8 texts with case respected, so "sigint" is no match while "SIGINT", at
    // index 1, gives 1 + 1 = 2.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == bytes)
            return static_cast<uint8_t>(first + i);
    }
    // Hands the exception check over to the caller, since the throw that follows is the last thing
    // done here.
    scope.release();
    (void)JSGlobalObject::throw_message(global, format_message("{} must be one of {}", { option, list_text(names) }));
    return std::nullopt;
}

}  // namespace

std::optional<uint8_t> SignalCode::from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option)
{
    return one_of(value, global, option, signal_names, 1);
}

std::optional<uint8_t> FetchRedirect::from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option)
{
    return one_of(value, global, option, redirect_names, 0);
}

std::optional<uint8_t> FetchMode::from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option)
{
    return one_of(value, global, option, mode_names, 0);
}

std::optional<uint8_t> FetchCache::from_js(EncodedJSValue value, JSC::JSGlobalObject* global, std::string_view option)
{
    return one_of(value, global, option, cache_names, 0);
}

std::optional<uint16_t> validate_port(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    JSC::JSValue value = bridge::decode(encoded);
    std::string message;
    // NaN is sorted out first because it fails both range comparisons and would be reported as out
    // of range.
    if (!value.isNumber() || std::isnan(value.asNumber())) {
        message = "Invalid port number";
    } else {
        // Truncating before the range test lets 65535.9 through as 65535 and -0.5 as 0, while
        // 65536 and -1 are refused.
        double whole = std::trunc(value.asNumber());
        if (whole >= 0 && whole <= 65535)
            return static_cast<uint16_t>(whole);
        // The integer in plain digits (no exponent).
        char buffer[64];
        if (std::isinf(whole))
            std::snprintf(buffer, sizeof buffer, "%s", whole < 0 ? "-inf" : "inf");
        else
            std::snprintf(buffer, sizeof buffer, "%.0f", whole);
        message = std::string("Port number out of range: ") + buffer;
    }
    JSC::VM& vm = global->vm();
    // A pending termination must keep unwinding, so no port error is thrown over it; the caller
    // still gets none.
    if (vm.hasPendingTerminationException())
        return std::nullopt;
    (void)JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_SOCKET_BAD_PORT, message));
    return std::nullopt;
}

EncodedJSValue create_invalid_url_error(JSC::JSGlobalObject* global, std::string_view message_template, std::initializer_list<std::string_view> arguments)
{
    return JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_URL, format_message(message_template, arguments));
}

}  // namespace kiv
