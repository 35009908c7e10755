/*
 * Computes relative paths and common directories, and holds the process-wide `FileSystem` with its
 * top-level directory. `relative_to_buf` resolves both inputs into per-thread scratch and passes
 * them to `relative_of_normalized`, which cuts at the common directory, climbs out of `from` and
 * appends the rest of `to`. `relative` puts the result in scratch as well, and the owned and
 * terminated forms copy it from there. Inputs that are not absolute need `publish_instance` to
 * have run, or `FileSystem::instance` panics. The common-directory functions allocate nothing:
 * they return views of their arguments or literals.
 */
#include "sys/relative_path.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/panic.h"
#include "platform/limits.h"
#include "sys/path.h"
#include "sys/path_buffer.h"
#include "sys/path_name.h"

namespace kiv {

namespace {

std::atomic<FileSystem*> published_instance { nullptr };

SysError name_too_long(std::string_view path)
{
    return SysError::with_path(ENAMETOOLONG, SyscallTag::TODO, path.substr(0, plat::path_max));
}

// Per-thread scratch: the two resolved inputs and the result of path::relative.
struct RelativeScratch {
    char from[plat::path_max];
    char to[plat::path_max];
    char result[plat::path_max];
};

// Thread-local storage holds just a pointer; the three path-sized buffers are allocated on a
// thread's first use and freed when it exits.
RelativeScratch& scratch()
{
    static thread_local std::unique_ptr<RelativeScratch> buffers;
    if (!buffers) {
        buffers.reset(new (std::nothrow) RelativeScratch);
        if (!buffers)
            out_of_memory();
    }
    return *buffers;
}

// An input as an absolute normalised path in `buffer`: absolute inputs keep ".." that climb above the
// root; relative ones (the empty one included) are joined onto the top-level directory.
Maybe<std::string_view> resolve(std::string_view input, char* buffer)
{
    if (!input.empty() && input[0] == '/') {
        buffer[0] = '/';
        // The root slash is already in place and the normalised rest goes behind it, hence the `+
        // 1` on the returned length.
        auto length = path::normalize_posix_above_root(input, std::span<char>(buffer + 1, plat::path_max - 2));
        if (!length)
            return fail(std::move(length.error()));
        return std::string_view(buffer, *length + 1);
    }
    // The normalised part needs a buffer of its own, because the join reads it while writing to
    // `buffer`.
    PathBuffer normalized = PathBuffer::take_from_pool();
    auto length = path::normalize_posix_above_root(input, std::span<char>(normalized.data(), PathBuffer::capacity));
    if (!length)
        return fail(std::move(length.error()));
    const std::string_view part(normalized.data(), *length);
    return FileSystem::instance().with_top_level_dir([&](std::string_view top) {
        return path_join_into_buf(top, std::span<char>(buffer, plat::path_max), std::span(&part, 1));
    });
}

template<bool any_separator>
inline bool is_sep(char c)
{
    return c == '/' || (any_separator && c == '\\');
}

// With `any_separator`, '/' and '\\' count as equal, so "/a/b" and "\\a\\c" share their first
// three bytes.
template<bool any_separator>
inline bool same_byte(char a, char b)
{
    return a == b || (any_separator && is_sep<true>(a) && is_sep<true>(b));
}

template<bool any_separator>
std::string_view common_of_two(std::string_view a, std::string_view b)
{
    if (a.empty() || b.empty() || !same_byte<any_separator>(a[0], b[0]))
        return "/";
    const size_t shortest = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    size_t last_separator = 0;
    while (i < shortest && same_byte<any_separator>(a[i], b[i])) {
        if (is_sep<any_separator>(a[i]))
            last_separator = i;
        ++i;
    }
    const bool a_longer = a.size() > i;
    const bool b_longer = b.size() > i;
    // Two bytes that differ cannot both be separators, so this holds only when one path continues
    // the other at a component boundary. "/a/b" and "/a/b/c" stop at `i` = 4 and give "/a/b/", cut
    // from the longer path because the shorter has no slash there.
    if ((a_longer || b_longer) && (!a_longer || is_sep<any_separator>(a[i]))
        && (!b_longer || is_sep<any_separator>(b[i])))
        return (a_longer ? a : b).substr(0, i + 1);
    // "/a/bc" and "/a/bd" agree up to the 'b', but their last common separator is at 2, giving
    // "/a/". Two equal paths "/a/b" end here as well and yield their parent.
    return a.substr(0, last_separator + 1);
}

// The shared walk of the list forms: stop position, last common separator (npos: none), whether the
// walk stopped at a difference rather than at the end of the shortest path.
struct ListWalk {
    size_t stop;
    size_t last_separator;
    bool differed;
};

// Needs a non-empty list. Stopping at the shortest length keeps `p[walk.stop]` in range for each
// path, and a separator is noted only after all paths agreed on that position.
ListWalk walk_list(std::span<const std::string_view> paths)
{
    size_t shortest = paths[0].size();
    for (std::string_view p : paths)
        shortest = p.size() < shortest ? p.size() : shortest;
    ListWalk walk { 0, std::string_view::npos, false };
    for (; walk.stop < shortest; ++walk.stop) {
        const char c = paths[0][walk.stop];
        for (std::string_view p : paths.subspan(1)) {
            if (!same_byte<true>(p[walk.stop], c)) {
                walk.differed = true;
                return walk;
            }
        }
        if (is_sep<true>(c))
            walk.last_separator = walk.stop;
    }
    return walk;
}

} // namespace

std::atomic<uint32_t> FileSystem::temporary_name_counter_ { 0 };

FileSystem& FileSystem::instance()
{
    FileSystem* fs = published_instance.load(std::memory_order_acquire);
    if (fs == nullptr)
        panic_with_message("FileSystem.instance accessed before init");
    return *fs;
}

bool FileSystem::has_instance() { return published_instance.load(std::memory_order_acquire) != nullptr; }

// The first caller wins and a later directory is ignored. The early load merely saves an
// allocation; the compare-exchange settles a race, and the loser deletes its object, which no
// other thread has seen.
void FileSystem::publish_instance(std::string top_level_dir)
{
    if (published_instance.load(std::memory_order_acquire) != nullptr)
        return;
    auto* fs = new FileSystem(std::move(top_level_dir));
    FileSystem* expected = nullptr;
    if (!published_instance.compare_exchange_strong(expected, fs, std::memory_order_acq_rel))
        delete fs;
}

// The new string is built before the lock and the old one, swapped into `next`, is freed after it,
// so the lock covers no allocation.
void FileSystem::replace_top_level_dir(std::string_view cwd)
{
    std::string next;
    next.reserve(cwd.size() + 1);
    next.append(cwd);
    next.push_back('/');
    top_level_lock_.lock();
    top_level_dir_.swap(next);
    top_level_lock_.unlock();
}

std::expected<std::string_view, AnyErrorCode> FileSystem::temporary_name(std::string_view extension,
    std::span<char> out, uint64_t hash)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Bits set in `hash` stay set whatever the time is, so two calls can share a stamp; the
    // counter then tells their names apart until it wraps after 2^32 calls.
    const uint64_t stamp = (static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec)) | hash;
    const uint32_t count = temporary_name_counter_.fetch_add(1, std::memory_order_relaxed);

    // Dot, 16 hex digits, dash, 8 hex digits, dot, extension: "tmp" gives 30, and `out` must hold
    // 31 with the terminator, which the returned view leaves out.
    const size_t length = 1 + 16 + 1 + 8 + 1 + extension.size();
    if (length + 1 > out.size())
        return std::unexpected(AnyError::NoSpaceLeft);
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char upper[] = "0123456789ABCDEF";
    char* p = out.data();
    *p++ = '.';
    for (int shift = 60; shift >= 0; shift -= 4)
        *p++ = lower[(stamp >> shift) & 0xf];
    *p++ = '-';
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = upper[(count >> shift) & 0xf];
    *p++ = '.';
    memcpy(p, extension.data(), extension.size());
    p += extension.size();
    *p = '\0';
    return std::string_view(out.data(), length);
}

namespace path {

// From "/a/b" to "/a/c/d" the common directory is "/a/", so `s` is 2; one component of `from` is
// left, giving "..", and "/c/d" is appended: "../c/d". Equal paths give length 0, not ".".
Maybe<size_t> relative_of_normalized(std::span<char> out, std::string_view from, std::string_view to)
{
    if (from == to)
        return 0;
    if (from.empty()) {
        if (to.size() > out.size())
            return fail(name_too_long(to));
        memcpy(out.data(), to.data(), to.size());
        return to.size();
    }
    const std::string_view common = common_directory(from, to);
    const size_t last_slash = common.rfind('/');
    const size_t s = last_slash == std::string_view::npos ? 0 : last_slash;

    size_t length = 0;
    bool ok = true;
    auto put = [&](std::string_view text) {
        // A piece that does not fit is dropped whole and marks the result as failed; the error is
        // returned once, after all pieces.
        if (out.size() - length < text.size()) {
            ok = false;
            return;
        }
        memcpy(out.data() + length, text.data(), text.size());
        length += text.size();
    };

    bool climbed = false;
    // Starts one byte past the first byte after the common slash, so that a `from` ending in that
    // slash, such as "/", does not count as a component to climb.
    for (size_t i = s + 1 + (from[0] == '/' ? 1 : 0); i <= from.size(); ++i) {
        // Each component is counted at the slash that ends it or at the end of the path. The
        // second test skips a trailing slash, so "/a/b/" does not count `b` twice.
        if (i == from.size() || (from[i] == '/' && i + 1 < from.size())) {
            put(climbed ? "/.." : "..");
            climbed = true;
        }
    }
    if (to.size() > s + 1) {
        std::string_view tail = to.substr(s);
        // Without a climb the slash at `s` would make the result look absolute: "/a/b" to "/a/b/c"
        // has the tail "/c" and must give "c".
        if (!climbed)
            tail.remove_prefix(1);
        if (length > 0 && !tail.empty() && tail[0] != '/' && out[length - 1] != '/')
            put("/");
        put(tail);
    }
    if (!ok)
        return fail(name_too_long(to));
    // A trailing slash is dropped from results of four bytes or more: "../c/" becomes "../c",
    // while "c/" stays as it is.
    if (length >= 4 && out[length - 1] == '/')
        --length;
    return length;
}

// Both inputs are resolved into scratch before `out` is written, so an input may be a view
// returned by an earlier `relative`. The result carries no terminator.
Maybe<std::string_view> relative_to_buf(std::span<char> out, std::string_view from, std::string_view to)
{
    RelativeScratch& buffers = scratch();
    auto resolved_from = resolve(from, buffers.from);
    if (!resolved_from)
        return fail(std::move(resolved_from.error()));
    auto resolved_to = resolve(to, buffers.to);
    if (!resolved_to)
        return fail(std::move(resolved_to.error()));
    const size_t capacity = out.size() < plat::path_max ? out.size() : plat::path_max;
    auto length = relative_of_normalized(out.first(capacity), *resolved_from, *resolved_to);
    if (!length)
        return fail(std::move(length.error()));
    return std::string_view(out.data(), *length);
}

// The view points into the thread's scratch and lasts until the next call on that thread to this
// function or to `relative_owned` or `relative_into_z`, which go through it.
Maybe<std::string_view> relative(std::string_view from, std::string_view to)
{
    return relative_to_buf(std::span<char>(scratch().result, plat::path_max), from, to);
}

Maybe<std::string> relative_owned(std::string_view from, std::string_view to)
{
    auto result = relative(from, to);
    if (!result)
        return fail(std::move(result.error()));
    return std::string(*result);
}

Maybe<std::string_view> relative_into_z(std::span<char> out, std::string_view from, std::string_view to)
{
    auto result = relative(from, to);
    if (!result)
        return fail(std::move(result.error()));
    // One byte beyond the result is needed for the terminator. The error names the computed path,
    // not an input.
    if (result->size() + 1 > out.size())
        return fail(name_too_long(*result));
    memcpy(out.data(), result->data(), result->size());
    out[result->size()] = '\0';
    return std::string_view(out.data(), result->size());
}

std::string_view common_directory(std::string_view a, std::string_view b) { return common_of_two<false>(a, b); }

std::string_view common_directory_any_separator(std::string_view a, std::string_view b)
{
    return common_of_two<true>(a, b);
}

// An empty list gives an empty view, and a single path comes back unchanged, without being cut to
// its directory.
std::string_view common_directory_of(std::span<const std::string_view> paths)
{
    if (paths.empty())
        return {};
    if (paths.size() == 1)
        return paths[0];
    for (std::string_view p : paths) {
        if (p.empty())
            return "/";
    }
    const ListWalk walk = walk_list(paths);
    if (walk.stop == 0)
        return "/";
    bool any_longer = false;
    bool all_separated = true;
    std::string_view longer;
    for (std::string_view p : paths) {
        if (p.size() > walk.stop) {
            any_longer = true;
            longer = p;
            if (!is_sep<true>(p[walk.stop]))
                all_separated = false;
        }
    }
    // The pair rule for a list: "/a/b", "/a/b/c" and "/a/b/d" stop at 4, where both longer paths
    // have a slash, giving "/a/b/". With "/a/bc" added, the byte there is 'c' and the result falls
    // back to "/a/".
    if (any_longer && all_separated)
        return longer.substr(0, walk.stop + 1);
    const size_t j = walk.last_separator == std::string_view::npos ? 0 : walk.last_separator;
    return paths[0].substr(0, j + 1);
}

std::optional<std::string_view> common_directory_of_if_any(std::span<const std::string_view> paths)
{
    if (paths.empty())
        return std::string_view();
    if (paths.size() == 1)
        return paths[0];
    for (std::string_view p : paths) {
        if (p.empty())
            return std::string_view("/");
    }
    const ListWalk walk = walk_list(paths);
    // Without a shared separator, "src" and "lib" have nothing in common and give no value, while
    // "src" and "src/a" match to the end of the shorter and give ".".
    if (walk.last_separator == std::string_view::npos)
        return walk.differed ? std::nullopt : std::optional<std::string_view>(".");
    for (std::string_view p : paths) {
        if (p.size() > walk.stop && is_sep<true>(p[walk.stop]))
            return p.substr(0, walk.stop + 1);
    }
    return paths[0].substr(0, walk.last_separator + 1);
}

// Compares ASCII letters without case and requires a component boundary: for directory "/Foo/",
// "/foo" is the same, "/foo/bar" is inside and "/foobar" is unrelated. Within the compared prefix,
// '/' and '\\' remain different bytes.
PathRelation relation_to_directory(std::string_view directory, std::string_view path)
{
    while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\'))
        directory.remove_suffix(1);
    if (path.size() < directory.size())
        return PathRelation::unrelated;
    for (size_t i = 0; i < directory.size(); ++i) {
        char a = directory[i];
        char b = path[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b + 32);
        if (a != b)
            return PathRelation::unrelated;
    }
    if (path.size() == directory.size())
        return PathRelation::same;
    const char next = path[directory.size()];
    return (next == '/' || next == '\\') ? PathRelation::inside : PathRelation::unrelated;
}

bool is_inside_node_modules(std::string_view path)
{
    // The slashes in the pattern demand a whole component, so a directory named "my_node_modules"
    // does not match.
    return PathName::init(path).dir.find("/node_modules/") != std::string_view::npos;
}

} // namespace path

} // namespace kiv
