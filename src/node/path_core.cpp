/*
 * Computes path results on UTF-8 bytes for posix and win32, with a flag choosing the rules. The
 * work is purely textual; only resolve, relative and to_namespaced_path may need the working
 * directory, which they get from a callback, and they return 0 or an errno value. Functions that
 * build text write it to the caller's `out`, while dirname, basename, extname and parse return
 * views of the input or of literals. On win32, win32_root first splits off the device, and
 * normalize_string then collapses the segments of the rest for both flavours. Thread-local buffers
 * inside resolving are reused between calls.
 */
#include "node/path_core.h"

#include <cerrno>

namespace kiv::node_path {

namespace {

// Compared with the whole device text in resolve_windows, both leading backslashes and the one
// between server and share included. A device of exactly this size still passes.
constexpr size_t max_unc_device = 32768;

// On posix a backslash is an ordinary character of a name, so it separates only under win32.
inline bool is_separator(bool win32, char c) { return c == '/' || (win32 && c == '\\'); }
inline bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char separator(bool win32) { return win32 ? '\\' : '/'; }
// Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 sequences stay intact.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folds ASCII letters only: "C:" equals "c:", but "É" and "é" count as different.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

// Says nothing about being absolute: "C:x" has a drive too.
bool has_drive(std::string_view path) { return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':'; }

// The root of a win32 path: its device ("C:" or "\\server\share", the latter written with
// backslashes in `unc`), whether it is absolute, and where the rest begins.
struct Win32Root {
    // Counts the separator after a drive but not the one after a share: "C:\a" gives 3 and
    // "\\s\h\a" gives 5, the index of the backslash before "a". Callers that want the share's
    // separator in the root add one.
    size_t end = 0;
    bool absolute = false;
    bool unc = false;
    // Empty for a UNC root. This and the two views below point into the path given to win32_root,
    // which must outlive them.
    std::string_view drive;
    std::string_view server, share;
    // Set only together with `unc`, and `share` is then left empty, so code that handles both
    // kinds has to test this first.
    bool device_root = false;
};

// `device_roots`: "\\.\x" and "\\?\x" are device roots (as resolve reads them), not shares.
Win32Root win32_root(std::string_view path, bool device_roots = false)
{
    // Starts as the empty relative root and is filled in only as far as the text proves more. A
    // path that merely begins like a UNC root, such as "\\server" with no share, therefore ends up
    // with the single leading separator as its root.
    Win32Root root;
    size_t length = path.size();
    if (length == 0)
        return root;
    char code = path[0];
    if (length == 1) {
        if (is_separator(true, code)) {
            root.end = 1;
            root.absolute = true;
        }
        return root;
    }
    if (is_separator(true, code)) {
        root.absolute = true;
        root.end = 1;
        if (is_separator(true, path[1])) {
            size_t j = 2;
            size_t last = j;
            while (j < length && !is_separator(true, path[j]))
                j++;
            // A server name needs at least one character and a separator after it. Three leading
            // separators fail here, because the name would be empty.
            if (j < length && j != last) {
                std::string_view server = path.substr(last, j - last);
                last = j;
                // A run of separators between server and share counts as one, so "\\s\\\h" still
                // names share "h".
                while (j < length && is_separator(true, path[j]))
                    j++;
                if (j < length && j != last) {
                    last = j;
                    while (j < length && !is_separator(true, path[j]))
                        j++;
                    if (j == length || j != last) {
                        root.unc = true;
                        root.server = server;
                        if (device_roots && (server == "." || server == "?")) {
                            // "\\.\PHYSICALDRIVE0", "\\?\C:": a device root, not a share.
                            root.device_root = true;
                            // Two separators, the one-character server and one more separator. In
                            // "\\?\C:\a" the rest is thus "C:\a", and append_device writes the
                            // "\\?" in front of it again.
                            root.end = 4;
                        } else {
                            root.share = path.substr(last, j - last);
                            root.end = j;
                        }
                    }
                }
            }
        }
        return root;
    }
    if (has_drive(path)) {
        root.drive = path.substr(0, 2);
        root.end = 2;
        // "C:\a" is absolute and its rest starts at 3; "C:a" is relative to the drive's own
        // directory and its rest starts at 2.
        if (length > 2 && is_separator(true, path[2])) {
            root.absolute = true;
            root.end = 3;
        }
    }
    return root;
}

// Writes the device with backslashes whatever the input used, and without a closing one: "\\?",
// "\\server\share", "C:" or nothing. Callers add the separator themselves when the root is
// absolute.
void append_device(const Win32Root& root, std::string& out)
{
    if (root.device_root) {
        out += "\\\\";
        out += root.server;
    } else if (root.unc) {
        out += "\\\\";
        out += root.server;
        out += '\\';
        out += root.share;
    } else {
        out += root.drive;
    }
}

// Joins the paths from the rightmost absolute one onwards, putting the working directory in front
// when there is none, and normalises once. For "/a/b" and "../c", `gathered` becomes "/a/b/../c/"
// and the result is "/a/c". `out` is not touched on failure.
int resolve_posix(std::span<const std::string_view> paths, WorkingDirectorySource cwd, std::string& out, std::string& gathered)
{
    // The rightmost absolute path starts the result; the ones before it are not read.
    size_t first = paths.size();
    bool absolute = false;
    for (size_t i = paths.size(); i-- > 0;) {
        if (paths[i].empty())
            continue;
        first = i;
        if (paths[i][0] == '/') {
            absolute = true;
            break;
        }
    }
    gathered.clear();
    if (!absolute) {
        WorkingDirectory directory = cwd();
        if (directory.errnum)
            return directory.errnum;
        if (!directory.path.empty()) {
            gathered.append(directory.path);
            gathered += '/';
            absolute = directory.path[0] == '/';
        }
    }
    for (size_t i = first; i < paths.size(); i++) {
        if (paths[i].empty())
            continue;
        gathered.append(paths[i]);
        gathered += '/';
    }
    out.clear();
    if (absolute)
        out += '/';
    size_t prefix = out.size();
    // Reused: resolve runs in loops, and the working directory alone outgrows a short string.
    thread_local std::string normalized;
    // A leading ".." is dropped once the path is absolute, since nothing lies above the root, and
    // is kept while it is still relative. The separators of `gathered` are gone from the result,
    // so the root slash is written separately.
    normalize_string(false, gathered, !absolute, normalized);
    out += normalized;
    // A relative path that cancelled itself out must not come back empty.
    if (!absolute && out.size() == prefix)
        out = ".";
    return 0;
}

// Walks from the right and gathers device and tail separately, since they may come from different
// paths. For "C:\a" and "\b", the second gives the absolute tail "b\" without a device, the first
// then gives "C:", and the result is "C:\b". The walk stops once it has both.
int resolve_windows(std::span<const std::string_view> paths, WorkingDirectorySource cwd, std::string& out, std::string& tail)
{
    std::string device;
    bool device_is_drive = false;
    bool absolute = false;
    tail.clear();
    bool cwd_read = false;
    WorkingDirectory directory;
    // Index n stands for paths[n - 1], and index 0 for the working directory, which is asked for
    // only if the paths left the device or the root open.
    for (size_t index = paths.size() + 1; index-- > 0;) {
        std::string_view path;
        // Declared outside the branch because `path` may view it until its text has been copied
        // into `tail`.
        std::string fallback;
        if (index > 0) {
            path = paths[index - 1];
            if (path.empty())
                continue;
        } else {
            if (!cwd_read) {
                directory = cwd();
                cwd_read = true;
                if (directory.errnum)
                    return directory.errnum;
            }
            path = directory.path;
            if (!device.empty()) {
                // Another drive's working directory is not known: its root stands in for it.
                bool same_drive = directory.path.size() >= 2 && equal_ignoring_ascii_case(directory.path.substr(0, 2), device);
                bool rooted_third = directory.path.size() > 2 && directory.path[2] == '\\';
                if (!same_drive && rooted_third) {
                    fallback = device + "\\";
                    path = fallback;
                }
            }
            if (path.empty())
                continue;
        }
        Win32Root root = win32_root(path, true);
        if (root.unc || !root.drive.empty()) {
            std::string this_device;
            append_device(root, this_device);
            if (root.unc && this_device.size() > max_unc_device)
                return ENAMETOOLONG;
            if (!device.empty()) {
                // The rightmost device wins, and paths on other devices are passed over: for
                // "C:\a" and "D:b" the first adds nothing.
                if (!equal_ignoring_ascii_case(this_device, device))
                    continue;
            } else {
                device = std::move(this_device);
                device_is_drive = !root.unc;
            }
        }
        // The tail is complete, so paths further left are now read only for their device.
        if (absolute) {
            if (!device.empty())
                break;
        } else {
            // Both inserts go to the front, so the separator has to go in first: a tail "b\" and a
            // path "a" give "\b\" and then "a\b\".
            tail.insert(0, 1, '\\');
            tail.insert(0, path.substr(root.end));
            absolute = root.absolute;
            if (absolute && !device.empty())
                break;
        }
    }
    (void)device_is_drive;
    std::string normalized;
    normalize_string(true, tail, !absolute, normalized);
    // Every UNC root is absolute, so a share alone gets its closing separator from the next step:
    // "\\s\h" resolves to "\\s\h\".
    out = device;
    if (absolute)
        out += '\\';
    out += normalized;
    if (out.empty())
        out = ".";
    return 0;
}

}  // namespace

// Collapses empty, "." and ".." segments in one pass and leaves `out` with segments joined by
// single separators, none at either end. `last_slash` is the index of the last separator read;
// `dots` counts the dots of a segment made only of dots so far and is -1 once another character
// appears. `path` must not view `out`, which is cleared first. Example: "a//b/../c/" gives "a/c".
void normalize_string(bool win32, std::string_view path, bool allow_above_root, std::string& out)
{
    out.clear();
    const char sep = separator(win32);
    size_t last_segment_length = 0;
    ptrdiff_t last_slash = -1;
    int dots = 0;
    char code = 0;
    for (size_t i = 0; i <= path.size(); i++) {
        // The loop runs one step past the end, where an imagined separator finishes the last
        // segment. If the path already ended in a separator, `code` still holds it, and there is
        // nothing left to finish.
        if (i < path.size())
            code = path[i];
        else if (is_separator(win32, code))
            break;
        else
            code = '/';
        if (is_separator(win32, code)) {
            // `last_slash` starts at -1, so a separator at index 0 also counts as closing an empty
            // segment.
            if (last_slash == static_cast<ptrdiff_t>(i) - 1 || dots == 1) {
                // An empty or "." segment.
            } else if (dots == 2) {
                // A ".." already kept cannot be cancelled by the next one. The length test tells
                // it from a name that merely ends in two dots, such as "x..".
                bool last_is_dot_dot = out.size() >= 2 && last_segment_length == 2 && out[out.size() - 1] == '.' && out[out.size() - 2] == '.';
                if (!last_is_dot_dot) {
                    if (out.size() > 2) {
                        size_t last_separator = out.rfind(sep);
                        if (last_separator == std::string::npos) {
                            out.clear();
                            last_segment_length = 0;
                        } else {
                            out.resize(last_separator);
                            size_t previous = out.rfind(sep);
                            // Measures what is now the last segment, for the next ".." to look at.
                            // Cutting "a/bc/d" leaves "a/bc" with the previous separator at 1, so
                            // 4 - 1 - 1 = 2. Without a previous one, subtracting the wrapped -1
                            // adds 1 back and gives the whole size.
                            last_segment_length = out.size() - 1 - (previous == std::string::npos ? static_cast<size_t>(-1) : previous);
                        }
                        last_slash = static_cast<ptrdiff_t>(i);
                        dots = 0;
                        continue;
                    }
                    // One or two characters cannot hold two segments and a separator, so the only
                    // segment is removed.
                    if (!out.empty()) {
                        out.clear();
                        last_segment_length = 0;
                        last_slash = static_cast<ptrdiff_t>(i);
                        dots = 0;
                        continue;
                    }
                }
                // Nothing is left to cancel: the ".." is kept for a relative path and dropped
                // below a root, so "/../a" gives "a".
                if (allow_above_root) {
                    if (!out.empty())
                        out += sep;
                    out += "..";
                    last_segment_length = 2;
                }
            } else {
                // Three or more dots also arrive here and are kept as an ordinary name.
                if (!out.empty())
                    out += sep;
                out.append(path.substr(static_cast<size_t>(last_slash + 1), i - static_cast<size_t>(last_slash + 1)));
                last_segment_length = i - static_cast<size_t>(last_slash) - 1;
            }
            last_slash = static_cast<ptrdiff_t>(i);
            dots = 0;
        } else if (code == '.' && dots != -1) {
            dots++;
        } else {
            dots = -1;
        }
    }
}

// Normalises one path, keeping its root and one trailing separator. The root is split off first so
// that ".." segments cannot eat into it.
void normalize(bool win32, std::string_view path, std::string& out)
{
    out.clear();
    if (path.empty()) {
        out = ".";
        return;
    }
    std::string tail;
    if (!win32) {
        bool absolute = path[0] == '/';
        bool trailing = path.back() == '/';
        normalize_string(false, path, !absolute, tail);
        if (tail.empty()) {
            // "/.." gives "/", "a/../" gives "./" and "a/.." gives ".": the trailing slash
            // survives even when no segment does.
            out = absolute ? "/" : trailing ? "./" : ".";
            return;
        }
        if (absolute)
            out += '/';
        out += tail;
        if (trailing)
            out += '/';
        return;
    }
    if (path.size() == 1) {
        // A lone slash becomes a backslash; any other single character is already normal.
        out = path[0] == '/' ? std::string_view("\\") : path;
        return;
    }
    Win32Root root = win32_root(path, true);
    if (root.unc && !root.device_root && root.end == path.size()) {
        // A UNC root alone keeps its closing separator.
        out += "\\\\";
        out += root.server;
        out += '\\';
        out += root.share;
        out += '\\';
        return;
    }
    if (root.end < path.size())
        normalize_string(true, path.substr(root.end), !root.absolute, tail);
    // A drive without a root still needs a directory after it, so "C:" becomes "C:.".
    if (tail.empty() && !root.absolute)
        tail = ".";
    // An empty tail is skipped because the root's own separator is written below; "C:\" would
    // otherwise end in two.
    if (!tail.empty() && is_separator(true, path.back()))
        tail += '\\';
    if (!root.absolute && !root.unc && root.drive.empty() && path.find(':') != std::string_view::npos) {
        // A relative result must not read as a drive or a stream name ("a:" or "x:\"): such
        // text is marked relative with ".\" (as node does since its CVE-2024-36139 fix).
        bool marked = tail.size() >= 2 && is_drive_letter(tail[0]) && tail[1] == ':';
        // Searches the original path, not the tail, for a colon that is last or followed by a
        // separator. In "a\..\C:\x" the first test has already matched, since the tail is "C:\x",
        // and the result is ".\C:\x".
        for (size_t at = path.find(':'); !marked && at != std::string_view::npos; at = path.find(':', at + 1))
            marked = at == path.size() - 1 || is_separator(true, path[at + 1]);
        if (marked) {
            out = ".\\";
            out += tail;
            return;
        }
    }
    append_device(root, out);
    if (root.absolute)
        out += '\\';
    out += tail;
}

// Joins the non-empty parts with one separator each and normalises the text as a whole, so a ".."
// in one part can cancel a segment of an earlier one. With no such part the result is ".".
void join(bool win32, std::span<const std::string_view> parts, std::string& out)
{
    std::string joined;
    std::string_view first;
    bool any = false;
    for (std::string_view part : parts) {
        if (part.empty())
            continue;
        if (any)
            joined += separator(win32);
        else
            first = part;
        joined += part;
        any = true;
    }
    if (!any) {
        out = ".";
        return;
    }
    if (win32) {
        // A UNC root must come from the first part alone: leading separators the other parts
        // bring together are made one.
        bool needs_replace = true;
        size_t slash_count = 0;
        if (is_separator(true, first[0])) {
            slash_count++;
            if (first.size() > 1 && is_separator(true, first[1])) {
                slash_count++;
                if (first.size() > 2) {
                    if (is_separator(true, first[2]))
                        slash_count++;
                    else
                        needs_replace = false;
                }
            }
        }
        if (needs_replace) {
            while (slash_count < joined.size() && is_separator(true, joined[slash_count]))
                slash_count++;
            if (slash_count >= 2)
                joined.replace(0, slash_count, "\\");
        }
    }
    normalize(win32, joined, out);
}

// Returns 0 or an errno value, and writes `out` only on success. The work buffer belongs to this
// function, so callers may pass buffers of their own as `out`.
int resolve(bool win32, std::span<const std::string_view> paths, WorkingDirectorySource cwd, std::string& out)
{
    thread_local std::string scratch;
    return win32 ? resolve_windows(paths, cwd, out, scratch) : resolve_posix(paths, cwd, out, scratch);
}

// Resolves both paths, finds their last shared separator, climbs with one ".." for each component
// of `from` after it, and appends the rest of `to`. Paths that resolve to the same place give an
// empty result. `scratch` holds the resolved `from` and must not be the same string as `out`.
int relative(bool win32, std::string_view from, std::string_view to, WorkingDirectorySource cwd, std::string& out, std::string& scratch)
{
    out.clear();
    // Equal inputs need no resolving, so the working directory is not asked for and cannot fail.
    if (from == to)
        return 0;
    std::string& from_resolved = scratch;
    std::string to_resolved;
    if (int failure = resolve(win32, std::span(&from, 1), cwd, from_resolved))
        return failure;
    if (int failure = resolve(win32, std::span(&to, 1), cwd, to_resolved))
        return failure;
    if (from_resolved == to_resolved)
        return 0;
    if (!win32) {
        const std::string& f = from_resolved;
        const std::string& t = to_resolved;
        // Offsets start after the leading slash, which both sides share; a root alone thus has
        // length 0.
        size_t from_start = 1, from_end = f.size(), from_length = from_end - from_start;
        size_t to_start = 1, to_length = t.size() - to_start;
        size_t length = from_length < to_length ? from_length : to_length;
        ptrdiff_t last_common = -1;
        size_t i = 0;
        for (; i < length; i++) {
            char code = f[from_start + i];
            if (code != t[to_start + i])
                break;
            if (code == '/')
                last_common = static_cast<ptrdiff_t>(i);
        }
        // The shorter path is a prefix of the longer one, but perhaps only as text: "/a/b" is a
        // prefix of "/a/bc" without containing it. The character after the prefix decides.
        if (i == length) {
            if (to_length > length) {
                // `to` lies below `from`: "/a/b" to "/a/b/c" stops at i = 3, finds the slash at
                // index 4 and returns "c".
                if (t[to_start + i] == '/') {
                    out.assign(t, to_start + i + 1);
                    return 0;
                }
                // `from` is the root, so the answer is `to` without its leading slash.
                if (i == 0) {
                    out.assign(t, to_start + i);
                    return 0;
                }
            } else if (from_length > length) {
                if (f[from_start + i] == '/')
                    last_common = static_cast<ptrdiff_t>(i);
                else if (i == 0)
                    last_common = 0;
            }
        }
        // From "/a/b/c" to "/a/d" the last shared slash is at 1, so k runs from 3 and meets a
        // slash at 4 and the end at 6, which gives "../..".
        for (size_t k = from_start + static_cast<size_t>(last_common + 1); k <= from_end; k++) {
            if (k == from_end || f[k] == '/')
                out += out.empty() ? ".." : "/..";
        }
        // Copies from the shared slash itself, so it also joins the two halves: "/d" follows
        // "../.." in the example above. With `last_common` at -1 the sum wraps round to 0 and the
        // copy starts at the leading slash of `to`.
        out.append(t, to_start + static_cast<size_t>(last_common));
        return 0;
    }
    const std::string& f = from_resolved;
    const std::string& t = to_resolved;
    // Names that differ only in ASCII case are the same path here, while the result keeps the
    // spelling of `to`.
    if (equal_ignoring_ascii_case(f, t))
        return 0;
    // Leading backslashes of a UNC path and trailing ones of a root are left out of the
    // comparison, so "C:\" is compared as "C:". The loops that trim the end always leave one
    // character.
    size_t from_start = 0;
    while (from_start < f.size() && f[from_start] == '\\')
        from_start++;
    size_t from_end = f.size();
    while (from_end - 1 > from_start && f[from_end - 1] == '\\')
        from_end--;
    size_t from_length = from_end - from_start;
    size_t to_start = 0;
    while (to_start < t.size() && t[to_start] == '\\')
        to_start++;
    size_t to_end = t.size();
    while (to_end - 1 > to_start && t[to_end - 1] == '\\')
        to_end--;
    size_t to_length = to_end - to_start;
    size_t length = from_length < to_length ? from_length : to_length;
    ptrdiff_t last_common = -1;
    size_t i = 0;
    for (; i < length; i++) {
        char code = ascii_lower(f[from_start + i]);
        if (code != ascii_lower(t[to_start + i]))
            break;
        if (code == '\\')
            last_common = static_cast<ptrdiff_t>(i);
    }
    if (i != length) {
        // Nothing is shared up to a separator, as with two different drives, so no relative path
        // exists: "C:\a" to "D:\b" returns "D:\b" in full.
        if (last_common == -1) {
            out = t;
            return 0;
        }
    } else {
        if (to_length > length) {
            if (t[to_start + i] == '\\') {
                out.assign(t, to_start + i + 1);
                return 0;
            }
            if (i == 2) {
                out.assign(t, to_start + i);
                return 0;
            }
        }
        if (from_length > length) {
            // From "C:\a" to "C:\", the second is trimmed to "C:", and f[2] is the backslash. With
            // `last_common` at 2 the climb starts at 3 and gives "..", and nothing of `to` is left
            // to append.
            if (f[from_start + i] == '\\')
                last_common = static_cast<ptrdiff_t>(i);
            else if (i == 2)
                last_common = 3;
        }
        if (last_common == -1)
            last_common = 0;
    }
    for (size_t k = from_start + static_cast<size_t>(last_common + 1); k <= from_end; k++) {
        if (k == from_end || f[k] == '\\')
            out += out.empty() ? ".." : "\\..";
    }
    to_start += static_cast<size_t>(last_common);
    if (!out.empty()) {
        // Starts at the shared backslash and stops before trailing ones: from "C:\a\b" to
        // "C:\A\d", `to_start` is 4 and "\d" follows "..".
        out.append(t, to_start, to_end - to_start);
        return 0;
    }
    if (to_start < t.size() && t[to_start] == '\\')
        to_start++;
    out.assign(t, to_start, to_end > to_start ? to_end - to_start : 0);
    return 0;
}

// Resolves the path and puts the "\\?\" prefix in front where it applies. When `unchanged` is set,
// `out` is empty and the caller has to use its own input.
int to_namespaced_path(std::string_view path, WorkingDirectorySource cwd, std::string& out, bool& unchanged)
{
    unchanged = false;
    std::string resolved;
    if (int failure = resolve(true, std::span(&path, 1), cwd, resolved))
        return failure;
    out.clear();
    // The tests below read the third character, so shorter results leave first.
    if (resolved.size() <= 2) {
        unchanged = true;
        return 0;
    }
    if (resolved[0] == '\\') {
        // A share loses its two backslashes and moves under UNC: "\\s\h\a" becomes
        // "\\?\UNC\s\h\a". Paths that already start with "\\?\" or "\\.\" are not prefixed again.
        if (resolved[1] == '\\' && resolved[2] != '?' && resolved[2] != '.') {
            out = "\\\\?\\UNC\\";
            out.append(resolved, 2);
            return 0;
        }
    } else if (is_drive_letter(resolved[0]) && resolved[1] == ':' && resolved[2] == '\\') {
        out = "\\\\?\\";
        out += resolved;
        return 0;
    }
    // No prefix applies, but the result is still the resolved text and not the input.
    out = std::move(resolved);
    return 0;
}

// A drive alone does not make a path absolute: "C:\x" is, "C:x" is not. is_absolute_native repeats
// this rule for engine strings.
bool is_absolute(bool win32, std::string_view path)
{
    if (path.empty())
        return false;
    if (!win32)
        return path[0] == '/';
    return is_separator(true, path[0]) || (path.size() > 2 && has_drive(path) && is_separator(true, path[2]));
}

// Scans from the right past trailing separators and the last name, and cuts at the separator
// before that name. The result views `path` or a literal, so it must be copied before `path` goes
// away.
std::string_view dirname(bool win32, std::string_view path)
{
    size_t length = path.size();
    if (length == 0)
        return ".";
    if (!win32) {
        bool has_root = path[0] == '/';
        ptrdiff_t end = -1;
        bool matched_slash = true;
        // Index 0 is left to `has_root`, which also keeps the unsigned counter from wrapping.
        // `matched_slash` stays true while only trailing slashes have been seen: in "/a/b/" the
        // slash at 4 is skipped, "b" clears the flag, and the slash at 2 ends the result "/a".
        for (size_t i = length - 1; i >= 1; i--) {
            if (path[i] == '/') {
                if (!matched_slash) {
                    end = static_cast<ptrdiff_t>(i);
                    break;
                }
            } else {
                matched_slash = false;
            }
        }
        if (end == -1)
            return has_root ? "/" : ".";
        // Here the first two characters are both slashes, and a plain cut at 1 would lose one of
        // them: "//a" gives "//".
        if (has_root && end == 1)
            return "//";
        return path.substr(0, static_cast<size_t>(end));
    }
    if (length == 1)
        return is_separator(true, path[0]) ? path : ".";
    // The root ends after a UNC share's separator (a UNC root alone is its own directory), after
    // a leading separator, or after a drive and its separator.
    Win32Root root = win32_root(path);
    ptrdiff_t root_end = -1;
    if (root.unc) {
        if (root.end == length)
            return path;
        root_end = static_cast<ptrdiff_t>(root.end + 1);
    } else if (root.end) {
        root_end = static_cast<ptrdiff_t>(root.end);
    }
    size_t offset = root_end == -1 ? 0 : static_cast<size_t>(root_end);
    ptrdiff_t end = -1;
    bool matched_slash = true;
    // Stops at the root, so no cut can fall inside it. For "\\s\h\a" the offset is 6, no separator
    // is found after it, and the root "\\s\h\" is returned with its closing backslash.
    for (size_t i = length; i-- > offset;) {
        if (is_separator(true, path[i])) {
            if (!matched_slash) {
                end = static_cast<ptrdiff_t>(i);
                break;
            }
        } else {
            matched_slash = false;
        }
    }
    if (end == -1) {
        if (root_end == -1)
            return ".";
        end = root_end;
    }
    return path.substr(0, static_cast<size_t>(end));
}

// Finds the last component, ignoring trailing separators, and removes `suffix` from its end if it
// matches exactly; case counts on win32 too. The result is a view of `path`.
std::string_view basename(bool win32, std::string_view path, std::string_view suffix, bool has_suffix)
{
    size_t start = 0;
    ptrdiff_t end = -1;
    bool matched_slash = true;
    // A drive is not part of the name: "C:a" gives "a" and "C:" gives an empty result.
    if (win32 && has_drive(path))
        start = 2;
    if (has_suffix && !suffix.empty() && suffix.size() <= path.size()) {
        if (suffix == path)
            return {};
        // The suffix is compared backwards during the same scan that looks for the component's
        // start. The index falls to -1 either on a full match, with `end` set where the suffix
        // begins, or on the first mismatch, with `end` set after the whole name.
        ptrdiff_t suffix_index = static_cast<ptrdiff_t>(suffix.size()) - 1;
        ptrdiff_t first_non_slash_end = -1;
        for (size_t i = path.size(); i-- > start;) {
            char code = path[i];
            if (is_separator(win32, code)) {
                if (!matched_slash) {
                    start = i + 1;
                    break;
                }
            } else {
                if (first_non_slash_end == -1) {
                    matched_slash = false;
                    first_non_slash_end = static_cast<ptrdiff_t>(i + 1);
                }
                if (suffix_index >= 0) {
                    if (code == suffix[static_cast<size_t>(suffix_index)]) {
                        if (--suffix_index == -1)
                            end = static_cast<ptrdiff_t>(i);
                    } else {
                        suffix_index = -1;
                        end = first_non_slash_end;
                    }
                }
            }
        }
        // A suffix that is the whole name is not removed: "/a/.js" with ".js" matches down to
        // index 3, which is also the start, so `end` goes back to 6 and the result is ".js".
        if (static_cast<ptrdiff_t>(start) == end)
            end = first_non_slash_end;
        else if (end == -1)
            end = static_cast<ptrdiff_t>(path.size());
        if (end < static_cast<ptrdiff_t>(start))
            return {};
        return path.substr(start, static_cast<size_t>(end) - start);
    }
    // In "a/b//" both trailing slashes are skipped, "b" sets `end` to 3, and the slash at 1 sets
    // `start` to 2.
    for (size_t i = path.size(); i-- > start;) {
        if (is_separator(win32, path[i])) {
            if (!matched_slash) {
                start = i + 1;
                break;
            }
        } else if (end == -1) {
            matched_slash = false;
            end = static_cast<ptrdiff_t>(i + 1);
        }
    }
    if (end == -1)
        return {};
    return path.substr(start, static_cast<size_t>(end) - start);
}

namespace {

// The last component's extension scan shared by extname and parse: where the component starts,
// ends, and its rightmost dot (-1 when the name has no extension).
struct ExtensionScan {
    size_t start_part;
    // One past the last character of the name, trailing separators excluded; -1 when there is no
    // name at all.
    ptrdiff_t end;
    ptrdiff_t start_dot;
};

// Reads backwards and not below `start`, so a root is never taken for a name. `initial_start_part`
// is what `start_part` reports when no separator ends the scan.
ExtensionScan scan_extension(bool win32, std::string_view path, size_t start, size_t initial_start_part)
{
    ExtensionScan scan { initial_start_part, -1, -1 };
    bool matched_slash = true;
    // Describes the character last read to the left of the rightmost dot: 0 when there is none, 1
    // for another dot, -1 for anything else. ".bashrc" ends with 0 and has no extension, "a." ends
    // with -1 and has the extension ".".
    int pre_dot_state = 0;
    for (size_t i = path.size(); i-- > start;) {
        char code = path[i];
        if (is_separator(win32, code)) {
            if (!matched_slash) {
                scan.start_part = i + 1;
                break;
            }
            continue;
        }
        if (scan.end == -1) {
            matched_slash = false;
            scan.end = static_cast<ptrdiff_t>(i + 1);
        }
        if (code == '.') {
            if (scan.start_dot == -1)
                scan.start_dot = static_cast<ptrdiff_t>(i);
            else if (pre_dot_state != 1)
                pre_dot_state = 1;
        } else if (scan.start_dot != -1) {
            pre_dot_state = -1;
        }
    }
    // No dot, a dot only at the start of the name, or the name "..": no extension.
    if (scan.start_dot == -1 || scan.end == -1 || pre_dot_state == 0
        || (pre_dot_state == 1 && scan.start_dot == scan.end - 1 && scan.start_dot == static_cast<ptrdiff_t>(scan.start_part) + 1))
        scan.start_dot = -1;
    return scan;
}

}  // namespace

// Starts after a drive, so in "C:.x" the dot counts as the first character of the name and gives
// no extension.
std::string_view extname(bool win32, std::string_view path)
{
    size_t start = win32 && has_drive(path) ? 2 : 0;
    ExtensionScan scan = scan_extension(win32, path, start, start);
    if (scan.start_dot == -1)
        return {};
    return path.substr(static_cast<size_t>(scan.start_dot), static_cast<size_t>(scan.end - scan.start_dot));
}

// Splits a path into views of itself; parts that are absent stay empty. "/a/b.c" gives root "/",
// dir "/a", base "b.c", name "b" and ext ".c".
ParsedPath parse(bool win32, std::string_view path)
{
    ParsedPath parsed;
    if (path.empty())
        return parsed;
    size_t root_end = 0;
    if (!win32) {
        if (path[0] == '/') {
            parsed.root = path.substr(0, 1);
            root_end = 1;
        }
    } else {
        size_t length = path.size();
        if (length == 1) {
            if (is_separator(true, path[0]))
                parsed.root = parsed.dir = path;
            else
                parsed.base = parsed.name = path;
            return parsed;
        }
        Win32Root root = win32_root(path);
        if (root.unc) {
            // The separator after a share belongs to the root when there is one: "\\s\h\a" has the
            // root "\\s\h\".
            root_end = root.end == length ? root.end : root.end + 1;
        } else if (!root.drive.empty() && root.end == length) {
            // "C:" or "C:\" alone.
            parsed.root = parsed.dir = path;
            return parsed;
        } else {
            root_end = root.end;
        }
        if (root_end > 0)
            parsed.root = path.substr(0, root_end);
    }
    // posix starts the last component at 0 when no separator ends the scan (Node's quirk: "/.."
    // then has the extension "."), and names it from after the root.
    ExtensionScan scan = scan_extension(win32, path, root_end, win32 ? root_end : 0);
    if (scan.end != -1) {
        // On posix a `start_part` of 0 means that no separator was found after the root, so in
        // "/a" the name starts at 1 and not at the slash.
        size_t start = !win32 && scan.start_part == 0 ? root_end : scan.start_part;
        size_t end = static_cast<size_t>(scan.end);
        if (scan.start_dot == -1) {
            parsed.base = parsed.name = path.substr(start, end - start);
        } else {
            size_t dot = static_cast<size_t>(scan.start_dot);
            parsed.name = path.substr(start, dot - start);
            parsed.base = path.substr(start, end - start);
            parsed.ext = path.substr(dot, end - dot);
        }
    }
    if (!win32) {
        // The cut leaves out the separator before the name. When the name follows the root
        // directly there is no such separator to drop, so `dir` is the root itself, as with "/a".
        if (scan.start_part > 0)
            parsed.dir = path.substr(0, scan.start_part - 1);
        else if (root_end)
            parsed.dir = parsed.root;
    } else {
        // The same rule with a longer root: in "C:\a" the name starts at 3, where the root ends,
        // so `dir` keeps the backslash as "C:\", while "C:\d\a" gives "C:\d".
        if (scan.start_part > 0 && scan.start_part != root_end)
            parsed.dir = path.substr(0, scan.start_part - 1);
        else
            parsed.dir = parsed.root;
    }
    return parsed;
}

// `dir` takes precedence over `root`, and `base` over `name` and `ext`. Nothing is normalised.
void format(bool win32, const PathParts& parts, std::string& out)
{
    out.clear();
    std::string_view prefix = !parts.dir.empty() ? parts.dir : parts.root;
    out += prefix;
    // A root is expected to bring its own separator, so none is added after it: root and dir "/"
    // with base "a" give "/a", while dir "/d" gives "/d/a".
    if (!parts.dir.empty() && parts.dir != parts.root)
        out += separator(win32);
    if (!parts.base.empty()) {
        out += parts.base;
        return;
    }
    out += parts.name;
    if (!parts.ext.empty()) {
        // The dot is optional in the input: name "a" with ext "b" or ".b" gives "a.b".
        if (parts.ext[0] != '.')
            out += '.';
        out += parts.ext;
    }
}

// Uses posix rules on every platform and returns a string of its own. An empty directory adds no
// slash, since that would turn a relative name into an absolute one.
std::string join_directory_and_name(std::string_view directory, std::string_view name)
{
    std::string joined(directory);
    if (!name.empty()) {
        if (!joined.empty())
            joined += '/';
        joined += name;
    }
    if (joined.empty())
        return ".";
    std::string out;
    normalize(false, joined, out);
    return out;
}

}  // namespace kiv::node_path
