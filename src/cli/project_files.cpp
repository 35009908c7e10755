/*
 * Writes whole files in two ways, one refusing an existing file and one replacing it, and fills
 * placeholders for the second. Both open the path, push the bytes through one loop and then print
 * a line, so a line appears only after a complete write. Failures travel as errno numbers inside
 * and leave the public functions as an AnyErrorCode, with 0 for success.
 */
#include "cli/project_files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "sys/mkdir.h"
#include "sys/output.h"

namespace kiv::cli::project_files {

namespace {

// Writes all bytes, in pieces the kernel accepts; 0 or the errno.
int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Some kernels, macOS among them, refuse a write above INT_MAX bytes, so larger contents
        // take several calls.
        size_t piece = bytes.size() < static_cast<size_t>(INT_MAX) ? bytes.size() : static_cast<size_t>(INT_MAX);
        ssize_t written = ::write(fd, bytes.data(), piece);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may take fewer bytes than offered; only those taken are dropped, and the loop
        // sends the rest.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

// open(2) relative to the working directory, retried on EINTR; the descriptor or -errno.
int open_path(std::string_view path, int flags)
{
    // openat needs a terminating zero, which a string_view does not promise.
    std::string z(path);
    for (;;) {
        int fd = ::openat(AT_FDCWD, z.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINTR)
            return fd >= 0 ? fd : -errno;
    }
}

void print_written(std::string_view path, std::string_view suffix)
{
    std::string line = " + <d>";
    line.append(path);
    line.append(suffix);
    line.append("<r>\n");
    Output::write_str(true, Output::pretty_fmt(line, Output::stdout_colors));
}

}

AnyErrorCode create_new(std::string_view path, std::string_view contents)
{
    // Trailing slashes go first, so "a/b/" yields "a". A bare "x.ts" has no slash and yields an
    // empty directory, so nothing is made.
    std::string_view dir = path;
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    size_t slash = dir.rfind('/');
    dir = slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
    if (!dir.empty() && dir != ".")
        (void)sys::make_path_at(Fd(AT_FDCWD), dir, 0755);

    if (path.size() >= 1024)
        return AnyError::from_errno(ENAMETOOLONG);
    // O_EXCL makes the existence test and the creation one step; an existing file gives EEXIST.
    int fd = open_path(path, O_CREAT | O_EXCL | O_WRONLY);
    if (fd < 0)
        return AnyError::from_errno(-fd);
    if (int failure = write_all(fd, contents)) {
        ::close(fd);
        return AnyError::from_errno(failure);
    }
    print_written(path, {});
    ::close(fd);
    return 0;
}

AnyErrorCode write(std::string_view contents, std::string_view path, std::string_view suffix, bool expand, const TemplateValue* values, size_t count)
{
    int fd = open_path(path, O_CREAT | O_TRUNC | O_WRONLY);
    if (fd < 0)
        return AnyError::from_errno(-fd);
    std::string expanded;
    if (expand) {
        // `contents` becomes a view into `expanded`, which must therefore outlive this block until
        // write_all is done.
        expanded = expand_template(contents, values, count);
        contents = expanded;
    }
    if (int failure = write_all(fd, contents)) {
        ::close(fd);
        return AnyError::from_errno(failure);
    }
    print_written(path, suffix);
    ::close(fd);
    return 0;
}

// Works in one pass from left to right, so placeholders inside an inserted value are not expanded.
std::string expand_template(std::string_view text, const TemplateValue* values, size_t count)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '[') {
            std::string_view rest = text.substr(i + 2);
            bool replaced = false;
            for (size_t v = 0; v < count; v++) {
                std::string_view key = values[v].key;
                if (rest.starts_with(key) && rest.substr(key.size()).starts_with("]s}")) {
                    out.append(values[v].value);
                    // Skips "{[", the key and "]s}": for "{[name]s}" that is 2 + 4 + 3 = 9 bytes.
                    i += 2 + key.size() + 3;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out.push_back(text[i]);
        i++;
    }
    return out;
}

} // namespace kiv::cli::project_files
