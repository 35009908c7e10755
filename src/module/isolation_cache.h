#pragma once
// Engine source providers kept across the fresh global objects of isolated test runs, keyed by
// module key, so that a later global object reuses a transpiled module instead of reading and
// transpiling the file again. One table per engine VM, used on that VM's thread only. Engine-facing.

#include <cstdint>

#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/Forward.h>

#include "module/resolved_source.h"

namespace JSC {
class SourceProvider;
class VM;
class JSGlobalObject;
class CallFrame;
}  // namespace JSC

namespace kiv::module_loader {

// Only ordinary module text enters the table (tags PlainSource, EsmByType, CommonJsByType,
// GeneratedModule); data documents, exported values and built-in modules never do.
bool is_isolation_cacheable_tag(uint32_t tag);

class IsolationSourceProviderCache {
public:
    // The stored provider for `key` without a new reference, or null.
    static JSC::SourceProvider* get(JSC::VM& vm, const WTF::String& key);
    // Stores `provider` under `key` when `tag` is admitted; the first provider of a key stays.
    static void add(JSC::VM& vm, const WTF::String& key, JSC::SourceProvider& provider, uint32_t tag);
    static void remove(JSC::VM& vm, const WTF::String& key);
    // Empties the table at once, then drops every key and provider.
    static void clear(JSC::VM& vm);
    // Entries of the calling thread's table (for tests).
    static unsigned size(JSC::VM& vm);
};

// Whether the loader consults and fills the table now: a test run in isolation mode, unless
// KIV_FEATURE_FLAG_DISABLE_ISOLATION_SOURCE_CACHE is set; never for an import with a `type`
// attribute.
bool isolation_cache_applies(bool has_type_attribute);

// The name of a provider's source type as `isolatedModuleCacheSourceType` reports it:
// "KivTranspiledModule", "Module", "Program" or "Unknown".
WTF::ASCIILiteral isolation_source_type_name(const JSC::SourceProvider& provider);

// `evictIsolationSourceProviderCache(key)`: removes one key, or with no argument (or undefined)
// clears the table; undefined.
JSC::EncodedJSValue jsFunctionEvictIsolationSourceProviderCache(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
// `isolatedModuleCacheSourceType(key)`: null when `key` has no entry, else the source type's name.
JSC::EncodedJSValue jsFunctionIsolatedModuleCacheSourceType(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

}  // namespace kiv::module_loader
