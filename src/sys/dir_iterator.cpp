/*
 * Turns the raw records that the system call writes into a DirIterator's buffer into entries with
 * a name and a kind. One call to next hands out one record and fetches another batch only when
 * index has caught up with end. The kind comes from the record's own type byte;
 * entry_kind_from_mode gives the same kinds from a stat mode, for code that examined the entry
 * itself.
 */
#include "sys/dir_iterator.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/files.h"

namespace kiv {

EntryKind entry_kind_from_dirent_type(uint8_t type)
{
    switch (type) {
    case DT_FIFO: return EntryKind::named_pipe;
    case DT_CHR: return EntryKind::character_device;
    case DT_DIR: return EntryKind::directory;
    case DT_BLK: return EntryKind::block_device;
    case DT_REG: return EntryKind::file;
    case DT_LNK: return EntryKind::sym_link;
    case DT_SOCK: return EntryKind::unix_domain_socket;
    case DT_WHT: return EntryKind::whiteout;
    default: return EntryKind::unknown;
    }
}

EntryKind entry_kind_from_mode(uint32_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO: return EntryKind::named_pipe;
    case S_IFCHR: return EntryKind::character_device;
    case S_IFDIR: return EntryKind::directory;
    case S_IFBLK: return EntryKind::block_device;
    case S_IFREG: return EntryKind::file;
    case S_IFLNK: return EntryKind::sym_link;
    case S_IFSOCK: return EntryKind::unix_domain_socket;
    default: return EntryKind::unknown;
    }
}

Maybe<std::optional<DirEntry>> DirIterator::next(Fd dir)
{
    for (;;) {
        while (index >= end) {
            if (end_reached)
                return std::optional<DirEntry>();
            end_reached = false;
            // The last four bytes of the buffer double as a flag word. They are cleared first, so
            // bytes left from an earlier batch cannot be taken for the flag.
            uint32_t flag = 0;
            std::memcpy(buffer + buffer_size - 4, &flag, 4);
            off_t base = seek_base;
            ssize_t got = plat::getdirentries64(dir, buffer, buffer_size, &base);
            seek_base = base;
            if (got == 0) {
                end_reached = true;
                return std::optional<DirEntry>();
            }
            if (got < 0)
                return fail(SysError::from_errno(errno, SyscallTag::getdirentries64));
            index = 0;
            end = static_cast<size_t>(got);
            std::memcpy(&flag, buffer + buffer_size - 4, 4);
            // The flag counts only when the records stop short of it: of 8192 bytes, got may be at
            // most 8188. It saves the extra call that would return 0.
            end_reached = got < static_cast<ssize_t>(buffer_size - 3) && flag == 1;
        }
        const char* record = buffer + index;
        uint64_t inode;
        uint16_t record_length;
        uint16_t name_length;
        std::memcpy(&inode, record, 8);
        std::memcpy(&record_length, record + 16, 2);
        std::memcpy(&name_length, record + 18, 2);
        uint8_t type = static_cast<uint8_t>(record[20]);
        index += record_length ? record_length : end; // a zero length would never advance
        std::string_view name(record + 21, name_length);
        // The index has already moved on, so a skipped record is not met again.
        if (inode == 0 || name == "." || name == "..")
            continue;
        return std::optional<DirEntry>(DirEntry {name, entry_kind_from_dirent_type(type)});
    }
}

} // namespace kiv
