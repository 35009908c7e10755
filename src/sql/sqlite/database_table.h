#pragma once
// The process-wide table of SQLite connections: a script holds a connection as its index here
// (its handle), handed out from 0 upward across all threads and never reused. Engine-free.

#include <atomic>
#include <cstdint>
#include <thread>

struct sqlite3;

namespace kiv::sqlite {

struct DatabaseEntry {
    // Empty once the connection is closed.
    sqlite3* connection = nullptr;
    // Raised after a statement that may change the schema ran and when a row class changes; a
    // statement whose copy differs rebuilds its column layout.
    std::atomic<int64_t> schema_version { 0 };
    // The script's database object (or nobody, after deserialize) and each statement object.
    int64_t owners = 1;
    // Connections are opened without SQLite's own locking, so only the thread that opened one
    // may reach it; a handle sent to another thread finds no entry there.
    std::thread::id thread = std::this_thread::get_id();
};

// Appends a new entry for the connection and returns its handle. Entries live for the process.
uint32_t register_database(sqlite3* connection);

// The entry of a handle, or null for a handle never handed out or opened on another thread.
DatabaseEntry* lookup_database(int64_t handle);

// Drops one owner; the last one closes a connection still open.
void release_database(DatabaseEntry* entry);

}  // namespace kiv::sqlite
