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

// The kernel's start time of a process (clock ticks since boot), to tell it from a later one
// that got the same pid; 0 when no such process runs.
unsigned long long start_time_of(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
    FILE* file = std::fopen(path, "re");
    if (!file)
        return 0;
    char line[1024];
    const size_t length = std::fread(line, 1, sizeof(line) - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The command name may hold spaces and parentheses: the fields go on after the last ')'.
    const char* at = std::strrchr(line, ')');
    if (!at)
        return 0;
    at++;
    // Field 22; the text after ')' starts with field 3.
    for (int field = 3; field < 22 && at; field++)
        at = std::strchr(at + 1, ' ');
    return at ? std::strtoull(at + 1, nullptr, 10) : 0;
}

// A folder still being made, "<final name>.new.<pid>.<start time>": its maker is named in it,
// since the lock inside may not be there yet.
bool maker_is_gone(std::string_view name)
{
    const std::string rest(name.substr(prefix.size() + 16 + std::string_view(".new.").size()));
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || *end != '.' || pid <= 0)
        return false;
    const char* start_text = end + 1;
    const unsigned long long start = std::strtoull(start_text, &end, 10);
    if (end == start_text || *end != '\0')
        return false;
    return start_time_of(pid_t(pid)) != start;
}

bool is_building_name(std::string_view name)
{
    return name.size() > prefix.size() + 16 + 5 && is_staging_name(name.substr(0, prefix.size() + 16))
        && name.substr(prefix.size() + 16, 5) == ".new.";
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
        char maker[64];
        std::snprintf(maker, sizeof(maker), ".new.%d.%llu", int(::getpid()), start_time_of(::getpid()));
        const std::string building = root + "/" + name + maker;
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
    std::vector<std::string> building;
    while (const dirent* entry = ::readdir(dir)) {
        if (is_staging_name(entry->d_name))
            names.emplace_back(entry->d_name);
        else if (is_building_name(entry->d_name))
            building.emplace_back(entry->d_name);
    }
    ::closedir(dir);

    auto ours = [&](const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    };
    size_t removed = 0;
    // Killed while making its folder: nothing else ever uses a folder of that name.
    for (const std::string& name : building) {
        const std::string path = root + "/" + name;
        if (ours(path) && maker_is_gone(name)) {
            remove_folder(path);
            removed++;
        }
    }
    for (const std::string& name : names) {
        const std::string path = root + "/" + name;
        if (!ours(path))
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
