#pragma once
// The bundler plugin object's class and its filter and hook lists (bundler_plugin.h has the flat
// interface). Engine-facing; internal to the plugins area and its tests.

#include <memory>

#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/RegExp.h>
#include <JavaScriptCore/WriteBarrier.h>
#include <JavaScriptCore/YarrFlags.h>
#include <wtf/Lock.h>
#include <wtf/Vector.h>
#include <wtf/text/WTFString.h>

#include "module/plugins/bundler_plugin.h"

namespace JSC::Yarr {
class RegularExpression;
}

namespace kiv::Kiv {

// A path filter usable on any thread: a copy of the RegExp's pattern compiled into a stand-alone
// matcher with the RegExp's flags (no lastIndex: every match starts at offset 0, a match anywhere
// counts). The matcher keeps state of its own, so one thread at a time uses it.
struct CompiledFilter {
    CompiledFilter(const WTF::String& pattern, OptionSet<JSC::Yarr::Flags> flags);
    bool matches(const WTF::String& path);

    WTF::String pattern;
    std::unique_ptr<JSC::Yarr::RegularExpression> matcher;
    WTF::Lock lock;
};
using CompiledFilterList = WTF::Vector<std::unique_ptr<CompiledFilter>>;

// Filters by namespace: the default list takes "file" and the empty namespace; the named lists are
// parallel to the names. Filled during set-up on the script thread; read without a lock afterwards.
struct NamespaceFilters {
    CompiledFilterList default_filters;
    WTF::Vector<WTF::String> names;
    WTF::Vector<CompiledFilterList> namespace_filters;

    // The list for a registration (index SIZE_MAX for the default list), made when missing.
    CompiledFilterList* list_for_append(const WTF::String& name_space, size_t* index);
    // The list a match looks at: the default list for an empty namespace, else the named one only.
    const CompiledFilterList* list_for_match(const WTF::String& name_space, size_t* index) const;
    bool has_match(const WTF::String& name_space, const WTF::String& path) const;
};

struct NativeParseCallback {
    NativeParseHook function = nullptr;
    void* external = nullptr;  // the data pointer of the registration's external, or null
    const char* name = nullptr;  // the addon's plugin name, or null
};

struct NativeParseHooks {
    NamespaceFilters filters;
    WTF::Vector<NativeParseCallback> default_callbacks;
    WTF::Vector<WTF::Vector<NativeParseCallback>> namespace_callbacks;
};

enum class BundlerRunnerSlot : uint8_t { load, resolve, setup };

class JSBundlerPlugin final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSBundlerPlugin* create(Host::GlobalObject* global, uint8_t target);
    static void destroy(JSC::JSCell* cell);

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    Host::GlobalObject* global() const { return m_global; }
    // The runner of the slot, made on first use; the empty value with an exception pending.
    JSC::JSValue runner(BundlerRunnerSlot slot);

    // Appends a native parse hook whose function is already resolved (the addon loader's side).
    void add_native_parse_hook(JSC::RegExp* filter, const WTF::String& name_space, NativeParseHook function, void* external, const char* name);
    int32_t run_native_parse_hooks(const NativeParseContextView* context, const WTF::String& name_space, const WTF::String& path, NativeParseArguments* arguments, NativeParseResult* result);

    NamespaceFilters load_filters;
    NamespaceFilters resolve_filters;
    NativeParseHooks native_parse_hooks;
    uint8_t target = 0;
    // Promises handed out by generateDeferPromise; under the cell lock (the collector reads them).
    WTF::Vector<JSC::WriteBarrier<JSC::JSPromise>> deferred_promises;
    BundlerPluginCallbacks callbacks;
    void* config = nullptr;
    bool detached = false;
    JSC::WriteBarrier<JSC::Unknown> load_runner;
    JSC::WriteBarrier<JSC::Unknown> resolve_runner;
    JSC::WriteBarrier<JSC::Unknown> setup_runner;

private:
    JSBundlerPlugin(JSC::VM& vm, JSC::Structure* structure, Host::GlobalObject* global, uint8_t target);

    Host::GlobalObject* m_global;
};

}  // namespace kiv::Kiv
