/*
 * Chooses the directories an install works in and opens them. The path functions only choose: they
 * go through their sources in order and take the first that is set. The open functions turn a
 * choice into a descriptor that is left open for the caller, with a second place to go when the
 * first fails. The cache has to be opened before the temporary folder, because the latter is
 * tested by renaming a file into the cache's descriptor.
 */
#include "install/install_directories.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "install/staging_area.h"
#include "sys/file_helpers.h"
#include "sys/path.h"
#include "sys/syscalls.h"

namespace kiv::install {

namespace {

// A variable set to nothing counts as unset, so "TMPDIR=" falls through to the next source instead
// of giving an empty path.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name)
{
    std::optional<std::string> value = env(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// Callers append ".kiv" to either result, so XDG_CACHE_HOME=/x leads to /x/.kiv and HOME=/h to
// /h/.kiv.
std::optional<std::string> cache_home(const EnvLookup& env)
{
    if (auto xdg = non_empty(env, "XDG_CACHE_HOME"))
        return xdg;
    return non_empty(env, "HOME");
}

std::string error_name(int errnum)
{
    return std::string(AnyError::name(AnyError::from_errno(errnum)));
}

} // namespace

std::string join_absolute(std::string_view base, std::initializer_list<std::string_view> parts)
{
    char buffer[4096];
    const std::vector<std::string_view> list(parts);
    Maybe<std::string_view> joined = path_join_into_buf(base, buffer, list);
    // A join that fails gives an empty string, not an error; the caller is not told why.
    if (!joined)
        return {};
    return std::string(*joined);
}

std::expected<std::string, AnyErrorCode> global_dir_path(const EnvLookup& env, std::string_view configured)
{
    // This folder and the configured one are returned as written, neither joined nor normalised.
    // Only the later sources get parts added: KIV_INSTALL=/opt/kiv gives /opt/kiv/install/global.
    if (auto dir = non_empty(env, "KIV_INSTALL_GLOBAL_DIR"))
        return *dir;
    if (!configured.empty())
        return std::string(configured);
    if (auto install = non_empty(env, "KIV_INSTALL"))
        return join_absolute(*install, {"install", "global"});
    if (auto home = cache_home(env))
        return join_absolute(*home, {".kiv", "install", "global"});
    static const AnyErrorCode none = AnyError::intern("No global directory found");
    return std::unexpected(none);
}

std::expected<std::string, AnyErrorCode> global_bin_dir_path(const EnvLookup& env, std::string_view configured)
{
    // The same order of sources as in global_dir_path, with its own variable first;
    // KIV_INSTALL=/opt/kiv gives /opt/kiv/bin here.
    if (auto dir = non_empty(env, "KIV_INSTALL_BIN"))
        return *dir;
    if (!configured.empty())
        return std::string(configured);
    if (auto install = non_empty(env, "KIV_INSTALL"))
        return join_absolute(*install, {"bin"});
    if (auto home = cache_home(env))
        return join_absolute(*home, {".kiv", "bin"});
    static const AnyErrorCode none = AnyError::intern("Missing global bin directory: try setting $KIV_INSTALL");
    return std::unexpected(none);
}

CacheDirectoryPath cache_directory_path(const EnvLookup& env, std::string_view configured, std::string_view project_root)
{
    // Each source is joined onto the project root, so with the project in /p the value "cache"
    // gives /p/cache, while an absolute value stands alone. The last source needs nothing but that
    // root, so unlike the global folders this choice has no error result.
    if (auto dir = non_empty(env, "KIV_INSTALL_CACHE_DIR"))
        return {join_absolute(project_root, {*dir}), false};
    if (!configured.empty())
        return {join_absolute(project_root, {configured}), false};
    if (auto install = non_empty(env, "KIV_INSTALL"))
        return {join_absolute(project_root, {*install, "install/", "cache/"}), false};
    if (auto home = cache_home(env))
        return {join_absolute(project_root, {*home, ".kiv/", "install/", "cache/"}), false};
    return {join_absolute(project_root, {"node_modules", ".kiv-cache"}), true};
}

Maybe<Fd> open_or_create_directory(std::string_view path)
{
    // Keeps the path within the 1024-byte scratch buffer that mkdir_recursive is given below.
    if (path.size() >= 1024)
        return fail(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
    Maybe<Fd> opened = sys::open_dir(path);
    // Only a missing directory is worth creating; any other error, such as EACCES, goes back to
    // the caller at once.
    if (opened || opened.error().errnum != ENOENT)
        return opened;
    char scratch[1024];
    const std::string z(path);
    if (Maybe<void> made = sys::mkdir_recursive(scratch, z.c_str(), z.size(), 0755); !made)
        return fail(made.error());
    return sys::open_dir(path);
}

std::expected<OpenedDirectory, std::string> open_cache_directory(const CacheDirectoryPath& chosen,
    std::string_view project_root)
{
    // Any failure leads to the fallback, not just a missing folder. The first error is dropped, so
    // the message below names the fallback's error.
    if (Maybe<Fd> fd = open_or_create_directory(chosen.path))
        return OpenedDirectory {*fd, chosen.path, true};
    const std::string fallback = join_absolute(project_root, {"node_modules", ".cache"});
    Maybe<Fd> fd = open_or_create_directory(fallback);
    if (!fd)
        return std::unexpected("kiv is unable to write files: " + error_name(fd.error().errnum));
    return OpenedDirectory {*fd, fallback, false};
}

std::expected<OpenedDirectory, std::string> open_temporary_directory(const EnvLookup& env, Fd cache, bool verbose)
{
    std::string chosen = "/tmp";
    // The first variable that is set wins before anything is opened. If its folder then proves
    // unusable, the later variables are not tried; ".tmp" in the cache is next.
    for (const char* name : {"KIV_TMPDIR", "TMPDIR", "TMP", "TEMP"}) {
        if (auto value = non_empty(env, name)) {
            chosen = *value;
            break;
        }
    }
    bool fallback = false;
    auto open_fallback = [&]() -> Maybe<Fd> {
        const Fd fd = ::openat(cache, ".tmp", O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        // The order of the two tests decides which errno is reported: openat's when it is not
        // ENOENT, otherwise mkdirat's.
        if (errno != ENOENT || ::mkdirat(cache, ".tmp", 0755) != 0)
            return fail(SysError::from_errno(errno, SyscallTag::open));
        const Fd created = ::openat(cache, ".tmp", O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        if (created < 0)
            return fail(SysError::from_errno(errno, SyscallTag::open));
        return created;
    };
    Maybe<Fd> temp = open_or_create_directory(chosen);
    if (!temp) {
        temp = open_fallback();
        if (!temp)
            return std::unexpected("kiv is unable to access tempdir: " + error_name(temp.error().errnum));
        // Records that ".tmp" is already in use, so that a failed probe below ends in an error
        // instead of trying the same folder again.
        fallback = true;
    }
    Fd dir = *temp;

    // Extraction writes here and renames into the cache, so the two must share a file system. The
    // probe is made in this process's staging folder: an install killed before the rename leaves
    // it in a folder the next install removes, never loose in the temporary folder.
    char real[1024];
    std::mt19937_64 random(std::random_device {}());
    // Returns 0 or an errno, and sets where to the real path of the folder tried. An empty file is
    // made in the staging folder and renamed into the cache under the same name; across file
    // systems that rename fails with EXDEV.
    auto probe_rename = [&](Fd from, std::string& where) -> int {
        Maybe<std::string_view> path = sys::get_fd_path(from, real);
        if (!path)
            return path.error().errnum;
        where = std::string(*path);
        auto own = staging_folder(where);
        // Reported as EACCES whatever kept the staging folder from being had.
        if (!own)
            return EACCES;
        const Fd staging = ::open(own->c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        if (staging < 0)
            return errno;
        char probe[32];
        // The random name keeps installs probing the same cache apart. It takes 22 characters and
        // a terminator, which fits the 32 bytes.
        std::snprintf(probe, sizeof(probe), "hm%016llx.tmp", static_cast<unsigned long long>(random()));
        const int file = ::openat(staging, probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int failure = 0;
        if (file >= 0) {
            ::close(file);
            int result;
            do {
                result = ::renameat(staging, probe, cache, probe);
            } while (result != 0 && errno == EINTR);
            // The probe is removed from wherever it ended up: the cache after a rename, the
            // staging folder without one.
            if (result == 0)
                ::unlinkat(cache, probe, 0);
            else {
                // Saved before unlinkat and close, which may change errno.
                failure = errno;
                ::unlinkat(staging, probe, 0);
            }
        } else {
            failure = errno;
        }
        ::close(staging);
        return failure;
    };
    std::string where;
    // Runs at most twice: the first failure switches to ".tmp" and sets fallback, and a second one
    // returns.
    while (true) {
        const int failure = probe_rename(dir, where);
        if (failure == 0)
            break;
        if (fallback) {
            ::close(dir);
            return std::unexpected(error_name(failure) + " accessing temporary directory. Please set $KIV_TMPDIR or $KIV_INSTALL");
        }
        // The old folder stays open until this attempt is decided, and is then closed once on
        // either branch.
        Maybe<Fd> tmp = open_fallback();
        if (!tmp) {
            ::close(dir);
            return std::unexpected("kiv is unable to access tempdir: " + error_name(tmp.error().errnum));
        }
        if (verbose)
            std::fprintf(stderr, "info: cannot move files from tempdir: %s, using fallback\n", error_name(failure).c_str());
        ::close(dir);
        dir = *tmp;
        fallback = true;
    }
    // The last probe set where, so the path belongs to the descriptor returned even after a switch
    // to ".tmp".
    return OpenedDirectory {dir, std::move(where), true};
}

} // namespace kiv::install
