/*
 * Serves the two ways of showing a lockfile, and both end the process. With the hash flag the
 * named file itself is read as a binary lockfile and its meta hash printed. Otherwise the path is
 * made absolute and cut to its folder, the process moves there, and the project lockfile found
 * there is loaded and printed as yarn.lock text. Failures go through exit_with with status 1.
 */
#include "cli/lockfile_print.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "cli/commands.h"
#include "install/lockfile/binary_lockfile.h"
#include "install/lockfile/project_lockfile.h"
#include "install/lockfile/yarn_lock_writer.h"
#include "install/lockfile_meta_hash.h"
#include "sys/file_helpers.h"
#include "sys/output.h"
#include "sys/path.h"
#include "sys/sys_error.h"

namespace kiv::cli {

namespace {

[[noreturn]] void print_hash_of_file(std::string_view path)
{
    // exit_with does not return, so the bytes can be dereferenced below without another check.
    Maybe<std::string> bytes = sys::read_file_at(fd_none, path);
    if (!bytes) {
        int errnum = bytes.error().errnum;
        exit_with(false, error_line(std::string(SystemErrno::name(errnum)) + ": failed to open lockfile \"" + std::string(path) + "\""), 1);
    }
    install::Lockfile lockfile;
    install::BinaryLockfileLoad load = install::read_binary_lockfile(*bytes, lockfile);
    if (!load.ok())
        exit_with(false, error_line("error parsing lockfile: " + load.error), 1);
    exit_with(true, install::meta_hash_text(lockfile.meta_hash) + "\n", 0);
}

} // namespace

void print_lockfile_command(std::string_view path, bool hash)
{
    if (hash)
        print_hash_of_file(path);
    char cwd[1024];
    // An absolute path is joined to "/" instead, so cwd stays unset then. A working directory too
    // long for the buffer makes getcwd fail and ends the command.
    if (!path.starts_with('/') && !::getcwd(cwd, sizeof cwd))
        exit_with(false, error_line(std::string(SystemErrno::name(errno))), 1);
    char joined[plat::path_max];
    std::string_view parts[] = {path};
    Maybe<std::string_view> normal = path_join_into_buf(path.starts_with('/') ? "/" : cwd, joined, parts);
    if (!normal)
        exit_with(false, error_line(std::string(SystemErrno::name(normal.error().errnum))), 1);
    std::string absolute(*normal);
    // Only the folder counts: the printed lockfile is that folder's, whatever the file's name.
    std::string_view folder = absolute;
    // Trailing slashes go first so that the last component is what gets cut: "/work/app/" becomes
    // "/work/app" and gives "/work". An absolute path always holds a slash, and "/kiv.lockb" gives
    // "/".
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.remove_suffix(1);
    size_t slash = folder.rfind('/');
    std::string directory = slash == 0 ? "/" : std::string(folder.substr(0, slash));
    // The names opened below and the "." given to the loader are relative, so this move decides
    // which lockfile is read.
    while (::chdir(directory.c_str()) != 0 && errno == EINTR) { }

    bool found = false;
    // Either name is enough. The probe only tells a missing file from one that cannot be opened;
    // load_project_lockfile does its own reading.
    for (const char* name : {"kiv.lock", "kiv.lockb"}) {
        int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            found = true;
            break;
        }
        if (errno != ENOENT)
            exit_with(false, markup("<r><red>error<r> opening lockfile:<r> ") + std::string(SystemErrno::name(errno)) + ".\n", 1);
    }
    if (!found)
        exit_with(false, markup("<r><red>lockfile not found:<r> ") + absolute + "\n", 1);
    install::Lockfile lockfile;
    install::ProjectLockfileLoad load = install::load_project_lockfile(".", lockfile);
    if (load.state != install::ProjectLockfileLoad::State::loaded) {
        // The heading depends on how the loader words its error, so a change to that prefix must
        // be made here too.
        bool reading = load.error.starts_with("could not read");
        exit_with(false, markup(reading ? "<r><red>error<r> reading lockfile:<r> " : "<r><red>error<r> parsing lockfile:<r> ") + load.error + "\n" + load.messages, 1);
    }
    std::string text = install::yarn_lock_text(lockfile);
    // A reader that stops early (head) ends the print, not the command.
    Output::write_str(true, text);
    Output::flush();
    exit_with(true, "", 0);
}

}  // namespace kiv::cli
