#pragma once
// Turning a failure into what a user sees: the one-line error report of the command-line tools,
// the failing exit of a command, and the choice of script error for a Redis client failure.

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/any_error.h"

namespace kiv {

namespace Output {
// Prints "<error name>: <message>" as one line on standard error; the name red and the colon dim
// when standard error has colours. `format` is a printf format with colour markup; a trailing line
// feed is dropped, so the line always ends in exactly one.
void err(AnyErrorCode code, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace Output

namespace error_report {
// The line Output::err writes, for an already formatted message.
std::string error_line(AnyErrorCode code, std::string_view message, bool colors);
} // namespace error_report

// Ends the process with exit code 1 through Global::exit.
[[noreturn]] void exit_with_failure();

namespace redis {

// The Redis client's error names; any other AnyError name counts as "ConnectionClosed".
bool is_redis_error_name(std::string_view name);
std::string_view redis_error_name(AnyErrorCode code);

// How a Redis failure becomes a script error.
enum class ScriptErrorKind : uint8_t {
    pending_exception, // "JSError", "JSTerminated": the exception already pending on the VM
    out_of_memory,     // "OutOfMemory": throw the engine's out-of-memory error, then take it
    error_code,        // a RedisError with the ErrorCode named in `error_code`
};

struct ScriptErrorChoice {
    ScriptErrorKind kind;
    std::string_view error_code; // e.g. "ERR_REDIS_INVALID_RESPONSE"; empty for the other kinds
};

ScriptErrorChoice choose_script_error(AnyErrorCode code);

// Every RedisError-kind error carries this error name.
inline constexpr std::string_view script_error_name = "RedisError";

} // namespace redis

} // namespace kiv
