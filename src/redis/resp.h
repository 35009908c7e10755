#pragma once
// RESP2/RESP3: the request encoding (an array of bulk strings) and the reply reader. Replies are
// read in place into a flat, reused list of nodes whose strings point into the bytes read, so a
// reply costs no allocation of its own; nested values are read with an explicit stack. Engine-free.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::redis {

// The failure kinds of the Redis client; their names are the texts of "Valkey error: {}".
#define KIV_REDIS_ERROR_KINDS(X)                                       \
    X(AuthenticationFailed, ERR_REDIS_AUTHENTICATION_FAILED)           \
    X(ConnectionClosed, ERR_REDIS_CONNECTION_CLOSED)                   \
    X(InvalidArgument, ERR_REDIS_INVALID_ARGUMENT)                     \
    X(InvalidArray, ERR_REDIS_INVALID_ARRAY)                           \
    X(InvalidAttribute, ERR_REDIS_INVALID_RESPONSE)                    \
    X(InvalidBigNumber, ERR_REDIS_INVALID_RESPONSE)                    \
    X(InvalidBlobError, ERR_REDIS_INVALID_RESPONSE)                    \
    X(InvalidBoolean, ERR_REDIS_INVALID_RESPONSE)                      \
    X(InvalidBulkString, ERR_REDIS_INVALID_BULK_STRING)                \
    X(InvalidCommand, ERR_REDIS_INVALID_COMMAND)                       \
    X(InvalidDouble, ERR_REDIS_INVALID_RESPONSE)                       \
    X(InvalidErrorString, ERR_REDIS_INVALID_ERROR_STRING)              \
    X(InvalidInteger, ERR_REDIS_INVALID_INTEGER)                       \
    X(InvalidMap, ERR_REDIS_INVALID_RESPONSE)                          \
    X(InvalidNull, ERR_REDIS_INVALID_RESPONSE)                         \
    X(InvalidPush, ERR_REDIS_INVALID_RESPONSE)                         \
    X(InvalidResponse, ERR_REDIS_INVALID_RESPONSE)                     \
    X(InvalidResponseType, ERR_REDIS_INVALID_RESPONSE_TYPE)            \
    X(InvalidSet, ERR_REDIS_INVALID_RESPONSE)                          \
    X(InvalidSimpleString, ERR_REDIS_INVALID_SIMPLE_STRING)            \
    X(InvalidVerbatimString, ERR_REDIS_INVALID_RESPONSE)               \
    X(JSError, ERR_REDIS_INVALID_RESPONSE)                             \
    X(OutOfMemory, ERR_REDIS_INVALID_RESPONSE)                         \
    X(JSTerminated, ERR_REDIS_INVALID_RESPONSE)                        \
    X(UnsupportedProtocol, ERR_REDIS_INVALID_RESPONSE)                 \
    X(ConnectionTimeout, ERR_REDIS_CONNECTION_TIMEOUT)                 \
    X(IdleTimeout, ERR_REDIS_IDLE_TIMEOUT)                             \
    X(NestingDepthExceeded, ERR_REDIS_INVALID_RESPONSE)                \
    X(LineTooLong, ERR_REDIS_INVALID_RESPONSE)

enum class ErrorKind : uint8_t {
#define KIV_REDIS_KIND_ENUM(name, code) name,
    KIV_REDIS_ERROR_KINDS(KIV_REDIS_KIND_ENUM)
#undef KIV_REDIS_KIND_ENUM
};
std::string_view error_kind_name(ErrorKind kind);

// One request argument: bytes sent as they are.
struct Argument {
    const uint8_t* data = nullptr;
    size_t length = 0;
    Argument() = default;
    Argument(const uint8_t* bytes, size_t size) : data(bytes), length(size) {}
    Argument(std::string_view text) : data(reinterpret_cast<const uint8_t*>(text.data())), length(text.size()) {}
};

// The exact size of the encoding of `name` with `arguments`.
size_t encoded_size(std::string_view name, std::span<const Argument> arguments);
// Appends the encoding to `out`, growing it once.
void encode_command(std::string& out, std::string_view name, std::span<const Argument> arguments);

enum class NodeType : uint8_t {
    SimpleString, Error, Integer, BulkString, Array, Null, Double, Boolean, BlobError, Verbatim, Map, Set, Attribute, Push, BigNumber,
};

// One value of a reply. Aggregates are followed by their elements (a map's keys and values
// alternate; an attribute's pairs come before the value they annotate; a push's first element is
// its kind); `end` is the index after the last node of the value's subtree.
struct Node {
    NodeType type = NodeType::Null;
    bool boolean = false;
    bool null = false;  // a null bulk string
    uint32_t count = 0;  // elements that follow directly (pairs count twice)
    uint32_t end = 0;
    int64_t integer = 0;
    double number = 0;
    const uint8_t* data = nullptr;  // strings: into the bytes read
    uint32_t length = 0;
    std::string_view text() const { return { reinterpret_cast<const char*>(data), length }; }
};

// A complete reply: its nodes, the first being its root.
struct Reply {
    const Node* nodes = nullptr;
    uint32_t size = 0;
    const Node& root() const { return nodes[0]; }
    // The index of the element after the one at `index` among its siblings.
    uint32_t next(uint32_t index) const { return nodes[index].end; }
};

enum class ReadStatus : uint8_t { complete, incomplete, failed };

struct ReadResult {
    ReadStatus status = ReadStatus::incomplete;
    ErrorKind error = ErrorKind::InvalidResponse;
    size_t consumed = 0;  // bytes of the complete reply
    size_t needed = 0;    // incomplete: bytes known to be needed in all (0: unknown)
};

inline constexpr unsigned max_depth = 128;
inline constexpr size_t max_line = 524289;
inline constexpr int64_t max_bulk = 536870912;

// Reads one reply from the start of `bytes` into `nodes` (cleared first, its capacity kept).
ReadResult read_reply(const uint8_t* bytes, size_t length, std::vector<Node>& nodes);

// RESP integers: an optional sign, digits, "_" only between digits; false when out of range.
bool parse_integer(std::string_view text, int64_t& out);

}  // namespace kiv::redis
