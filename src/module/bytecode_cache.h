#pragma once
// Compiled code of transpiled modules, kept beside the transpiler cache: the engine otherwise parses
// every module twice per run (a CommonJS wrapper once as a program and again when it is called; an ES
// module for its record and again for its code). A file "<cache directory>/<16 hex digits>.jsc" named
// by the content hash of the printed text holds the engine's serialized code of that text; a
// provider that offers it lets the engine decode instead of parsing. The engine checks the text,
// the code kind and its own build before it uses the bytes, so a stale or foreign file only costs
// the parse it would have done anyway.
//
// Files are written on the worker pool after a load that found none, through a uniquely named
// temporary file moved onto the name, each thread with its own engine VM used for nothing else.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <wtf/Forward.h>

namespace JSC {
class CachedBytecode;
class SourceOrigin;
class SourceProvider;
enum class SourceProviderSourceType : uint8_t;
}  // namespace JSC

namespace kiv::module_loader {

// Serialized code of an ES module / a program (a CommonJS wrapper) whose text is the 8-bit
// `bytes`; true with the bytes in `out`, `out_length` and a handle to give back to
// `release_bytecode_cache`. False when the engine cannot compile the text (nothing is thrown).
bool generate_module_bytecode(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle);
bool generate_commonjs_bytecode(std::string_view source_url, const uint8_t* bytes, size_t length, const uint8_t** out, size_t* out_length, void** handle);
void release_bytecode_cache(void* handle);

// "<cache directory>/<16 hex digits>.jsc" for the printed text whose content hash is `output_hash`,
// under this engine build; empty when the transpiler cache is off.
std::string bytecode_cache_path(uint64_t output_hash);

// Compiles the printed text (UTF-8) on the worker pool and stores the code at `path`. A file that
// already exists is left alone.
void queue_bytecode_cache_write(std::string path, std::string text, std::string source_url, bool is_module);

// A provider of `text` that offers the engine the code stored at `bytecode_path` (read when the
// engine first asks; a missing or unreadable file offers nothing).
WTF::Ref<JSC::SourceProvider> create_bytecode_cached_provider(const WTF::String& text, const JSC::SourceOrigin& origin,
                                                               const WTF::String& source_url, JSC::SourceProviderSourceType type,
                                                               std::string bytecode_path);

// The compiled code stored at `path` as the engine takes it, or null when there is none.
WTF::RefPtr<JSC::CachedBytecode> load_bytecode_cache(const std::string& path);

// Writes still running on the pool (tests wait for them).
size_t bytecode_cache_writes_in_flight();

}  // namespace kiv::module_loader
