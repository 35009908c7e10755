/*
 * Normalises and joins paths purely as text, without asking the file system whether they exist or
 * follow links. Most joins first lay the pieces end to end in scratch memory, then run
 * normalize_into over that text, which writes through a bounded Out into the caller's buffer;
 * path_join_normalize has a loop of its own because it splits at '/' alone. Output that does not
 * fit becomes an ENAMETOOLONG error, never a shortened path. Joins that take a buffer return views
 * into it, or the base itself when there are no parts, so the result lives no longer than those
 * bytes. The one system query is for the current directory, made once.
 */
#include "sys/path.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "base/panic.h"
#include "sys/path_buffer.h"

namespace kiv {

namespace {

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

struct Variant {
    bool climb;          // keep ".." that go above the start
    bool keep_trailing;  // keep a trailing separator of the call's kind
    char separator;      // written between components; '\' also turns on the Windows roots
};

// Bounded output; `ok` goes false on the first byte that does not fit and stays false.
struct Out {
    char* bytes;
    size_t capacity;
    size_t length = 0;
    bool ok = true;

    void put(char c)
    {
        if (length < capacity)
            bytes[length++] = c;
        else
            ok = false;
    }
    // Writes the whole text or none of it. A shorter piece may still fit after a longer one was
    // refused, so the bytes mean nothing once `ok` is false.
    void put(std::string_view text)
    {
        if (capacity - length >= text.size()) {
            memcpy(bytes + length, text.data(), text.size());
            length += text.size();
        } else {
            ok = false;
        }
    }
    bool ends_with_separator() const { return length > 0 && path::is_separator(bytes[length - 1]); }
};

// A path of plat::path_max bytes or more is too long for the kernel.
constexpr size_t path_limit = plat::path_max - 1;

SysError name_too_long(std::string_view path)
{
    // The path kept in the error is cut to path_max bytes, since the input may be of any length.
    return SysError::with_path(ENAMETOOLONG, SyscallTag::TODO, path.substr(0, plat::path_max));
}

// The normalisation algorithm; every variant and join goes through here. Returns false on overflow.
bool normalize_into(std::string_view in, Out& out, Variant variant)
{
    const size_t n = in.size();
    size_t i = 0;
    const char sep = variant.separator;

    // Writes the root first, so that ".." cannot remove it. With '/' as the separator no root is
    // written and a leading '/' is lost: "/a/b" gives "a/b", and join_onto_base puts the '/' in
    // place itself.
    if (sep == '\\') {
        if (n >= 2 && in[1] == ':' && is_ascii_letter(in[0])) {
            out.put(ascii_upper(in[0]));
            out.put(':');
            // A separator belongs to the root only if it was there: "c:/x" starts as "C:\" but
            // "c:x" as "C:", which stays relative to that drive.
            i = 2;
            if (i < n && path::is_separator(in[i])) {
                out.put('\\');
                ++i;
            }
        } else if (n >= 5 && path::is_separator(in[0]) && path::is_separator(in[1]) && in[2] != '.'
            && !path::is_separator(in[2])) {
            // Server and share together form the root, so "//srv/share/../x" becomes
            // "\\srv\share\x". A '.' as third byte keeps device-style names out of this branch.
            out.put('\\');
            out.put('\\');
            i = 2;
            size_t start = i;
            while (i < n && !path::is_separator(in[i]))
                ++i;
            out.put(in.substr(start, i - start));
            out.put('\\');
            if (i < n) {
                ++i;
                start = i;
                while (i < n && !path::is_separator(in[i]))
                    ++i;
                // A server without a share name keeps just "\\server\" as its root.
                if (i > start) {
                    out.put(in.substr(start, i - start));
                    out.put('\\');
                }
            }
        } else if (n >= 1 && path::is_separator(in[0])) {
            out.put('\\');
            i = 1;
        }
    }
    // Includes bytes the caller already put in `out`, such as the '/' from join_onto_base. At this
    // length no separator is needed before the next component.
    const size_t root = out.length;
    // Output before this point cannot be removed by "..". It starts at the root and moves up past
    // each ".." that is kept.
    size_t floor = out.length;

    while (i < n) {
        if (path::is_separator(in[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && !path::is_separator(in[i]))
            ++i;
        const std::string_view component = in.substr(start, i - start);
        if (component == ".")
            continue;
        if (component == "..") {
            if (out.length > floor) {
                // Looks back for the separator before the last component and cuts there, taking
                // the separator too: "a/b" becomes "a". With none above the floor, everything down
                // to the floor goes.
                size_t cut = floor;
                for (size_t j = out.length; j > floor; --j) {
                    if (path::is_separator(out.bytes[j - 1])) {
                        cut = j - 1;
                        break;
                    }
                }
                out.length = cut < floor ? floor : cut;
            } else if (variant.climb) {
                if (out.length > root)
                    out.put(sep);
                out.put("..");
                // Protects the kept ".." from the next one. When climbing, "a/../../b" empties the
                // output, keeps the second ".." and ends as "../b"; without climbing it ends as
                // "b".
                floor = out.length;
            }
            continue;
        }
        if (out.length > root && !out.ends_with_separator())
            out.put(sep);
        out.put(component);
    }

    // The last input byte must be the separator being written, so with '\' an input ending in '/'
    // gets no trailing separator. A root that already ends in one is not given a second.
    if (variant.keep_trailing && out.length > 0 && n > 0 && in[n - 1] == sep && out.bytes[out.length - 1] != sep)
        out.put(sep);
    // A drive with nothing after it is written as "C:.", the current directory of that drive.
    if (sep == '\\' && out.length == 2 && out.bytes[1] == ':')
        out.put('.');
    return out.ok;
}

Maybe<size_t> normalize_checked(std::string_view input, std::span<char> out, size_t limit, Variant variant)
{
    // The smaller of buffer and limit applies. No terminator is written; callers get the length.
    Out writer { out.data(), out.size() < limit ? out.size() : limit };
    if (!normalize_into(input, writer, variant))
        return fail(name_too_long(input));
    return writer.length;
}

// Scratch space for a join: a pooled path buffer when it fits, else a heap block of exactly that size.
class JoinScratch {
public:
    explicit JoinScratch(size_t size)
    {
        // The bytes stay valid as long as this object, which owns the pooled buffer or the heap
        // block. Running out of memory is fatal, not an error result.
        if (size <= PathBuffer::capacity) {
            pooled_ = PathBuffer::take_from_pool();
            bytes_ = pooled_.data();
        } else {
            heap_.reset(new (std::nothrow) char[size]);
            if (!heap_)
                out_of_memory();
            bytes_ = heap_.get();
        }
    }
    char* data() { return bytes_; }

private:
    PathBuffer pooled_;
    std::unique_ptr<char[]> heap_;
    char* bytes_ = nullptr;
};

enum class JoinKind { posix, drive_aware };

// The drive-aware kind also accepts a leading '\' and a drive followed by a separator. "C:x" is
// not absolute in either kind, and an empty part never is.
bool is_absolute_part(std::string_view part, JoinKind kind)
{
    if (part.empty())
        return false;
    if (part[0] == '/')
        return true;
    if (kind == JoinKind::drive_aware)
        return part[0] == '\\' || (part.size() >= 3 && part[1] == ':' && path::is_separator(part[2]));
    return false;
}

// Steps shared by path_join_into_buf and its twins; `reserve` bytes are kept free at the end of `out`.
Maybe<std::string_view> join_onto_base(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts, JoinKind kind, size_t reserve)
{
    // Returns the caller's own view, neither copied into `out` nor normalised.
    if (parts.empty())
        return base;
    size_t capacity = out.size() > reserve ? out.size() - reserve : 0;
    if (capacity > path_limit)
        capacity = path_limit;
    if (parts.size() == 1 && parts[0] == "/") {
        if (capacity < 1)
            return fail(name_too_long(parts[0]));
        out[0] = '/';
        return std::string_view(out.data(), 1);
    }
    // Searching from the end finds the last absolute part, which replaces the base and everything
    // before it: base "/a" with "b", "/c", "d" gives "/c/d".
    size_t first = 0;
    for (size_t k = parts.size(); k > 0; --k) {
        if (is_absolute_part(parts[k - 1], kind)) {
            base = parts[k - 1];
            first = k;
            break;
        }
    }
    // An upper bound: each part counts with one separator, and empty parts, which are skipped
    // below, count too. The copies that follow do no bounds checks and rely on it.
    size_t scratch_size = base.size() + 2;
    for (size_t k = first; k < parts.size(); ++k)
        scratch_size += parts[k].size() + 1;
    JoinScratch scratch(scratch_size);
    char* text = scratch.data();
    size_t length = base.size();
    // Everything is gathered in scratch before `out` is written, so the base or a part may itself
    // be a view into `out`.
    memcpy(text, base.data(), base.size());
    for (size_t k = first; k < parts.size(); ++k) {
        std::string_view part = parts[k];
        if (part.empty())
            continue;
        if (length > 0 && text[length - 1] != '/')
            text[length++] = '/';
        memcpy(text + length, part.data(), part.size());
        length += part.size();
    }
    const std::string_view joined(text, length);

    Out writer { out.data(), capacity };
    // The root is written to the output here and skipped in the input. One byte is skipped as the
    // leading '/', so the base must be absolute unless an absolute part replaces it.
    size_t skip = 1;
    if (kind == JoinKind::drive_aware) {
        if (!joined.empty() && path::is_separator(joined[0])) {
            writer.put('/');
        } else if (joined.size() >= 3 && joined[1] == ':' && path::is_separator(joined[2])) {
            // "c:\x" gives "C:/" and then "x": three input bytes are consumed and the output uses
            // forward slashes.
            writer.put(ascii_upper(joined[0]));
            writer.put(':');
            writer.put('/');
            skip = 3;
        } else {
            writer.put('/');
        }
    } else {
        writer.put('/');
    }
    std::string_view rest = joined.size() > skip ? joined.substr(skip) : std::string_view();
    // The root already lies in the writer, so normalize_into counts it as its own root and ".."
    // stops there.
    if (!normalize_into(rest, writer, Variant { false, true, '/' }))
        return fail(name_too_long(joined));
    return std::string_view(out.data(), writer.length);
}

// The Windows file-system root of a path ("C:\", "\\server\share\", "\" ...), possibly empty.
size_t windows_root_length(std::string_view p)
{
    const size_t n = p.size();
    if (n >= 2 && p[1] == ':' && is_ascii_letter(p[0]))
        return (n >= 3 && path::is_separator(p[2])) ? 3 : 2;
    if (n >= 5 && path::is_separator(p[0]) && path::is_separator(p[1]) && p[2] != '.' && !path::is_separator(p[2])) {
        size_t i = 2;
        while (i < n && !path::is_separator(p[i]))
            ++i;
        if (i < n)
            ++i;
        while (i < n && !path::is_separator(p[i]))
            ++i;
        return i < n ? i + 1 : n;
    }
    return (n >= 1 && path::is_separator(p[0])) ? 1 : 0;
}

} // namespace

namespace path {

Maybe<size_t> normalize_components(std::string_view input, std::span<char> out, char separator)
{
    // Drops ".." above the start and keeps a trailing separator. SIZE_MAX means that the buffer's
    // size is the only limit.
    return normalize_checked(input, out, SIZE_MAX, Variant { false, true, separator });
}

Maybe<size_t> normalize_components_above_root(std::string_view input, std::span<char> out, char separator)
{
    return normalize_checked(input, out, SIZE_MAX, Variant { true, true, separator });
}

Maybe<size_t> normalize_plain(std::string_view input, std::span<char> out)
{
    // Drops a trailing '/' and holds the result below path_max even in a larger buffer, leaving
    // room for a terminator within the kernel's limit.
    return normalize_checked(input, out, path_limit, Variant { false, false, '/' });
}

Maybe<size_t> normalize_plain_above_root(std::string_view input, std::span<char> out)
{
    return normalize_checked(input, out, path_limit, Variant { true, false, '/' });
}

Maybe<size_t> normalize_posix_above_root(std::string_view input, std::span<char> out)
{
    return normalize_checked(input, out, SIZE_MAX, Variant { true, true, '/' });
}

namespace {

constexpr size_t join_two_buffer_size = 4096;
// Reused by each call on the thread; the two functions below copy the result into a string before
// returning, so no caller sees it change.
thread_local char join_two_buffer[join_two_buffer_size];

} // namespace

Maybe<std::string> join_two_owned(std::string_view a, std::string_view b)
{
    const std::string_view parts[2] = { a, b };
    auto joined = path_join_normalize(std::span<char>(join_two_buffer, join_two_buffer_size), parts);
    if (!joined)
        return fail(std::move(joined.error()));
    return std::string(*joined);
}

Maybe<std::string> join_two_owned_z(std::string_view a, std::string_view b)
{
    const std::string_view parts[2] = { a, b };
    // One byte less than join_two_owned offers, so that the longest result plus its terminator
    // still measures at most 4,096 bytes.
    auto joined = path_join_normalize(std::span<char>(join_two_buffer, join_two_buffer_size - 1), parts);
    if (!joined)
        return fail(std::move(joined.error()));
    std::string result;
    result.reserve(joined->size() + 1);
    result.append(*joined);
    // The terminator is part of the string's size: joining "a" and "b" returns 4 bytes, not 3.
    result.push_back('\0');
    return result;
}

} // namespace path

Maybe<std::string_view> path_join_into_buf(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts)
{
    return join_onto_base(base, out, parts, JoinKind::posix, 0);
}

Maybe<std::string_view> path_join_into_buf_z(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts)
{
    // Without parts the base would come back as it is, with no terminator written after it.
    if (parts.empty())
        panic_with_message("path_join_into_buf_z called without parts");
    auto joined = join_onto_base(base, out, parts, JoinKind::posix, 1);
    // Within bounds because one byte of `out` was reserved. The returned view does not include the
    // terminator.
    if (joined)
        out[joined->size()] = '\0';
    return joined;
}

Maybe<std::string_view> path_join_into_buf_drive_aware(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts)
{
    return join_onto_base(base, out, parts, JoinKind::drive_aware, 0);
}

Maybe<std::string_view> path_join_into_buf_windows(std::string_view base, std::span<char> out,
    std::span<const std::string_view> parts)
{
    if (parts.empty())
        return base;
    const std::string_view part = parts[0];
    const bool part_has_drive = part.size() >= 2 && part[1] == ':' && is_ascii_letter(part[0]);
    const bool part_drive_rooted = part_has_drive && part.size() >= 3 && path::is_separator(part[2]);
    const bool part_unc = part.size() >= 2 && path::is_separator(part[0]) && path::is_separator(part[1]);

    std::string_view head = base;
    std::string_view tail;
    if (part_drive_rooted || part_unc) {
        // The part carries its own root: the join restarts there.
        head = part;
    } else if (!part.empty() && path::is_separator(part[0])) {
        // A part such as "\b" is rooted but names no drive, so it takes the base's. The root's
        // trailing separators are removed because the part brings its own: "C:\a" with "\b" gives
        // "C:" and "\b", hence "C:\b".
        size_t root = windows_root_length(base);
        while (root > 0 && path::is_separator(base[root - 1]))
            --root;
        head = base.substr(0, root);
        tail = part;
    } else if (part_has_drive) {
        const bool base_has_drive = base.size() >= 2 && base[1] == ':' && is_ascii_letter(base[0]);
        // The part is relative to the same drive, compared without regard to case, so its two-byte
        // prefix is removed: "C:\a" with "c:x" gives "C:\a\x".
        if (base_has_drive && ascii_upper(base[0]) == ascii_upper(part[0]))
            tail = part.substr(2);
    } else {
        tail = part;
    }

    JoinScratch scratch(head.size() + tail.size() + 2);
    char* text = scratch.data();
    size_t length = head.size();
    memcpy(text, head.data(), head.size());
    if (!tail.empty()) {
        if (length > 0 && !path::is_separator(text[length - 1]) && !path::is_separator(tail[0]))
            text[length++] = '\\';
        memcpy(text + length, tail.data(), tail.size());
        length += tail.size();
    }
    const std::string_view joined(text, length);
    Out writer { out.data(), out.size() < path_limit ? out.size() : path_limit };
    if (!normalize_into(joined, writer, Variant { false, true, '\\' }))
        return fail(name_too_long(joined));
    return std::string_view(out.data(), writer.length);
}

// Byte 0 of `out` is kept for a leading '/', and the components are written from byte 1. A
// relative result therefore starts at out.data() + 1; use the returned view, not the start of the
// buffer.
Maybe<std::string_view> path_join_normalize(std::span<char> out, std::span<const std::string_view> parts)
{
    size_t joined_length = 0;
    for (std::string_view part : parts) {
        if (!part.empty())
            joined_length += part.size() + 1;
    }
    // No parts, or only empty ones, give ".".
    if (joined_length == 0) {
        if (out.size() < 2)
            return fail(name_too_long("."));
        out[1] = '.';
        return std::string_view(out.data() + 1, 1);
    }

    constexpr size_t stack_size = 4096;
    char stack_scratch[stack_size];
    std::unique_ptr<char[]> heap_scratch;
    char* text = stack_scratch;
    if (joined_length * 2 > stack_size) {
        heap_scratch.reset(new (std::nothrow) char[joined_length * 2]);
        if (!heap_scratch)
            out_of_memory();
        text = heap_scratch.get();
    }
    // Doubled separators, as from "a/" and "b", are harmless here because the loop below skips
    // runs of '/'.
    size_t length = 0;
    for (std::string_view part : parts) {
        if (part.empty())
            continue;
        if (length > 0)
            text[length++] = '/';
        memcpy(text + length, part.data(), part.size());
        length += part.size();
    }
    const std::string_view joined(text, length);
    // Reading the first and last byte is valid because at least one part was not empty.
    const bool absolute = joined[0] == '/';
    const bool trailing = joined.back() == '/';

    if (out.empty())
        return fail(name_too_long(joined));
    // Only '/' separates here: node:path's POSIX join treats '\' as an ordinary byte.
    Out writer { out.data() + 1, out.size() - 1 };
    const char* in = joined.data();
    const size_t n = joined.size();
    size_t floor = 0;
    for (size_t i = 0; i < n;) {
        if (in[i] == '/') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && in[i] != '/')
            ++i;
        const std::string_view component(in + start, i - start);
        if (component == ".")
            continue;
        if (component == "..") {
            if (writer.length > floor) {
                size_t cut = floor;
                for (size_t j = writer.length; j > floor; --j) {
                    if (writer.bytes[j - 1] == '/') {
                        cut = j - 1;
                        break;
                    }
                }
                // Removes the last component with the '/' before it, but nothing below the floor,
                // which protects a leading run of kept "..".
                writer.length = cut;
            } else if (!absolute) {
                // A relative path keeps ".." that go above its start, so "a" with "../../b" gives
                // "../b". In an absolute path they are dropped: "/.." gives "/".
                if (writer.length > 0)
                    writer.put('/');
                writer.put("..");
                floor = writer.length;
            }
            continue;
        }
        if (writer.length > 0 && writer.bytes[writer.length - 1] != '/')
            writer.put('/');
        writer.put(component);
    }
    if (trailing && writer.length > 0 && writer.bytes[writer.length - 1] != '/')
        writer.put('/');
    if (!writer.ok)
        return fail(name_too_long(joined));

    // With no components left the length is 0 and the view is just "/".
    if (absolute) {
        out[0] = '/';
        return std::string_view(out.data(), writer.length + 1);
    }
    // The components cancelled out: "a/.." becomes "." and "a/../" becomes "./". The size is
    // checked again because these bytes do not go through the writer.
    if (writer.length == 0) {
        if (out.size() < (trailing ? 3u : 2u))
            return fail(name_too_long(joined));
        out[1] = '.';
        if (trailing)
            out[2] = '/';
        return std::string_view(out.data() + 1, trailing ? 2 : 1);
    }
    return std::string_view(out.data() + 1, writer.length);
}

// The directory is read on the first call and kept, so a later chdir does not change the answer.
// If getcwd fails, "/" is kept instead.
const std::string& top_level_directory()
{
    static const std::string directory = [] {
        char buffer[plat::path_max];
        const char* cwd = ::getcwd(buffer, sizeof buffer);
        return std::string(cwd ? cwd : "/");
    }();
    return directory;
}

} // namespace kiv
