#pragma once
// Every failure of the MySQL client as one kind, the code a script error of that kind carries, and
// the error a server's ERR packet reports. Engine-free: the binding turns these into MySQLErrors.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::sql::mysql {

// The order is the program's; `error_code` gives each kind's script code.
#define KIV_MYSQL_ERROR_KINDS(X)                                                                  \
    X(ConnectionClosed, "ERR_MYSQL_CONNECTION_CLOSED")                                            \
    X(ConnectionFailed, "ERR_MYSQL_CONNECTION_FAILED")                                            \
    X(ConnectionTimedOut, "ERR_MYSQL_CONNECTION_TIMEOUT")                                         \
    X(LifetimeTimeout, "ERR_MYSQL_LIFETIME_TIMEOUT")                                              \
    X(IdleTimeout, "ERR_MYSQL_IDLE_TIMEOUT")                                                      \
    X(PasswordRequired, "ERR_MYSQL_PASSWORD_REQUIRED")                                            \
    X(MissingAuthData, "ERR_MYSQL_MISSING_AUTH_DATA")                                             \
    X(AuthenticationFailed, "ERR_MYSQL_AUTHENTICATION_FAILED")                                    \
    X(FailedToEncryptPassword, "ERR_MYSQL_FAILED_TO_ENCRYPT_PASSWORD")                            \
    X(InvalidPublicKey, "ERR_MYSQL_INVALID_PUBLIC_KEY")                                           \
    X(PublicKeyRetrievalNotAllowed, "ERR_MYSQL_PUBLIC_KEY_RETRIEVAL_NOT_ALLOWED")                 \
    X(UnsupportedAuthPlugin, "ERR_MYSQL_UNSUPPORTED_AUTH_PLUGIN")                                 \
    X(UnsupportedProtocolVersion, "ERR_MYSQL_UNSUPPORTED_PROTOCOL_VERSION")                       \
    X(LocalInfileNotSupported, "ERR_MYSQL_LOCAL_INFILE_NOT_SUPPORTED")                            \
    X(JSError, "")                                                                                \
    X(JSTerminated, "")                                                                           \
    X(OutOfMemory, "")                                                                            \
    X(Overflow, "ERR_MYSQL_OVERFLOW")                                                             \
    X(WrongNumberOfParametersProvided, "ERR_MYSQL_WRONG_NUMBER_OF_PARAMETERS_PROVIDED")           \
    X(TooManyParameters, "ERR_MYSQL_UNKNOWN_ERROR")                                               \
    X(UnsupportedColumnType, "ERR_MYSQL_UNSUPPORTED_COLUMN_TYPE")                                 \
    X(InvalidLocalInfileRequest, "ERR_MYSQL_INVALID_LOCAL_INFILE_REQUEST")                        \
    X(InvalidAuthSwitchRequest, "ERR_MYSQL_INVALID_AUTH_SWITCH_REQUEST")                          \
    X(InvalidQueryBinding, "ERR_MYSQL_INVALID_QUERY_BINDING")                                     \
    X(InvalidResultRow, "ERR_MYSQL_INVALID_RESULT_ROW")                                           \
    X(InvalidBinaryValue, "ERR_MYSQL_INVALID_BINARY_VALUE")                                       \
    X(InvalidEncodedInteger, "ERR_MYSQL_INVALID_ENCODED_INTEGER")                                 \
    X(InvalidEncodedLength, "ERR_MYSQL_INVALID_ENCODED_LENGTH")                                   \
    X(InvalidPrepareOKPacket, "ERR_MYSQL_INVALID_PREPARE_OK_PACKET")                              \
    X(InvalidOKPacket, "ERR_MYSQL_INVALID_OK_PACKET")                                             \
    X(InvalidEOFPacket, "ERR_MYSQL_INVALID_EOF_PACKET")                                           \
    X(InvalidErrorPacket, "ERR_MYSQL_INVALID_ERROR_PACKET")                                       \
    X(UnexpectedPacket, "ERR_MYSQL_UNEXPECTED_PACKET")                                            \
    X(ShortRead, "")                                                                              \
    X(UnknownError, "ERR_MYSQL_UNKNOWN_ERROR")                                                    \
    X(InvalidState, "ERR_MYSQL_INVALID_STATE")

enum class ErrorKind : uint8_t {
#define KIV_MYSQL_KIND(name, code) name,
    KIV_MYSQL_ERROR_KINDS(KIV_MYSQL_KIND)
#undef KIV_MYSQL_KIND
        None = 255, // no failure
};

// The script error's code; empty for the kinds that carry a script exception instead.
std::string_view error_code(ErrorKind kind);
std::string_view error_kind_name(ErrorKind kind);
// The kind of a program-wide error name; UnknownError for any other name.
ErrorKind error_kind_from_name(std::string_view name);

// What a server ERR packet said.
struct ServerError {
    uint16_t number = 0;
    bool has_sql_state = false;
    char sql_state[5] = {};
    std::string message;

    std::string_view sql_state_text() const { return has_sql_state ? std::string_view(sql_state, 5) : std::string_view(); }
    // "ERR_MYSQL_SYNTAX_ERROR" for 1064, "ERR_MYSQL_SERVER_ERROR" otherwise.
    std::string_view code() const;
    // The message, or "MySQL error occurred" when the server sent none.
    std::string_view text() const;
};

// A failure as the listener receives it: a client kind with its message, or a server error.
struct Failure {
    ErrorKind kind = ErrorKind::UnknownError;
    std::string message;
    bool from_server = false;
    ServerError server;

    static Failure of(ErrorKind kind, std::string_view message) { return Failure { kind, std::string(message), false, {} }; }
    static Failure of_server(ServerError error)
    {
        Failure failure;
        failure.kind = ErrorKind::UnknownError;
        failure.from_server = true;
        failure.message = std::string(error.text());
        failure.server = std::move(error);
        return failure;
    }
    std::string_view code() const { return from_server ? server.code() : error_code(kind); }
};

} // namespace kiv::sql::mysql
