// The RESP request encoding and the iterative reply reader.
#include "redis/resp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kiv::redis {

// The table expands the same macro list as the enum, so a name's position equals its enumerator's
// value. The index is not range checked: kind must be a real enumerator.
std::string_view error_kind_name(ErrorKind kind)
{
    static constexpr std::string_view names[] = {
#define KIV_REDIS_KIND_NAME(name, code) #name,
        KIV_REDIS_ERROR_KINDS(KIV_REDIS_KIND_NAME)
#undef KIV_REDIS_KIND_NAME
    };
    return names[size_t(kind)];
}

namespace {

// Must agree with the digits put_header writes, since buffers are sized from it. Zero skips the
// loop and still counts one digit; 1234 is divided three times and gives 4.
unsigned digit_count(size_t value)
{
    unsigned digits = 1;
    while (value >= 10) {
        value /= 10;
        digits++;
    }
    return digits;
}

// Writes "<prefix><decimal>\r\n" at `out` and returns the position after it.
char* put_header(char* out, char prefix, size_t value)
{
    *out++ = prefix;
    unsigned digits = digit_count(value);
    char* end = out + digits;
    char* cursor = end;
    // Remainders come lowest digit first, so the field is filled from its right end. The test at
    // the bottom lets zero still write one digit.
    do {
        *--cursor = char('0' + value % 10);
        value /= 10;
    } while (value);
    end[0] = '\r';
    end[1] = '\n';
    return end + 2;
}

// Writes with no bounds check: the caller must have bulk_size(length) bytes free at out.
char* put_bulk(char* out, const uint8_t* data, size_t length)
{
    out = put_header(out, '$', length);
    // An empty argument may carry a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (length)
        std::memcpy(out, data, length);
    out += length;
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

// Type byte, length digits, CRLF, payload, CRLF. Three payload bytes take 1 + 1 + 2 + 3 + 2 = 9,
// as in "$3\r\nfoo\r\n".
size_t bulk_size(size_t length) { return 1 + digit_count(length) + 2 + length + 2; }

}  // namespace

size_t encoded_size(std::string_view name, std::span<const Argument> arguments)
{
    // The command name is itself an array element, hence the + 1. GET with the key foo takes 4
    // bytes for "*2\r\n" and 9 for each string, 22 in all.
    size_t size = 1 + digit_count(arguments.size() + 1) + 2 + bulk_size(name.size());
    for (const Argument& argument : arguments)
        size += bulk_size(argument.length);
    return size;
}

void encode_command(std::string& out, std::string_view name, std::span<const Argument> arguments)
{
    size_t start = out.size();
    size_t size = encoded_size(name, arguments);
    // Grows geometrically, so a burst of commands appends without a copy per command.
    if (out.capacity() < start + size)
        out.reserve(std::max(out.capacity() * 2, start + size));
    out.resize(start + size);
    // Taken only after the resize, which may move the string's storage.
    char* cursor = out.data() + start;
    cursor = put_header(cursor, '*', arguments.size() + 1);
    cursor = put_bulk(cursor, reinterpret_cast<const uint8_t*>(name.data()), name.size());
    for (const Argument& argument : arguments)
        cursor = put_bulk(cursor, argument.data, argument.length);
}

bool parse_integer(std::string_view text, int64_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    if (i >= text.size())
        return false;
    // Accumulated as a negative number, which reaches INT64_MIN.
    int64_t value = 0;
    bool last_was_digit = false;
    for (; i < text.size(); i++) {
        char c = text[i];
        if (c == '_') {
            // An underscore needs a digit before it and some character after it: "1_000" is 1000,
            // while "_1", "1__0" and "1_" are refused.
            if (!last_was_digit || i + 1 >= text.size())
                return false;
            last_was_digit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        int digit = c - '0';
        // Tests the next step before doing it, as signed overflow is undefined. The division
        // rounds toward zero: after -922337203685477580 a digit 8 passes and lands exactly on
        // INT64_MIN, while a 9 is refused.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return false;
        value = value * 10 - digit;
        last_was_digit = true;
    }
    if (!last_was_digit)
        return false;
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 is accepted only with a
        // minus sign.
        if (value == std::numeric_limits<int64_t>::min())
            return false;
        value = -value;
    }
    out = value;
    return true;
}

namespace {

// Only the first text is folded to lower case, so the second must already be written in lower
// case.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

bool parse_double(std::string_view text, double& out)
{
    if (text == "inf") {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "-inf") {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    // The length limit leaves room in the 402-byte buffer below for the text and its terminator.
    if (text.empty() || text.size() > 400)
        return false;
    std::string_view body = text;
    bool negative = false;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equals_ignoring_case(body, "nan")) {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Plain decimal floating point only: no hexadecimal, no spaces.
    bool digits = false;
    for (char c : body) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
            return false;
    }
    if (!digits)
        return false;
    // The view has no terminating zero and strtod needs one, so the text is copied, sign included.
    char buffer[402];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    char* end = nullptr;
    out = std::strtod(buffer, &end);
    // The character filter still lets "1.2.3" or "1e" through; strtod stops early on those, and
    // the end check refuses them.
    return end == buffer + text.size();
}

}  // namespace

// Each round of the loop reads one value's line and payload, appends its node in front of its
// children's, and then closes the aggregates it completes. Nothing is kept between calls: after an
// incomplete result the next call must pass the same reply from its first byte again.
ReadResult read_reply(const uint8_t* bytes, size_t length, std::vector<Node>& nodes)
{
    nodes.clear();
    struct Frame {
        uint32_t node;
        uint64_t remaining;
    };
    // Frames hold node indexes, not pointers, because the node vector may reallocate while an
    // aggregate is still open.
    Frame stack[max_depth + 1];
    unsigned depth = 0;
    size_t pos = 0;
    auto failed = [](ErrorKind kind) { return ReadResult { ReadStatus::failed, kind, 0, 0 }; };
    auto incomplete = [](size_t needed) { return ReadResult { ReadStatus::incomplete, ErrorKind::InvalidResponse, 0, needed }; };
    for (;;) {
        if (pos >= length)
            return incomplete(0);
        uint8_t type = bytes[pos];
        size_t line_start = pos + 1;
        size_t available = length - line_start;
        size_t window = available < max_line ? available : max_line;
        const uint8_t* found = nullptr;
        const uint8_t* cursor = bytes + line_start;
        const uint8_t* limit = cursor + window;
        while (cursor < limit) {
            auto* cr = static_cast<const uint8_t*>(std::memchr(cursor, '\r', size_t(limit - cursor)));
            if (!cr)
                break;
            // A lone CR inside a line is stepped over. A CR that is the last byte received decides
            // nothing yet, as its LF may still come.
            if (cr + 1 < bytes + length && cr[1] == '\n') {
                found = cr;
                break;
            }
            if (cr + 1 >= bytes + length)
                break;
            cursor = cr + 1;
        }
        if (!found) {
            // A CR in the last place of the window has its LF one byte beyond it, so a line is too
            // long only once max_line + 1 bytes are there without an ending.
            if (available >= max_line + 1)
                return failed(ErrorKind::LineTooLong);
            return incomplete(0);
        }
        std::string_view line(reinterpret_cast<const char*>(bytes + line_start), size_t(found - (bytes + line_start)));
        size_t after = size_t(found - bytes) + 2;
        Node node;
        bool aggregate = false;
        uint64_t elements = 0;
        switch (type) {
        case '+':
        case '-':
        case '(':
            node.type = type == '+' ? NodeType::SimpleString : type == '-' ? NodeType::Error : NodeType::BigNumber;
            node.data = reinterpret_cast<const uint8_t*>(line.data());
            node.length = uint32_t(line.size());
            break;
        case ':':
            node.type = NodeType::Integer;
            if (!parse_integer(line, node.integer))
                return failed(ErrorKind::InvalidInteger);
            break;
        case '#':
            node.type = NodeType::Boolean;
            if (line != "t" && line != "f")
                return failed(ErrorKind::InvalidBoolean);
            node.boolean = line == "t";
            break;
        case ',':
            node.type = NodeType::Double;
            if (!parse_double(line, node.number))
                return failed(ErrorKind::InvalidDouble);
            break;
        case '_':
            node.type = NodeType::Null;
            break;
        case '$':
        case '!':
        case '=': {
            ErrorKind kind = type == '$' ? ErrorKind::InvalidBulkString : type == '!' ? ErrorKind::InvalidBlobError : ErrorKind::InvalidVerbatimString;
            node.type = type == '$' ? NodeType::BulkString : type == '!' ? NodeType::BlobError : NodeType::Verbatim;
            int64_t size = 0;
            if (!parse_integer(line, size))
                return failed(ErrorKind::InvalidInteger);
            if (size < 0 && !(line.size() == 2 && line == "-0")) {
                // Only a bulk string may have a negative length, which means null, as in
                // "$-1\r\n". No payload follows, so the position stays at the end of the line.
                if (type != '$')
                    return failed(kind);
                node.null = true;
                break;
            }
            if (size < 0)
                size = 0;
            // Checked before the sum below, so that cannot overflow and the length fits the node's
            // 32 bits.
            if (size > max_bulk)
                return failed(kind);
            // Counted from the start of the buffer: for "$5\r\nhello\r\n" the payload starts at 4
            // and the total is 4 + 5 + 2 = 11. The caller gets it as the least number of bytes
            // worth retrying with.
            size_t total = after + size_t(size) + 2;
            if (total > length)
                return incomplete(total);
            if (bytes[after + size] != '\r' || bytes[after + size + 1] != '\n')
                return failed(kind);
            node.data = bytes + after;
            node.length = uint32_t(size);
            // A verbatim string opens with a three-character format and a colon, as in "txt:".
            // Testing the size first keeps the fourth byte inside the payload.
            if (type == '=' && (size < 4 || bytes[after + 3] != ':'))
                return failed(kind);
            after = total;
            break;
        }
        case '*':
        case '~':
        case '%':
        case '|':
        case '>': {
            // Up to 128 aggregates may be open at once; one more is refused even when it is empty.
            if (depth > max_depth - 1)
                return failed(ErrorKind::NestingDepthExceeded);
            int64_t count = 0;
            if (!parse_integer(line, count))
                return failed(ErrorKind::InvalidInteger);
            node.type = type == '*' ? NodeType::Array : type == '~' ? NodeType::Set : type == '%' ? NodeType::Map : type == '|' ? NodeType::Attribute : NodeType::Push;
            // Only an array may have a negative count, and "*-1\r\n" is read as an array without
            // elements.
            if (count < 0) {
                if (type == '~')
                    return failed(ErrorKind::InvalidSet);
                if (type == '%')
                    return failed(ErrorKind::InvalidMap);
                if (type == '|')
                    return failed(ErrorKind::InvalidAttribute);
                if (type == '>')
                    return failed(ErrorKind::InvalidPush);
                count = 0;
            }
            if (type == '>' && count < 1)
                return failed(ErrorKind::InvalidPush);
            // A map of 2 pairs has 4 children. An attribute with 1 pair has 3, the third being the
            // value it annotates. The largest int64 count still fits uint64 after doubling and
            // adding one.
            elements = type == '%' ? uint64_t(count) * 2 : type == '|' ? uint64_t(count) * 2 + 1 : uint64_t(count);
            // Every element takes at least three bytes: a count beyond what can still arrive in
            // the largest reply read is refused rather than waited for.
            if (elements > uint64_t(UINT32_MAX) / 2)
                return failed(type == '%' ? ErrorKind::InvalidMap : ErrorKind::InvalidArray);
            node.count = uint32_t(elements);
            aggregate = elements > 0;
            break;
        }
        default:
            return failed(ErrorKind::InvalidResponseType);
        }
        pos = after;
        uint32_t index = uint32_t(nodes.size());
        nodes.push_back(node);
        if (aggregate) {
            // The end index of an aggregate is unknown until its last child is read, so it is
            // filled in by the closing loop.
            stack[depth++] = Frame { index, elements };
            continue;
        }
        nodes[index].end = index + 1;
        // The value is complete: it completes the levels it ends.
        while (depth) {
            Frame& top = stack[depth - 1];
            // One value may close several levels. In "*2\r\n:1\r\n*1\r\n:2\r\n" the last integer
            // is node 3; it ends the inner array at 4 and then the outer one at 4 too.
            if (--top.remaining)
                break;
            Node& parent = nodes[top.node];
            parent.end = uint32_t(nodes.size());
            if (parent.type == NodeType::Push) {
                // The kind is the node right after the push itself. Its type is checked once the
                // push is complete, so readers may treat its bytes as text.
                const Node& kind = nodes[top.node + 1];
                if (kind.type != NodeType::SimpleString && !(kind.type == NodeType::BulkString && !kind.null))
                    return failed(ErrorKind::InvalidPush);
            }
            depth--;
        }
        // Bytes after the reply are left unread; the consumed count tells the caller where the
        // next reply starts.
        if (!depth)
            return ReadResult { ReadStatus::complete, ErrorKind::InvalidResponse, pos, 0 };
    }
}

}  // namespace kiv::redis
