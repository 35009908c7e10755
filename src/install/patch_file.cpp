/*
 * Reads git-style patches, applies them to a package folder, and makes them by running git on two
 * folders. parse_patch turns text into parts, one per file, and refuses paths that leave the
 * folder. apply_patch hands each part to apply_part, which opens the parent folder without
 * following links, fits the hunks to the file's lines and replaces the file by rename. make_patch
 * links both folders into a scratch folder as a and b, so git's output has the shape parse_patch
 * reads. The steps that touch files report failure as text, and an empty error means success.
 */
#include "install/patch_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/wyhash.h"
#include "install/installer/file_install.h"
#include "install/text_display.h"
#include "sys/spawn_sync.h"

namespace kiv::install {

namespace {

// git writes a name with unusual bytes as a C string in quotes.
std::string unquote_path(std::string_view text)
{
    // Text without both quotes is already the name and is returned unchanged.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::string(text);
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); i++) {
        char c = text[i];
        // A backslash right before the closing quote has nothing to escape and is kept.
        if (c != '\\' || i + 2 >= text.size()) {
            out += c;
            continue;
        }
        c = text[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        default:
            if (c >= '0' && c <= '7') {
                int value = 0;
                // Up to three octal digits make one byte: \303 is 3*64 + 0*8 + 3 = 195, the first
                // byte of a two-byte UTF-8 letter. The loop stops one past the last digit, so i
                // steps back afterwards to make up for the outer loop's own step.
                for (int digits = 0; digits < 3 && i < text.size() - 1 && text[i] >= '0' && text[i] <= '7'; digits++, i++)
                    value = value * 8 + (text[i] - '0');
                i--;
                out += static_cast<char>(value);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// "a/x" or "b/x" to "x"; "/dev/null" stays.
std::string strip_side(std::string_view text)
{
    // The quotes come off first because git puts the a/ or b/ prefix inside them.
    std::string path = unquote_path(text);
    if (path.size() > 2 && (path[0] == 'a' || path[0] == 'b') && path[1] == '/')
        path.erase(0, 2);
    return path;
}

// "a/x b/x": the two halves, split where they name the same file when they can.
std::pair<std::string, std::string> diff_line_paths(std::string_view rest)
{
    // The quoted first half ends at the next quote without a backslash before it; the second half
    // starts after that quote and one blank.
    if (!rest.empty() && rest.front() == '"') {
        size_t end = 1;
        while (end < rest.size() && (rest[end] != '"' || rest[end - 1] == '\\'))
            end++;
        std::string_view first = rest.substr(0, end + 1);
        std::string_view second = end + 2 < rest.size() ? rest.substr(end + 2) : std::string_view();
        return {strip_side(first), strip_side(second)};
    }
    // Two equal names with two-byte prefixes and one blank between them make an odd length. In
    // "a/x b/x", 7 bytes, the blank is at index 3 and both names are "x". Splitting in the middle
    // keeps a name whole even when it contains " b/" itself.
    if (rest.size() % 2 == 1) {
        const size_t half = rest.size() / 2;
        if (rest[half] == ' ' && rest.substr(2, half - 2) == rest.substr(half + 3))
            return {strip_side(rest.substr(0, half)), strip_side(rest.substr(half + 1))};
    }
    // The names differ, as in a rename, so the last " b/" is the best guess. Later header lines
    // replace it when they name the paths.
    const size_t cut = rest.rfind(" b/");
    if (cut == std::string_view::npos)
        return {strip_side(rest), strip_side(rest)};
    return {strip_side(rest.substr(0, cut)), strip_side(rest.substr(cut + 1))};
}

// Consumes the digits it read, so calls can follow one another along a line. A sign, a missing
// digit or a value beyond 32 bits gives false and leaves the text where it was.
bool read_number(std::string_view& text, uint32_t& out)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// "@@ -1,3 +1,4 @@ context": the four numbers (a count left out is 1).
bool read_hunk_header(std::string_view line, PatchHunk& hunk)
{
    if (!line.starts_with("@@ -"))
        return false;
    line.remove_prefix(4);
    if (!read_number(line, hunk.old_start))
        return false;
    // "@@ -5 +7 @@" has no counts and means one line on each side, so the 1 is set before a comma
    // is looked for.
    hunk.old_count = 1;
    if (line.starts_with(',')) {
        line.remove_prefix(1);
        if (!read_number(line, hunk.old_count))
            return false;
    }
    if (!line.starts_with(" +"))
        return false;
    line.remove_prefix(2);
    if (!read_number(line, hunk.new_start))
        return false;
    hunk.new_count = 1;
    if (line.starts_with(',')) {
        line.remove_prefix(1);
        if (!read_number(line, hunk.new_count))
            return false;
    }
    // Whatever follows the closing marks is a hint for human readers and is ignored.
    return line.starts_with(" @@");
}

// Keeps only the permission bits: "100755" is read as octal and becomes 0755. Text that is not
// octal to its end gives 0, which the code below takes as no mode given.
uint32_t read_mode(std::string_view text)
{
    uint32_t mode = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
    return error == std::errc() && end == text.data() + text.size() ? mode & 07777 : 0;
}

// Sole owner of a file descriptor, closed when it goes out of scope; -1 means none. It can be
// moved but not copied, so two objects do not close the same descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The swap hands the old descriptor to the other object, which closes it when it dies.
        // open_parent relies on this to drop each folder as it steps into the next.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor() { close(); }
    void close()
    {
        // The member is cleared first, so an explicit close followed by the destructor closes only
        // once.
        const int fd = m_fd;
        m_fd = -1;
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The folder holding `path`'s last part, opened from `folder` one part at a time without following
// links, so a link inside the package cannot lead the patch out of it.
struct OpenParent {
    // To be used only when `error` is empty: after a failure it may still hold the last folder
    // that did open.
    Descriptor folder;
    std::string name;
    std::string error;
};
// For "lib/sub/x.js" it opens lib, then sub inside it, and returns sub with the name x.js. The
// last part is neither opened nor checked; that is left to the caller. With `create`, missing
// folders are made on the way.
OpenParent open_parent(const std::string& root, std::string_view path, bool create)
{
    OpenParent result;
    if (!is_inside_relative_path(path)) {
        result.error = "refusing the path \"" + std::string(path) + "\": it leaves the package folder";
        return result;
    }
    // The root itself may be a link, as O_NOFOLLOW is not given here; the folders below it may
    // not.
    result.folder = Descriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (result.folder.get() < 0) {
        result.error = root + ": " + std::strerror(errno);
        return result;
    }
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
        const std::string part(path.substr(start, slash - start));
        int next = ::openat(result.folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder just made is opened with the same flags as an existing one, so it passes the
        // same no-link test.
        if (next < 0 && errno == ENOENT && create && ::mkdirat(result.folder.get(), part.c_str(), 0755) == 0)
            next = ::openat(result.folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            result.error = std::string(path.substr(0, slash)) + ": " + std::strerror(errno);
            return result;
        }
        result.folder = Descriptor(next);
        start = slash + 1;
    }
    result.name = std::string(path.substr(start));
    return result;
}

// Returns the error, or an empty string when `out` holds the file and `mode` its permission bits.
// A link as the last part fails to open because of O_NOFOLLOW.
std::string read_whole(int folder, const std::string& name, std::string& out, mode_t& mode)
{
    Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    mode = info.st_mode & 07777;
    // The size is taken once from fstat: bytes added meanwhile are not read, and an early end is
    // an error rather than a short result.
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(file.get(), out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? std::strerror(errno) : "the file shrank while it was read";
        done += static_cast<size_t>(got);
    }
    return {};
}

// A new file beside the old one, then renamed over it: a hard link to the old one keeps its bytes.
std::string write_anew(int folder, const std::string& name, std::string_view bytes, mode_t mode)
{
    // The temporary file is in the same folder because rename works only within one file system.
    // The process number keeps two running commands apart.
    const std::string temporary = ".kiv-patch-" + std::to_string(::getpid()) + "-" + name;
    // The umask may take bits away from the mode given at creation, which is why fchmod sets it
    // again after writing.
    Descriptor file(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0)
        return std::strerror(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // Saved first because unlinkat may overwrite errno.
            const std::string error = std::strerror(errno);
            ::unlinkat(folder, temporary.c_str(), 0);
            return error;
        }
        done += static_cast<size_t>(wrote);
    }
    ::fchmod(file.get(), mode);
    file.close();
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const std::string error = std::strerror(errno);
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    return {};
}

bool same_line(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // The diff was made ignoring carriage returns at line ends.
    if (a.ends_with('\r'))
        a.remove_suffix(1);
    if (b.ends_with('\r'))
        b.remove_suffix(1);
    return a == b;
}

// The file as lines, and whether its last line ends with a newline.
struct FileLines {
    std::vector<std::string> lines;
    bool final_newline = true;
};

// "a\nb" gives two lines and no final newline, "a\n" one line and a final newline. Empty text
// gives no lines and keeps the default of true. join_lines turns each of these back into the same
// bytes.
FileLines split_lines(std::string_view text)
{
    FileLines file;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            file.lines.emplace_back(text.substr(start));
            file.final_newline = false;
            break;
        }
        file.lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return file;
}

std::string join_lines(const FileLines& file)
{
    std::string out;
    for (size_t i = 0; i < file.lines.size(); i++) {
        out += file.lines[i];
        if (i + 1 < file.lines.size() || file.final_newline)
            out += '\n';
    }
    return out;
}

// Applies the hunks in order; each is looked for at its line, then ever farther from it, never
// before the previous one.
std::string apply_hunks(FileLines& file, const std::vector<PatchHunk>& hunks)
{
    // `shift` is how far the file has drifted from the patch's line numbers so far; `floor` is the
    // first line a hunk may still touch.
    long shift = 0;
    size_t floor = 0;
    for (const PatchHunk& hunk : hunks) {
        // Context lines belong to both sides, so the old side is what must be found in the file,
        // and the new side replaces it whole.
        std::vector<std::string_view> old_side;
        std::vector<std::string_view> new_side;
        bool new_ends_bare = false;
        for (const PatchLine& line : hunk.lines) {
            if (line.operation != '+')
                old_side.push_back(line.text);
            if (line.operation != '-') {
                new_side.push_back(line.text);
                new_ends_bare = line.no_newline;
            }
        }
        // Patch lines count from 1, indexes from 0. A hunk with no old lines names the line it
        // inserts after, so its number is already the index: "-3,0" inserts at index 3, after the
        // third line, and "-0,0" at the start.
        const long wanted = static_cast<long>(hunk.old_count == 0 ? hunk.old_start : hunk.old_start - 1) + shift;
        auto matches_at = [&](long at) {
            // An empty old side matches anywhere from `floor` to the end of the file.
            if (at < static_cast<long>(floor) || at + static_cast<long>(old_side.size()) > static_cast<long>(file.lines.size()))
                return false;
            for (size_t i = 0; i < old_side.size(); i++) {
                if (!same_line(file.lines[static_cast<size_t>(at) + i], old_side[i]))
                    return false;
            }
            return true;
        };
        long found = -1;
        const long reach = static_cast<long>(file.lines.size()) + 1;
        // The nearest match wins, the earlier line first at equal distance: with 10 wanted the
        // order is 10, 9, 11, 8, 12. matches_at turns down places outside the file, so `wanted -
        // distance` may go negative.
        for (long distance = 0; distance <= reach && found < 0; distance++) {
            if (matches_at(wanted - distance))
                found = wanted - distance;
            else if (distance > 0 && matches_at(wanted + distance))
                found = wanted + distance;
        }
        if (found < 0)
            return "hunk at line " + std::to_string(hunk.old_start) + " does not match the file";
        const size_t at = static_cast<size_t>(found);
        // Worked out before the edit changes the number of lines.
        const bool reaches_end = at + old_side.size() == file.lines.size();
        file.lines.erase(file.lines.begin() + static_cast<long>(at), file.lines.begin() + static_cast<long>(at + old_side.size()));
        file.lines.insert(file.lines.begin() + static_cast<long>(at), new_side.begin(), new_side.end());
        // Only a hunk that covers the last line can decide the final newline, and only if it
        // leaves a line there to carry it.
        if (reaches_end && !new_side.empty())
            file.final_newline = !new_ends_bare;
        // Later hunks move by the lines added here and by how far this one was from its place: 3
        // lines replaced by 4, found 2 below the wanted line, add 1 + 2 = 3.
        shift += static_cast<long>(new_side.size()) - static_cast<long>(old_side.size()) + (found - wanted);
        // Set past the new text, so the next hunk cannot match lines this one has just put in.
        floor = at + new_side.size();
    }
    return {};
}

// Creation and deletion finish inside the switch. A rename moves the file first and then, like a
// change, goes on to the hunks and the mode under the new name. Missing folders are made only for
// a creation or a rename, as the other kinds need a file that is already there.
std::string apply_part(const PatchPart& part, const std::string& root)
{
    OpenParent target = open_parent(root, part.path, part.kind == PatchPartKind::creation || part.kind == PatchPartKind::rename);
    if (!target.error.empty())
        return target.error;
    const int folder = target.folder.get();
    const char* name = target.name.c_str();
    switch (part.kind) {
    case PatchPartKind::deletion:
        // The hunks of a deletion are not compared with the file; the patches make_patch produces
        // leave the deleted text out.
        if (::unlinkat(folder, name, 0) != 0)
            return part.path + ": " + std::strerror(errno);
        return {};
    case PatchPartKind::creation: {
        FileLines file;
        file.final_newline = true;
        // The hunks run against an empty file, so one that expects old lines fails here, before
        // the file is written.
        if (std::string error = apply_hunks(file, part.hunks); !error.empty())
            return part.path + ": " + error;
        struct stat info {};
        // With AT_SYMLINK_NOFOLLOW a link counts as an existing file even when its target is gone.
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            return part.path + ": the file to create already exists";
        const mode_t mode = part.mode ? part.mode : 0644;
        if (std::string error = write_anew(folder, target.name, join_lines(file), mode); !error.empty())
            return part.path + ": " + error;
        return {};
    }
    case PatchPartKind::rename: {
        OpenParent source = open_parent(root, part.from_path, false);
        if (!source.error.empty())
            return source.error;
        if (::renameat(source.folder.get(), source.name.c_str(), folder, name) != 0)
            return part.from_path + ": " + std::strerror(errno);
        break;
    }
    case PatchPartKind::change:
        break;
    }
    // A plain rename is done by now. A mode change alone goes on and writes a new file, because
    // chmod would reach every hard link to the old one.
    if (part.hunks.empty() && part.mode == 0)
        return {};
    std::string text;
    mode_t mode = 0;
    if (std::string error = read_whole(folder, target.name, text, mode); !error.empty())
        return part.path + ": " + error;
    if (part.mode)
        mode = part.mode;
    FileLines file = split_lines(text);
    if (std::string error = apply_hunks(file, part.hunks); !error.empty())
        return part.path + ": " + error;
    if (std::string error = write_anew(folder, target.name, join_lines(file), mode); !error.empty())
        return part.path + ": " + error;
    return {};
}

} // namespace

// Judges the text alone and does not ask the file system; links are open_parent's concern. A NUL
// is refused because the system calls would see only the path before it.
bool is_inside_relative_path(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // Running up to and including size() gives a trailing slash an empty last part, so "lib/" is
    // refused like "a//b" and "a/../b".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Reads line by line, with `part` pointing at the file that header lines and hunks belong to.
// `patch` moves into the result only after the whole text has been read and its paths pass, so an
// error never comes with a half-read patch.
PatchParse parse_patch(std::string_view text)
{
    PatchParse result;
    PatchFile patch;
    PatchPart* part = nullptr;
    size_t line_number = 0;
    size_t start = 0;
    auto fail = [&](std::string message) {
        result.error = "line " + std::to_string(line_number) + ": " + message;
        return result;
    };
    // Growing the vector may move its elements, so `part` is set anew whenever a part is added.
    auto begin_part = [&] {
        patch.parts.emplace_back();
        part = &patch.parts.back();
    };
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        line_number++;
        if (line.starts_with("diff --git ")) {
            begin_part();
            auto [from, to] = diff_line_paths(line.substr(11));
            part->from_path = std::move(from);
            part->path = std::move(to);
        } else if (line.starts_with("--- ")) {
            // After a "diff --git" line this belongs to the part just begun. In a plain diff
            // without such lines, a "---" after hunks is what starts the next file.
            if (part == nullptr || !part->hunks.empty())
                begin_part();
            std::string from = strip_side(line.substr(4));
            if (from == "/dev/null") {
                part->kind = PatchPartKind::creation;
            } else {
                part->from_path = from;
                if (part->path.empty())
                    part->path = std::move(from);
            }
        } else if (line.starts_with("+++ ")) {
            if (part == nullptr)
                return fail("\"+++\" without a file before it");
            std::string to = strip_side(line.substr(4));
            if (to == "/dev/null") {
                part->kind = PatchPartKind::deletion;
                // The new side has no name in a deletion, so the old side's path is the one to
                // remove.
                part->path = part->from_path;
            } else {
                part->path = std::move(to);
            }
        } else if (line.starts_with("new file mode ")) {
            if (part == nullptr)
                return fail("a file mode without a file");
            part->kind = PatchPartKind::creation;
            part->mode = read_mode(line.substr(14));
        } else if (line.starts_with("deleted file mode ")) {
            if (part == nullptr)
                return fail("a file mode without a file");
            part->kind = PatchPartKind::deletion;
        } else if (line.starts_with("new mode ")) {
            // 0 stands for no mode given, so a mode that reads as 0 could not be told from a
            // missing one.
            if (part == nullptr || (part->mode = read_mode(line.substr(9))) == 0)
                return fail("a bad file mode");
        } else if (line.starts_with("rename from ")) {
            if (part == nullptr)
                return fail("a rename without a file");
            part->kind = PatchPartKind::rename;
            part->from_path = unquote_path(line.substr(12));
        } else if (line.starts_with("rename to ")) {
            if (part == nullptr)
                return fail("a rename without a file");
            part->path = unquote_path(line.substr(10));
        } else if (line.starts_with("Binary files ") || line.starts_with("GIT binary patch")) {
            // Returning here refuses the patch as a whole, before apply_patch has touched a file.
            return fail("binary files cannot be patched");
        } else if (line.starts_with("copy from ") || line.starts_with("copy to ")) {
            return fail("copied files are not supported");
        } else if (line.starts_with("@@ ")) {
            if (part == nullptr)
                return fail("a hunk before any file header");
            PatchHunk hunk;
            if (!read_hunk_header(line, hunk))
                return fail("a bad hunk header");
            uint32_t old_seen = 0;
            uint32_t new_seen = 0;
            // The header's counts say where the hunk ends, not the look of the lines: a removed
            // line "-- x" is written "--- x" and would pass for a file header. The extra test
            // takes in a backslash line that follows the last counted one.
            while ((old_seen < hunk.old_count || new_seen < hunk.new_count || (start < text.size() && text[start] == '\\'))
                && start <= text.size()) {
                end = text.find('\n', start);
                if (end == std::string_view::npos)
                    end = text.size();
                std::string_view body = text.substr(start, end - start);
                // The text ran out before the counts were met; the comparison after the loop
                // reports it.
                if (start >= text.size() && body.empty())
                    break;
                start = end + 1;
                line_number++;
                if (body.starts_with('\\')) {
                    if (hunk.lines.empty())
                        return fail("\"No newline at end of file\" without a line before it");
                    // The mark belongs to the line just above it, so the old and the new side can
                    // differ in having a final newline.
                    hunk.lines.back().no_newline = true;
                    continue;
                }
                // Some editors strip the blank of an empty context line.
                const char operation = body.empty() ? ' ' : body[0];
                if (operation != ' ' && operation != '-' && operation != '+')
                    return fail("a bad line in a hunk");
                hunk.lines.push_back({operation, std::string(body.empty() ? body : body.substr(1)), false});
                // A context line counts on both sides: "@@ -1,2 +1,3 @@" followed by " a", "+b"
                // and " c" ends at 2 old and 3 new.
                if (operation != '+')
                    old_seen++;
                if (operation != '-')
                    new_seen++;
            }
            if (old_seen != hunk.old_count || new_seen != hunk.new_count)
                return fail("the hunk's line counts do not match its header");
            part->hunks.push_back(std::move(hunk));
        }
        // Other header lines (index, similarity, old mode) and text around the diff carry nothing
        // to apply.
    }
    // Checked at the end because later header lines may replace the paths of the "diff --git"
    // line. from_path is checked for renames alone, the one kind for which apply_part opens it.
    for (const PatchPart& each : patch.parts) {
        if (!is_inside_relative_path(each.path) || (each.kind == PatchPartKind::rename && !is_inside_relative_path(each.from_path))) {
            result.error = "refusing the path \"" + (is_inside_relative_path(each.path) ? each.from_path : each.path) + "\": it leaves the package folder";
            return result;
        }
    }
    result.patch = std::move(patch);
    return result;
}

// Parts run in patch order and the first error ends the run; what earlier parts changed stays
// changed.
std::string apply_patch(const PatchFile& patch, const std::string& folder)
{
    for (const PatchPart& part : patch.parts) {
        if (std::string error = apply_part(part, folder); !error.empty())
            return error;
    }
    return {};
}

// Returns the difference in `text`, empty when git finds none, or the reason in `error`. The
// trimming and comparing happen on the copies under `scratch`.
PatchDiff make_patch(const std::string& original, const std::string& edited, const std::string& scratch)
{
    PatchDiff result;
    // Linked copies named a and b let git's own names be the package's paths.
    for (const auto& [source, side] : {std::pair {&original, "a"}, std::pair {&edited, "b"}}) {
        const std::string copy = scratch + "/" + side;
        if (std::string error = install_folder(*source, copy, InstallMethod::hardlink); !error.empty()) {
            result.error = error;
            return result;
        }
        // Installed dependencies and the marker file do not belong in a patch. Removing a hard
        // link takes away just that name, so the source folders keep their files.
        remove_tree(copy + "/node_modules");
        ::unlink((copy + "/" + std::string(patch_marker_name)).c_str());
    }
    spawn_sync::Options options;
    options.file = "git";
    options.cwd = scratch;
    // With --no-prefix the folder names a and b stand where the prefixes would. --ignore-cr-at-eol
    // is the counterpart of same_line, and --irreversible-delete leaves out the text of deleted
    // files, which apply_part does not need.
    options.args = {"-c", "core.safecrlf=false", "diff", "--no-index", "--no-color", "--no-ext-diff", "--no-prefix",
        "--full-index", "--ignore-cr-at-eol", "--irreversible-delete", "a", "b"};
    // The user's git settings (prefixes, colours, drivers) must not shape the patch.
    const char* path = std::getenv("PATH");
    // PATH is passed on so that git and its helpers can be found. HOME points at the scratch
    // folder, which keeps git from the settings in the user's own.
    options.env = std::vector<std::string> {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "GIT_CONFIG_NOSYSTEM=1",
        "GIT_CONFIG_GLOBAL=/dev/null", "HOME=" + scratch};
    options.stdio[0] = {plat::SpawnStdio::Kind::ignore};
    Maybe<spawn_sync::Result> ran = spawn_sync::spawn(options);
    if (!ran) {
        result.error = "git could not be run; it is needed to make a patch";
        return result;
    }
    // With --no-index git exits with 0 for no difference and 1 for some, so only other codes are
    // failures.
    if (ran->exit_code != 0 && ran->exit_code != 1) {
        // git's own words, but not pages of them.
        fmt::StringSink preview;
        display_byte_preview(ran->stderr_bytes, preview);
        result.error = ran->stderr_bytes.empty() ? std::string("git diff failed") : std::move(preview.text);
        return result;
    }
    // File text in a diff has a blank, + or - before it, so these words at the start of a line are
    // git's own notice. parse_patch refuses such a patch, and checking here reports it while the
    // patch is being made.
    if (ran->stdout_bytes.find("\nBinary files ") != std::string::npos || ran->stdout_bytes.starts_with("Binary files ")) {
        result.error = "binary files cannot be patched";
        return result;
    }
    result.text = std::move(ran->stdout_bytes);
    return result;
}

// Hashes the bytes as given, so patches that differ only in line ends are treated as different.
uint64_t patch_hash(std::string_view text) { return Wyhash::hash(text); }

} // namespace kiv::install
