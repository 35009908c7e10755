/*
 * Caches directory listings for the whole process, and finds out what an entry is when that is
 * first needed. read_directory fills slots_ with complete listings or remembered errors;
 * probe_directory and lookup instead ask the disk for single names when no listing is cached.
 * Slots, partial listings and the name arena change under directory_lock, while the state of an
 * Entry is atomic so that entry_kind can read it without the lock. Listings and entries handed out
 * are not freed when a slot is replaced or erased, since others may still hold pointers to them.
 */
#include "resolver/fs_cache.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "resolver/file_reads.h"
#include "resolver/resolve_path.h"
#include "resolver/stores.h"
#include "sys/dir_iterator.h"
#include "sys/syscalls.h"

namespace kiv::resolver {

namespace {

// Stored with release once the object is complete and loaded with acquire, so a thread that sees
// the pointer also sees what it points to.
std::atomic<FileSystem*> singleton {nullptr};
Mutex singleton_lock;

// Makes "/a/b" and "/a/b//" share one slot; "/" stays as it is. The result is a view into the
// caller's text.
std::string_view slot_key(std::string_view dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    return dir;
}

AnyErrorCode code_of(const SysError& error) { return AnyError::from_errno(error.errnum); }

int64_t nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// The names of listed entries, never freed (entries outlive their listings). Names are copied, not
// interned: a listing of a few thousand names spent most of its time in the interning set. Used
// only under the file system's directory lock.
struct NameArena {
    static constexpr size_t chunk_size = 64 * 1024;
    // The next unused byte of the current chunk, with `left` bytes after it.
    char* free = nullptr;
    size_t left = 0;

    // The copy has no NUL after it, so a caller that needs a C string must build one.
    std::string_view copy(std::string_view name)
    {
        if (name.size() > left) {
            // A name that does not fit and is longer than 16384 bytes gets a block of its own, and
            // the current chunk stays in use. For a shorter one a new chunk is started and the
            // rest of the old is given up, which wastes at most a quarter of it.
            const size_t size = name.size() > chunk_size / 4 ? name.size() : chunk_size;
            char* chunk = new char[size];
            if (size != chunk_size) {
                std::memcpy(chunk, name.data(), name.size());
                return std::string_view(chunk, name.size());
            }
            free = chunk;
            left = size;
        }
        std::memcpy(free, name.data(), name.size());
        std::string_view placed(free, name.size());
        free += name.size();
        left -= name.size();
        return placed;
    }
};
NameArena entry_names;

} // namespace

// True for a missing path or a parent that is not a directory. Errors of both kinds arise from
// errno values and from names, so both forms are compared; other errors, such as a denied
// permission, are not absence.
bool is_absence_error(AnyErrorCode code)
{
    static const AnyErrorCode enoent = AnyError::from_errno(ENOENT);
    static const AnyErrorCode enotdir = AnyError::from_errno(ENOTDIR);
    static const AnyErrorCode file_not_found = AnyError::from_name("FileNotFound");
    static const AnyErrorCode not_dir = AnyError::from_name("NotDir");
    return code == enoent || code == enotdir || code == file_not_found || code == not_dir;
}

// The first call fixes the top-level directory; later calls return the same object and ignore
// their argument. An empty argument means the current directory, or "/" if that cannot be read.
FileSystem& FileSystem::init(std::string_view top_level_dir)
{
    if (FileSystem* fs = singleton.load(std::memory_order_acquire))
        return *fs;
    std::lock_guard guard(singleton_lock);
    // Another thread may have created the object between the first check and the lock. The lock
    // already orders this load, so relaxed is enough.
    if (FileSystem* fs = singleton.load(std::memory_order_relaxed))
        return *fs;
    std::string top;
    if (top_level_dir.empty()) {
        char cwd[PATH_MAX];
        top = getcwd(cwd, sizeof cwd) ? cwd : "/";
    } else {
        top = top_level_dir;
    }
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    auto* fs = new FileSystem(PathStore::intern(top));
    singleton.store(fs, std::memory_order_release);
    return *fs;
}

FileSystem* FileSystem::get() { return singleton.load(std::memory_order_acquire); }

// Returns the cached slot or reads the directory while holding the lock, so threads that want the
// same directory at once cause one read.
EntriesOption FileSystem::read_directory(std::string_view dir, uint16_t generation)
{
    const std::string_view key = slot_key(dir);
    std::lock_guard guard(directory_lock);
    auto found = slots_.find(key);
    if (found != slots_.end()) {
        const EntriesOption& slot = found->second;
        // A remembered error is returned for any generation, until bust_directory erases it. A
        // listing of generation 3 serves requests up to 3, and a request for 4 reads the directory
        // again.
        if (!slot.entries || slot.entries->generation >= generation)
            return slot;
    }
    EntriesOption result;
    // This error is not remembered and does not count as a directory read.
    if (key.size() >= path::resolver_path_max) {
        result.error = AnyError::from_errno(ENAMETOOLONG);
        return result;
    }
    directory_reads.fetch_add(1, std::memory_order_relaxed);
    auto opened = sys::open_dir(key);
    // Slots and entries take the interned text, not the view into the caller's buffer.
    const std::string_view interned_key = PathStore::intern(key);
    if (!opened) {
        result.error = code_of(opened.error());
        slots_[interned_key] = result;
        return result;
    }
    // A re-read makes a new listing (readers of the old one may still be walking it) but keeps the
    // Entry records, so that references to entries stay valid.
    DirEntry* previous = found != slots_.end() ? found->second.entries : nullptr;
    auto* listing = new DirEntry;
    DirEntry fresh;
    // The listing's directory keeps the spelling of the first read, trailing slash included,
    // whereas its entries carry the trimmed key.
    fresh.dir = previous ? previous->dir : PathStore::intern(dir);
    fresh.generation = generation;
    // The time is taken before the names are read. A change during the loop then leaves the
    // directory with a later time than the recorded one, which listing_may_be_stale can notice;
    // taken afterwards, the time would hide it.
    if (auto status = sys::fstat(*opened)) {
        fresh.mtime_ns = nanoseconds(status->st_mtim);
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        fresh.listed_ns = nanoseconds(now);
    }
    DirIterator iterator;
    for (;;) {
        auto next = iterator.next(*opened);
        if (!next) {
            result.error = code_of(next.error());
            break;
        }
        if (!*next)
            break;
        const std::string_view name = (**next).name;
        const kiv::EntryKind listed = (**next).kind;
        // A name from the earlier listing keeps its record, whose state is updated in place and so
        // changes for holders of the old listing too. Names that are gone are simply not carried
        // over.
        Entry* entry = previous ? previous->get(name) : nullptr;
        if (!entry) {
            entry = new Entry;
            entry->base = entry_names.copy(name);
        }
        entry->dir = interned_key;
        switch (listed) {
        case kiv::EntryKind::directory:
            // The kind is stored before need_stat is cleared: a reader that finds need_stat false
            // goes on to use the kind.
            entry->kind_value.store(uint8_t(EntryKind::dir), std::memory_order_release);
            entry->need_stat.store(false, std::memory_order_release);
            break;
        case kiv::EntryKind::file:
            entry->kind_value.store(uint8_t(EntryKind::file), std::memory_order_release);
            entry->need_stat.store(false, std::memory_order_release);
            break;
        default:
            // For links and other kinds the listing does not tell whether a directory is behind
            // them, so entry_kind looks on first use. is_symlink is set first because it is read
            // after need_stat.
            entry->is_symlink.store(listed == kiv::EntryKind::sym_link, std::memory_order_release);
            entry->need_stat.store(true, std::memory_order_release);
            break;
        }
        // The key is the entry's own arena copy, as `name` belongs to the iterator.
        fresh.entries.emplace(entry->base, entry);
    }
    (void)sys::close(*opened);
    // An error part way through discards the whole listing, since a name missing from it would be
    // taken as absent.
    if (result.error != AnyError::none) {
        delete listing;
        slots_[interned_key] = result;
        return result;
    }
    listing->dir = fresh.dir;
    listing->entries = std::move(fresh.entries);
    listing->generation = generation;
    listing->mtime_ns = fresh.mtime_ns;
    listing->listed_ns = fresh.listed_ns;
    result.entries = listing;
    slots_[interned_key] = result;
    return result;
}

// Avoids reading a large directory when a few names are wanted. Without a cached listing it
// returns an empty partial record and does not touch the disk; that record is not entered in
// slots_, so a later call makes another one.
DirEntry* FileSystem::probe_directory(std::string_view dir)
{
    const std::string_view key = slot_key(dir);
    std::lock_guard guard(directory_lock);
    if (auto found = slots_.find(key); found != slots_.end() && found->second.entries)
        return found->second.entries;
    auto* listing = new DirEntry;
    listing->dir = PathStore::intern(key);
    listing->partial = true;
    return listing;
}

// A complete listing answers by itself, without the lock. A partial one learns one name at a time,
// and needs the lock for its map and for the name arena.
Entry* FileSystem::lookup(DirEntry& listing, std::string_view name)
{
    if (!listing.partial)
        return listing.get(name);
    std::lock_guard guard(directory_lock);
    // The stored value may be null, which means that an earlier look at this name failed.
    if (auto found = listing.entries.find(name); found != listing.entries.end())
        return found->second;
    char joined_buffer[path::resolver_path_max + 1];
    const std::string_view parts[1] = {name};
    const std::string_view joined
        = path::join_abs_into_posix(listing.dir, parts, std::span<char>(joined_buffer, path::resolver_path_max));
    const std::string z(joined);
    Entry* entry = nullptr;
    // lstat and not stat, so that a link is recorded as a link, as it is in a listing.
    if (auto status = sys::lstat(z.c_str())) {
        entry = new Entry;
        entry->base = entry_names.copy(name);
        entry->dir = listing.dir;
        // As a listing records it: directories and files are known, anything else is looked at
        // on first use.
        if (S_ISDIR(status->st_mode) || S_ISREG(status->st_mode)) {
            entry->kind_value.store(uint8_t(S_ISDIR(status->st_mode) ? EntryKind::dir : EntryKind::file),
                                    std::memory_order_release);
        } else {
            entry->is_symlink.store(S_ISLNK(status->st_mode), std::memory_order_release);
            entry->need_stat.store(true, std::memory_order_release);
        }
        listing.entries.emplace(entry->base, entry);
    } else {
        // The failure is kept as a null entry, so the next lookup of the same name in this listing
        // needs no system call.
        listing.entries.emplace(entry_names.copy(name), nullptr);
    }
    return entry;
}

// Never reads the disk. Null stands both for a directory that was not read and for one whose read
// failed.
DirEntry* FileSystem::cached_directory(std::string_view dir)
{
    std::lock_guard guard(directory_lock);
    auto found = slots_.find(slot_key(dir));
    return found == slots_.end() ? nullptr : found->second.entries;
}

// Forgets a listing or a remembered error and tells whether there was one. Unlike a re-read for a
// newer generation, the read after this finds no earlier listing and creates new Entry records.
bool FileSystem::bust_directory(std::string_view dir)
{
    const std::string_view key = slot_key(dir);
    std::lock_guard guard(directory_lock);
    // The listing record itself stays alive (others may still read it); the next read makes a new one.
    return slots_.erase(key) != 0;
}

std::vector<std::string> FileSystem::listed_below(std::string_view dir)
{
    // The added slash keeps siblings out: for "/a/b" the key "/a/b/c" matches, but "/a/bc" and
    // "/a/b" itself do not.
    const std::string prefix = std::string(slot_key(dir)) + "/";
    std::vector<std::string> found;
    std::lock_guard guard(directory_lock);
    for (const auto& [key, slot] : slots_) {
        // The keys are copied, so the caller can use them after the lock is released, even to
        // erase those slots.
        if (key.starts_with(prefix))
            found.emplace_back(key);
    }
    return found;
}

// Answers true whenever it cannot prove the listing current: nothing cached, times unknown, listed
// too soon after a change, or a failed stat.
bool FileSystem::listing_may_be_stale(std::string_view dir)
{
    // File times come from a coarse clock, and some file systems keep whole seconds: a change made
    // within this window after the listing's own change may leave the time as it was.
    constexpr int64_t racy_window_ns = 2'000'000'000;
    const std::string_view key = slot_key(dir);
    int64_t mtime = -1;
    int64_t listed = -1;
    {
        std::lock_guard guard(directory_lock);
        auto found = slots_.find(key);
        if (found == slots_.end() || !found->second.entries)
            return true;
        // Both times are copied out so that the lock is free again before the stat, which may be
        // slow.
        mtime = found->second.entries->mtime_ns;
        listed = found->second.entries->listed_ns;
    }
    // Changed at 10.0 s and listed at 11.5 s is 1.5 s apart, so it is stale without a look at the
    // disk. Listed at 12.0 s, the time on disk decides.
    if (mtime < 0 || listed < 0 || listed - mtime < racy_window_ns)
        return true;
    std::string z(key);
    auto status = sys::stat(z.c_str());
    // Any difference counts, not just a later time, because a directory's time can also be set
    // back.
    return !status || nanoseconds(status->st_mtim) != mtime;
}

// Finds the kind once and stores it in the entry; later calls return at the first check.
EntryKind FileSystem::entry_kind(Entry& entry)
{
    if (!entry.need_stat.load(std::memory_order_acquire))
        return entry.kind();
    char joined_buffer[path::resolver_path_max + 1];
    const std::string_view parts[1] = {entry.base};
    std::string_view joined = path::join_abs_into_posix(entry.dir, parts, std::span<char>(joined_buffer, path::resolver_path_max));
    std::string z(joined);
    // stat follows links, so a link to a directory counts as a directory. If it fails, as for a
    // link whose target is gone, the entry counts as a file.
    EntryKind kind = EntryKind::file;
    if (auto status = sys::stat(z.c_str()))
        kind = S_ISDIR(status->st_mode) ? EntryKind::dir : EntryKind::file;
    if (entry.is_symlink.load(std::memory_order_acquire)) {
        char real[PATH_MAX];
        if (::realpath(z.c_str(), real))
            entry.set_symlink(FileNameStore::intern(real));
    }
    // need_stat is cleared last, after the link target and the kind are in place, since other
    // threads use them as soon as they see it false.
    entry.kind_value.store(uint8_t(kind), std::memory_order_release);
    entry.need_stat.store(false, std::memory_order_release);
    return kind;
}

std::expected<FileContents, AnyErrorCode> FileSystem::read_file(std::string_view path)
{
    // Without a directory descriptor the full path is opened, and the descriptor is closed again
    // before this returns.
    auto read = FileReads::read_file_with_fd(path, fd_none, false, fd_none);
    if (!read)
        return std::unexpected(read.error());
    FileContents file;
    file.path = path;
    file.contents = std::move(read->contents);
    return file;
}

// Resolves the links in a directory's path. If that fails, for example because the directory does
// not exist, the path itself comes back without its trailing slashes.
std::string_view FileSystem::real_directory_path(std::string_view dir)
{
    std::string z(slot_key(dir));
    char real[PATH_MAX];
    if (!::realpath(z.c_str(), real))
        return PathStore::intern(z);
    return PathStore::intern(real);
}

} // namespace kiv::resolver
