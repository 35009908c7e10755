#pragma once
// The process-wide file-system entry cache: one listing per directory path and generation, one Entry
// per name, the kinds of names that the listing left open found by stat on first use, and the real
// paths of symbolic links. Records are never freed, so references into them stay valid.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/any_error.h"
#include "sys/locks.h"
#include "sys/sys_error.h"

namespace kiv::resolver {

enum class EntryKind : uint8_t { dir = 0, file = 1 };

struct Entry {
    std::atomic<const char*> abs_path_data {nullptr};
    std::atomic<uint32_t> abs_path_len {0};
    std::string_view dir;     // interned path of the directory that holds the name
    std::string_view base;    // interned name as listed
    // Real path of the entry when it differs from dir + base: the target of a symbolic link, or the
    // name joined to a symlinked directory's real path; interned; empty otherwise.
    std::atomic<const char*> symlink_data {nullptr};
    std::atomic<uint32_t> symlink_len {0};
    std::atomic<uint8_t> kind_value {uint8_t(EntryKind::file)};
    std::atomic<bool> need_stat {false};
    std::atomic<bool> is_symlink {false};

    EntryKind kind() const { return EntryKind(kind_value.load(std::memory_order_acquire)); }
    std::string_view abs_path() const
    {
        const char* data = abs_path_data.load(std::memory_order_acquire);
        return data ? std::string_view(data, abs_path_len.load(std::memory_order_relaxed)) : std::string_view();
    }
    std::string_view symlink() const
    {
        const char* data = symlink_data.load(std::memory_order_acquire);
        return data ? std::string_view(data, symlink_len.load(std::memory_order_relaxed)) : std::string_view();
    }
    void set_symlink(std::string_view interned)
    {
        symlink_len.store(uint32_t(interned.size()), std::memory_order_relaxed);
        symlink_data.store(interned.data(), std::memory_order_release);
    }
    // Two threads that fill one entry write the same interned text.
    void set_abs_path(std::string_view interned)
    {
        abs_path_len.store(uint32_t(interned.size()), std::memory_order_relaxed);
        abs_path_data.store(interned.data(), std::memory_order_release);
    }
};

struct DirEntry {
    std::string_view dir; // interned, as first read
    std::unordered_map<std::string_view, Entry*> entries;
    uint16_t generation = 0;
    // The directory's modification time when it was listed, and the time of the listing (ns since
    // the epoch; -1 when unknown): a later look at the modification time tells whether to re-read.
    int64_t mtime_ns = -1;
    int64_t listed_ns = -1;
    // A directory known only by the names asked of it (FileSystem::probe_directory): a name
    // missing from `entries` was not asked yet, and an absent one maps to null.
    bool partial = false;

    Entry* get(std::string_view name) const
    {
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : it->second;
    }
};

// A directory's slot: its listing, or the code of the failure that reading it produced.
struct EntriesOption {
    DirEntry* entries = nullptr;
    AnyErrorCode error = AnyError::none;
};

struct FileContents {
    std::string contents;
    std::string path;
};

class FileSystem {
public:
    // The process singleton; the first call fixes the top-level directory (the working directory when
    // none is given). Later calls ignore their argument.
    static FileSystem& init(std::string_view top_level_dir = {});
    static FileSystem* get();

    std::string_view top_level_dir() const { return top_level_dir_; }

    // The listing of `dir` (absolute), read when it was never read or read before `generation`.
    // Absence comes back as the error "ENOENT" or "ENOTDIR".
    EntriesOption read_directory(std::string_view dir, uint16_t generation = 0);
    // The listing already read for `dir`, without reading anything; null when there is none.
    DirEntry* cached_directory(std::string_view dir);
    // A listing of `dir` that learns each name it is asked for through `lookup` with one lstat, or
    // the full listing when one is cached. The folders above a file are asked for a handful of
    // names (package.json, tsconfig.json, node_modules); reading all of /tmp or a home folder to
    // answer them cost more than the rest of an empty script's file work. `dir` exists (it holds
    // a folder that was read).
    DirEntry* probe_directory(std::string_view dir);
    // The entry `name` of a listing, null when there is none; a probed listing looks it up once.
    Entry* lookup(DirEntry& listing, std::string_view name);
    // Forgets a directory's listing; true when there was one.
    bool bust_directory(std::string_view dir);
    // The directories below `dir` whose listing is cached (a copy of their paths).
    std::vector<std::string> listed_below(std::string_view dir);
    // False when the directory's listing is cached and the directory has not changed since it was
    // read (same modification time, read well after that time); true otherwise.
    bool listing_may_be_stale(std::string_view dir);
    // The kind of an entry whose listing left it open (symbolic links), filled in place.
    EntryKind entry_kind(Entry& entry);
    // A whole-file read (byte-order mark handled); the error is the open's or the read's.
    std::expected<FileContents, AnyErrorCode> read_file(std::string_view path);
    // The real path of a directory (symbolic links resolved), interned; the path itself on failure.
    std::string_view real_directory_path(std::string_view dir);

    // Directory reads done so far (for tests and benchmarks).
    std::atomic<uint64_t> directory_reads {0};

    Mutex directory_lock;

private:
    explicit FileSystem(std::string_view top) : top_level_dir_(top) {}
    std::string_view top_level_dir_;
    std::unordered_map<std::string_view, EntriesOption> slots_;
};

// The names under which absence shows.
bool is_absence_error(AnyErrorCode code);

} // namespace kiv::resolver
