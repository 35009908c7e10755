/*
 * Keeps the connection entries in one mutex-guarded vector whose index is the script's handle.
 * Entries are not erased, so a handle still finds its entry after closing, with a null connection
 * in it.
 */
#include "sql/sqlite/database_table.h"

#include <mutex>
#include <vector>

#include "sql/sqlite/sqlite_library.h"

namespace kiv::sqlite {

namespace {

std::mutex table_lock;

std::vector<DatabaseEntry*>& entries()
{
    // Allocated once and never destroyed, so static destruction at process exit cannot take it
    // away.
    static auto* table = new std::vector<DatabaseEntry*>();
    return *table;
}

}  // namespace

uint32_t register_database(sqlite3* connection)
{
    auto* entry = new DatabaseEntry();
    entry->connection = connection;
    std::lock_guard guard(table_lock);
    entries().push_back(entry);
    return static_cast<uint32_t>(entries().size() - 1);
}

DatabaseEntry* lookup_database(int64_t handle)
{
    std::lock_guard guard(table_lock);
    if (handle < 0 || static_cast<uint64_t>(handle) >= entries().size())
        return nullptr;
    DatabaseEntry* entry = entries()[static_cast<size_t>(handle)];
    return entry->thread == std::this_thread::get_id() ? entry : nullptr;
}

void release_database(DatabaseEntry* entry)
{
    if (--entry->owners > 0)
        return;
    // Already null when the script closed the connection itself.
    if (sqlite3* connection = entry->connection) {
        entry->connection = nullptr;
        api.sqlite3_close_v2(connection);
    }
}

}  // namespace kiv::sqlite
