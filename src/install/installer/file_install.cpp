/*
 * Places a package's files in a destination folder by hard link, block clone or copy, and makes
 * symbolic links for packages that are linked instead. A folder install walks the source tree with
 * an explicit stack, building paths in reusable buffers, and hands each regular file to one
 * placing step. That step starts with the requested method and moves down to a cheaper requirement
 * when the file system refuses; the change lasts for the rest of that folder. Errors travel as
 * text, with an empty string for success, while the low-level helpers report through errno or its
 * value.
 */
#include "install/installer/file_install.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sys/path_buffer.h"

namespace kiv::install {

namespace {

std::string failure(std::string_view what, std::string_view path, int error)
{
    return std::string(what) + " " + std::string(path) + ": " + std::strerror(error);
}

// A folder's path and one entry below it, in a pooled buffer and ended by a NUL for the system
// calls: every file of a package is linked through two of these without allocating.
class EntryPath {
public:
    // Keeps a view of `root`, not a copy, so the string passed in must outlive this object.
    explicit EntryPath(std::string_view root) : m_root(root) {}

    // `root`, then "/relative" and "/name" for those that are not empty; false when too long.
    bool set(std::string_view relative, std::string_view name)
    {
        // Rebuilds the path from the root each time, which lets one object serve a whole walk.
        // After a false result the buffer has no fresh NUL, so the path must not be used until a
        // later call succeeds.
        m_length = 0;
        if (!add(m_root))
            return false;
        if (!relative.empty() && !(add("/") && add(relative)))
            return false;
        if (!name.empty() && !(add("/") && add(name)))
            return false;
        m_buffer.data()[m_length] = '\0';
        return true;
    }
    const char* c_str() const { return m_buffer.data(); }
    // The view points into the buffer and changes with the next set().
    std::string_view text() const { return {m_buffer.data(), m_length}; }

private:
    bool add(std::string_view part)
    {
        // The comparison is >= to keep one byte for the NUL: with 10 bytes left, a part of 9 fits
        // and one of 10 does not. It also keeps `m_length` below the capacity, so the subtraction
        // cannot wrap.
        if (part.size() >= PathBuffer::capacity - m_length)
            return false;
        std::memcpy(m_buffer.data() + m_length, part.data(), part.size());
        m_length += part.size();
        return true;
    }

    std::string_view m_root;
    PathBuffer m_buffer = PathBuffer::take_from_pool();
    size_t m_length = 0;
};

// Repeats an open that a signal interrupted, and sets O_CLOEXEC so that programs started meanwhile
// do not inherit the descriptor. On failure errno is still that of open().
int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A clone of the blocks where the file system can, else a copy in the kernel.
int copy_file(const char* source, const char* destination, mode_t mode, bool try_clone)
{
    const int in = open_retrying(source, O_RDONLY);
    if (in < 0)
        return errno;
    // Passes on the permission bits alone, without set-user-ID, set-group-ID or sticky; the
    // process umask applies to a newly created file.
    const int out = open_retrying(destination, O_WRONLY | O_CREAT | O_TRUNC, mode & 0777);
    if (out < 0) {
        // Saved first because close() may overwrite errno.
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    // A refused clone is no error: the copy below does the work instead.
    if (!try_clone || ::ioctl(out, FICLONE, in) != 0) {
        while (true) {
            // With null offsets both descriptors advance by what was copied, so the loop asks
            // again until 0 marks the end of the source. A file larger than 1 GiB takes several
            // rounds.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n == 0)
                break;
            if (n > 0)
                continue;
            if (errno == EINTR)
                continue;
            // These three mean the call does not work for this pair of files or this kernel. Other
            // errors, such as a full disk, would hit plain writes as well and end the copy.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL) {
                error = errno;
                break;
            }
            // Plain reads and writes where the kernel will not copy between these files.
            char buffer[65536];
            ssize_t got;
            // Continues from the descriptors' current positions, so bytes already moved by
            // copy_file_range() are not copied twice.
            while ((got = ::read(in, buffer, sizeof(buffer))) != 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    error = errno;
                    break;
                }
                // write() may take less than it was given: if 40000 of 65536 bytes go out, the
                // next round writes the remaining 25536 from offset 40000.
                for (ssize_t written = 0; written < got;) {
                    const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(got - written));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0) {
                        error = errno;
                        break;
                    }
                    written += w;
                }
                // The break above leaves just the write loop; this one stops the reading too.
                if (error != 0)
                    break;
            }
            break;
        }
    }
    ::close(in);
    // Some file systems report a failed write at close(), so its result counts, unless an earlier
    // error already explains the failure.
    if (::close(out) != 0 && error == 0)
        error = errno;
    // A partial file must not stay behind looking like an installed one.
    if (error != 0)
        ::unlink(destination);
    return error;
}

} // namespace

InstallMethod install_method_named(std::string_view name)
{
    // The match is exact, case included, and an unknown name is accepted without a message.
    if (name == "clonefile" || name == "clone")
        return InstallMethod::clone;
    if (name == "copyfile" || name == "copy")
        return InstallMethod::copy;
    return InstallMethod::hardlink;
}

bool make_directories(const std::string& path)
{
    // Tries the full path first, so a folder that exists, or lacks just its last part, costs one
    // call. For "a/b/c" with only "a" present, the first mkdir() gives ENOENT, the recursion makes
    // "a/b", and the last line makes "c".
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const size_t slash = path.rfind('/');
    // No parent is left to create: the path is a single name or sits directly under "/". errno
    // still holds ENOENT for the caller's message.
    if (slash == std::string::npos || slash == 0)
        return false;
    if (!make_directories(path.substr(0, slash)))
        return false;
    // EEXIST is accepted here too, as another thread or process may have made the folder in the
    // meantime.
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

void remove_tree(const std::string& path)
{
    // remove_all() deletes a symbolic link itself and does not follow it, so a linked folder's
    // contents survive. Failures are dropped; a caller notices when its next step fails.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string install_folder(const std::string& source, const std::string& destination, InstallMethod method)
{
    if (!make_directories(destination))
        return failure("could not create", destination, errno);
    // One file linked or copied; the method falls back to copies on another device.
    auto place_file = [&method](const EntryPath& from, const EntryPath& to, struct stat& info) -> std::string {
        // `method` is captured by reference, so a change made here also steers the walk below,
        // which must then read each file's mode.
        if (method == InstallMethod::hardlink) {
            if (::link(from.c_str(), to.c_str()) == 0)
                return {};
            // A file left from an earlier install is removed and the link tried once more; if that
            // fails, errno belongs to the last call and is judged below.
            if (errno == EEXIST && ::unlink(to.c_str()) == 0 && ::link(from.c_str(), to.c_str()) == 0)
                return {};
            if (errno != EXDEV && errno != EPERM && errno != EMLINK)
                return failure("could not link", to.text(), errno);
            // Another device (or a file system without links): clones or copies from here on.
            method = InstallMethod::clone;
            // While hard-linking, the walk usually skips lstat() and `info` is still zero; the
            // copy needs the real mode.
            if (::lstat(from.c_str(), &info) != 0)
                return failure("could not read", from.text(), errno);
        }
        if (const int error = copy_file(from.c_str(), to.c_str(), info.st_mode, method == InstallMethod::clone); error != 0)
            return failure("could not copy", to.text(), error);
        return {};
    };
    // The package's own package.json goes in last: a later install takes a folder whose
    // package.json names the right version as complete, so an install cut short must not leave
    // one beside missing files.
    bool has_manifest = false;
    // Folders as a stack of relative paths rather than recursion: a package may nest deeply.
    std::vector<std::string> pending {std::string()};
    EntryPath folder(source);
    EntryPath from(source);
    EntryPath to(destination);
    while (!pending.empty()) {
        // Starts with the empty path, the package folder itself. A subfolder is created at the
        // destination before it is pushed, so it exists by the time its files are placed.
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        if (!folder.set(relative, {}))
            return failure("could not read", source + "/" + relative, ENAMETOOLONG);
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            return failure("could not read", folder.text(), errno);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (!from.set(relative, name) || !to.set(relative, name)) {
                ::closedir(dir);
                return failure("could not create", destination + "/" + relative + "/" + std::string(name), ENAMETOOLONG);
            }
            unsigned char type = entry->d_type;
            struct stat info {};
            // A hard link needs no mode, so when readdir() already gives the type, one system call
            // per file is saved. Clones and copies need `info` for the mode.
            if (type == DT_UNKNOWN || method != InstallMethod::hardlink) {
                if (::lstat(from.c_str(), &info) != 0) {
                    ::closedir(dir);
                    return failure("could not read", from.text(), errno);
                }
                // Anything that is neither folder nor regular file becomes DT_LNK here and is
                // skipped further down.
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                if (::mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) {
                    ::closedir(dir);
                    return failure("could not create", to.text(), errno);
                }
                pending.push_back(relative.empty() ? std::string(name) : relative + "/" + std::string(name));
                continue;
            }
            // The cache holds regular files and folders only.
            if (type != DT_REG)
                continue;
            // Applies to the top folder alone; "lib/package.json" is placed like other files.
            if (relative.empty() && name == "package.json") {
                has_manifest = true;
                continue;
            }
            if (std::string error = place_file(from, to, info); !error.empty()) {
                ::closedir(dir);
                return error;
            }
        }
        ::closedir(dir);
    }
    if (has_manifest) {
        // The walk already built these same two paths successfully, so they are known to fit.
        from.set({}, "package.json");
        to.set({}, "package.json");
        struct stat info {};
        // `method` may have changed during the walk, so whether the mode is needed is decided
        // again here.
        if (method != InstallMethod::hardlink && ::lstat(from.c_str(), &info) != 0)
            return failure("could not read", from.text(), errno);
        return place_file(from, to, info);
    }
    return {};
}

std::string install_symlink(const std::string& target, const std::string& link_path, bool absolute)
{
    const std::filesystem::path link(link_path);
    const std::filesystem::path parent = link.parent_path();
    if (!make_directories(parent.string()))
        return failure("could not create", parent.string(), errno);
    std::error_code error;
    const std::filesystem::path absolute_target = std::filesystem::absolute(target, error).lexically_normal();
    const std::filesystem::path absolute_parent = std::filesystem::absolute(parent, error).lexically_normal();
    // A link at "/p/node_modules/.bin/x" to "/p/node_modules/a/cli.js" gets the text
    // "../a/cli.js", which stays valid when the project folder moves. The result is empty when no
    // relative path can be formed, and the absolute path is used then.
    std::string text = absolute ? std::string() : absolute_target.lexically_relative(absolute_parent).string();
    if (text.empty())
        text = absolute_target.string();
    struct stat info {};
    // lstat() also finds a link whose target is missing. It has to go first, because symlink()
    // fails when the name is taken.
    if (::lstat(link_path.c_str(), &info) == 0)
        remove_tree(link_path);
    if (::symlink(text.c_str(), link_path.c_str()) != 0)
        return failure("could not link", link_path, errno);
    return {};
}

} // namespace kiv::install
