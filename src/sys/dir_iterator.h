#pragma once
// Reading the entries of an open directory, 8,192 bytes of records at a time.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sys/sys_error.h"

namespace kiv {

// The kind of a directory entry; the numbers are stored and compared.
enum class EntryKind : uint8_t {
    block_device = 0,
    character_device = 1,
    directory = 2,
    named_pipe = 3,
    sym_link = 4,
    file = 5,
    unix_domain_socket = 6,
    whiteout = 7,
    unknown = 10,
};

// The kind of a DT_* directory-entry type.
EntryKind entry_kind_from_dirent_type(uint8_t type);
// The kind of a stat mode's file type.
EntryKind entry_kind_from_mode(uint32_t mode);

struct DirEntry {
    std::string_view name; // a view into the iterator's buffer, valid until the next call
    EntryKind kind = EntryKind::unknown;
};

// The state of reading one directory. The descriptor belongs to the owner and is passed to every
// call. A fresh iterator is all zeros; once it has returned the end it keeps returning it without
// asking the system.
struct DirIterator {
    static constexpr size_t buffer_size = 8192;

    alignas(8) char buffer[buffer_size];
    int64_t seek_base = 0;
    size_t index = 0;
    size_t end = 0;
    bool end_reached = false;

    DirIterator() = default;
    DirIterator(const DirIterator&) = delete;
    DirIterator& operator=(const DirIterator&) = delete;

    // The next entry ("." and ".." never), nothing at the end, or the failure of the platform call.
    Maybe<std::optional<DirEntry>> next(Fd dir);

    void reset()
    {
        seek_base = 0;
        index = 0;
        end = 0;
        end_reached = false;
    }
};

} // namespace kiv
