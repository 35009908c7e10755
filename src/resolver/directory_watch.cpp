#include "resolver/directory_watch.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/watch_open.h"
#include "resolver/watcher.h"
#include "sys/output.h"

namespace kiv::resolver {

namespace {

std::string join(std::string_view base, std::string_view name)
{
    std::string out(base);
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string with_slash(std::string_view dir)
{
    std::string out(dir);
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

std::string parent_with_slash(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string("./") : std::string(path.substr(0, slash + 1));
}

std::string_view base_name(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

DirectoryWatchLoop& DirectoryWatchLoop::get()
{
    static DirectoryWatchLoop* loop = new DirectoryWatchLoop;
    return *loop;
}

// A start that fails (no descriptor left, no thread) is not final: the watch reports the reason
// and the next one tries again, as a fresh inotify instance would.
int DirectoryWatchLoop::start_watcher()
{
    std::lock_guard guard(start_lock_);
    if (watcher_)
        return 0;
    Watcher* watcher = Watcher::create(std::string(), this, &DirectoryWatchLoop::on_update);
    int error = 0;
    if (watcher->open_kqueue() != AnyError::none)
        error = errno ? errno : ENOSYS;
    else if (!watcher->start())
        error = EAGAIN;
    if (error) {
        watcher->stop();
        return error;
    }
    watcher_ = watcher;
    return 0;
}

size_t DirectoryWatchLoop::slot_count()
{
    std::lock_guard guard(lock_);
    return slots_.size();
}

uint32_t DirectoryWatchLoop::watcher_count()
{
    std::lock_guard guard(lock_);
    return watcher_count_;
}

void DirectoryWatchLoop::read_listing(const std::string& absolute, Node& node)
{
    node.listing.clear();
    DIR* dir = ::opendir(absolute.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool is_dir = entry->d_type == DT_DIR;
        bool is_link = entry->d_type == DT_LNK;
        bool is_special = entry->d_type == DT_CHR || entry->d_type == DT_BLK || entry->d_type == DT_SOCK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            if (::lstat(join(absolute, name).c_str(), &status) == 0) {
                is_dir = S_ISDIR(status.st_mode);
                is_link = S_ISLNK(status.st_mode);
                is_special = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISSOCK(status.st_mode);
            }
        }
        node.listing.emplace(std::string(name), Stamp {uint64_t(entry->d_ino), is_dir, is_link, is_special});
    }
    ::closedir(dir);
}

bool DirectoryWatchLoop::add_node(FSEventsWatcher* owner, const std::string& absolute, std::string relative, bool is_dir)
{
    const std::string watched = is_dir ? with_slash(absolute) : absolute;
    const uint32_t h = hash::wyhash32(watched);
    auto& at_path = nodes_[h];
    for (const Node& node : at_path)
        if (node.owner == owner)
            return true;
    WatchList& list = watcher_->list;
    if (list.index_of(h) < 0) {
        if (is_dir) {
            if (!watcher_->append_directory(fd_none, watched, h))
                return false;
        } else {
            const Fd fd = ::open(absolute.c_str(), plat::O_EVTONLY);
            if (fd < 0)
                return false;
            watcher_->register_fd(fd, list.size());
            list.append(watched, nullptr, h, fd, hash::wyhash32(parent_with_slash(absolute)), Watcher::loader_file,
                        WatchItemKind::file);
        }
    }
    Node node;
    node.owner = owner;
    node.relative = std::move(relative);
    node.is_dir = is_dir;
    if (!is_dir) {
        at_path.push_back(std::move(node));
        return true;
    }
    read_listing(absolute, node);
    // Children are watched too: files for their writes, directories when the watch is recursive.
    std::vector<std::pair<std::string, bool>> children;
    for (const auto& [name, stamp] : node.listing)
        if (stamp.watched(owner->recursive))
            children.emplace_back(name, stamp.is_dir);
    const std::string prefix = node.relative;
    at_path.push_back(std::move(node));
    for (const auto& [name, child_is_dir] : children)
        add_node(owner, join(absolute, name), prefix.empty() ? name : join(prefix, name), child_is_dir);
    return true;
}

Maybe<FSEventsWatcher*> DirectoryWatchLoop::watch(std::string_view path, bool recursive, void* context,
                                                  FSEventsWatcher::OnEvent on_event, FSEventsWatcher::OnFlush on_flush)
{
    std::string absolute(path);
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    if (absolute.size() >= 1024)
        return std::unexpected(SysError::with_path(ENAMETOOLONG, SyscallTag::open, absolute));
    struct stat status {};
    if (::stat(absolute.c_str(), &status) != 0)
        return std::unexpected(SysError::with_path(errno, SyscallTag::stat, absolute));
    if (int error = start_watcher())
        return std::unexpected(SysError::with_path(error, SyscallTag::open, absolute));

    auto* registration = new FSEventsWatcher;
    registration->on_event = on_event;
    registration->on_flush = on_flush;
    registration->path = absolute;
    registration->loop = this;
    registration->context = context;
    registration->recursive = recursive;

    std::lock_guard watcher_guard(watcher_->lock);
    std::lock_guard guard(lock_);
    if (!add_node(registration, absolute, std::string(), S_ISDIR(status.st_mode))) {
        const int error = errno;
        drop_owner(registration);
        delete registration;
        return std::unexpected(SysError::with_path(error ? error : EACCES, SyscallTag::open, absolute));
    }
    // The first empty slot is reused; otherwise the array grows to twice its size, at least 4.
    if (watcher_count_ == slots_.size()) {
        if (slots_.size() == slots_.capacity())
            slots_.reserve(std::max<size_t>(4, slots_.capacity() * 2));
        slots_.push_back(registration);
    } else {
        *std::find(slots_.begin(), slots_.end(), nullptr) = registration;
    }
    watcher_count_++;
    return registration;
}

// Both locks held. Forgets the owner's nodes and stops watching paths nobody else watches.
void DirectoryWatchLoop::drop_owner(FSEventsWatcher* owner)
{
    WatchList& list = watcher_->list;
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        auto& at_path = it->second;
        std::erase_if(at_path, [&](const Node& node) { return node.owner == owner; });
        if (!at_path.empty()) {
            ++it;
            continue;
        }
        if (const int64_t index = list.index_of(it->first); index >= 0)
            watcher_->queue_eviction(uint16_t(index));
        it = nodes_.erase(it);
    }
    watcher_->flush_evictions();
}

void FSEventsWatcher::unregister()
{
    DirectoryWatchLoop& owner_loop = *loop;
    std::lock_guard watcher_guard(owner_loop.watcher_->lock);
    std::lock_guard guard(owner_loop.lock_);
    auto slot = std::find(owner_loop.slots_.begin(), owner_loop.slots_.end(), this);
    if (slot == owner_loop.slots_.end())
        return;
    *slot = nullptr;
    if (slot + 1 == owner_loop.slots_.end())
        owner_loop.slots_.pop_back();
    owner_loop.watcher_count_--;
    owner_loop.drop_owner(this);
}

void DirectoryWatchLoop::directory_changed(const std::string& absolute, Node& node,
                                           const std::vector<std::string>& names, Pending& pending)
{
    std::unordered_map<std::string, Stamp> before = std::move(node.listing);
    read_listing(absolute, node);
    FSEventsWatcher* owner = node.owner;
    const std::string prefix = node.relative;
    auto relative = [&](const std::string& name) { return prefix.empty() ? name : join(prefix, name); };
    auto report = [&](const std::string& name, bool is_dir) {
        pending.reports.push_back({owner, FSWatchEvent {FSWatchEvent::rename, relative(name), {}}, !is_dir});
    };
    std::vector<std::string> removed_dirs;
    std::vector<std::string_view> reported;
    for (const auto& [name, stamp] : before) {
        auto now = node.listing.find(name);
        if (now == node.listing.end() || now->second.inode != stamp.inode) {
            report(name, stamp.is_dir);
            reported.push_back(name);
            if (stamp.is_dir)
                removed_dirs.push_back(name);
        }
    }
    for (const auto& [name, stamp] : node.listing) {
        auto was = before.find(name);
        if (was == before.end() || was->second.inode != stamp.inode) {
            if (was == before.end()) {
                report(name, stamp.is_dir);
                reported.push_back(name);
            }
            if (stamp.watched(owner->recursive))
                pending.adds.push_back({owner, join(absolute, name), relative(name), stamp.is_dir});
        }
    }
    // An entry the listings cannot show (made and removed between two reads, or removed and made
    // again with the same inode) is reported once per kernel record, as each change happened.
    for (const std::string& name : names)
        if (std::find(reported.begin(), reported.end(), name) == reported.end())
            report(name, false);
    // A removed directory's watches go; whatever has its name now is watched afresh once the
    // evictions are flushed.
    WatchList& list = watcher_->list;
    for (const std::string& name : removed_dirs) {
        const std::string gone_prefix = with_slash(join(absolute, name));
        for (auto it = nodes_.begin(); it != nodes_.end();) {
            const int64_t index = list.index_of(it->first);
            const bool below = index >= 0 && list.path[size_t(index)].starts_with(gone_prefix);
            if (below)
                std::erase_if(it->second, [&](const Node& n) { return n.owner == owner; });
            if (below && it->second.empty()) {
                watcher_->queue_eviction(uint16_t(index));
                it = nodes_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void DirectoryWatchLoop::on_update(void* context, const WatchEvent* events, size_t count, std::optional<std::string>*,
                                   size_t, WatchList& list)
{
    auto* self = static_cast<DirectoryWatchLoop*>(context);
    std::lock_guard guard(self->lock_);
    Pending pending;
    for (size_t e = 0; e < count; e++) {
        if (events[e].index >= list.size())
            continue;
        const size_t index = events[e].index;
        const uint8_t op = events[e].op;
        auto found = self->nodes_.find(list.hash[index]);
        if (found == self->nodes_.end())
            continue;
        const std::string path = list.path[index];
        std::vector<std::string> names;
        if (op & watch_write) {
            // Lost names (an overflow) leave the listings alone to tell what changed.
            if (!self->watcher_->take_entry_names(index, names))
                names.clear();
        }
        for (Node& node : found->second) {
            if (node.is_dir && (op & watch_write)) {
                std::string dir = path;
                if (dir.size() > 1)
                    dir.pop_back();
                self->directory_changed(dir, node, names, pending);
            }
            if (!node.is_dir && !node.relative.empty() && (op & (watch_delete | watch_rename)))
                continue; // the directory's listing reports the entry
            FSWatchEvent::Kind kind;
            if (op & (watch_delete | watch_rename))
                kind = FSWatchEvent::rename;
            else if (!node.is_dir && (op & (watch_write | watch_metadata)))
                kind = FSWatchEvent::change;
            else
                continue;
            std::string name = node.relative.empty() ? std::string(base_name(path)) : node.relative;
            pending.reports.push_back({node.owner, FSWatchEvent {kind, std::move(name), {}}, !node.is_dir});
        }
    }
    // Indices of this batch's events are only stable until the evictions are flushed: new watches
    // come after, and the events are delivered once they are in place, so a consumer that sees a new
    // directory can rely on changes inside it being seen too.
    self->watcher_->flush_evictions();
    for (const PendingAdd& add : pending.adds)
        self->add_node(add.owner, add.absolute, add.relative, add.is_dir);
    std::vector<FSEventsWatcher*> delivered;
    for (PendingReport& report : pending.reports) {
        report.owner->on_event(report.owner->context, std::move(report.event), report.is_file);
        if (std::find(delivered.begin(), delivered.end(), report.owner) == delivered.end())
            delivered.push_back(report.owner);
    }
    for (FSEventsWatcher* owner : delivered)
        if (owner->on_flush)
            owner->on_flush(owner->context);
}

std::string FSWatcher::verbose_line(std::string_view path, bool is_file, bool colors)
{
    std::string line;
    if (colors)
        line += is_file ? "\x1b[0m \x1b[2mFile changed: " : "\x1b[0m \x1b[2mDir changed: ";
    else
        line += is_file ? " File changed: " : " Dir changed: ";
    line += path;
    if (colors)
        line += "\x1b[0m";
    line += '\n';
    return line;
}

uint8_t FSWatcher::enqueue_event(FSWatchEvent&& event, bool is_file)
{
    if (verbose && event.kind != FSWatchEvent::error)
        Output::write_str(false, verbose_line(event.path, is_file, stderr_colors));
    if (count == batch_size) {
        flush();
    }
    const uint8_t slot = count;
    slots[slot] = std::move(event);
    present[slot] = true;
    count++;
    return slot;
}

void FSWatcher::flush()
{
    if (count == 0)
        return;
    if (flush_batch)
        flush_batch(*this, slots, count);
    for (uint8_t i = 0; i < batch_size; i++) {
        slots[i] = FSWatchEvent {};
        present[i] = false;
    }
    count = 0;
}

} // namespace kiv::resolver
