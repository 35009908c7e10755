// SQLite's engine-free core: the result-code names, the connection table and the counting allocator.
#include <gtest/gtest.h>

#include <string>

#include "sql/sqlite/database_table.h"
#include "sql/sqlite/sqlite_error_codes.h"
#include "sql/sqlite/sqlite_library.h"

namespace kiv::sqlite {
namespace {

TEST(SQLiteResultCodes, NamesPrimaryAndExtendedCodes)
{
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {
        { 0, "" }, { 1, "" }, { 100, "" }, { 101, "" }, { 99999, "" },
        { 2, "SQLITE_INTERNAL" }, { 5, "SQLITE_BUSY" }, { 8, "SQLITE_READONLY" }, { 19, "SQLITE_CONSTRAINT" },
        { 26, "SQLITE_NOTADB" }, { 28, "SQLITE_WARNING" }, { 256, "SQLITE_OK_LOAD_PERMANENTLY" },
        { 257, "SQLITE_ERROR_MISSING_COLLSEQ" }, { 2067, "SQLITE_CONSTRAINT_UNIQUE" },
        { 1555, "SQLITE_CONSTRAINT_PRIMARYKEY" }, { 5386, "SQLITE_IOERR_SHMMAP" },
        { 8714, "SQLITE_IOERR_IN_PAGE" }, { 1038, "SQLITE_CANTOPEN_CONVPATH" }, { 283, "SQLITE_NOTICE_RECOVER_WAL" },
        { 795, "SQLITE_NOTICE_RBU" }, { 279, "SQLITE_AUTH_USER" }, { 284, "SQLITE_WARNING_AUTOINDEX" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(result_code_name(c.code), std::string_view(c.name)) << c.code;
}

TEST(SQLiteLibrary, LinkedLibraryLoadsAndCountsItsMemory)
{
    std::string error;
    ASSERT_TRUE(load(error)) << error;
    configure_once();
    bool already = false;
    EXPECT_FALSE(use_library_at("/nowhere/libsqlite3.so", error, already));
    EXPECT_TRUE(already);
    sqlite3* connection = nullptr;
    int64_t before = memory_in_use();
    ASSERT_EQ(api.sqlite3_open_v2(":memory:", &connection, connection_flags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), nullptr), SQLITE_OK);
    EXPECT_GT(memory_in_use(), before);
    uint32_t first = register_database(connection);
    uint32_t second = register_database(nullptr);
    EXPECT_EQ(second, first + 1);
    DatabaseEntry* entry = lookup_database(first);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->connection, connection);
    EXPECT_EQ(lookup_database(-1), nullptr);
    EXPECT_EQ(lookup_database(second + 1), nullptr);
    // The last owner closes a connection still open.
    release_database(entry);
    EXPECT_EQ(entry->connection, nullptr);
    EXPECT_LE(memory_in_use(), before);
}

TEST(SQLiteLibrary, ConnectionFlagsKeepAnAskedForLock)
{
    EXPECT_EQ(connection_flags(SQLITE_OPEN_READONLY), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    EXPECT_EQ(connection_flags(SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
}

}  // namespace
}  // namespace kiv::sqlite
