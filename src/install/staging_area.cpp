#include "install/staging_area.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::install {

namespace {

constexpr std::string_view prefix = ".kiv-staging-";
constexpr const char* lock_name = "lock";

bool is_staging_name(std::string_view name)
{
    if (name.size() != prefix.size() + 16 || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Everything in the folder but its lock, then the lock and the folder: a folder without its lock
// is thus empty, or on its way to be.
void remove_folder(const std::string& path)
{
    if (DIR* dir = ::opendir(path.c_str())) {
        std::error_code ignored;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name == lock_name)
                continue;
            std::filesystem::remove_all(path + "/" + std::string(name), ignored);
        }
        ::closedir(dir);
    }
    ::unlink((path + "/" + lock_name).c_str());
    ::rmdir(path.c_str());
}

struct OwnFolder {
    std::string path;
    int lock = -1;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, OwnFolder, std::less<>> folders;
    pid_t owner = 0;
    bool exit_hook = false; // inherited by a forked child with the rest
};

Registry& registry()
{
    static Registry* folders = new Registry; // read by the exit handler, so never destroyed
    return *folders;
}

void remove_own_folders()
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    // A forked child that exits must not take its parent's folders.
    if (all.owner != ::getpid())
        return;
    for (auto& [root, folder] : all.folders) {
        remove_folder(folder.path);
        ::close(std::exchange(folder.lock, -1));
    }
    all.folders.clear();
}

std::expected<OwnFolder, std::string> make_folder(const std::string& root)
{
    std::mt19937_64 random(std::random_device {}());
    for (int attempt = 0; attempt < 8; attempt++) {
        char name[40];
        std::snprintf(name, sizeof(name), "%.*s%016llx", int(prefix.size()), prefix.data(), static_cast<unsigned long long>(random()));
        // Made under another name and renamed once its lock is held, so that a folder of the
        // final name always has a lock file that tells whether its owner lives.
        const std::string building = root + "/" + name + ".new";
        if (::mkdir(building.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected("cannot make a folder in " + root + ": " + std::strerror(errno));
        }
        const int lock = ::open((building + "/" + lock_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            const std::string reason = std::strerror(errno);
            if (lock >= 0)
                ::close(lock);
            remove_folder(building);
            return std::unexpected("cannot lock a folder in " + root + ": " + reason);
        }
        const std::string path = root + "/" + name;
        if (::rename(building.c_str(), path.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(lock);
            remove_folder(building);
            return std::unexpected("cannot make a folder in " + root + ": " + reason);
        }
        return OwnFolder { path, lock };
    }
    return std::unexpected("cannot make a folder of a new name in " + root);
}

} // namespace

size_t remove_stale_staging_folders(std::string_view root_view)
{
    const std::string root(root_view);
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (is_staging_name(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(dir);

    size_t removed = 0;
    for (const std::string& name : names) {
        const std::string path = root + "/" + name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const int lock = ::open((path + "/" + lock_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0) {
            // Another cleaner got there first; what it left is empty, or not ours to judge.
            if (errno == ENOENT && ::rmdir(path.c_str()) == 0)
                removed++;
            continue;
        }
        // Held: its install still runs. Free: its owner died, and holding the lock now keeps
        // other cleaners out while it goes.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            remove_folder(path);
            removed++;
        }
        ::close(lock);
    }
    return removed;
}

std::expected<std::string, std::string> staging_folder(std::string_view root_view)
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    // A forked child makes folders of its own; the parent's stay the parent's.
    if (all.owner != ::getpid()) {
        for (auto& [root, folder] : all.folders)
            ::close(std::exchange(folder.lock, -1));
        all.folders.clear();
        all.owner = ::getpid();
    }
    if (auto found = all.folders.find(root_view); found != all.folders.end())
        return found->second.path;
    const std::string root(root_view);
    remove_stale_staging_folders(root);
    auto made = make_folder(root);
    if (!made)
        return std::unexpected(made.error());
    if (!all.exit_hook) {
        all.exit_hook = true;
        std::atexit(remove_own_folders);
    }
    return all.folders.emplace(root, std::move(*made)).first->second.path;
}

} // namespace kiv::install
