/*
 * Joins and normalises paths for the resolver, and reads directories or stats files relative to a
 * base. The absolute joins share one route: the last absolute part replaces what precedes it, the
 * pieces are concatenated in scratch space, and the text is then written to the caller's buffer
 * behind a root. Results are mostly views into that buffer, so they last no longer than its
 * contents. The plain joins panic when the result does not fit, whereas the bounded join returns
 * nothing and the file helpers report ENAMETOOLONG.
 */
#include "resolver/resolve_path.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/panic.h"
#include "resolver/fs_cache.h"
#include "sys/syscalls.h"

namespace kiv::path {

namespace {

// One buffer per thread, so a result of `join_abs_shared` holds until the same thread next writes
// to the buffer.
thread_local char shared_path_buffer[shared_buffer_size];

// Work space of one join: a per-thread buffer for the common case, the heap beyond it.
struct JoinScratch {
    static constexpr size_t inline_size = 4096;
    std::string heap;
    char* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;

    // `worst_case` must cover the whole concatenation, since `append` does not check the capacity.
    // Short joins on one thread use the same static array, so two of these must not be in use at
    // once.
    explicit JoinScratch(size_t worst_case)
    {
        static thread_local char local[inline_size];
        if (worst_case <= inline_size) {
            data = local;
            capacity = inline_size;
        } else {
            heap.resize(worst_case);
            data = heap.data();
            capacity = worst_case;
        }
    }
    void append(std::string_view part)
    {
        std::memcpy(data + length, part.data(), part.size());
        length += part.size();
    }
    std::string_view text() const { return std::string_view(data, length); }
};

// "C:/x" and "C:\x" qualify, but "C:" and "C:x" do not, as a separator must follow the colon.
bool is_drive_absolute(std::string_view part)
{
    return part.size() > 2 && part[1] == ':' && is_separator(part[2]);
}

size_t worst_case_length(std::string_view base, std::span<const std::string_view> parts)
{
    // Allows one separator per part and two spare bytes for the base. For "/a/b" with "c.js" and
    // "../d" this gives 4 + 2 + 5 + 5 = 16, while the joined text "/a/b/c.js/../d" takes 14.
    size_t total = base.size() + 2;
    for (auto part : parts)
        total += part.size() + 1;
    return total;
}

void concatenate(JoinScratch& scratch, std::string_view first, std::span<const std::string_view> rest)
{
    auto add = [&](std::string_view part) {
        if (part.empty())
            return;
        if (scratch.length != 0 && scratch.data[scratch.length - 1] != '/')
            scratch.append("/");
        scratch.append(part);
    };
    add(first);
    for (auto part : rest)
        add(part);
}

// True when normalising would not change the text: no "\", no "//", no "." or ".." segment. Most
// joins of the resolver are of this kind, so they skip the normaliser.
bool is_clean(std::string_view rest)
{
    const size_t n = rest.size();
    for (size_t i = 0; i < n; i++) {
        const char c = rest[i];
        if (c == '\\')
            return false;
        if (c == '/') {
            if (i == 0 || (i + 1 < n && rest[i + 1] == '/'))
                return false;
        } else if (c == '.' && (i == 0 || rest[i - 1] == '/')) {
            // Only a dot at the start of a segment gets here. The end test comes first, which
            // keeps the read of the next character in range.
            if (i + 1 == n || rest[i + 1] == '/')
                return false;
            // Names that merely begin with dots stay clean: "a/..b" passes, "a/../b" does not.
            if (rest[i + 1] == '.' && (i + 2 == n || rest[i + 2] == '/'))
                return false;
        }
    }
    return true;
}

// Writes the root first, then the rest in normalised form. "\a" becomes "/a" and "C:\a" becomes
// "C:/a" when `drive_aware` is set; a text without a root gets a leading "/", so an empty one
// gives "/". The root bytes are stored before any length test, so `out` must have room for them.
std::string_view write_rooted(std::string_view text, std::span<char> out, bool drive_aware)
{
    size_t written = 0;
    std::string_view rest = text;
    if (!text.empty() && (text[0] == '/' || (drive_aware && text[0] == '\\'))) {
        out[written++] = '/';
        rest = text.substr(1);
    } else if (drive_aware && text.size() >= 3 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == ':') {
        out[written++] = text[0];
        out[written++] = ':';
        rest = text.substr(2);
        if (is_separator(rest[0])) {
            out[written++] = '/';
            rest = rest.substr(1);
        }
    } else {
        out[written++] = '/';
    }
    // A clean text that is too long also goes to `normalize_segments`, which panics if the result
    // does not fit.
    if (is_clean(rest) && written + rest.size() <= out.size()) {
        std::memcpy(out.data() + written, rest.data(), rest.size());
        return std::string_view(out.data(), written + rest.size());
    }
    written += normalize_segments(rest, out.subspan(written));
    return std::string_view(out.data(), written);
}

std::string_view join_abs_impl(std::string_view base, std::span<const std::string_view> parts, std::span<char> out,
                               bool drive_aware)
{
    // With no parts the result is `base` itself, not a copy in `out`, so a caller that needs the
    // bytes there must move them.
    if (parts.empty())
        return base;
    if (parts.size() == 1 && parts[0] == "/") {
        out[0] = '/';
        return std::string_view(out.data(), 1);
    }
    // Searches from the end for the last absolute part: base "/a" with "b", "/c" and "d" stops at
    // index 1 and gives "/c/d". A `start` equal to the number of parts means that none was
    // absolute.
    size_t start = parts.size();
    for (size_t i = parts.size(); i-- > 0;) {
        std::string_view part = parts[i];
        const bool absolute = !part.empty()
            && (part[0] == '/' || (drive_aware && (part[0] == '\\' || is_drive_absolute(part))));
        if (absolute) {
            start = i;
            break;
        }
    }
    // The pieces are copied here before `out` is written, so `base` and the parts may themselves
    // lie in `out`.
    JoinScratch scratch(worst_case_length(base, parts));
    if (start == parts.size())
        concatenate(scratch, base, parts);
    else
        concatenate(scratch, parts[start], parts.subspan(start + 1));
    return write_rooted(scratch.text(), out, drive_aware);
}

} // namespace

size_t normalize_segments(std::string_view text, std::span<char> out)
{
    auto written = normalize_components(text, out, '/');
    if (!written)
        panic_with_message("path does not fit its buffer");
    return *written;
}

std::string_view join_abs_into(std::string_view base, std::span<const std::string_view> parts, std::span<char> out)
{
    return join_abs_impl(base, parts, out, true);
}

std::string_view join_abs_into_posix(std::string_view base, std::span<const std::string_view> parts,
                                     std::span<char> out)
{
    return join_abs_impl(base, parts, out, false);
}

std::optional<std::string_view> join_abs_bounded(std::string_view top_level_dir, std::span<const std::string_view> parts,
                                                 std::span<char> out)
{
    const size_t worst = worst_case_length(top_level_dir, parts);
    // The unnormalised length is only an upper bound. With top "/a", part "b/../c" and 8 bytes of
    // `out`, the bound is 11, so the join runs on the heap; its result "/a/c" has 4 bytes and is
    // copied back. Nothing is returned only when the normalised path itself is too long.
    if (worst < out.size())
        return join_abs_into(top_level_dir, parts, out);
    std::string wide(worst, '\0');
    std::string_view joined = join_abs_into(top_level_dir, parts, std::span<char>(wide.data(), wide.size()));
    if (joined.size() > out.size())
        return std::nullopt;
    std::memmove(out.data(), joined.data(), joined.size());
    return std::string_view(out.data(), joined.size());
}

std::span<char> shared_buffer() { return std::span<char>(shared_path_buffer, shared_buffer_size); }

std::string_view join_abs_shared(std::string_view top_level_dir, std::span<const std::string_view> parts)
{
    return join_abs_into(top_level_dir, parts, shared_buffer());
}

std::string_view join_normalize_into(std::span<const std::string_view> parts, std::span<char> out)
{
    auto joined = path_join_normalize(out, parts);
    if (!joined)
        panic_with_message("path does not fit its buffer");
    return *joined;
}

std::string_view clean_relative(std::string_view text, std::span<char> out)
{
    return std::string_view(out.data(), normalize_segments(text, out));
}

// Returns a view into `text`: "/a/b/" gives "/a", "/a" gives "/", "/" stays "/", and a name
// without a slash gives an empty view.
std::string_view dirname(std::string_view text)
{
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const size_t slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return text.substr(0, 1);
    return text.substr(0, slash);
}

namespace {

std::optional<std::string> joined_relative(std::string_view base, std::string_view path)
{
    // An absolute path or an empty base skips the join, so the path is returned as given, neither
    // normalised nor limited by the buffer below.
    if (base.empty() || path.starts_with('/'))
        return std::string(path);
    char buffer[resolver_path_max];
    const std::string_view parts[2] = {base, path};
    auto joined = path_join_normalize(std::span<char>(buffer, sizeof buffer - 1), parts);
    if (!joined)
        return std::nullopt;
    return std::string(*joined);
}

} // namespace

std::expected<const resolver::DirEntry*, AnyErrorCode> read_directory_relative(std::string_view base, std::string_view path)
{
    auto joined = joined_relative(base, path);
    if (!joined)
        return std::unexpected(AnyError::from_errno(ENAMETOOLONG));
    resolver::EntriesOption listing = resolver::FileSystem::init().read_directory(*joined, 0);
    if (!listing.entries)
        return std::unexpected(listing.error);
    return listing.entries;
}

Maybe<struct stat> stat_relative(std::string_view base, std::string_view path)
{
    auto joined = joined_relative(base, path);
    // There is no joined path to report in this case, so the error carries the path as the caller
    // gave it.
    if (!joined)
        return std::unexpected(SysError::with_path(ENAMETOOLONG, SyscallTag::stat, path));
    return sys::stat(joined->c_str());
}

size_t normalize_string_buf(std::string_view text, std::span<char> out) { return normalize_segments(text, out); }

std::string_view join_abs_string(std::string_view base, std::string_view part, std::span<char> out)
{
    // The posix join does not treat a drive letter as a root, so "C:/x" joined to "/a" gives
    // "/a/C:/x".
    const std::string_view parts[1] = {part};
    return join_abs_into_posix(base, parts, out);
}

std::string_view join_abs_string_buf_z(std::string_view base, std::span<const std::string_view> parts,
                                       std::span<char> out)
{
    // The last byte is held back for the terminator, so `out` must not be empty.
    std::string_view joined = join_abs_into(base, parts, out.first(out.size() - 1));
    // Without parts the join returns `base`, which is moved into `out` to be terminated there; it
    // must then fit together with the terminator.
    if (joined.data() != out.data()) {
        std::memmove(out.data(), joined.data(), joined.size());
        joined = std::string_view(out.data(), joined.size());
    }
    out[joined.size()] = '\0';
    return joined;
}

} // namespace kiv::path
