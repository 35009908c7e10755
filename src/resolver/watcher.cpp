/*
 * Watches files and their directories through a kqueue and reports changes from a thread of its
 * own. The add functions append entries to the WatchList and register each descriptor with its
 * list index as user data, so thread_main can turn an event straight into an entry; an entry that
 * moves must therefore be registered again. The list is shared between the callers and the thread,
 * and `lock` guards it. open_kqueue() has to succeed before start(), as the thread aborts without
 * a kqueue, and stop() ends with the watcher deleting itself.
 */
#include "resolver/watcher.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "base/wyhash.h"
#include "platform/kqueue.h"
#include "platform/thread.h"
#include "platform/watch_open.h"
#include "sys/env_map.h"
#include "sys/output.h"

namespace kiv {

uint32_t hash::wyhash32(std::string_view bytes) { return uint32_t(Wyhash::one_shot(0, bytes)); }

} // namespace kiv

namespace kiv::resolver {

namespace {

constexpr uint64_t wake_user_data = ~uint64_t(0);
constexpr uint32_t vnode_notes = plat::NOTE_DELETE | plat::NOTE_WRITE | plat::NOTE_RENAME;

// The directory part of a path with its "/", or "./".
std::string directory_with_slash(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return "./";
    return std::string(path.substr(0, slash + 1));
}

// Trailing slashes are cut first so that a directory's parent is the one above it: "/a/b/" and
// "/a/b" both give the hash of "/a/". The loop stops at one character, so "/" is its own parent.
uint32_t parent_hash_of(std::string_view path)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    return hash::wyhash32(directory_with_slash(trimmed));
}

// The kqueue side is told before the close, because afterwards the system may give the same number
// to another file. A negative kq skips that step and still closes.
void close_fd(int kq, Fd fd)
{
    if (fd == fd_none || fd < 0)
        return;
    if (kq >= 0)
        plat::kqueue_forget_fd(kq, fd);
    ::close(fd);
}

struct TraceState {
    Mutex lock;
    bool open = false;
    int fd = -1;
    bool looked_up = false;
    std::optional<std::string> path;
};
TraceState& trace_state()
{
    // Held by pointer and not destroyed at exit, since a detached watcher thread may still be
    // using it then.
    static TraceState* state = new TraceState;
    return *state;
}

void json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

} // namespace

int64_t WatchList::index_of(uint32_t h) const
{
    for (size_t i = 0; i < hash.size(); i++)
        if (hash[i] == h)
            return int64_t(i);
    return -1;
}

void WatchList::append(std::string p, const PackageJSON* pkg, uint32_t h, Fd f, uint32_t parent, uint8_t loader_value,
                       WatchItemKind k)
{
    // Makes room for half as many more entries plus five, so the capacity asked for goes from 0 to
    // 5, then 12, then 23. The columns are parallel vectors, and each must get a value for every
    // new entry.
    auto grow = [](auto& column) {
        if (column.size() == column.capacity())
            column.reserve(column.capacity() + column.capacity() / 2 + 5);
    };
    grow(path), grow(package), grow(hash), grow(fd), grow(count), grow(parent_hash), grow(loader), grow(kind), grow(stale);
    path.push_back(std::move(p));
    package.push_back(pkg);
    hash.push_back(h);
    fd.push_back(f);
    count.push_back(0);
    parent_hash.push_back(parent);
    loader.push_back(loader_value);
    kind.push_back(k);
    stale.push_back(0);
}

// Fills the gap with the last entry instead of shifting the rest. The moved entry now has a new
// index, so its descriptor must be registered again, as flush_evictions does.
void WatchList::swap_remove(size_t index)
{
    auto move_last = [&](auto& column) {
        column[index] = std::move(column.back());
        column.pop_back();
    };
    move_last(path), move_last(package), move_last(hash), move_last(fd), move_last(count), move_last(parent_hash),
        move_last(loader), move_last(kind), move_last(stale);
}

Watcher* Watcher::create(std::string top_level_dir, void* context, OnUpdate on_update)
{
    auto* watcher = new Watcher;
    watcher->top_level_dir_ = std::move(top_level_dir);
    watcher->context_ = context;
    watcher->on_update_ = on_update;
    watcher->evictions_.reserve(64);
    return watcher;
}

AnyErrorCode Watcher::open_kqueue()
{
    const int kq = plat::kqueue();
    if (kq < 0)
        return AnyError::from_errno(errno);
    if (kq == 0)
        return AnyError::from_name("KQueueError");
    kqueue_ = kq;
    // A stop wakes the thread through this pipe instead of waiting for the next file event.
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        plat::kevent64_s change {};
        change.ident = uint64_t(wake_pipe_[0]);
        change.filter = plat::EVFILT_READ;
        change.flags = plat::EV_ADD | plat::EV_ENABLE;
        change.udata = wake_user_data;
        plat::kevent64(kqueue_, &change, 1, nullptr, 0, 0, nullptr);
    }
    return AnyError::none;
}

bool Watcher::start()
{
    // Set before the thread exists, so that a stop() running in between leaves the deletion to the
    // thread rather than freeing the watcher under it. A failed start takes it back, and stop()
    // then frees the watcher itself.
    thread_spawned_.store(true, std::memory_order_release);
    const int failed = plat::start_detached_thread(2 * 1024 * 1024, [](void* self) -> void* {
        static_cast<Watcher*>(self)->thread_main();
        return nullptr;
    }, this);
    if (failed)
        thread_spawned_.store(false, std::memory_order_release);
    return !failed;
}

void Watcher::register_fd(Fd fd, uint64_t user_data)
{
    if (fd < 0 || kqueue_ < 0)
        return;
    plat::kevent64_s change {};
    change.ident = uint64_t(fd);
    change.filter = plat::EVFILT_VNODE;
    change.flags = plat::EV_ADD | plat::EV_ENABLE | plat::EV_CLEAR;
    change.fflags = vnode_notes;
    change.udata = user_data;
    // A failed registration leaves an entry that produces no events.
    plat::kevent64(kqueue_, &change, 1, nullptr, 0, 0, nullptr);
}

bool Watcher::take_entry_names(size_t index, std::vector<std::string>& out)
{
    if (index >= list.size() || kqueue_ < 0) {
        out.clear();
        return true;
    }
    return plat::kqueue_take_entry_names(kqueue_, list.fd[index], out);
}

// Needs top_level_dir_ to occur somewhere in `dir`, and leaves out directories with "node_modules"
// in their path. That name has 12 characters, so anything of 11 or fewer needs no search.
bool Watcher::directory_is_watched_with(std::string_view dir) const
{
    return !top_level_dir_.empty() && dir.find(top_level_dir_) != std::string_view::npos
        && (dir.size() <= 11 || dir.find("node_modules") == std::string_view::npos);
}

// Opens the file outside the lock so that this file access does not hold up the watcher thread,
// then looks the hash up again, since another caller may have added the same path meanwhile.
// Returns true when the path is watched, also if it was before; for a path not yet listed, 1024
// bytes or more or a failed open gives false.
bool Watcher::add_file(std::string_view path, uint8_t loader)
{
    if (path.empty())
        return false;
    const uint32_t h = hash::wyhash32(path);
    {
        std::lock_guard guard(lock);
        if (list.index_of(h) >= 0)
            return true;
    }
    if (path.size() >= 1024)
        return false;
    const std::string z(path);
    const Fd fd = ::open(z.c_str(), plat::O_EVTONLY);
    if (fd < 0)
        return false;
    {
        std::lock_guard guard(lock);
        if (list.index_of(h) < 0) {
            const std::string dir = directory_with_slash(path);
            const uint32_t dir_hash = hash::wyhash32(dir);
            if (directory_is_watched_with(dir) && list.index_of(dir_hash) < 0) {
                const Fd dir_fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
                if (dir_fd < 0) {
                    ::close(fd);
                    return false;
                }
                // list.size() is the index that the append right after it will give the entry, so
                // the two calls must stay together, in this order, under one lock.
                register_fd(dir_fd, list.size());
                list.append(dir, nullptr, dir_hash, dir_fd, parent_hash_of(dir), loader_file, WatchItemKind::directory);
            }
            register_fd(fd, list.size());
            list.append(z, nullptr, h, fd, dir_hash, loader, WatchItemKind::file);
        }
    }
    // If another caller added the path first, its entry holds a different descriptor and this one
    // is spare.
    std::lock_guard guard(lock);
    const int64_t index = list.index_of(h);
    if (index < 0 || list.fd[size_t(index)] != fd)
        ::close(fd);
    return true;
}

// `h` must be the wyhash32 of `path`, or later lookups miss the entry. The list takes over a
// descriptor passed in once the entry is appended; when the hash is already listed or an error
// comes back, it stays with the caller. Pass fd_none to have the file opened here.
Maybe<void> Watcher::add_file_with_fd(Fd fd, std::string_view path, uint32_t h, uint8_t loader, const PackageJSON* package)
{
    std::lock_guard guard(lock);
    if (list.index_of(h) >= 0)
        return {};
    const bool opened_here = fd == fd_none;
    if (opened_here) {
        if (path.size() >= 1024)
            return std::unexpected(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
        const std::string z(path);
        fd = ::open(z.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(SysError::with_path(errno, SyscallTag::open, path));
    }
    const std::string dir = directory_with_slash(path);
    const uint32_t dir_hash = hash::wyhash32(dir);
    if (directory_is_watched_with(dir) && list.index_of(dir_hash) < 0) {
        auto appended = append_directory(fd_none, dir, dir_hash);
        if (!appended) {
            if (opened_here)
                ::close(fd);
            return std::unexpected(std::move(appended.error()));
        }
    }
    register_fd(fd, list.size());
    list.append(std::string(path), package, h, fd, dir_hash, loader, WatchItemKind::file);
    return {};
}

// Neither looks for an existing entry nor takes the lock, so the caller does both first. `path`
// should end with "/" for its hash to match the parent hash of its files.
Maybe<uint32_t> Watcher::append_directory(Fd fd, std::string_view path, uint32_t h)
{
    if (fd == fd_none) {
        if (path.size() >= 1024)
            return std::unexpected(SysError::with_path(ENAMETOOLONG, SyscallTag::open, path));
        const std::string z(path);
        fd = ::open(z.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(SysError::with_path(errno, SyscallTag::open, path));
    }
    const uint32_t index = uint32_t(list.size());
    register_fd(fd, index);
    list.append(std::string(path), nullptr, h, fd, parent_hash_of(path), loader_file, WatchItemKind::directory);
    return index;
}

void Watcher::add_missed_directory(std::string_view path, Fd fd)
{
    if ((path.size() > 11 && path.find("node_modules") != std::string_view::npos) || top_level_dir_.empty()
        || path.find(top_level_dir_) == std::string_view::npos)
        return;
    // Directory entries end with "/", as the ones files bring along do, so that a directory reached
    // both ways is one entry and its files' parent hashes match it.
    std::string dir(path);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    const uint32_t h = hash::wyhash32(dir);
    std::lock_guard guard(lock);
    if (list.index_of(h) >= 0)
        return;
    if (fd == fd_none) {
        if (dir.size() >= 1024)
            return;
        fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
    }
    register_fd(fd, list.size());
    list.append(std::move(dir), nullptr, h, fd, parent_hash_of(path), loader_file, WatchItemKind::directory);
}

// Only notes the index; the list does not change until flush_evictions(). False means that
// max_evictions are already waiting and this one was not noted.
bool Watcher::queue_eviction(uint16_t index)
{
    if (evictions_.size() >= max_evictions)
        return false;
    evictions_.push_back(index);
    return true;
}

// Works from the highest index down, so a removal never moves an entry that is still to be
// removed. With five entries and evictions 1 and 3, entry 4 moves to 3, then to 1, and is
// registered again after each move. It takes no lock, so the caller must hold it.
void Watcher::flush_evictions()
{
    if (evictions_.empty())
        return;
    std::sort(evictions_.begin(), evictions_.end(), std::greater<uint16_t>());
    auto each = [&](auto&& act) {
        int previous = -1;
        for (uint16_t index : evictions_) {
            // Sorting put equal indexes side by side, so comparing with the previous one drops
            // duplicates; without that, a second removal would hit the entry just moved in.
            if (int(index) == previous || index >= list.size()) {
                previous = index;
                continue;
            }
            previous = index;
            act(index);
        }
    };
    each([&](uint16_t index) {
        close_fd(kqueue_, list.fd[index]);
        list.fd[index] = fd_none;
    });
    each([&](uint16_t index) {
        const bool was_last = size_t(index) + 1 == list.size();
        list.swap_remove(index);
        // Registering again replaces the old index in the descriptor's user data; otherwise its
        // events would go to the wrong entry.
        if (!was_last && list.fd[index] != fd_none)
            register_fd(list.fd[index], index);
    });
    evictions_.clear();
}

// A watched file that was replaced or removed gets its path reopened once a file is there again, so
// that an editor's save by rename keeps the file watched.
void Watcher::revive_stale(uint32_t parent_hash, bool any)
{
    for (size_t i = 0; i < list.size(); i++) {
        if (!list.stale[i] || list.kind[i] != WatchItemKind::file || (!any && list.parent_hash[i] != parent_hash))
            continue;
        // An entry whose path cannot be opened stays stale and is tried again the next time its
        // directory changes.
        const Fd fresh = ::open(list.path[i].c_str(), plat::O_EVTONLY);
        if (fresh < 0)
            continue;
        struct stat old_status {}, new_status {};
        // Inode and device tell whether the path still leads to the file already open. A link
        // count of 0 means that file was deleted, even though its descriptor still works, so it
        // does not count as the same.
        const bool same = list.fd[i] >= 0 && ::fstat(list.fd[i], &old_status) == 0 && ::fstat(fresh, &new_status) == 0
            && old_status.st_ino == new_status.st_ino && old_status.st_dev == new_status.st_dev && old_status.st_nlink > 0;
        if (same) {
            ::close(fresh);
            list.stale[i] = 0;
            continue;
        }
        close_fd(kqueue_, list.fd[i]);
        list.fd[i] = fresh;
        list.stale[i] = 0;
        register_fd(fresh, i);
    }
}

// Waits for events, folds them into a batch and passes it to on_update_ with the lock held, so
// entries stay put unless the callback itself changes them. Runs until stop() clears running_,
// then destroys the watcher, so nothing may touch it afterwards.
void Watcher::thread_main()
{
    thread_started_.store(true, std::memory_order_release);
    plat::set_current_thread_name("File Watcher");
    plat::kevent64_s events[max_events];
    while (running_.load(std::memory_order_acquire)) {
        if (kqueue_ < 0) {
            std::fputs("internal error: KEventWatcher has an invalid file descriptor\n", stderr);
            std::abort();
        }
        int count = plat::kevent64(kqueue_, nullptr, 0, events, int(max_events), 0, nullptr);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            count = 0;
        }
        if (count < 64) {
            // Waits up to another 100000 ns, a tenth of a millisecond, so that changes made in
            // quick succession can land in the same batch.
            const timespec burst {0, 100000};
            const int more = plat::kevent64(kqueue_, nullptr, 0, events + count, int(max_events) - count, 0, &burst);
            if (more > 0)
                count += more;
        }
        WatchEvent batch[max_events];
        size_t batch_count = 0;
        uint64_t previous = 0;
        bool woken = false;
        for (int i = 0; i < count; i++) {
            const plat::kevent64_s& event = events[i];
            if (event.udata == wake_user_data) {
                woken = true;
                char drain[64];
                while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
                }
                continue;
            }
            uint8_t op = 0;
            if (event.fflags & plat::NOTE_DELETE)
                op |= watch_delete;
            if (event.fflags & plat::NOTE_ATTRIB)
                op |= watch_metadata;
            if (event.fflags & (plat::NOTE_LINK | plat::NOTE_RENAME))
                op |= watch_rename;
            if (event.fflags & plat::NOTE_WRITE)
                op |= watch_write;
            // Neighbouring events of one entry become one with all their bits: a write then a
            // delete on index 3 give a single event with watch_write | watch_delete. Equal indexes
            // with another between them stay separate. The batch_count test is needed because
            // `previous` starts at 0, itself a valid index.
            if (batch_count > 0 && event.udata == previous) {
                batch[batch_count - 1].op |= op;
            } else {
                batch[batch_count].index = uint16_t(event.udata & 0xffff);
                batch[batch_count].op = op;
                batch_count++;
            }
            previous = event.udata;
        }
        if (woken && !running_.load(std::memory_order_acquire))
            break;
        std::lock_guard guard(lock);
        // Checked again because stop() may have run while this thread waited for the lock. The
        // break also releases the guard, which destroy() needs in order to take the lock.
        if (!running_.load(std::memory_order_acquire))
            break;
        // Replaced files are marked before the consumer sees the batch; their paths are reopened after it.
        std::vector<uint32_t> replaced_hashes;
        // Hashes are kept instead of indexes, since evictions during the callback would move other
        // entries.
        std::vector<uint32_t> touched_directories;
        for (size_t i = 0; i < batch_count; i++) {
            const WatchEvent& event = batch[i];
            if (event.index >= list.size())
                continue;
            if (list.kind[event.index] == WatchItemKind::file && (event.op & (watch_delete | watch_rename)))
                replaced_hashes.push_back(list.hash[event.index]);
            else if (list.kind[event.index] == WatchItemKind::directory)
                touched_directories.push_back(list.hash[event.index]);
        }
        std::vector<WatchEvent> copy(batch, batch + batch_count);
        WatcherTrace::write_batch(list, copy.data(), copy.size(), changed_names_);
        if (on_update_)
            on_update_(context_, copy.data(), copy.size(), changed_names_, copy.size(), list);
        for (uint32_t h : replaced_hashes)
            if (int64_t index = list.index_of(h); index >= 0)
                list.stale[size_t(index)] = 1;
        // Tries every stale file at once, for a rename may already have put the new file in place;
        // the ones still missing wait for their directory's next event.
        if (!replaced_hashes.empty())
            revive_stale(0, true);
        for (uint32_t h : touched_directories)
            revive_stale(h, false);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    destroy();
}

void Watcher::destroy()
{
    // A stop in progress on another thread releases the lock before the record goes away.
    { std::lock_guard guard(lock); }
    if (close_descriptors_on_exit_.load(std::memory_order_acquire)) {
        for (Fd fd : list.fd)
            close_fd(kqueue_, fd);
    }
    {
        TraceState& trace = trace_state();
        std::lock_guard guard(trace.lock);
        if (trace.open && trace.fd > 2)
            ::close(trace.fd);
        trace.open = false;
        trace.fd = -1;
    }
    if (kqueue_ >= 0)
        plat::kqueue_close(kqueue_);
    for (int& end : wake_pipe_)
        if (end >= 0)
            ::close(end);
    delete this;
}

// With a thread started or starting, this only sets flags and wakes it, and the thread deletes the
// watcher; otherwise it is deleted here. Either way the caller must not use the pointer again.
void Watcher::stop()
{
    if (thread_started_.load(std::memory_order_acquire) || thread_spawned_.load(std::memory_order_acquire)) {
        // Everything happens under the lock: once it is released the thread may free the watcher.
        std::lock_guard guard(lock);
        // Set before running_, so a thread that sees running_ cleared also sees this flag.
        close_descriptors_on_exit_.store(true, std::memory_order_release);
        running_.store(false, std::memory_order_release);
        if (wake_pipe_[1] >= 0) {
            const char byte = 1;
            (void)!::write(wake_pipe_[1], &byte, 1);
        }
        return;
    }
    if (running_.load(std::memory_order_acquire)) {
        for (Fd fd : list.fd)
            close_fd(kqueue_, fd);
    }
    if (kqueue_ >= 0)
        plat::kqueue_close(kqueue_);
    for (int& end : wake_pipe_)
        if (end >= 0)
            ::close(end);
    delete this;
}

void WatcherTrace::open()
{
    TraceState& trace = trace_state();
    std::lock_guard guard(trace.lock);
    if (trace.open)
        return;
    // The environment is read once per process; a missing variable is remembered as well, and
    // tracing then stays off.
    if (!trace.looked_up) {
        trace.looked_up = true;
        if (auto value = EnvMap::process().get("KIV_WATCHER_TRACE"))
            trace.path = std::string(*value);
    }
    if (!trace.path || trace.path->empty() || trace.path->size() >= 1024)
        return;
    const int fd = ::open(trace.path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        trace.open = true;
        trace.fd = fd;
    }
}

void WatcherTrace::write_batch(const WatchList& list, const WatchEvent* events, size_t count,
                               const std::optional<std::string>* names)
{
    TraceState& trace = trace_state();
    std::lock_guard guard(trace.lock);
    if (!trace.open)
        return;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The timestamp is in milliseconds: 5 s and 250000000 ns give 5250. Each batch is a single
    // JSON object on one line.
    std::string line = "{\"timestamp\":" + std::to_string(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000)
        + ",\"files\":{";
    // The position of a name is its bit number in `op`, so the order must match the watch_*
    // values.
    static constexpr const char* op_names[] = {"delete", "metadata", "rename", "write", "move_to", "create"};
    for (size_t i = 0; i < count; i++) {
        if (i)
            line += ',';
        json_string(line, events[i].index < list.size() ? std::string_view(list.path[events[i].index]) : "(unknown)");
        line += ":{\"events\":[";
        bool first = true;
        for (int bit = 0; bit < 6; bit++) {
            if (!(events[i].op & (1 << bit)))
                continue;
            if (!first)
                line += ',';
            first = false;
            json_string(line, op_names[bit]);
        }
        line += ']';
        if (events[i].name_count) {
            std::string changed;
            for (size_t n = events[i].name_offset; n < size_t(events[i].name_offset) + events[i].name_count && n < 128; n++) {
                if (!names[n] || names[n]->empty())
                    continue;
                if (!changed.empty())
                    changed += ',';
                json_string(changed, *names[n]);
            }
            if (!changed.empty())
                line += ",\"changed\":[" + changed + "]";
        }
        line += '}';
    }
    line += "}}\n";
    size_t written = 0;
    // write() may take only part of the line, so the rest is sent in further rounds. An
    // interrupted call is repeated; any other error is reported and drops the rest of the line.
    while (written < line.size()) {
        const ssize_t n = ::write(trace.fd, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::string message = Output::pretty_fmt("<r><red>Failed to flush watcher trace file<r><d>:<r> ", Output::stderr_colors);
            message += AnyError::name(AnyError::from_errno(errno));
            message += '\n';
            Output::write_str(false, message);
            return;
        }
        written += size_t(n);
    }
}

} // namespace kiv::resolver
