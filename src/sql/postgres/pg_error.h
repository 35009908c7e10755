#pragma once
// The PostgreSQL client's failures: client-side kinds with their ERR_POSTGRES_* codes, and the
// fields of a server's ErrorResponse or NoticeResponse. The binding turns an Error into a script
// PostgresError; nothing here makes script values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::sql::postgres {

#define KIV_POSTGRES_ERROR_KINDS(X)                                                              \
    X(ConnectionClosed, "ERR_POSTGRES_CONNECTION_CLOSED")                                        \
    X(ConnectionFailed, "ERR_POSTGRES_CONNECTION_FAILED")                                        \
    X(ExpectedRequest, "ERR_POSTGRES_EXPECTED_REQUEST")                                          \
    X(ExpectedStatement, "ERR_POSTGRES_EXPECTED_STATEMENT")                                      \
    X(InvalidBackendKeyData, "ERR_POSTGRES_INVALID_BACKEND_KEY_DATA")                            \
    X(InvalidBinaryData, "ERR_POSTGRES_INVALID_BINARY_DATA")                                     \
    X(InvalidByteSequence, "ERR_POSTGRES_INVALID_BYTE_SEQUENCE")                                 \
    X(InvalidByteSequenceForEncoding, "ERR_POSTGRES_INVALID_BYTE_SEQUENCE_FOR_ENCODING")         \
    X(InvalidCharacter, "ERR_POSTGRES_INVALID_CHARACTER")                                        \
    X(InvalidMessage, "ERR_POSTGRES_INVALID_MESSAGE")                                            \
    X(InvalidMessageLength, "ERR_POSTGRES_INVALID_MESSAGE_LENGTH")                               \
    X(InvalidQueryBinding, "ERR_POSTGRES_INVALID_QUERY_BINDING")                                 \
    X(InvalidServerKey, "ERR_POSTGRES_INVALID_SERVER_KEY")                                       \
    X(InvalidServerSignature, "ERR_POSTGRES_INVALID_SERVER_SIGNATURE")                           \
    X(InvalidTimeFormat, "ERR_POSTGRES_INVALID_TIME_FORMAT")                                     \
    X(MultidimensionalArrayNotSupportedYet, "ERR_POSTGRES_MULTIDIMENSIONAL_ARRAY_NOT_SUPPORTED_YET") \
    X(NullsInArrayNotSupportedYet, "ERR_POSTGRES_NULLS_IN_ARRAY_NOT_SUPPORTED_YET")              \
    X(OutOfMemory, "ERR_POSTGRES_OUT_OF_MEMORY")                                                 \
    X(Overflow, "ERR_POSTGRES_OVERFLOW")                                                         \
    X(PBKDFD2, "ERR_POSTGRES_AUTHENTICATION_FAILED_PBKDF2")                                      \
    X(SASL_SIGNATURE_MISMATCH, "ERR_POSTGRES_SASL_SIGNATURE_MISMATCH")                           \
    X(SASL_SIGNATURE_INVALID_BASE64, "ERR_POSTGRES_SASL_SIGNATURE_INVALID_BASE64")               \
    X(TLSNotAvailable, "ERR_POSTGRES_TLS_NOT_AVAILABLE")                                         \
    X(TLSUpgradeFailed, "ERR_POSTGRES_TLS_UPGRADE_FAILED")                                       \
    X(TooManyParameters, "ERR_POSTGRES_TOO_MANY_PARAMETERS")                                     \
    X(UnexpectedMessage, "ERR_POSTGRES_UNEXPECTED_MESSAGE")                                      \
    X(UNKNOWN_AUTHENTICATION_METHOD, "ERR_POSTGRES_UNKNOWN_AUTHENTICATION_METHOD")               \
    X(UNSUPPORTED_AUTHENTICATION_METHOD, "ERR_POSTGRES_UNSUPPORTED_AUTHENTICATION_METHOD")       \
    X(UnsupportedByteaFormat, "ERR_POSTGRES_UNSUPPORTED_BYTEA_FORMAT")                           \
    X(UnsupportedIntegerSize, "ERR_POSTGRES_UNSUPPORTED_INTEGER_SIZE")                           \
    X(UnsupportedArrayFormat, "ERR_POSTGRES_UNSUPPORTED_ARRAY_FORMAT")                           \
    X(UnsupportedNumericFormat, "ERR_POSTGRES_UNSUPPORTED_NUMERIC_FORMAT")                       \
    X(UnknownFormatCode, "ERR_POSTGRES_UNKNOWN_FORMAT_CODE")                                     \
    X(ConnectionTimeout, "ERR_POSTGRES_CONNECTION_TIMEOUT")                                      \
    X(IdleTimeout, "ERR_POSTGRES_IDLE_TIMEOUT")                                                  \
    X(LifetimeTimeout, "ERR_POSTGRES_LIFETIME_TIMEOUT")                                          \
    X(TLSHandshakeFailed, "ERR_POSTGRES_TLS_HANDSHAKE_FAILED")                                   \
    X(ServerError, "ERR_POSTGRES_SERVER_ERROR")                                                  \
    X(QueryCancelled, "ERR_POSTGRES_QUERY_CANCELLED")

enum class ErrorKind : uint8_t {
#define KIV_POSTGRES_KIND_ENUM(name, code) name,
    KIV_POSTGRES_ERROR_KINDS(KIV_POSTGRES_KIND_ENUM)
#undef KIV_POSTGRES_KIND_ENUM
};

std::string_view error_kind_name(ErrorKind kind);
std::string_view error_kind_code(ErrorKind kind);

// One field of an ErrorResponse or NoticeResponse: its type byte and text.
struct ServerField {
    char type;
    std::string text;
};

// The script property each kept field type becomes, in the order the error object lists them.
struct ServerFieldName {
    char type;
    std::string_view property;
};
extern const ServerFieldName server_field_names[17];

struct ServerFields {
    std::vector<ServerField> fields;

    // The last text of that type, or empty.
    std::string_view get(char type) const;
    bool has(char type) const;
    // Reads a field list (type byte, NUL-terminated text, ..., 0); empty texts and types not in
    // server_field_names are dropped. False when the list is cut short.
    bool parse(std::string_view body);
};

struct Error {
    ErrorKind kind = ErrorKind::ConnectionClosed;
    std::string code;     // ERR_POSTGRES_*, or a TLS verification code
    std::string message;
    std::string hint;     // client-side hints; a server's hint is in `server`
    bool from_server = false;
    ServerFields server;

    // A client-side failure; without a message, "Failed to bind query: " and the kind's name.
    static Error from_kind(ErrorKind kind, std::string_view message = {});
    static Error from_server_fields(ServerFields fields);
    // A TLS failure named by the verification code.
    static Error tls(std::string_view code, std::string_view message);
    // The SQLSTATE of a server error ("" for client failures).
    std::string_view sqlstate() const { return server.get('C'); }
};

} // namespace kiv::sql::postgres
