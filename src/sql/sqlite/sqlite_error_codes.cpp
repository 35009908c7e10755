/*
 * Turns a numeric SQLite result code into its symbolic name by binary search over a constant
 * table. The table is built at compile time and is only read afterwards, so lookups share no
 * mutable state, need no set-up call and do not touch the SQLite library. The search relies on the
 * rows staying in ascending order of code: a new row has to go in at its numeric place, or lookups
 * for it and for its neighbours can miss.
 */
#include "sql/sqlite/sqlite_error_codes.h"

#include <algorithm>
#include <iterator>

namespace kiv::sqlite {

namespace {

// One table row, filled by position, so the number comes before the name in each initialiser. The
// view points at a string literal, which lives as long as the program, so a name handed to a
// caller never dangles.
struct CodeName {
    int code;
    std::string_view name;
};

// SQLite's published numbers (an extended code is its primary code plus a multiple of 256), sorted
// by number; written out so that a library older than the header still gets its newer names.
constexpr CodeName code_names[] = {
    { 2, "SQLITE_INTERNAL" },
    { 3, "SQLITE_PERM" },
    { 4, "SQLITE_ABORT" },
    { 5, "SQLITE_BUSY" },
    { 6, "SQLITE_LOCKED" },
    { 7, "SQLITE_NOMEM" },
    { 8, "SQLITE_READONLY" },
    { 9, "SQLITE_INTERRUPT" },
    { 10, "SQLITE_IOERR" },
    { 11, "SQLITE_CORRUPT" },
    { 12, "SQLITE_NOTFOUND" },
    { 13, "SQLITE_FULL" },
    { 14, "SQLITE_CANTOPEN" },
    { 15, "SQLITE_PROTOCOL" },
    { 16, "SQLITE_EMPTY" },
    { 17, "SQLITE_SCHEMA" },
    { 18, "SQLITE_TOOBIG" },
    { 19, "SQLITE_CONSTRAINT" },
    { 20, "SQLITE_MISMATCH" },
    { 21, "SQLITE_MISUSE" },
    { 22, "SQLITE_NOLFS" },
    { 23, "SQLITE_AUTH" },
    { 24, "SQLITE_FORMAT" },
    { 25, "SQLITE_RANGE" },
    { 26, "SQLITE_NOTADB" },
    { 27, "SQLITE_NOTICE" },
    { 28, "SQLITE_WARNING" },
    { 256, "SQLITE_OK_LOAD_PERMANENTLY" },
    { 257, "SQLITE_ERROR_MISSING_COLLSEQ" },
    { 261, "SQLITE_BUSY_RECOVERY" },
    { 262, "SQLITE_LOCKED_SHAREDCACHE" },
    { 264, "SQLITE_READONLY_RECOVERY" },
    { 266, "SQLITE_IOERR_READ" },
    { 267, "SQLITE_CORRUPT_VTAB" },
    { 270, "SQLITE_CANTOPEN_NOTEMPDIR" },
    { 275, "SQLITE_CONSTRAINT_CHECK" },
    { 279, "SQLITE_AUTH_USER" },
    { 283, "SQLITE_NOTICE_RECOVER_WAL" },
    { 284, "SQLITE_WARNING_AUTOINDEX" },
    { 512, "SQLITE_OK_SYMLINK" },
    { 513, "SQLITE_ERROR_RETRY" },
    { 516, "SQLITE_ABORT_ROLLBACK" },
    { 517, "SQLITE_BUSY_SNAPSHOT" },
    { 518, "SQLITE_LOCKED_VTAB" },
    { 520, "SQLITE_READONLY_CANTLOCK" },
    { 522, "SQLITE_IOERR_SHORT_READ" },
    { 523, "SQLITE_CORRUPT_SEQUENCE" },
    { 526, "SQLITE_CANTOPEN_ISDIR" },
    { 531, "SQLITE_CONSTRAINT_COMMITHOOK" },
    { 539, "SQLITE_NOTICE_RECOVER_ROLLBACK" },
    { 769, "SQLITE_ERROR_SNAPSHOT" },
    { 773, "SQLITE_BUSY_TIMEOUT" },
    { 776, "SQLITE_READONLY_ROLLBACK" },
    { 778, "SQLITE_IOERR_WRITE" },
    { 779, "SQLITE_CORRUPT_INDEX" },
    { 782, "SQLITE_CANTOPEN_FULLPATH" },
    { 787, "SQLITE_CONSTRAINT_FOREIGNKEY" },
    { 795, "SQLITE_NOTICE_RBU" },
    { 1032, "SQLITE_READONLY_DBMOVED" },
    { 1034, "SQLITE_IOERR_FSYNC" },
    { 1038, "SQLITE_CANTOPEN_CONVPATH" },
    { 1043, "SQLITE_CONSTRAINT_FUNCTION" },
    { 1288, "SQLITE_READONLY_CANTINIT" },
    { 1290, "SQLITE_IOERR_DIR_FSYNC" },
    { 1294, "SQLITE_CANTOPEN_DIRTYWAL" },
    { 1299, "SQLITE_CONSTRAINT_NOTNULL" },
    { 1544, "SQLITE_READONLY_DIRECTORY" },
    { 1546, "SQLITE_IOERR_TRUNCATE" },
    { 1550, "SQLITE_CANTOPEN_SYMLINK" },
    { 1555, "SQLITE_CONSTRAINT_PRIMARYKEY" },
    { 1802, "SQLITE_IOERR_FSTAT" },
    { 1811, "SQLITE_CONSTRAINT_TRIGGER" },
    { 2058, "SQLITE_IOERR_UNLOCK" },
    { 2067, "SQLITE_CONSTRAINT_UNIQUE" },
    { 2314, "SQLITE_IOERR_RDLOCK" },
    { 2323, "SQLITE_CONSTRAINT_VTAB" },
    { 2570, "SQLITE_IOERR_DELETE" },
    { 2579, "SQLITE_CONSTRAINT_ROWID" },
    { 2826, "SQLITE_IOERR_BLOCKED" },
    { 2835, "SQLITE_CONSTRAINT_PINNED" },
    { 3082, "SQLITE_IOERR_NOMEM" },
    { 3091, "SQLITE_CONSTRAINT_DATATYPE" },
    { 3338, "SQLITE_IOERR_ACCESS" },
    { 3594, "SQLITE_IOERR_CHECKRESERVEDLOCK" },
    { 3850, "SQLITE_IOERR_LOCK" },
    { 4106, "SQLITE_IOERR_CLOSE" },
    { 4362, "SQLITE_IOERR_DIR_CLOSE" },
    { 4618, "SQLITE_IOERR_SHMOPEN" },
    { 4874, "SQLITE_IOERR_SHMSIZE" },
    { 5130, "SQLITE_IOERR_SHMLOCK" },
    { 5386, "SQLITE_IOERR_SHMMAP" },
    { 5642, "SQLITE_IOERR_SEEK" },
    { 5898, "SQLITE_IOERR_DELETE_NOENT" },
    { 6154, "SQLITE_IOERR_MMAP" },
    { 6410, "SQLITE_IOERR_GETTEMPPATH" },
    { 6666, "SQLITE_IOERR_CONVPATH" },
    { 6922, "SQLITE_IOERR_VNODE" },
    { 7178, "SQLITE_IOERR_AUTH" },
    { 7434, "SQLITE_IOERR_BEGIN_ATOMIC" },
    { 7690, "SQLITE_IOERR_COMMIT_ATOMIC" },
    { 7946, "SQLITE_IOERR_ROLLBACK_ATOMIC" },
    { 8202, "SQLITE_IOERR_DATA" },
    { 8458, "SQLITE_IOERR_CORRUPTFS" },
    { 8714, "SQLITE_IOERR_IN_PAGE" },
};

}  // namespace

// Matches the whole number and does not fall back to the primary code. 2067 is 19 + 8 * 256 and
// has its own row, while 3347 (19 + 13 * 256) has none and gives an empty view, not the name for
// 19. The empty view's data pointer is null, so test it for emptiness before using it as a C
// string.
std::string_view result_code_name(int code)
{
    // Finds the first row whose code is not below the wanted one, which is not necessarily a
    // match: 2067 lands on its own row, but 1000 lands on 1032.
    const CodeName* found = std::lower_bound(std::begin(code_names), std::end(code_names), code,
        [](const CodeName& row, int wanted) { return row.code < wanted; });
    // The end test must come first, since a code above 8714 yields the end pointer, which must not
    // be dereferenced. The equality test then rejects a neighbouring row, such as 1032 found for
    // 1000.
    return found != std::end(code_names) && found->code == code ? found->name : std::string_view();
}

}  // namespace kiv::sqlite
