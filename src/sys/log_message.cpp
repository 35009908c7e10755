/*
 * Turns byte offsets in source text into the line, column and excerpt a message shows, and reads
 * files into such sources. Offsets and lengths are in bytes, columns in code points. Data's
 * factories that take a source pass it with the range to Location::from_source_offset, which scans
 * forward from a checkpoint in the log's PositionCache, so that later lookups need not start again
 * at the first byte. A location refers to its source's path until clone() gives it a copy, so that
 * path must outlive an uncloned location.
 */
#include "sys/log_message.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/panic.h"
#include "base/simdutf.h"
#include "base/text_encoding.h"
#include "sys/syscalls.h"

namespace kiv::logger {

namespace {

constexpr uint32_t line_separator = 0x2028;
constexpr uint32_t paragraph_separator = 0x2029;

struct Decoded {
    uint32_t code_point;
    int32_t length;
};

// One code point at `at`; malformed or truncated sequences count as one byte of U+FFFD.
Decoded decode_at(std::string_view contents, size_t at)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
    uint8_t first = bytes[at];
    uint8_t announced = utf8_sequence_length(first);
    if (announced == 1)
        return {first, 1};
    if (announced == 0)
        return {0xFFFD, 1};
    size_t available = contents.size() - at;
    // The first byte goes into the low bits: E2 80 A8 packs to 0xA880E2. Bytes cut off by the end
    // of the text stay zero, and `available` tells the decoder how many are real.
    uint32_t packed = 0;
    for (size_t i = 0; i < announced && i < available; ++i)
        packed |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    Utf8CodePoint decoded = utf8_decode_code_point(packed, announced, available);
    if (decoded.replaced)
        return {0xFFFD, 1};
    return {decoded.code_point, decoded.length};
}

// Walks code points from the checkpoint's state up to `position`; true when a line break was crossed.
bool scan_to(std::string_view contents, PositionCheckpoint& state, int32_t position)
{
    bool crossed = false;
    size_t at = static_cast<size_t>(state.scanned);
    // Steps over whole code points, so a position inside one leaves `scanned` beyond that
    // position.
    while (at < static_cast<size_t>(position)) {
        Decoded decoded = decode_at(contents, at);
        int32_t after = static_cast<int32_t>(at) + decoded.length;
        switch (decoded.code_point) {
        case line_separator:
        case paragraph_separator:
            state.line_start = after;
            state.line_count += 1;
            state.column = 1;
            crossed = true;
            break;
        case '\n':
            state.column = 1;
            state.line_start = after;
            // CRLF is one break: the '\r' has already added the line, so the '\n' only moves the
            // line start. The previous code point lives in the state, so this also holds when one
            // scan stops between the two and a later one resumes there.
            if (state.previous_code_point != '\r')
                state.line_count += 1;
            crossed = true;
            break;
        case '\r':
            state.line_start = after;
            state.line_count += 1;
            state.column = 0;
            crossed = true;
            break;
        default:
            state.column += 1;
            break;
        }
        state.previous_code_point = decoded.code_point;
        at = static_cast<size_t>(after);
    }
    state.scanned = static_cast<int32_t>(at);
    return crossed;
}

// Going byte by byte is enough, since in valid UTF-8 neither an ASCII byte nor 0xE2 occurs inside
// another character. A position on a break is returned unchanged; with no break left the line ends
// with the contents.
int32_t find_line_end(std::string_view contents, int32_t position)
{
    for (size_t at = static_cast<size_t>(position); at < contents.size(); ++at) {
        char byte = contents[at];
        if (byte == '\n' || byte == '\r')
            return static_cast<int32_t>(at);
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (static_cast<uint8_t>(byte) == 0xE2 && at + 2 < contents.size() &&
            static_cast<uint8_t>(contents[at + 1]) == 0x80 &&
            (static_cast<uint8_t>(contents[at + 2]) == 0xA8 || static_cast<uint8_t>(contents[at + 2]) == 0xA9))
            return static_cast<int32_t>(at);
    }
    return static_cast<int32_t>(contents.size());
}

bool is_continuation_byte(std::string_view contents, int32_t position)
{
    if (static_cast<size_t>(position) >= contents.size())
        return false;
    uint8_t byte = static_cast<uint8_t>(contents[static_cast<size_t>(position)]);
    return byte >= 0x80 && byte <= 0xBF;
}

} // namespace

Location Location::from_source_offset(const Source& source, Range range, PositionCache* cache)
{
    Location location;
    location.file = source.path_text;
    location.namespace_name = source.namespace_name;
    // This one range stands for no position and gives line and column -1; other negative starts
    // panic below.
    if (range.start == -1 && range.length == 0) {
        location.line = -1;
        location.column = -1;
        location.length = 0;
        location.offset = 0;
        location.line_text = std::string();
        return location;
    }
    if (range.start < 0)
        panic_fmt("location of a negative source offset %d", range.start);
    // Offsets are int32_t, so positions in a larger source could not be expressed.
    if (source.contents.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        panic_with_message("location in a source of 2 GiB or more");

    const std::string_view contents = source.contents;
    const int32_t contents_length = static_cast<int32_t>(contents.size());
    // Clamped to the last byte: in 10 bytes of contents, offset 10 becomes 9. Empty contents give
    // 0, and the scans below then read nothing.
    const int32_t position = std::min(range.start, std::max(contents_length, 1) - 1);

    PositionCheckpoint fresh;
    PositionCheckpoint* state = nullptr;
    int32_t line_end = 0;
    if (cache != nullptr) {
        // Checkpoints belong to one source, recognised by the addresses and sizes of its contents
        // and path, not by comparing bytes. For another source they are reset, since their line
        // counts mean nothing there.
        if (cache->contents_address != contents.data() || cache->contents_length != contents.size() ||
            cache->path_address != source.path_text.data() || cache->path_length != source.path_text.size()) {
            cache->checkpoints.fill(PositionCheckpoint{});
            cache->contents_address = contents.data();
            cache->contents_length = contents.size();
            cache->path_address = source.path_text.data();
            cache->path_length = source.path_text.size();
        }
        // A scan to a position inside a character would move the checkpoint past it, so such a
        // lookup starts from a fresh state and leaves the cache alone.
        if (!is_continuation_byte(contents, position)) {
            // Takes the first checkpoint in array order that is not past the position and moves it
            // forward. Scans cannot go back, so an earlier position needs a checkpoint that lags
            // behind, or else the full scan below.
            for (PositionCheckpoint& checkpoint : cache->checkpoints) {
                if (checkpoint.scanned <= position) {
                    state = &checkpoint;
                    break;
                }
            }
        }
    }
    if (state != nullptr) {
        bool crossed = scan_to(contents, *state, position);
        // With no break crossed the position is on the same line as before, so the stored end
        // still holds. This saves searching a long line again for each lookup on it.
        if (crossed || !state->line_end || *state->line_end < position)
            state->line_end = find_line_end(contents, position);
        line_end = *state->line_end;
    } else {
        state = &fresh;
        scan_to(contents, fresh, position);
        line_end = find_line_end(contents, position);
    }

    const int32_t line_start = state->line_start;
    const int32_t column = state->column;
    int32_t text_start = line_start > 0 ? line_start - 1 : 0;
    // A negative difference would become a huge size_t in the substr call.
    if (text_start > line_end)
        text_start = line_end;
    std::string_view text = contents.substr(static_cast<size_t>(text_start), static_cast<size_t>(line_end - text_start));
    if (column >= 0 && text.size() > static_cast<size_t>(column) + 80) {
        // Minified files: keep a window of at most 120 bytes around the column.
        size_t window_start = static_cast<size_t>(std::max(column, 40) - 40);
        // For column 100 in 1,000 bytes the window is 60 to 180; for column 10 it is 0 to 90. The
        // size test above leaves more than 80 bytes after the column, so the end stays inside the
        // text.
        size_t window_end = std::min(static_cast<size_t>(column) + 40, text.size() - 40) + 40;
        text = text.substr(window_start, window_end - window_start);
    }
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);

    location.line = state->line_count;
    location.column = column;
    // A negative length is reported as 1. The offset below keeps the range's own start, even where
    // the position was clamped.
    location.length = range.length < 0 ? 1 : range.length;
    location.offset = std::max(range.start, 0);
    location.line_text = std::string(text);
    return location;
}

// Gives the copy its own file text, so it no longer depends on the source's path. The string sits
// behind a shared pointer: copying or moving the location leaves its address, and so the `file`
// view, unchanged.
Location Location::clone() const
{
    Location copy = *this;
    if (file.empty()) {
        copy.file = std::string_view();
        copy.owned_file.reset();
    } else {
        copy.owned_file = std::make_shared<const std::string>(file);
        copy.file = *copy.owned_file;
    }
    return copy;
}

std::string_view Source::slice_clamped(int32_t start, int32_t length) const
{
    // The sum is taken in 64 bits so it cannot overflow. The end comes from the unclamped start:
    // start -1 with length 5 gives the 4 bytes from 0 up to 4. A negative length gives an empty
    // slice, while a start or end past the contents panics.
    int64_t from = std::max<int64_t>(start, 0);
    int64_t to = std::max<int64_t>(int64_t(start) + length, 0);
    if (from > int64_t(contents.size()) || to > int64_t(contents.size()))
        panic_fmt("source slice %d+%d outside contents of %zu bytes", start, length, contents.size());
    if (to < from)
        to = from;
    return contents.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// Measures the quoted string that opens at `offset`, both quotes included: "ab" gives length 4. At
// another character, at the end of the contents or without a closing quote, the length is 0. Line
// breaks do not stop the search.
Range Source::line_range_at(int32_t offset) const
{
    if (offset < 0)
        return Range{};
    if (static_cast<size_t>(offset) > contents.size())
        panic_fmt("source offset %d past contents of %zu bytes", offset, contents.size());
    if (static_cast<size_t>(offset) == contents.size())
        return Range{offset, 0};
    char quote = contents[static_cast<size_t>(offset)];
    if (quote != '"' && quote != '\'')
        return Range{offset, 0};
    for (size_t at = static_cast<size_t>(offset) + 1; at < contents.size(); ++at) {
        char byte = contents[at];
        // Together with the loop's own step this skips the escaped byte, so an escaped quote does
        // not close the string.
        if (byte == '\\') {
            ++at;
            continue;
        }
        if (byte == quote)
            return Range{offset, static_cast<int32_t>(at + 1 - static_cast<size_t>(offset))};
    }
    return Range{offset, 0};
}

namespace {

bool is_ascii_identifier_start(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '_';
}

bool is_identifier_start_code_point(uint32_t c)
{
    return c < 0x80 ? is_ascii_identifier_start(c) : is_id_start_bmp(c);
}

bool is_identifier_continue_code_point(uint32_t c)
{
    if (c < 0x80)
        return is_ascii_identifier_start(c) || (c >= '0' && c <= '9');
    return is_id_continue_bmp(c);
}

} // namespace

// Measures the identifier at `offset`, including a leading '#': "#foo" gives 4. A '#' that ends
// the contents gives 1, and one followed by something that cannot start an identifier gives 0.
Range Source::identifier_range_at(std::string_view contents, int32_t offset)
{
    if (offset < 0 || static_cast<size_t>(offset) >= contents.size())
        return Range{};
    size_t at = static_cast<size_t>(offset);
    Decoded first = decode_at(contents, at);
    if (first.code_point == '#') {
        at += 1;
        if (at >= contents.size())
            return Range{offset, 1};
        first = decode_at(contents, at);
    }
    if (first.code_point != '\\' && !is_identifier_start_code_point(first.code_point))
        return Range{offset, 0};
    while (at < contents.size()) {
        Decoded next = decode_at(contents, at);
        if (next.code_point == '\\') {
            // An escape: "\u{...}" runs through its closing brace; the letters and digits of other
            // escapes are identifier characters themselves.
            if (at + 2 < contents.size() && contents[at + 1] == 'u' && contents[at + 2] == '{') {
                size_t close = contents.find('}', at + 3);
                at = close == std::string_view::npos ? contents.size() : close + 1;
            } else {
                at += 1;
            }
            continue;
        }
        if (!is_identifier_continue_code_point(next.code_point))
            break;
        at += static_cast<size_t>(next.length);
    }
    return Range{offset, static_cast<int32_t>(at - static_cast<size_t>(offset))};
}

// Walks `text`, whose first byte lies at `line` and `column`, to the byte offset of the target.
// For "ab\ncd" from 1:1, target 2:2 gives offset 4, the 'd'. The place just past the last
// character can be found too.
Source::LineColumnOffset Source::offset_of_line_column(std::string_view text, int32_t line, int32_t column,
                                                       int32_t target_line, int32_t target_column)
{
    size_t at = 0;
    if (line == target_line && column == target_column)
        return {true, 0};
    while (at < text.size()) {
        Decoded decoded = decode_at(text, at);
        at += static_cast<size_t>(decoded.length);
        switch (decoded.code_point) {
        case '\r':
            // Takes CRLF as a single break, so the '\n' does not add a second line.
            if (at < text.size() && text[at] == '\n')
                at += 1;
            [[fallthrough]];
        case '\n':
        case line_separator:
        case paragraph_separator:
            line += 1;
            column = 1;
            break;
        default:
            column += 1;
            break;
        }
        // The target line ended before its column was reached, so the position does not exist.
        if (line > target_line)
            return {false, text.size()};
        if (line == target_line && column == target_column)
            return {true, at};
    }
    return {false, text.size()};
}

Maybe<Source> File::read_all_from_path(std::string_view path, bool strip_byte_order_mark)
{
    // Path buffers hold PATH_MAX bytes with the terminating NUL.
    constexpr size_t path_limit = 4096;
    // The longest path accepted is 4,095 bytes, which leaves room for the NUL.
    if (path.size() >= path_limit)
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
    char path_z[path_limit];
    std::memcpy(path_z, path.data(), path.size());
    path_z[path.size()] = '\0';
    Maybe<Fd> opened = sys::openat_with_path_error(AT_FDCWD, path_z, O_RDONLY, 0);
    if (!opened)
        return fail(std::move(opened.error()));
    Fd fd = *opened;
    auto storage = std::make_shared<Source::Storage>();
    struct stat status;
    size_t hint = ::fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
    std::string& contents = storage->contents;
    // The spare byte shows the end without another round: a 100-byte file fills 100 of 101 bytes,
    // and the loop stops on a buffer that is not full. Where fstat fails or reports 0, reading
    // starts with 1 byte and grows.
    contents.resize(hint + 1);
    size_t length = 0;
    for (;;) {
        // The buffer is full, so more may follow: sizes go 1, 4,098, 12,292 and so on.
        if (length == contents.size())
            contents.resize(contents.size() * 2 + 4096);
        Maybe<size_t> read = sys::read_all(fd, std::span<char>(contents.data() + length, contents.size() - length));
        if (!read) {
            if (fd > 2)
                (void)sys::close(fd);
            SysError error = std::move(read.error());
            error.path.assign(path);
            return fail(std::move(error));
        }
        length += *read;
        if (length < contents.size())
            break;
    }
    if (fd > 2)
        (void)sys::close(fd);
    contents.resize(length);

    // A UTF-8 mark is cut off; a little-endian UTF-16 mark has the rest converted to UTF-8.
    // Without the flag the bytes stay as read.
    if (strip_byte_order_mark && contents.size() > 2) {
        if (contents.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            contents.erase(0, 3);
        } else if (static_cast<uint8_t>(contents[0]) == 0xFF && static_cast<uint8_t>(contents[1]) == 0xFE) {
            // Rounds down, so an odd last byte is dropped: 7 bytes give 2 units.
            size_t units = (contents.size() - 2) / 2;
            std::u16string wide(units, u'\0');
            // Copied because the bytes after the mark need not be aligned for char16_t.
            std::memcpy(wide.data(), contents.data() + 2, units * 2);
            std::string utf8(simdutf::utf8_length_from_utf16_with_replacement(wide.data(), units), '\0');
            size_t written = simdutf::convert_utf16_to_utf8_with_replacement(wide.data(), units, utf8.data());
            utf8.resize(written);
            contents = std::move(utf8);
        }
    }
    storage->path.assign(path);
    // Built only once the stored strings are final, since the source refers to them. Moving the
    // shared pointer in last keeps them alive as long as the source.
    Source source(storage->path, "file", storage->contents);
    source.path_pretty = storage->path;
    source.storage = std::move(storage);
    return source;
}

// The cache is allocated on the first lookup, so a log without located messages does not pay for
// it.
PositionCache& LogPositionCache::ensure()
{
    if (!cache)
        cache = std::make_unique<PositionCache>();
    return *cache;
}

Data Data::with_location(LogPositionCache& log, const Source* source, Range range, std::string text)
{
    Data data;
    data.owned_ = std::move(text);
    // Without a source the message has no location, and the cache is not created.
    if (source != nullptr)
        data.location_ = Location::from_source_offset(*source, range, &log.ensure());
    return data;
}

// Keeps a view of `text`, not a copy, so the caller's characters must outlive the result.
Data Data::with_location_borrowed(LogPositionCache& log, const Source* source, Range range, std::string_view text)
{
    Data data;
    data.borrowed_ = text;
    data.is_borrowed_ = true;
    if (source != nullptr)
        data.location_ = Location::from_source_offset(*source, range, &log.ensure());
    return data;
}

Data Data::owned(std::string text, std::optional<Location> location)
{
    Data data;
    data.owned_ = std::move(text);
    data.location_ = std::move(location);
    return data;
}

Data Data::borrowed(std::string_view text, std::optional<Location> location)
{
    Data data;
    data.borrowed_ = text;
    data.is_borrowed_ = true;
    data.location_ = std::move(location);
    return data;
}

// The copy owns its text even when this one borrows it, and its location gets its own file text.
Data Data::clone() const
{
    Data copy;
    copy.owned_ = std::string(text());
    if (location_)
        copy.location_ = location_->clone();
    return copy;
}

// Consumes the object and affects the location only: a borrowed message text stays borrowed.
Data Data::clone_line_text(bool clone_line_text) &&
{
    // The line text is always the location's own copy; the file text becomes owned too.
    if (clone_line_text && location_)
        location_ = location_->clone();
    return std::move(*this);
}

} // namespace kiv::logger
