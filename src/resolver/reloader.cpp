/*
 * Turns file-watcher events into reloads. `enable` builds a Reloader, starts the watcher with one
 * of two callbacks and makes the resolver report missed directories to that watcher. Both
 * callbacks run `walk`, which passes on the hashes of changed paths, busts the resolver's cache
 * for changed directories and queues evictions that the callback flushes afterwards. Hot mode
 * packs the hashes into tasks for the owner's hook, while watch mode restarts the process after
 * writing the test runner's changed paths. The missing-entry flag and the remembered listings
 * carry over from one batch of events to the next.
 */
#include "resolver/reloader.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include "resolver/resolver.h"
#include "resolver/stores.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/output.h"
#include "sys/syscalls.h"

namespace kiv::resolver {

namespace {

// Shortens a path for log lines: with top "/work/app", "/work/app/src/a.ts" becomes "src/a.ts".
// The result is a view into `path`, which comes back whole when `top` is empty or not its prefix.
std::string_view relative_to(std::string_view path, std::string_view top)
{
    if (!top.empty() && path.starts_with(top)) {
        path.remove_prefix(top.size());
        while (path.starts_with('/'))
            path.remove_prefix(1);
    }
    return path;
}

bool file_exists(const std::string& path)
{
    for (;;) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        // An interrupted call says nothing about the file, so it is repeated; any other error
        // counts as absent.
        if (errno != EINTR)
            return false;
    }
}

// Set when a mode is enabled; the restart of watch mode passes it on.
std::atomic<bool> clear_terminal_on_reload {true};

} // namespace

bool Reloader::clear_terminal_flag(const EnvMap& env, bool stdout_has_colors)
{
    // The variable states the opposite of the result: a false word in it yields true, and whatever
    // else it holds yields false. Once set, it outranks the colour test.
    if (auto value = env.get("KIV_CONFIG_NO_CLEAR_TERMINAL_ON_RELOAD"))
        return env_switch::is_false_word(*value);
    return stdout_has_colors;
}

Reloader* Reloader::enable(Resolver& resolver, std::string_view entry_path, ReloadMode mode, Hooks hooks)
{
    // The watcher's callbacks get this pointer as their context and read its fields, so the fields
    // must be filled in before `start`.
    auto* reloader = new Reloader;
    reloader->resolver_ = &resolver;
    reloader->mode_ = mode;
    reloader->hooks_ = std::move(hooks);
    reloader->entry_path_ = entry_path;
    reloader->entry_hash_ = hash::wyhash32(entry_path);
    std::string_view dir = entry_path;
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    // The directory keeps its trailing slash: "/app/src/main.ts" gives "/app/src/". `walk`
    // compares its hash with the watch list's hash for a directory, so both must be taken from the
    // same spelling.
    const size_t slash = dir.rfind('/');
    reloader->entry_dir_ = slash == std::string_view::npos ? std::string() : std::string(dir.substr(0, slash + 1));
    reloader->entry_dir_hash_ = hash::wyhash32(reloader->entry_dir_);
    reloader->top_level_dir_ = FileSystem::init().top_level_dir();
    reloader->watcher_ = Watcher::create(reloader->top_level_dir_, reloader,
                                         mode == ReloadMode::hot ? &Reloader::on_file_update_hot : &Reloader::on_file_update_watch);
    if (AnyErrorCode error = reloader->watcher_->open_kqueue(); error != AnyError::none) {
        std::fprintf(stderr, "Failed to enable File Watcher: %.*s\n", int(AnyError::name(error).size()), AnyError::name(error).data());
        Global::exit(1);
    }
    WatcherTrace::open();
    Watcher* watcher = reloader->watcher_;
    // The lambda keeps a bare pointer, so the watcher must live as long as the resolver can call
    // this hook.
    resolver.on_directory_miss = [watcher](std::string_view missed) { watcher->add_missed_directory(missed, fd_none); };
    clear_terminal_on_reload.store(clear_terminal_flag(EnvMap::process(), Output::stdout_colors), std::memory_order_relaxed);
    if (!reloader->watcher_->start()) {
        std::fputs("Failed to start File Watcher\n", stderr);
        Global::exit(1);
    }
    return reloader;
}

void Reloader::print(std::string_view what, std::string_view path) const
{
    if (!hooks_.verbose)
        return;
    std::string line = Output::pretty_fmt("<r><cyan>watcher<r><d>:<r> ", Output::stderr_colors);
    line += what;
    line += relative_to(path, top_level_dir_);
    line += '\n';
    Output::write_str(false, line);
}

// Handles one batch of events and calls `queue` with the hash of each path that should cause a
// reload, which can happen several times for one directory event. Evictions are queued here and
// flushed by the callbacks after the walk, because later events in the batch still address the
// list by index.
template<typename Queue>
void Reloader::walk(const WatchEvent* events, size_t count, WatchList& list, bool hot, Queue&& queue)
{
    auto record = [&](std::string_view path) {
        if (hooks_.record_changed)
            hooks_.record_changed(path);
    };
    for (size_t e = 0; e < count; e++) {
        const WatchEvent& event = events[e];
        if (event.index >= list.size())
            continue;
        const size_t index = event.index;
        list.count[index]++;
        const uint8_t op = event.op;
        if (list.kind[index] == WatchItemKind::file) {
            if (op & (watch_delete | watch_rename))
                watcher_->queue_eviction(uint16_t(index));
            print("File changed: ", list.path[index]);
            if (op & (watch_delete | watch_rename | watch_write)) {
                record(list.path[index]);
                const uint32_t h = list.hash[index];
                // In hot mode the process lives on, and a reload right after the entry file was
                // renamed away could find no file. The hash is therefore held back until the
                // entry's directory is written or the entry itself reports another change. Watch
                // mode queues it at once.
                if (hot && (op & watch_rename) && h == entry_hash_) {
                    entry_missing_ = true;
                } else {
                    if (entry_missing_ && h == entry_hash_)
                        entry_missing_ = false;
                    queue(h);
                }
            }
            continue;
        }
        // A directory.
        const std::string dir_path = list.path[index];
        // The listing must be fetched before the cache is busted below. It is also remembered, so
        // that a later event on the same directory still has names to look up if the cache no
        // longer holds one.
        DirEntry* listing = FileSystem::init().cached_directory(dir_path);
        if (listing)
            remembered_listings_[dir_path] = listing;
        else if (auto it = remembered_listings_.find(dir_path); it != remembered_listings_.end())
            listing = it->second;
        const uint32_t dir_hash = list.hash[index];
        // Without a slash, `rfind` gives npos and npos + 1 wraps to 0, so the whole path counts as
        // the name.
        const std::string_view entry_name = std::string_view(entry_path_).substr(entry_path_.rfind('/') + 1);
        if ((op & watch_write) && entry_missing_ && dir_hash == entry_dir_hash_ && entry_name.size() < 256) {
            entry_missing_ = false;
            record(entry_path_);
            queue(entry_hash_);
        }
        std::vector<std::string> gone;
        if ((op & watch_delete) && listing) {
            // Collects the watched children of this directory that no longer exist, as the part of
            // their path after `dir_path`. One event yields at most 128 names, and paths of 1024
            // bytes or more are passed over.
            for (size_t i = 0; i < list.size() && gone.size() < 128; i++) {
                if (list.parent_hash[i] != dir_hash || list.path[i].size() >= 1024)
                    continue;
                if (!file_exists(list.path[i]))
                    gone.push_back(list.path[i].substr(std::min(dir_path.size(), list.path[i].size())));
            }
        }
        std::string_view trimmed = dir_path;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.remove_suffix(1);
        resolver_->bust_dir_cache(trimmed);
        if (listing) {
            uint32_t previous_hash = 0;
            for (const std::string& name : gone) {
                if (name.empty() || name[0] == '.' || name[0] == '~')
                    continue;
                const size_t last_slash = name.rfind('/');
                // The dot must belong to the last component: "a.b/c" has its dot at 1 and its
                // slash at 3, so it counts as having no extension and is skipped.
                const size_t dot = name.rfind('.');
                if (dot == std::string::npos || (last_slash != std::string::npos && dot < last_slash))
                    continue;
                if (hooks_.has_loader && !hooks_.has_loader(std::string_view(name).substr(dot)))
                    continue;
                uint32_t h = 0;
                if (Entry* entry = listing->get(name)) {
                    // The cached entry may describe a file that is gone, so its next user is told
                    // to stat it again.
                    entry->need_stat.store(true, std::memory_order_release);
                    h = hash::wyhash32(entry->abs_path());
                    // Only a file that is in the watch list with an open descriptor is queued for
                    // reload and evicted; for other names the hash merely serves the log check
                    // below.
                    if (int64_t at = list.index_of(h); at >= 0 && list.fd[size_t(at)] != fd_none) {
                        record(entry->abs_path());
                        queue(h);
                        print("Removing file: ", entry->abs_path());
                        watcher_->queue_eviction(uint16_t(at));
                    }
                } else {
                    const std::string joined = std::string(trimmed) + "/" + name;
                    if (joined.size() >= 1024)
                        continue;
                    h = hash::wyhash32(joined);
                }
                // Keeps neighbouring names with the same hash from being logged twice.
                if (h != previous_hash)
                    print("File change: ", std::string(trimmed) + "/" + name);
                previous_hash = h;
            }
        }
        if (hooks_.verbose) {
            std::string line = Output::pretty_fmt("<r><cyan>watcher<r><d>:<r> Dir change: ", Output::stderr_colors);
            line += relative_to(dir_path, top_level_dir_);
            line += " (affecting " + std::to_string(gone.size()) + ")\n";
            Output::write_str(false, line);
        }
    }
}

void Reloader::on_file_update_hot(void* context, const WatchEvent* events, size_t count, std::optional<std::string>*,
                                  size_t, WatchList& list)
{
    auto* self = static_cast<Reloader*>(context);
    ReloadTask task;
    auto hand_over = [&] {
        // Counted before the hand-over, so a script thread that takes the task at once finds it
        // already in the count.
        self->pending_reloads.fetch_add(1, std::memory_order_acq_rel);
        if (self->hooks_.queue_reload)
            self->hooks_.queue_reload(task);
        task = ReloadTask {};
    };
    self->walk(events, count, list, true, [&](uint32_t h) {
        // A full task leaves when the next hash arrives, so 20 hashes go out as 8, 8 and, after
        // the walk, 4.
        if (task.count == 8)
            hand_over();
        task.hashes[task.count++] = h;
    });
    Output::flush();
    self->watcher_->flush_evictions();
    if (task.count > 0)
        hand_over();
}

void Reloader::on_file_update_watch(void* context, const WatchEvent* events, size_t count, std::optional<std::string>*,
                                    size_t, WatchList& list)
{
    auto* self = static_cast<Reloader*>(context);
    auto restart = [&] {
        test_changed_trigger::write();
        Output::flush();
        // Text still in the stdio buffers would be lost if the process were replaced, so it is
        // written out first.
        std::fflush(stdout);
        std::fflush(stderr);
        if (self->hooks_.restart)
            self->hooks_.restart();
        else
            Global::reload_process(clear_terminal_on_reload.load(std::memory_order_relaxed), false);
    };
    uint32_t hashes[8];
    size_t collected = 0;
    bool restarted = false;
    self->walk(events, count, list, false, [&](uint32_t h) {
        if (restarted)
            return;
        // The ninth hash restarts in the middle of the walk, without waiting for the remaining
        // events. The `restarted` flag matters when the restart hook returns: it prevents a second
        // restart for the same batch.
        if (collected == 8) {
            restarted = true;
            restart();
            return;
        }
        hashes[collected++] = h;
    });
    Output::flush();
    self->watcher_->flush_evictions();
    if (collected > 0 && !restarted)
        restart();
}

namespace test_changed_trigger {

namespace {
std::string trigger_file;
std::vector<std::string> changed_paths;
}  // namespace

void set_up(std::string trigger_path, std::vector<std::string> paths)
{
    trigger_file = std::move(trigger_path);
    changed_paths = std::move(paths);
}

void write()
{
    if (trigger_file.empty() || changed_paths.empty())
        return;
    // Truncation makes the file hold just this run's list, and close-on-exec keeps the descriptor
    // out of a process started by exec.
    int fd = ::open(trigger_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0)
        return;
    std::string text;
    for (const std::string& path : changed_paths) {
        text += path;
        text += '\n';
    }
    (void)sys::write_all(fd, std::string_view(text));
    ::close(fd);
}

}  // namespace test_changed_trigger

} // namespace kiv::resolver
