#pragma once
// Compiled code of transpiled modules, kept in the transpiler cache file of their text: the engine
// otherwise parses every module twice per run (a CommonJS wrapper once as a program and again when it
// is called; an ES module for its record and again for its code). A run that finds an entry without
// code compiles the printed text on the worker pool and rewrites the entry with the engine's
// serialized code after it (transpiler_cache.h has the layout); a later run maps that code while it
// reads the entry, and the module's provider offers it to the engine, which then decodes instead of
// parsing. The engine checks the text, the code kind and its own build before it uses the bytes, so
// a stale or foreign section only costs the parse it would have done anyway.
//
// Files are rewritten through a uniquely named temporary file moved onto the name, each pool thread
// compiling with its own engine VM used for nothing else.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_list.h"

#include <wtf/Forward.h>
#include <wtf/RefPtr.h>

namespace JSC {
class CachedBytecode;
class SourceOrigin;
class SourceProvider;
enum class SourceProviderSourceType : uint8_t;
}  // namespace JSC

namespace kiv::module_loader {

class MappedCode;
struct RuntimeTranspilerCacheEntry;

// Serialized code of an ES module / a program (a CommonJS wrapper) whose text is the UTF-8
// `bytes`; true with the bytes in `out`, `out_length` and a handle to give back to
// `release_bytecode_cache`. False when the engine cannot compile the text (nothing is thrown).
bool generate_module_bytecode(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle);
bool generate_commonjs_bytecode(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle);
void release_bytecode_cache(void* handle);

// Outputs above this size keep their entry without code. Their code takes longer to make than a
// short run lasts and than the two seconds the process waits for it at exit (6 MB of output: about
// 7 s and 58 MB of code), so it was made again on every run, never written, and every cached run
// waited out the two seconds: slower than a run without the cache. Their text alone already spares
// the transpile.
inline constexpr size_t compiled_code_output_limit = 2 * 1024 * 1024;

// Compiles the output of `entry` (found in the transpiler cache without code) on the worker pool and
// stores the entry again with the code after it; nothing for an output over the limit. The entry's
// map and module information are taken over (pass the entry moved to spare the copy); `source_url`
// names the module in the engine's code.
void queue_compiled_code_write(RuntimeTranspilerCacheEntry entry, std::string_view output, std::string source_url);

// One cache entry to store off the script thread (RuntimeTranspilerCache::put takes these fields);
// the process waits for such writes at exit, for at most two seconds.
struct CacheWrite {
    uint64_t input_byte_length = 0;
    uint64_t input_hash = 0;
    uint64_t features_hash = 0;
    uint8_t module_type = 0; // 1 CommonJS
    std::string output;
    std::string source_map;
    std::string module_info;
    // The printer's own buffers, handed over instead of copies of `output` and `source_map` (a
    // large file's output and map would be copied only to be written and freed).
    ByteList printed_output;
    size_t printed_output_length = 0;
    ByteList printed_source_map;

    std::string_view output_text() const
    {
        return printed_output.empty() ? std::string_view(output) : std::string_view(printed_output.data(), printed_output_length);
    }
    std::string_view source_map_text() const { return printed_source_map.empty() ? std::string_view(source_map) : printed_source_map.view(); }
};

// Stores an entry the script thread printed on a cache writer, so the loading thread does not wait
// for the file. A load of the same text before the write is done finishes it first
// (finish_pending_write), as a second load in the same run (require.cache emptied) looks for it.
void queue_cache_write(CacheWrite write);

// When a queued write of `input_hash` has not been stored yet: stores it on this thread (or waits for
// the writer that has it) and returns true; false when there is none.
bool finish_pending_write(uint64_t input_hash);

// For a module transpiled on the worker pool: compiles the top level of its printed `output` on the
// calling thread, with the functions it calls by name (other inner functions are compiled when first
// called, as after the engine's own parse), so the script thread decodes the engine's code instead
// of parsing the text, and stores `write` (when given) on the pool. The entry goes without the code (about seven times the text): a first run
// writes only its texts, and the next run that finds the entry stores the code with it, as for any
// entry without code. Null when the engine cannot compile the text or the output is over the limit,
// or when every compiler is busy and `wait` says the script thread would wait for the job (or queues
// the compile: then the code is made later, see CompilerWait::queue_when_busy).
struct CompilerWait {
    // Set when the script thread waits for this job's record.
    const std::atomic<bool>* awaited = nullptr;
    // The module jobs in flight, this one included: the last one is what the script thread waits for.
    const std::atomic<uint32_t>* jobs_in_flight = nullptr;

    // Off where waiting would cost more than the parse it spares (a busy machine).
    bool may_block = true;
    // A pool job's compile that finds every compiler busy and may not wait is queued instead (unless
    // `awaited` is set): the next free compiler makes it, unless the engine asks for the code first.
    bool queue_when_busy = false;

    bool may_wait() const
    {
        if (!may_block)
            return false;
        if (awaited)
            return !awaited->load(std::memory_order_acquire);
        return jobs_in_flight && jobs_in_flight->load(std::memory_order_relaxed) > 1;
    }
};
std::shared_ptr<MappedCode> compile_output_code(std::string_view source_url, std::string_view output, bool commonjs, CacheWrite* write,
                                                CompilerWait wait = {});
// Whether a pool job should compile an output of this size: counts it towards the run's total,
// false until that total pays for a compiler's VM.
bool worth_compiling_off_thread(size_t output_size);

// Makes queued compiles while a compiler is free; a pool job calls it after delivering its record,
// so every compiler's holder drains the queue once its own job is done.
void drain_queued_compiles();
// Compiles queued and not made yet, withdrawn ones included (for tests).
size_t queued_compiles();
// Takes every compiler (waiting for those in use) or gives them all back (for tests).
void hold_compilers_for_testing(bool held);

// The compiled code a source provider offers the engine: turned into the engine's form once, when
// the engine first asks (the mapping is handed over then); null without code.
class LazyCachedBytecode {
public:
    LazyCachedBytecode();
    explicit LazyCachedBytecode(std::shared_ptr<MappedCode> code);
    ~LazyCachedBytecode();
    WTF::RefPtr<JSC::CachedBytecode> get() const;

private:
    mutable std::shared_ptr<MappedCode> code_;
    mutable WTF::RefPtr<JSC::CachedBytecode> bytecode_;
};

// A provider of `text` that offers the engine `code` (none: a plain provider).
WTF::Ref<JSC::SourceProvider> create_bytecode_cached_provider(const WTF::String& text, const JSC::SourceOrigin& origin,
                                                               const WTF::String& source_url, JSC::SourceProviderSourceType type,
                                                               std::shared_ptr<MappedCode> code);

// Rewrites still running on the pool (tests wait for them).
size_t bytecode_cache_writes_in_flight();

}  // namespace kiv::module_loader
