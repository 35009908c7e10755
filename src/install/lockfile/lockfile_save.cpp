/*
 * Replaces one file in a directory, with create, unlink and rename all going through a single open
 * directory descriptor, so they stay in that directory even if its path changes meanwhile.
 * save_lockfile_content picks the name, prefix and mode for a form and hands over to
 * replace_file_content. A failing step returns at once with a message made from errno, and the
 * destructors then close the descriptors and remove the temporary file.
 */
#include "install/lockfile/lockfile_save.h"

#include "install/template_message.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::install {

std::string_view lockfile_file_name(LockfileForm form) { return form == LockfileForm::text ? "kiv.lock" : "kiv.lockb"; }

namespace {

// The saving step's messages, filled with the errno's name and text.
std::string save_failure(std::string_view message, int error)
{
    return fmt::to_string(TemplateMessage(message, {MessageArgument::system_error(error)}));
}

// Closes the descriptor and removes the temporary file of a save that did not complete.
class TemporaryFile {
public:
    TemporaryFile(int directory, std::string name, int fd) : m_directory(directory), m_name(std::move(name)), m_fd(fd) {}
    ~TemporaryFile()
    {
        close();
        if (!m_name.empty())
            ::unlinkat(m_directory, m_name.c_str(), 0);
    }
    int fd() const { return m_fd; }
    const std::string& name() const { return m_name; }
    void close()
    {
        // The member is cleared before the close, so a later call, such as the destructor's,
        // cannot close a number the system has since given to another file.
        const int fd = m_fd;
        m_fd = -1;
        if (fd >= 0)
            ::close(fd);
    }
    // After the rename there is nothing to remove.
    void keep() { m_name.clear(); }

private:
    int m_directory;
    std::string m_name;
    int m_fd;
};

} // namespace

LockfileSaveResult save_lockfile_content(std::string_view directory, LockfileForm form, std::string_view content)
{
    return replace_file_content(directory, lockfile_file_name(form), form == LockfileForm::text ? ".lock-" : ".lockb-",
        form == LockfileForm::text ? 0644 : 0755, content);
}

LockfileSaveResult replace_file_content(std::string_view directory, std::string_view file_name,
    std::string_view temporary_prefix, mode_t mode, std::string_view content)
{
    const std::string directory_path(directory.empty() ? "." : directory);
    const int directory_fd = ::open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0)
        return {save_failure("failed to create temporary file to save lockfile: {}", errno)};
    // Declared before `temporary` and so destroyed after it: the unlink there still needs this
    // descriptor open.
    struct DirectoryCloser {
        int fd;
        ~DirectoryCloser() { ::close(fd); }
    } directory_closer {directory_fd};

    uint8_t random[8];
    if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random)))
        return {save_failure("failed to create temporary file to save lockfile: {}", errno)};
    std::string name(temporary_prefix);
    static constexpr char digits[] = "0123456789abcdef";
    // Eight bytes become sixteen digits, high half first: 0x3f adds "3f".
    for (uint8_t byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    name += ".tmp";
    // O_EXCL fails on a name already taken instead of writing into that file.
    const int fd = ::openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
    if (fd < 0)
        return {save_failure("failed to create temporary file to save lockfile: {}", errno)};
    TemporaryFile temporary(directory_fd, name, fd);
    for (size_t written = 0; written < content.size();) {
        // A write may take less than it was offered, so the loop advances by what was written;
        // empty content skips it.
        const size_t piece = std::min<size_t>(content.size() - written, 2147483647);
        const ssize_t n = ::write(fd, content.data() + written, piece);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so EIO stands in for it.
        if (n <= 0)
            return {save_failure("failed to write lockfile: {}", n < 0 ? errno : EIO)};
        written += static_cast<size_t>(n);
    }
    // fchmod ignores the umask, which openat's mode does not, and it comes before the rename so
    // that the target never shows the temporary file's mode.
    while (::fchmod(fd, mode) != 0) {
        if (errno != EINTR)
            return {save_failure("failed to change lockfile permissions: {}", errno)};
    }
    const std::string target(file_name);
    while (::renameat(directory_fd, name.c_str(), directory_fd, target.c_str()) != 0) {
        if (errno != EINTR)
            return {save_failure("Failed to replace old lockfile with new lockfile on disk: {}", errno)};
    }
    temporary.keep();
    return {};
}

} // namespace kiv::install
