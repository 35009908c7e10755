#pragma once
// Visits every entry below a directory, depth first, skipping entries by name: file names, directory
// names (whose subtree is then not visited), and both lists for symbolic links.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/dir_iterator.h"
#include "sys/sys_error.h"

namespace kiv {

struct WalkerEntry {
    std::string_view basename;
    std::string_view path; // relative to the starting directory; a NUL follows it
    Fd dir = fd_none;      // the directory that holds the entry
    EntryKind kind = EntryKind::unknown;
};

struct WalkerFrame {
    Fd fd = fd_none;
    std::unique_ptr<DirIterator> iterator;
    size_t name_end = 0;
};

class Walker {
public:
    // The starting descriptor stays the caller's; the walker never closes it.
    static Walker init(Fd start, std::span<const std::string_view> skip_files, std::span<const std::string_view> skip_dirs);

    Walker(Walker&&) = default;
    Walker& operator=(Walker&&) = delete;
    ~Walker() { release(); }

    // The next entry (a directory before its contents), nothing at the end, or a failure.
    Maybe<std::optional<WalkerEntry>> next();

    // Closes every descriptor the walker opened and frees its memory; a second call does nothing.
    void release();

    // When set, entries whose kind the listing does not give are examined with fstatat.
    bool resolve_unknown = false;

private:
    Walker() = default;
    bool skipped(std::string_view name, size_t from, size_t to) const;

    std::vector<WalkerFrame> m_stack;
    std::string m_name_buffer;
    std::vector<uint64_t> m_skip_hashes;
    size_t m_file_skip_end = 0; // file names are [0, m_file_skip_end), directory names the rest
    uint64_t m_seed = 0;
};

} // namespace kiv
