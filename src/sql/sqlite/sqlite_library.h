#pragma once
// The SQLite library as the binding calls it: one process-wide table of the library's functions,
// filled from the SQLite linked into the executable or, when a script named one before the first
// database, from a library loaded from that path; the allocator hooks that count the bytes SQLite
// holds. Engine-free.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::sqlite {

// Every function the binding calls, in the order a loaded library is searched. Rows read a cell
// through its value object: one checked call per cell instead of one per question asked of it. X(name, optional):
// an optional entry missing from a loaded library gets a stand-in with the answer of a library
// without that feature; any other missing entry fails the load.
#define KIV_SQLITE_FUNCTIONS(X)                                        \
    X(sqlite3_open_v2, false)                                          \
    X(sqlite3_bind_blob, false)                                        \
    X(sqlite3_bind_double, false)                                      \
    X(sqlite3_bind_int, false)                                         \
    X(sqlite3_bind_int64, false)                                       \
    X(sqlite3_bind_null, false)                                        \
    X(sqlite3_bind_parameter_count, false)                             \
    X(sqlite3_bind_parameter_index, false)                             \
    X(sqlite3_bind_text, false)                                        \
    X(sqlite3_bind_text16, false)                                      \
    X(sqlite3_changes, false)                                          \
    X(sqlite3_clear_bindings, false)                                   \
    X(sqlite3_close_v2, false)                                         \
    X(sqlite3_close, false)                                            \
    X(sqlite3_file_control, false)                                     \
    X(sqlite3_column_blob, false)                                      \
    X(sqlite3_column_bytes, false)                                     \
    X(sqlite3_column_count, false)                                     \
    X(sqlite3_column_decltype, false)                                  \
    X(sqlite3_column_double, false)                                    \
    X(sqlite3_column_int, false)                                       \
    X(sqlite3_column_int64, false)                                     \
    X(sqlite3_column_name, false)                                      \
    X(sqlite3_column_text, false)                                      \
    X(sqlite3_column_type, false)                                      \
    X(sqlite3_errmsg, false)                                           \
    X(sqlite3_errstr, false)                                           \
    X(sqlite3_expanded_sql, false)                                     \
    X(sqlite3_finalize, false)                                         \
    X(sqlite3_free, false)                                             \
    X(sqlite3_get_autocommit, false)                                   \
    X(sqlite3_prepare_v3, false)                                       \
    X(sqlite3_prepare16_v3, false)                                     \
    X(sqlite3_reset, false)                                            \
    X(sqlite3_step, false)                                             \
    X(sqlite3_db_config, false)                                        \
    X(sqlite3_load_extension, false)                                   \
    X(sqlite3_serialize, false)                                        \
    X(sqlite3_deserialize, false)                                      \
    X(sqlite3_malloc64, false)                                         \
    X(sqlite3_stmt_readonly, false)                                    \
    X(sqlite3_stmt_busy, false)                                        \
    X(sqlite3_compileoption_used, false)                               \
    X(sqlite3_config, false)                                           \
    X(sqlite3_extended_result_codes, true)                             \
    X(sqlite3_extended_errcode, true)                                  \
    X(sqlite3_error_offset, true)                                      \
    X(sqlite3_memory_used, true)                                       \
    X(sqlite3_bind_parameter_name, false)                              \
    X(sqlite3_total_changes, false)                                    \
    X(sqlite3_last_insert_rowid, false)                                \
    X(sqlite3_column_value, false)                                     \
    X(sqlite3_value_type, false)                                       \
    X(sqlite3_value_int64, false)                                      \
    X(sqlite3_value_double, false)                                     \
    X(sqlite3_value_text, false)                                       \
    X(sqlite3_value_blob, false)                                       \
    X(sqlite3_value_bytes, false)

struct Functions {
#define KIV_SQLITE_MEMBER(name, optional) decltype(&::name) name = nullptr;
    KIV_SQLITE_FUNCTIONS(KIV_SQLITE_MEMBER)
#undef KIV_SQLITE_MEMBER
};

// The table; filled once `load` succeeded, never changed after.
extern Functions api;

// Whether the table is filled.
bool is_loaded();

// Fills the table (once per process; later calls return true at once): from the path given to
// `use_library_at` when one was, else from the SQLite linked in. On failure `error` gets the
// loader's text and the next call tries again.
bool load(std::string& error);

// Loads the library at `path` in place of the linked one. False with the text in `error` when a
// library is already in use ("already loaded", `already` true) or the path cannot be loaded; the
// path stays the one a later `load` tries.
bool use_library_at(std::string_view path, std::string& error, bool& already);

// Turns lookaside memory and SQLite's own memory statistics off and points its allocator at the
// counting hooks below, once per process, after the first successful load.
void configure_once();

// Bytes SQLite holds now through the counting allocator.
int64_t memory_in_use();

// The open flags a connection is opened with: the script's, with SQLite's per-connection lock left
// out unless they ask for it, since a connection serves only the thread that opened it.
int connection_flags(int requested);

}  // namespace kiv::sqlite
