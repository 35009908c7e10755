/*
 * Formats command-line error reports and maps Redis client failures to script errors, both
 * starting from the name AnyError gives a code. Output::err renders the colour markup, expands the
 * printf arguments and passes the result to error_line, which frames it as one line. For Redis,
 * choose_script_error first narrows the name through redis_error_name, then picks a pending
 * exception, an out-of-memory error or a code from the table that is_redis_error_name also
 * searches.
 */
#include "sys/error_report.h"

#include <cstdarg>
#include <cstdio>

#include "sys/global.h"
#include "sys/output.h"

namespace kiv {

namespace error_report {

std::string error_line(AnyErrorCode code, std::string_view message, bool colors)
{
    std::string_view name = AnyError::name(code);
    std::string line;
    // With colours the framing takes 20 bytes: 5 and 4 around the name, 10 for the dim colon and
    // its space, 1 for the line feed. 24 covers that, so the appends do not reallocate.
    line.reserve(name.size() + message.size() + 24);
    if (colors) {
        line.append("\x1b[31m").append(name).append("\x1b[0m").append("\x1b[2m:\x1b[0m ");
    } else {
        line.append(name).append(": ");
    }
    line.append(message).push_back('\n');
    return line;
}

} // namespace error_report

namespace Output {

void err(AnyErrorCode code, const char* format, ...)
{
    std::string_view template_text(format);
    if (!template_text.empty() && template_text.back() == '\n')
        template_text.remove_suffix(1);
    const bool colors = stderr_colors;
    // Markup is rendered before the arguments are expanded, so text passed as an argument is not
    // read as markup.
    std::string rendered = pretty_fmt(template_text, colors);

    va_list arguments;
    va_start(arguments, format);
    // vsnprintf consumes the list it is given, so the measuring pass works on a copy and the
    // writing pass gets the original.
    va_list measuring;
    va_copy(measuring, arguments);
    int needed = std::vsnprintf(nullptr, 0, rendered.c_str(), measuring);
    va_end(measuring);
    std::string message;
    // An empty result (0) or a formatting failure (negative) leaves the message empty; the name
    // and colon are still printed.
    if (needed > 0) {
        message.resize(static_cast<size_t>(needed));
        // The extra byte is the string's own terminator slot, where vsnprintf puts its null byte.
        std::vsnprintf(message.data(), message.size() + 1, rendered.c_str(), arguments);
    }
    va_end(arguments);

    write_str(false, error_report::error_line(code, message, colors));
}

} // namespace Output

void exit_with_failure() { Global::exit(1); }

namespace redis {

namespace {

struct NameToCode {
    std::string_view name;
    std::string_view error_code;
};

// Names without an ErrorCode of their own share ERR_REDIS_INVALID_RESPONSE; "JSError",
// "JSTerminated" and "OutOfMemory" are answered before the table.
constexpr NameToCode error_codes[] = {
    {"AuthenticationFailed", "ERR_REDIS_AUTHENTICATION_FAILED"},
    {"ConnectionClosed", "ERR_REDIS_CONNECTION_CLOSED"},
    {"ConnectionTimeout", "ERR_REDIS_CONNECTION_TIMEOUT"},
    {"IdleTimeout", "ERR_REDIS_IDLE_TIMEOUT"},
    {"InvalidArgument", "ERR_REDIS_INVALID_ARGUMENT"},
    {"InvalidArray", "ERR_REDIS_INVALID_ARRAY"},
    {"InvalidBulkString", "ERR_REDIS_INVALID_BULK_STRING"},
    {"InvalidCommand", "ERR_REDIS_INVALID_COMMAND"},
    {"InvalidErrorString", "ERR_REDIS_INVALID_ERROR_STRING"},
    {"InvalidInteger", "ERR_REDIS_INVALID_INTEGER"},
    {"InvalidResponseType", "ERR_REDIS_INVALID_RESPONSE_TYPE"},
    {"InvalidSimpleString", "ERR_REDIS_INVALID_SIMPLE_STRING"},
    {"InvalidAttribute", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidBigNumber", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidBlobError", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidBoolean", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidDouble", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidMap", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidNull", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidPush", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidResponse", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidSet", "ERR_REDIS_INVALID_RESPONSE"},
    {"InvalidVerbatimString", "ERR_REDIS_INVALID_RESPONSE"},
    {"UnsupportedProtocol", "ERR_REDIS_INVALID_RESPONSE"},
    {"NestingDepthExceeded", "ERR_REDIS_INVALID_RESPONSE"},
    {"LineTooLong", "ERR_REDIS_INVALID_RESPONSE"},
};

} // namespace

bool is_redis_error_name(std::string_view name)
{
    if (name == "JSError" || name == "JSTerminated" || name == "OutOfMemory")
        return true;
    for (const NameToCode& row : error_codes) {
        if (row.name == name)
            return true;
    }
    return false;
}

std::string_view redis_error_name(AnyErrorCode code)
{
    std::string_view name = AnyError::name(code);
    return is_redis_error_name(name) ? name : std::string_view("ConnectionClosed");
}

ScriptErrorChoice choose_script_error(AnyErrorCode code)
{
    std::string_view name = redis_error_name(code);
    if (name == "JSError" || name == "JSTerminated")
        return {ScriptErrorKind::pending_exception, {}};
    if (name == "OutOfMemory")
        return {ScriptErrorKind::out_of_memory, {}};
    // The name is already narrowed, so an unknown one such as "Foo" arrives here as
    // "ConnectionClosed" and takes that row's code. The returned view points at a string literal
    // and stays valid.
    for (const NameToCode& row : error_codes) {
        if (row.name == name)
            return {ScriptErrorKind::error_code, row.error_code};
    }
    return {ScriptErrorKind::error_code, "ERR_REDIS_CONNECTION_CLOSED"};
}

} // namespace redis

} // namespace kiv
