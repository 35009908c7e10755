/*
 * Keeps a per-thread map from module key to source provider, bound to one engine VM at a time. The
 * cache operations reach it through table_of, which drops the map when a different VM appears; the
 * first accepted add creates it. None of them consults isolation_cache_applies, so callers must
 * ask that first. The two script functions at the end evict entries and report a stored provider's
 * source type.
 */
#include "module/isolation_cache.h"

#include <JavaScriptCore/CallFrame.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/HashMap.h>
#include <wtf/text/StringHash.h>

#include "module/fetch_state.h"
#include "sys/env_switches.h"

namespace kiv::module_loader {

namespace {

struct Table {
    JSC::VM* vm = nullptr;
    // Each Ref owns a reference, so a provider outlives the global object that first loaded it.
    std::unique_ptr<WTF::HashMap<WTF::String, WTF::Ref<JSC::SourceProvider>>> map;
};

// One engine VM per script thread: the table lives with the thread and names its VM.
Table& table_of(JSC::VM& vm)
{
    thread_local Table table;
    // Providers of one VM must not reach another, so whichever operation notices the change, even
    // get or size, discards them.
    if (table.vm != &vm) {
        table.map.reset();
        table.vm = &vm;
    }
    return table;
}

}  // namespace

bool is_isolation_cacheable_tag(uint32_t tag)
{
    return tag == uint32_t(ResolvedSourceTag::PlainSource) || tag == uint32_t(ResolvedSourceTag::EsmByType)
        || tag == uint32_t(ResolvedSourceTag::CommonJsByType) || tag == uint32_t(ResolvedSourceTag::GeneratedModule);
}

JSC::SourceProvider* IsolationSourceProviderCache::get(JSC::VM& vm, const WTF::String& key)
{
    Table& table = table_of(vm);
    // WTF's hash table uses the null string to mark empty buckets, so it cannot be a key; add and
    // remove check likewise.
    if (!table.map || key.isNull())
        return nullptr;
    auto found = table.map->find(key);
    return found == table.map->end() ? nullptr : found->value.ptr();
}

void IsolationSourceProviderCache::add(JSC::VM& vm, const WTF::String& key, JSC::SourceProvider& provider, uint32_t tag)
{
    if (!is_isolation_cacheable_tag(tag) || key.isNull())
        return;
    Table& table = table_of(vm);
    if (!table.map)
        table.map = std::make_unique<WTF::HashMap<WTF::String, WTF::Ref<JSC::SourceProvider>>>();
    // HashMap::add leaves an existing entry alone, so a changed module replaces an old one only
    // after remove or clear. The isolated copy shares no buffer with the caller's string.
    table.map->add(key.isolatedCopy(), WTF::Ref<JSC::SourceProvider>(provider));
}

void IsolationSourceProviderCache::remove(JSC::VM& vm, const WTF::String& key)
{
    Table& table = table_of(vm);
    if (table.map && !key.isNull())
        table.map->remove(key);
}

void IsolationSourceProviderCache::clear(JSC::VM& vm)
{
    Table& table = table_of(vm);
    // The table is empty before any entry is released.
    auto old = std::move(table.map);
    // Code run by a provider's destruction sees no map here, not one being torn down.
    old.reset();
}

unsigned IsolationSourceProviderCache::size(JSC::VM& vm)
{
    Table& table = table_of(vm);
    return table.map ? table.map->size() : 0;
}

bool isolation_cache_applies(bool has_type_attribute)
{
    if (has_type_attribute || !test_run_active.load(std::memory_order_relaxed) || !loader_state().test_isolation)
        return false;
    return !env_var::KIV_FEATURE_FLAG_DISABLE_ISOLATION_SOURCE_CACHE();
}

WTF::ASCIILiteral isolation_source_type_name(const JSC::SourceProvider& provider)
{
    switch (provider.sourceType()) {
    case JSC::SourceProviderSourceType::Program: return "Program"_s;
    case JSC::SourceProviderSourceType::Module: return "Module"_s;
    case JSC::SourceProviderSourceType::KivTranspiledModule: return "KivTranspiledModule"_s;
    default: return "Unknown"_s;
    }
}

JSC::EncodedJSValue jsFunctionEvictIsolationSourceProviderCache(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing argument reads as undefined and so clears everything, while null becomes the text
    // "null" and removes just that key.
    JSC::JSValue key = frame->argument(0);
    if (key.isUndefined()) {
        IsolationSourceProviderCache::clear(vm);
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    WTF::String text = key.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    IsolationSourceProviderCache::remove(vm, text);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC::EncodedJSValue jsFunctionIsolatedModuleCacheSourceType(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A missing argument has no special meaning here: it is looked up as the text "undefined".
    WTF::String key = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::SourceProvider* provider = IsolationSourceProviderCache::get(vm, key);
    if (!provider)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String(isolation_source_type_name(*provider))));
}

}  // namespace kiv::module_loader
