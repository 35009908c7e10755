#include "install/installer/installer.h"

#include "install/install_progress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "install/cache_folder.h"
#include "install/installer/bin_links.h"
#include "install/installer/lifecycle_scripts.h"
#include "install/installer/native_dependencies.h"
#include "install/installer/package_fields.h"
#include "install/installer/patched_packages.h"
#include "install/name_hash.h"
#include "install/tarball_download.h"
#include "sys/file_helpers.h"
#include "sys/output.h"
#include "sys/thread_pool.h"

namespace kiv::install {

namespace {

// Runs `body(i)` for every i below `count` on the worker pool and waits: a few pool tasks take
// indexes from one counter, so there is no task per item.
class ParallelFor {
public:
    ParallelFor(size_t count, const std::function<void(size_t)>& body) : m_count(count), m_body(body) {}

    void run(size_t workers)
    {
        workers = std::max<size_t>(1, std::min(workers, m_count));
        m_tasks.resize(workers);
        m_running = workers;
        ThreadPoolBatch batch;
        for (Worker& worker : m_tasks) {
            worker.owner = this;
            worker.task.callback = &ParallelFor::work;
            batch.push(ThreadPoolBatch::from(&worker.task));
        }
        ThreadPool::global().schedule_batch(batch);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_running == 0; });
    }

private:
    struct Worker {
        ThreadPoolTask task;
        ParallelFor* owner = nullptr;
    };
    static void work(ThreadPoolTask* task)
    {
        ParallelFor& self = *reinterpret_cast<Worker*>(task)->owner;
        for (size_t i = self.m_next.fetch_add(1); i < self.m_count; i = self.m_next.fetch_add(1))
            self.m_body(i);
        std::lock_guard lock(self.m_mutex);
        if (--self.m_running == 0)
            self.m_done.notify_all();
    }

    size_t m_count;
    const std::function<void(size_t)>& m_body;
    std::atomic<size_t> m_next {0};
    std::vector<Worker> m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_done;
    size_t m_running = 0;
};

// The packages below `root`'s node_modules folders as they are on disk: path (relative to the
// root) to the folder's package.json name and version; links are listed but not entered.
struct ExistingPackage {
    std::string name;
    std::string version;
    // The hash of the patch the folder was made with, empty for an unpatched one.
    std::string patch_marker;
    bool link = false;
};

std::map<std::string, ExistingPackage> scan_node_modules(const std::string& root, std::vector<std::string>& bin_folders)
{
    std::map<std::string, ExistingPackage> found;
    std::vector<std::string> pending {"node_modules"};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir((root + "/" + folder).c_str());
        if (dir == nullptr)
            continue;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (name == ".bin") {
                bin_folders.push_back(folder + "/.bin");
                continue;
            }
            if (name.starts_with('.'))
                continue;
            if (name.starts_with('@')) {
                if (DIR* scope = ::opendir((root + "/" + folder + "/" + std::string(name)).c_str())) {
                    while (const dirent* inner = ::readdir(scope)) {
                        if (inner->d_name[0] != '.')
                            names.push_back(std::string(name) + "/" + inner->d_name);
                    }
                    ::closedir(scope);
                }
                continue;
            }
            names.emplace_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat info {};
            if (::lstat((root + "/" + path).c_str(), &info) != 0)
                continue;
            ExistingPackage package;
            package.link = S_ISLNK(info.st_mode);
            if (!package.link) {
                if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root + "/" + path + "/package.json")) {
                    PackageFields fields = read_package_fields(*text, path + "/package.json");
                    package.name = std::move(fields.name);
                    package.version = std::move(fields.version);
                }
                package.patch_marker = read_patch_marker(root + "/" + path);
                pending.push_back(path + "/node_modules");
            }
            found.emplace(path, std::move(package));
        }
    }
    return found;
}

// Removes every file of a package folder but its own node_modules, whose packages are judged apart.
// package.json goes first, so a removal cut short never leaves a folder that looks installed.
void clear_package_folder(const std::string& folder)
{
    ::unlink((folder + "/package.json").c_str());
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        remove_tree(folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && name != "node_modules")
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
        remove_tree(folder + "/" + name);
}

// Marks a package folder whose lifecycle scripts have not run yet. It is made before the files go
// in and removed once the scripts are done, so an install cut short anywhere in between leaves it,
// and the next install runs the scripts of a folder it would otherwise keep as it is.
constexpr std::string_view scripts_pending_marker = "/.kiv-scripts-pending";

bool mark_scripts_pending(const std::string& folder)
{
    if (!make_directories(folder))
        return false;
    const int fd = ::open((folder + std::string(scripts_pending_marker)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool scripts_pending(const std::string& folder)
{
    return ::access((folder + std::string(scripts_pending_marker)).c_str(), F_OK) == 0;
}

void clear_scripts_pending(const std::string& folder) { ::unlink((folder + std::string(scripts_pending_marker)).c_str()); }

// A placed folder: relative to the root, or absolute in the global store.
std::string placed_folder(const std::string& root, const std::string& folder)
{
    return folder.starts_with('/') ? folder : root + "/" + folder;
}

// Packages whose install scripts build native code, trusted unless the project lists its own.
constexpr std::string_view built_in_trusted[] = {
    "@parcel/watcher", "@swc/core", "better-sqlite3", "bcrypt", "bufferutil", "canvas", "cpu-features", "esbuild",
    "fsevents", "lmdb", "msgpackr-extract", "node-sass", "protobufjs", "sharp", "sqlite3", "ssh2", "unrs-resolver",
    "utf-8-validate",
};


// Where each package of the plan ended up, relative to the root: its folder (empty for one that
// was not placed: left out, or a second copy of a store entry), whether it was placed now, and the
// (node_modules folder, package) pairs whose executables go into that folder's .bin.
struct Placement {
    explicit Placement(size_t count) : folder(count), fresh(count, 0), content_of(count, UINT32_MAX) {}
    std::vector<std::string> folder;
    std::vector<uint8_t> fresh;
    // For a package without a folder of its own: the package whose folder holds its files.
    std::vector<uint32_t> content_of;
    std::vector<std::pair<std::string, uint32_t>> bin_links;
};

struct PlaceContext {
    const std::string& root;
    const std::vector<PlannedPackage>& packages;
    const std::vector<uint8_t>& left_out;
    const std::vector<FetchItem>& items;
    const std::vector<size_t>& item_of;
    // Per package: the hash of its patch in hex, empty when it has none.
    const std::vector<std::string>& patch_of;
    const std::vector<std::pair<std::string, uint32_t>>& direct;
    const InstallOptions& options;
    uint16_t workers;
    InstallProgress* progress;
};

// Runs `place(i)` for every package on the pool with the progress line; a non-empty answer is
// that package's failure.
void place_all(const PlaceContext& context, InstallOutcome& outcome, const std::function<std::string(size_t)>& place)
{
    const std::vector<PlannedPackage>& packages = context.packages;
    std::vector<std::string> failures(packages.size());
    std::atomic<size_t> done {0};
    InstallProgress* progress = context.progress;
    const std::function<void(size_t)> body = [&](size_t i) {
        failures[i] = place(i);
        // The bracket shows completed+1: the package just placed is that one.
        const size_t completed_before = done.fetch_add(1);
        if (progress != nullptr)
            progress->report(InstallProgress::Icon::none, "Linking", completed_before, packages.size());
    };
    ParallelFor(packages.size(), body).run(context.workers);
    for (size_t i = 0; i < packages.size(); i++) {
        if (!failures[i].empty())
            outcome.errors.push_back("Failed to install " + packages[i].name + "@" + packages[i].version + ": " + failures[i]);
    }
}

// npm's layout: each package at its path of the tree; folders that hold the right version stay.
void place_hoisted(const PlaceContext& context, Placement& placement, InstallOutcome& outcome)
{
    const std::string& root = context.root;
    const std::vector<PlannedPackage>& packages = context.packages;
    // node_modules as it is: what is right stays, what is not in the plan goes.
    std::vector<std::string> bin_folders;
    std::map<std::string, ExistingPackage> existing = scan_node_modules(root, bin_folders);
    std::unordered_map<std::string_view, size_t> planned;
    std::vector<uint8_t>& fresh = placement.fresh;
    for (size_t i = 0; i < packages.size(); i++) {
        if (!context.left_out[i]) {
            planned.emplace(packages[i].path, i);
            fresh[i] = 1;
        }
    }
    for (auto at = existing.begin(); at != existing.end();) {
        const std::string& path = at->first;
        auto wanted = planned.find(path);
        if (wanted == planned.end() && (context.options.keep_unplanned_packages || (at->second.link && context.options.keep_unplanned_links))) {
            ++at;
            continue;
        }
        if (wanted == planned.end()) {
            remove_tree(root + "/" + path);
            outcome.removed++;
            // Whatever was nested inside went with it.
            const std::string below = path + "/";
            auto next = std::next(at);
            while (next != existing.end() && next->first.starts_with(below))
                next = existing.erase(next);
            at = next;
            continue;
        }
        const PlannedPackage& package = packages[wanted->second];
        const ExistingPackage& there = at->second;
        if (!context.options.reinstall && !there.link && package.link_target.empty() && there.name == package.package_name
            && there.version == package.version && there.patch_marker == context.patch_of[wanted->second])
            fresh[wanted->second] = 0;
        else if (there.link || !package.link_target.empty())
            remove_tree(root + "/" + path);
        else
            clear_package_folder(root + "/" + path);
        ++at;
    }
    // Executables are linked again from the plan (those of kept packages stay).
    if (!context.options.keep_unplanned_packages) {
        for (const std::string& folder : bin_folders)
            remove_tree(root + "/" + folder);
    }

    // A store of the isolated layout is not used by this one.
    remove_tree(root + "/node_modules/.kiv");
    place_all(context, outcome, [&](size_t i) -> std::string {
        const PlannedPackage& package = packages[i];
        if (context.left_out[i])
            return {};
        const std::string destination = root + "/" + package.path;
        std::string failure;
        if (placement.fresh[i]) {
            if (package.link_target.empty() && !mark_scripts_pending(destination))
                return "could not create " + destination;
            failure = package.link_target.empty()
                ? install_folder(context.items[context.item_of[i]].folder, destination, context.options.method)
                : install_symlink(root + "/" + package.link_target, destination);
        }
        if (failure.empty())
            placement.folder[i] = package.path;
        return failure;
    });
    for (size_t i = 0; i < packages.size(); i++) {
        if (placement.folder[i].empty())
            continue;
        (placement.fresh[i] ? outcome.added : outcome.unchanged)++;
        const std::string& path = packages[i].path;
        const size_t cut = path.rfind("/node_modules/");
        placement.bin_links.emplace_back(cut == std::string::npos ? std::string("node_modules") : path.substr(0, cut + 13),
            static_cast<uint32_t>(i));
    }
}

// The global store's entry of each package ("<name>@<version>-<16 hex digits>", empty for a
// project-local one). A package qualifies when it came from the cache unpatched, has no lifecycle
// scripts (they would write into a folder other projects share) and everything it reaches
// qualifies too (its links must not lead back into one project). The digest covers every store
// entry it reaches and their links, so two projects share an entry exactly when the package would
// see the same packages from it.
std::vector<std::string> global_store_entries(const PlaceContext& context, const std::vector<std::string>& keys,
    const std::vector<uint32_t>& holder_of)
{
    const std::vector<PlannedPackage>& packages = context.packages;
    const size_t count = packages.size();
    std::vector<std::string> names(count);
    std::vector<uint8_t> eligible(count, 0);
    for (size_t i = 0; i < count; i++) {
        if (holder_of[i] != i || context.left_out[i] || !packages[i].link_target.empty() || !context.patch_of[i].empty())
            continue;
        const std::string& cached = context.items[context.item_of[i]].folder;
        const std::string path = cached + "/package.json";
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path);
        if (!text)
            continue;
        const PackageFields fields = read_package_fields(*text, path);
        const bool scripts = !fields.scripts[0].empty() || !fields.scripts[1].empty() || !fields.scripts[2].empty()
            || ::access((cached + "/binding.gyp").c_str(), F_OK) == 0;
        eligible[i] = scripts ? 0 : 1;
    }
    // Until nothing changes: a package that reaches a project-local one is project-local.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < count; i++) {
            if (!eligible[i])
                continue;
            for (const uint32_t dependency : packages[i].dependencies) {
                if (context.left_out[dependency])
                    continue;
                const uint32_t holder = holder_of[dependency];
                if (holder == UINT32_MAX || !eligible[holder]) {
                    eligible[i] = 0;
                    changed = true;
                    break;
                }
            }
        }
    }
    std::vector<uint8_t> seen(count, 0);
    std::vector<uint32_t> reached;
    std::vector<std::string> blocks;
    for (uint32_t i = 0; i < count; i++) {
        if (!eligible[i])
            continue;
        std::fill(seen.begin(), seen.end(), 0);
        reached.assign(1, i);
        seen[i] = 1;
        blocks.clear();
        for (size_t at = 0; at < reached.size(); at++) {
            const uint32_t from = reached[at];
            std::string block = keys[from];
            block += '\n';
            for (const uint32_t dependency : packages[from].dependencies) {
                if (context.left_out[dependency])
                    continue;
                const uint32_t holder = holder_of[dependency];
                block += packages[dependency].name;
                block += '=';
                block += keys[holder];
                block += '\n';
                if (!seen[holder]) {
                    seen[holder] = 1;
                    reached.push_back(holder);
                }
            }
            blocks.push_back(std::move(block));
        }
        std::sort(blocks.begin() + 1, blocks.end());
        std::string described;
        for (const std::string& block : blocks)
            described += block;
        char hex[17];
        std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(package_name_hash(described)));
        names[i] = keys[i] + "-" + hex;
    }
    for (size_t i = 0; i < count; i++) {
        if (holder_of[i] != UINT32_MAX && holder_of[i] != i)
            names[i] = names[holder_of[i]];
    }
    return names;
}

// A random suffix for a global entry being filled: each install writes its own temporary folder.
std::string temporary_suffix()
{
    uint8_t random[8] = {};
    if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        const uint64_t fallback = static_cast<uint64_t>(::getpid()) ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(random, &fallback, sizeof(random));
    }
    char hex[17];
    for (size_t i = 0; i < sizeof(random); i++)
        std::snprintf(hex + i * 2, 3, "%02x", random[i]);
    return std::string(hex, 16);
}

// The store layout: one folder per package version under node_modules/.kiv, each package seeing
// only its own dependencies (links beside it in the store), the root only its direct ones. With the
// global store, qualifying entries live in the cache's links folder instead, filled once for every
// project: each is written under a temporary name and renamed into place whole, so a folder that
// is there is complete.
void place_isolated(const PlaceContext& context, Placement& placement, InstallOutcome& outcome)
{
    const std::string& root = context.root;
    const std::vector<PlannedPackage>& packages = context.packages;
    const std::string store = "node_modules/.kiv";
    // The store entry of each package: "name@version", a scope's "/" as "+".
    std::vector<std::string> entry(packages.size());
    std::vector<std::string> keys(packages.size());
    std::vector<uint32_t> holder_of(packages.size(), UINT32_MAX);
    std::unordered_map<std::string, uint32_t> first;
    for (uint32_t i = 0; i < packages.size(); i++) {
        if (context.left_out[i] || !packages[i].link_target.empty())
            continue;
        std::string key = packages[i].package_name + "@" + packages[i].version;
        if (!context.patch_of[i].empty())
            key += "_patch_hash=" + context.patch_of[i];
        std::replace(key.begin(), key.end(), '/', '+');
        entry[i] = store + "/" + key + "/node_modules/" + packages[i].package_name;
        auto [slot, inserted] = first.try_emplace(key, i);
        placement.content_of[i] = slot->second;
        holder_of[i] = slot->second;
        keys[i] = std::move(key);
    }
    const std::string& global_store = context.options.global_store_dir;
    std::vector<std::string> global_entry
        = global_store.empty() ? std::vector<std::string>(packages.size()) : global_store_entries(context, keys, holder_of);
    // Where each package's folder is, absolute: in the project's store or in the global one.
    std::vector<std::string> location(packages.size());
    for (size_t i = 0; i < packages.size(); i++) {
        if (!global_entry[i].empty())
            location[i] = global_store + "/" + global_entry[i] + "/node_modules/" + packages[i].package_name;
        else if (!entry[i].empty())
            location[i] = root + "/" + entry[i];
        else if (!packages[i].link_target.empty())
            location[i] = root + "/" + packages[i].link_target;
    }
    // What the store holds that the plan does not want goes (entries now in the global store too);
    // the top level is made again.
    if (DIR* dir = ::opendir((root + "/" + store).c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            auto wanted = first.find(name);
            const bool local = wanted != first.end() && global_entry[wanted->second].empty();
            if (name != "." && name != ".." && !local && !context.options.keep_unplanned_packages) {
                remove_tree(root + "/" + store + "/" + name);
                outcome.removed++;
            }
        }
        ::closedir(dir);
    }
    if (DIR* dir = context.options.keep_unplanned_packages ? nullptr : ::opendir((root + "/node_modules").c_str())) {
        std::vector<std::string> names;
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != ".." && name != ".kiv")
                names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names)
            remove_tree(root + "/node_modules/" + name);
    }
    // A package's dependencies as links beside it (`node_modules` is absolute); the root's and each
    // member's at their tops. Executables of a global entry's dependencies are not linked: only
    // lifecycle scripts look for them there, and such packages stay in the project.
    std::mutex bin_links_lock;
    auto link_dependencies = [&](uint32_t i, const std::string& node_modules, bool record_bins) -> std::string {
        for (const uint32_t dependency : packages[i].dependencies) {
            if (context.left_out[dependency])
                continue;
            const std::string link = node_modules + "/" + packages[dependency].name;
            // From the project into the global store the link is absolute, so that it survives the
            // project being moved; inside either store it is relative.
            const bool across = !global_entry[dependency].empty() && !node_modules.starts_with(global_store);
            if (std::string failure = install_symlink(location[dependency], link, across); !failure.empty())
                return failure;
            if (!record_bins)
                continue;
            std::lock_guard<std::mutex> hold(bin_links_lock);
            placement.bin_links.emplace_back(node_modules.substr(root.size() + 1), dependency);
        }
        return {};
    };
    const std::string suffix = global_store.empty() ? std::string() : temporary_suffix();
    auto place_global = [&](size_t i) -> std::string {
        const PlannedPackage& package = packages[i];
        const std::string final_folder = global_store + "/" + global_entry[i];
        const bool present = ::access((location[i] + "/package.json").c_str(), F_OK) == 0;
        if (present && !context.options.reinstall) {
            placement.fresh[i] = 0;
            placement.folder[i] = location[i];
            return {};
        }
        const std::string temporary = final_folder + ".tmp-" + suffix;
        remove_tree(temporary);
        if (std::string failure = install_folder(context.items[context.item_of[i]].folder,
                temporary + "/node_modules/" + package.package_name, context.options.method);
            !failure.empty()) {
            remove_tree(temporary);
            return failure;
        }
        if (std::string failure = link_dependencies(static_cast<uint32_t>(i), temporary + "/node_modules", false); !failure.empty()) {
            remove_tree(temporary);
            return failure;
        }
        if (present) {
            // --force: the new folder takes the old one's place in one step; the old one goes.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final_folder.c_str(), RENAME_EXCHANGE) != 0) {
                const int error = errno;
                remove_tree(temporary);
                return "could not replace " + final_folder + ": " + std::strerror(error);
            }
        } else if (::rename(temporary.c_str(), final_folder.c_str()) != 0) {
            const int error = errno;
            // Another install filled it meanwhile: the same packages, so its folder serves.
            if ((error != ENOTEMPTY && error != EEXIST) || ::access((location[i] + "/package.json").c_str(), F_OK) != 0) {
                remove_tree(temporary);
                return "could not move " + temporary + " into the global store: " + std::strerror(error);
            }
        }
        remove_tree(temporary);
        placement.fresh[i] = 1;
        placement.folder[i] = location[i];
        return {};
    };
    if (!global_store.empty() && !make_directories(global_store)) {
        outcome.errors.push_back("could not create the global store " + global_store + ": " + std::strerror(errno));
        return;
    }
    place_all(context, outcome, [&](size_t i) -> std::string {
        const PlannedPackage& package = packages[i];
        if (context.left_out[i] || !package.link_target.empty() || placement.content_of[i] != i)
            return {};
        if (!global_entry[i].empty())
            return place_global(i);
        const std::string destination = root + "/" + entry[i];
        const bool present = !context.options.reinstall && ::access((destination + "/package.json").c_str(), F_OK) == 0;
        if (!present) {
            if (context.options.reinstall)
                clear_package_folder(root + "/" + entry[i]);
            if (!mark_scripts_pending(destination))
                return "could not create " + destination;
            if (std::string failure = install_folder(context.items[context.item_of[i]].folder, destination, context.options.method);
                !failure.empty())
                return failure;
        }
        placement.fresh[i] = present ? 0 : 1;
        placement.folder[i] = entry[i];
        const std::string node_modules = entry[i].substr(0, entry[i].size() - package.package_name.size() - 1);
        return link_dependencies(static_cast<uint32_t>(i), root + "/" + node_modules, true);
    });
    // The bin pairs came from many workers; the links of the top level and members come last.
    std::sort(placement.bin_links.begin(), placement.bin_links.end());
    for (uint32_t i = 0; i < packages.size(); i++) {
        if (!packages[i].link_target.empty() && !context.left_out[i]) {
            if (std::string failure = install_symlink(root + "/" + packages[i].link_target, root + "/" + packages[i].path); !failure.empty())
                outcome.errors.push_back(failure);
            if (std::string failure = link_dependencies(i, root + "/" + packages[i].link_target + "/node_modules", true); !failure.empty())
                outcome.errors.push_back(failure);
            placement.folder[i] = packages[i].link_target;
        }
    }
    for (const auto& [name, i] : context.direct) {
        if (context.left_out[i] || !packages[i].link_target.empty())
            continue;
        if (std::string failure = install_symlink(location[i], root + "/node_modules/" + name, !global_entry[i].empty()); !failure.empty())
            outcome.errors.push_back(failure);
        placement.bin_links.emplace_back("node_modules", i);
    }
    for (uint32_t i = 0; i < packages.size(); i++) {
        if (!placement.folder[i].empty() && packages[i].link_target.empty())
            (placement.fresh[i] ? outcome.added : outcome.unchanged)++;
    }
}

} // namespace

std::string cache_folder_name(PackageManager& manager, const PlannedPackage& package)
{
    FolderName folder;
    const RegistryScope& scope = manager.options.scope_for_package(package.package_name);
    const semver::Version::ParseResult parsed = semver::Version::parse(package.version);
    if (parsed.valid && (package.tarball_url.empty() || package.tarball_url == registry_tarball_url(scope.url, package.package_name, package.version)))
        cache_folder_name_for_npm(folder, manager.options.registries, package.package_name, parsed.version(), package.version, std::nullopt);
    else
        cache_folder_name_for_tarball(folder, package.tarball_url, std::nullopt);
    return std::string(folder.view());
}

std::span<const std::string_view> default_trusted_packages() { return built_in_trusted; }

bool is_trusted_package(std::string_view name, const std::optional<std::vector<std::string>>& trusted)
{
    if (trusted)
        return std::find(trusted->begin(), trusted->end(), name) != trusted->end();
    return std::find(std::begin(built_in_trusted), std::end(built_in_trusted), name) != std::end(built_in_trusted);
}

InstallOutcome install_packages(PackageManager& manager, const InstallPlan& plan, const InstallOptions& options)
{
    InstallOutcome outcome;
    const std::string root = manager.root.top_level_dir;
    const std::vector<PlannedPackage>& packages = plan.packages;
    PackageFields root_fields;
    if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root + "/package.json"))
        root_fields = read_package_fields(*text, root + "/package.json");

    // 1. Every package version into the cache, once.
    std::vector<FetchItem> items;
    std::unordered_map<std::string, size_t> item_of_folder;
    std::vector<size_t> item_of(packages.size(), SIZE_MAX);
    for (size_t i = 0; i < packages.size(); i++) {
        const PlannedPackage& package = packages[i];
        if (!package.link_target.empty())
            continue;
        std::string folder = cache_folder_name(manager, package);
        auto [slot, inserted] = item_of_folder.try_emplace(folder, items.size());
        if (inserted) {
            FetchItem item;
            item.name = package.package_name;
            item.version = package.version;
            item.url = package.tarball_url.empty()
                ? registry_tarball_url(manager.options.scope_for_package(package.package_name).url, package.package_name, package.version)
                : package.tarball_url;
            item.integrity = package.integrity;
            item.folder_name = std::move(folder);
            items.push_back(std::move(item));
        }
        item_of[i] = slot->second;
    }
    FetchSettings fetch = options.fetch;
    if (InstallProgress* progress = manager.progress; progress != nullptr && !fetch.progress)
        fetch.progress = [progress](size_t done, size_t total, std::string_view name) {
            if (name.empty())
                progress->counts(done, total);
            else
                progress->report(InstallProgress::Icon::delivery, name, done, total);
        };
    outcome.tasks_scheduled = fetch_into_cache(manager, items, fetch);

    // A package that could not be had fails the install, unless only optional dependencies bring
    // it; then it and the packages nested below it are left out.
    std::vector<uint8_t> left_out(packages.size(), 0);
    for (size_t i = 0; i < packages.size(); i++) {
        if (item_of[i] == SIZE_MAX || items[item_of[i]].error.empty())
            continue;
        if (!packages[i].optional) {
            outcome.errors.push_back(items[item_of[i]].error);
            continue;
        }
        left_out[i] = 1;
        outcome.dropped.push_back(packages[i].name);
    }
    for (const FetchItem& item : items)
        outcome.downloaded += item.downloaded ? 1 : 0;
    outcome.integrity.resize(packages.size());
    for (size_t i = 0; i < packages.size(); i++) {
        if (item_of[i] != SIZE_MAX)
            outcome.integrity[i] = items[item_of[i]].checked_integrity.empty() ? packages[i].integrity : items[item_of[i]].checked_integrity;
    }
    if (!outcome.errors.empty())
        return outcome;
    PatchedCopies patched = patch_cached_packages(root, root_fields.patched, packages, items, item_of);
    if (!patched.errors.empty()) {
        outcome.errors = std::move(patched.errors);
        return outcome;
    }
    for (size_t i = 0; i < packages.size(); i++) {
        if (!left_out[i])
            continue;
        const std::string below = packages[i].path + "/";
        for (size_t j = 0; j < packages.size(); j++) {
            if (packages[j].path.starts_with(below))
                left_out[j] = 1;
        }
    }

    // 2. node_modules laid out, the files linked in from the cache many at once. A node_modules
    // the user may not write into is one error, not one per package.
    const std::string node_modules = root + "/node_modules";
    if ((!make_directories(node_modules) && errno == EACCES) || (::access(node_modules.c_str(), W_OK) != 0 && errno == EACCES)) {
        outcome.permission_denied = true;
        outcome.errors.push_back("Permission denied while writing packages into node_modules.");
        return outcome;
    }
    Placement placement(packages.size());
    const PlaceContext context {root, packages, left_out, items, item_of, patched.marker_of, plan.direct, options, manager.cpu_count,
        manager.progress};
    if (options.layout == InstallLayout::isolated)
        place_isolated(context, placement, outcome);
    else
        place_hoisted(context, placement, outcome);
    if (!outcome.errors.empty())
        return outcome;

    // 3. The package.json of each package placed now (or whose scripts are still to run) read
    // back for its scripts and executables; a package kept as it was is read only when the plan
    // does not know its executables.
    std::vector<PackageFields> fields(packages.size());
    outcome.bins.resize(packages.size());
    const std::function<void(size_t)> read_fields = [&](size_t i) {
        if (placement.folder[i].empty())
            return;
        const std::string folder = placed_folder(root, placement.folder[i]);
        if (!placement.fresh[i] && packages[i].bin && !scripts_pending(folder))
            return;
        const std::string path = folder + "/package.json";
        if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path)) {
            fields[i] = read_package_fields(*text, path);
            outcome.bins[i] = fields[i].bin;
        }
    };
    ParallelFor(packages.size(), read_fields).run(manager.cpu_count);

    // Whether a package's os and cpu name platforms, read from its folder when step 3 did not.
    const NativeDependencySettings native = NativeDependencySettings::from_root(root_fields);
    auto platform_package = [&](uint32_t j) {
        if (j >= packages.size() || placement.folder[j].empty() || !packages[j].link_target.empty())
            return false;
        if (!fields[j].parsed) {
            const std::string path = placed_folder(root, placement.folder[j]) + "/package.json";
            if (Maybe<std::string> text = sys::read_file_at(AT_FDCWD, path))
                fields[j] = read_package_fields(*text, path);
        }
        return fields[j].restricts_os && fields[j].restricts_cpu;
    };
    auto top_level = [&](size_t i) { return packages[i].path == "node_modules/" + packages[i].name; };
    // The platform package a native dependency's executables are linked to: the first of its
    // dependencies built for some machines only (the plan holds only those built for this one).
    auto native_source = [&](size_t i) -> std::optional<uint32_t> {
        if (!top_level(i) || !native.native_linking(packages[i].package_name))
            return std::nullopt;
        for (const uint32_t j : packages[i].dependencies) {
            // A path outside node_modules (a lockfile written elsewhere) gets no straight link.
            if (platform_package(j) && std::string_view(packages[j].path).starts_with("node_modules/"))
                return j;
        }
        return std::nullopt;
    };

    // 4. Executables, folder by folder, in the byte order of the package names: as the package.json
    // just read declares them, else as the plan records them.
    std::map<std::string, std::vector<uint32_t>> by_folder;
    for (const auto& [folder, i] : placement.bin_links)
        by_folder[folder].push_back(i);
    BinLinkResult bins;
    for (auto& [folder, members] : by_folder) {
        std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) { return packages[a].name < packages[b].name; });
        std::unordered_set<std::string> names;
        for (const uint32_t i : members) {
            const uint32_t holder = placement.folder[i].empty() ? placement.content_of[i] : i;
            const BinDeclaration* bin = holder < packages.size() && outcome.bins[holder] ? &*outcome.bins[holder]
                : packages[i].bin                                                    ? &*packages[i].bin
                                                                                     : nullptr;
            if (bin == nullptr)
                continue;
            if (const std::optional<uint32_t> source = folder == "node_modules" ? native_source(i) : std::nullopt) {
                // Straight to the platform package's executables when it has every one the
                // package declares, at the same place; otherwise the package's own.
                const std::string source_folder = packages[*source].path.substr(std::string_view("node_modules/").size());
                if (native_executables_present(root + "/node_modules/" + source_folder, *bin)) {
                    link_package_bins(root + "/" + folder, source_folder, packages[i].package_name, *bin, names, bins);
                    continue;
                }
                if (options.verbose)
                    Output::write_str(false, "[Bin Linker] " + packages[i].name + " - " + packages[*source].name + " retrying without native bin link\n");
            }
            link_package_bins(root + "/" + folder, packages[i].name, packages[i].package_name, *bin, names, bins);
        }
    }
    outcome.bins_linked = bins.linked;
    for (std::string& error : bins.errors)
        outcome.errors.push_back(std::move(error));

    // 5. Lifecycle scripts: trusted packages just placed (or placed by an install that did not
    // get to their scripts), after the packages they depend on.
    std::vector<ScriptJob> jobs;
    std::vector<uint32_t> job_of(packages.size(), UINT32_MAX);
    std::vector<std::string> pending_folders;
    for (size_t i = 0; i < packages.size(); i++) {
        if (placement.folder[i].empty() || !packages[i].link_target.empty())
            continue;
        const PackageFields& package_fields = fields[i];
        const std::string folder = placed_folder(root, placement.folder[i]);
        if (!placement.fresh[i] && !scripts_pending(folder))
            continue;
        pending_folders.push_back(folder);
        ScriptJob job;
        for (size_t kind = 0; kind < 3; kind++) {
            if (!package_fields.scripts[kind].empty())
                job.scripts.emplace_back(std::string(script_names[kind]), package_fields.scripts[kind]);
        }
        // A native addon with no install script of its own is built by node-gyp, as npm does.
        if (package_fields.scripts[0].empty() && package_fields.scripts[1].empty()
            && ::access((folder + "/binding.gyp").c_str(), F_OK) == 0)
            job.scripts.insert(job.scripts.begin(), {"install", "node-gyp rebuild"});
        if (job.scripts.empty())
            continue;
        if (!options.run_scripts)
            continue;
        if (native.should_ignore_scripts(packages[i].package_name, top_level(i),
                std::any_of(packages[i].dependencies.begin(), packages[i].dependencies.end(), platform_package))) {
            if (options.verbose)
                Output::write_str(false, "[Lifecycle Scripts] ignoring " + packages[i].package_name + " lifecycle scripts\n");
            continue;
        }
        if (!is_trusted_package(packages[i].package_name, root_fields.trusted)) {
            outcome.blocked.push_back(packages[i].package_name);
            continue;
        }
        job.package_name = packages[i].package_name;
        job.version = packages[i].version;
        job.folder = folder;
        job.optional = packages[i].optional;
        job_of[i] = static_cast<uint32_t>(jobs.size());
        jobs.push_back(std::move(job));
    }
    // A package waits for the scripts of what it depends on, directly or through packages
    // without scripts.
    for (size_t i = 0; i < packages.size(); i++) {
        if (job_of[i] == UINT32_MAX)
            continue;
        std::vector<uint8_t> seen(packages.size(), 0);
        std::vector<uint32_t> stack(packages[i].dependencies.begin(), packages[i].dependencies.end());
        std::vector<uint32_t>& after = jobs[job_of[i]].after;
        while (!stack.empty()) {
            const uint32_t at = stack.back();
            stack.pop_back();
            if (seen[at] || at == i)
                continue;
            seen[at] = 1;
            if (job_of[at] != UINT32_MAX)
                after.push_back(job_of[at]);
            else
                stack.insert(stack.end(), packages[at].dependencies.begin(), packages[at].dependencies.end());
        }
    }
    if (options.run_scripts && options.root_selected) {
        ScriptJob root_job;
        root_job.package_name = root_fields.name;
        root_job.version = root_fields.version;
        root_job.folder = root;
        for (size_t kind = 0; kind < 4; kind++) {
            if (!root_fields.scripts[kind].empty())
                root_job.scripts.emplace_back(std::string(script_names[kind]), root_fields.scripts[kind]);
        }
        if (!root_job.scripts.empty()) {
            for (uint32_t j = 0; j < jobs.size(); j++)
                root_job.after.push_back(j);
            jobs.push_back(std::move(root_job));
        }
    }
    if (!jobs.empty()) {
        ScriptSettings settings;
        settings.max_concurrent = std::max<uint64_t>(1, manager.options.max_concurrent_scripts);
        settings.root = root;
        settings.user_agent = options.user_agent;
        settings.verbose = options.verbose;
        settings.silent = options.silent;
        settings.progress = manager.progress;
        ScriptOutcome scripts = run_lifecycle_scripts(jobs, settings);
        outcome.scripts_run = scripts.scripts_run;
        outcome.script_failure = std::move(scripts.failure);
        outcome.exit_code = scripts.exit_code;
        for (std::string& name : scripts.dropped)
            outcome.dropped.push_back(std::move(name));
    }
    // After a failure every script runs again next time.
    if (outcome.script_failure.empty()) {
        for (const std::string& folder : pending_folders)
            clear_scripts_pending(folder);
    }
    return outcome;
}

std::optional<std::string> newer_latest_version(std::string_view installed, std::string_view latest)
{
    const semver::Version::ParseResult have = semver::Version::parse(installed);
    const semver::Version::ParseResult newest = semver::Version::parse(latest);
    if (!have.valid || !newest.valid || have.version().has_pre())
        return std::nullopt;
    const semver::Version a = have.version();
    const semver::Version b = newest.version();
    for (auto [x, y] : {std::pair {a.major, b.major}, std::pair {a.minor, b.minor}, std::pair {a.patch, b.patch}}) {
        if (y != x)
            return y > x ? std::optional<std::string>(std::string(latest)) : std::nullopt;
    }
    if (!b.has_pre() && semver::Version::order(b, latest, a, installed) > 0)
        return std::string(latest);
    return std::nullopt;
}

std::string install_summary(const InstallPlan& plan, const InstallOutcome& outcome, double seconds,
    const std::unordered_map<std::string, std::string>* latest_versions)
{
    char time[32];
    if (seconds < 1)
        std::snprintf(time, sizeof(time), "%.0fms", seconds * 1000);
    else
        std::snprintf(time, sizeof(time), "%.2fs", seconds);
    std::string text;
    if (outcome.added > 0) {
        std::vector<std::string> lines;
        for (const auto& [name, index] : plan.direct) {
            const PlannedPackage& planned = plan.packages[index];
            std::optional<std::string> newer;
            if (latest_versions != nullptr && planned.link_target.empty() && !planned.tarball_url.starts_with("file:")) {
                if (auto found = latest_versions->find(planned.package_name); found != latest_versions->end())
                    newer = newer_latest_version(planned.version, found->second);
            }
            if (planned.link_target.empty())
                lines.push_back("+ " + name + "@" + planned.version + (newer ? " (v" + *newer + " available)" : "") + "\n");
            else
                lines.push_back("+ " + name + (plan.packages[index].folder ? "@file:" : "@workspace:") + plan.packages[index].link_target + "\n");
        }
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        for (const std::string& line : lines)
            text += line;
        if (!lines.empty())
            text += '\n';
        text += std::to_string(outcome.added) + (outcome.added == 1 ? " package" : " packages") + " installed [" + time + "]\n";
        if (outcome.removed > 0)
            text += "Removed: " + std::to_string(outcome.removed) + "\n";
    } else if (outcome.removed > 0) {
        text += std::to_string(outcome.removed) + (outcome.removed == 1 ? " package" : " packages") + " removed [" + time + "]\n";
    } else {
        text += "Checked " + std::to_string(outcome.unchanged) + " installs (no changes) [" + time + "]\n";
    }
    if (!outcome.blocked.empty()) {
        text += "\nBlocked " + std::to_string(outcome.blocked.size()) + " lifecycle script"
            + (outcome.blocked.size() == 1 ? "" : "s") + " of untrusted packages (";
        for (size_t i = 0; i < outcome.blocked.size() && i < 5; i++)
            text += (i ? ", " : "") + outcome.blocked[i];
        if (outcome.blocked.size() > 5)
            text += ", ...";
        text += "); list them in \"trustedDependencies\" of package.json to run them.\n";
    }
    return text;
}

} // namespace kiv::install
