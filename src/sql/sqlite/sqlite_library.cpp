#include "sql/sqlite/sqlite_library.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace kiv::sqlite {

Functions api;

namespace {

std::mutex load_lock;
bool loaded = false;
std::string custom_path;
std::atomic<int64_t> bytes_in_use { 0 };

// The answers of a library built without these features.
int no_extended_result_codes(sqlite3*, int) { return 0; }
int no_extended_errcode(sqlite3*) { return 0; }
int no_error_offset(sqlite3*) { return -1; }
sqlite3_int64 no_memory_used() { return 0; }

void install_fallbacks(Functions& table)
{
    if (!table.sqlite3_extended_result_codes)
        table.sqlite3_extended_result_codes = no_extended_result_codes;
    if (!table.sqlite3_extended_errcode)
        table.sqlite3_extended_errcode = no_extended_errcode;
    if (!table.sqlite3_error_offset)
        table.sqlite3_error_offset = no_error_offset;
    if (!table.sqlite3_memory_used)
        table.sqlite3_memory_used = no_memory_used;
}

Functions linked_functions()
{
    Functions table;
#define KIV_SQLITE_LINKED(name, optional) table.name = &::name;
    KIV_SQLITE_FUNCTIONS(KIV_SQLITE_LINKED)
#undef KIV_SQLITE_LINKED
    return table;
}

// A library missing a function the binding calls would be called through an empty pointer, so such
// a library is refused with the first missing name.
bool functions_of(void* library, Functions& table, std::string& error)
{
#define KIV_SQLITE_RESOLVE(name, optional)                                                   \
    table.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                 \
    if (!table.name && !(optional)) {                                                        \
        error = "SQLite library has no function " #name;                                     \
        return false;                                                                        \
    }
    KIV_SQLITE_FUNCTIONS(KIV_SQLITE_RESOLVE)
#undef KIV_SQLITE_RESOLVE
    install_fallbacks(table);
    return true;
}

bool load_locked(std::string& error)
{
    if (loaded)
        return true;
    if (custom_path.empty()) {
        api = linked_functions();
        loaded = true;
        return true;
    }
    // Loaded for good: SQLite is never unloaded, so the handle is not kept.
    void* library = dlopen(custom_path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        error = text ? text : "cannot load the SQLite library";
        return false;
    }
    Functions table;
    if (!functions_of(library, table, error)) {
        dlclose(library);
        return false;
    }
    api = table;
    loaded = true;
    return true;
}

size_t block_size(void* block) { return block ? malloc_usable_size(block) : 0; }

void* counted_malloc(int bytes)
{
    void* block = malloc(static_cast<size_t>(bytes));
    bytes_in_use.fetch_add(static_cast<int64_t>(block_size(block)), std::memory_order_relaxed);
    return block;
}

void counted_free(void* block)
{
    bytes_in_use.fetch_sub(static_cast<int64_t>(block_size(block)), std::memory_order_relaxed);
    free(block);
}

void* counted_realloc(void* block, int bytes)
{
    size_t before = block_size(block);
    void* moved = realloc(block, static_cast<size_t>(bytes));
    if (!moved)
        return nullptr;
    bytes_in_use.fetch_add(static_cast<int64_t>(block_size(moved)) - static_cast<int64_t>(before), std::memory_order_relaxed);
    return moved;
}

int counted_size(void* block) { return static_cast<int>(block_size(block)); }
int rounded_size(int bytes) { return bytes; }
int memory_init(void*) { return 0; }
void memory_shutdown(void*) { }

const sqlite3_mem_methods counting_methods = {
    counted_malloc, counted_free, counted_realloc, counted_size, rounded_size, memory_init, memory_shutdown, nullptr,
};

}  // namespace

bool is_loaded()
{
    std::lock_guard guard(load_lock);
    return loaded;
}

bool load(std::string& error)
{
    std::lock_guard guard(load_lock);
    return load_locked(error);
}

bool use_library_at(std::string_view path, std::string& error, bool& already)
{
    std::lock_guard guard(load_lock);
    already = loaded;
    if (loaded)
        return false;
    custom_path.assign(path);
    return load_locked(error);
}

void configure_once()
{
    static std::once_flag configured;
    std::call_once(configured, [] {
        // Config calls succeed only before the library's first initialisation; a library another
        // part of the process already started refuses them and keeps its own allocator.
        api.sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        // The hooks below count what SQLite holds; its own count would take a lock on every
        // allocation.
        api.sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        api.sqlite3_config(SQLITE_CONFIG_MALLOC, &counting_methods);
    });
}

int64_t memory_in_use() { return bytes_in_use.load(std::memory_order_relaxed); }

int connection_flags(int requested)
{
    return requested & SQLITE_OPEN_FULLMUTEX ? requested : requested | SQLITE_OPEN_NOMUTEX;
}

}  // namespace kiv::sqlite
