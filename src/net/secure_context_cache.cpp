/*
 * Keeps objects findable by a 64-bit key without keeping them alive, one table for each runtime
 * global object. Get and set both turn the reserved key away and then go through cache_of, which
 * fetches the holder cell from the global's lazy values. The table inside the holder is built by
 * the first store, so a lookup made before that answers null and allocates no table.
 */
#include "net/secure_context_cache.h"

#include <memory>

#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/WeakGCMap.h>
#include <JavaScriptCore/WeakGCMapInlines.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

// Zero is a key like any other; the largest value is the table's deleted marker and is never stored.
using SecureContextTable = JSC::WeakGCMap<uint64_t, JSC::JSObject, WTF::IntHash<uint64_t>, WTF::UnsignedWithZeroKeyHashTraits<uint64_t>>;
constexpr uint64_t reserved_key = UINT64_MAX;

// The table's holder, a cell of the global object: it lives and dies with it. The table registers
// itself with the heap, which prunes entries whose objects were collected.
class SecureContextCache final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    // Cells from this space have their destructor run when they are swept; without that, the table
    // owned by m_table would leak.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static SecureContextCache* create(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        JSC::Structure* structure = JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
        // allocateCell returns raw heap memory, so the constructor runs in place, and
        // finishCreation has to follow before the cell is used.
        auto* cache = new (NotNull, JSC::allocateCell<SecureContextCache>(vm)) SecureContextCache(vm, structure);
        cache->finishCreation(vm);
        return cache;
    }

    // The heap hands over a bare cell, so the cast selects this class's destructor, which frees
    // the table.
    static void destroy(JSC::JSCell* cell) { static_cast<SecureContextCache*>(cell)->SecureContextCache::~SecureContextCache(); }

    DECLARE_INFO;

    SecureContextTable& table(JSC::VM& vm)
    {
        if (!m_table)
            m_table = std::make_unique<SecureContextTable>(vm);
        return *m_table;
    }
    SecureContextTable* existing_table() const { return m_table.get(); }

private:
    SecureContextCache(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    std::unique_ptr<SecureContextTable> m_table;
};

const JSC::ClassInfo SecureContextCache::s_info = { "SecureContextCache"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(SecureContextCache) };

SecureContextCache* cache_of(JSC::JSGlobalObject* global)
{
    // The static's initializer runs once per process, so the factory is registered a single time
    // and before the first lazyValue call below.
    static const bool registered = [] {
        Host::register_lazy_value(lazy_value::secure_context_cache, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            return SecureContextCache::create(vm, owner);
        });
        return true;
    }();
    (void)registered;
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    if (!runtime)
        panic_with_message("secure context cache used on a thread without a runtime global object");
    return JSC::jsCast<SecureContextCache*>(runtime->lazyValue(lazy_value::secure_context_cache));
}

}  // namespace

JSC::JSObject* SecureContextCache__get(JSC::JSGlobalObject* global, uint64_t key)
{
    if (key == reserved_key)
        return nullptr;
    SecureContextTable* table = cache_of(global)->existing_table();
    return table ? table->get(key) : nullptr;
}

void SecureContextCache__set(JSC::JSGlobalObject* global, uint64_t key, EncodedJSValue value)
{
    JSC::JSValue decoded = bridge::decode(value);
    // The empty and deleted encodings look like cells to JSC with no object behind them, so they
    // are ruled out before isObject reads the cell.
    if (key == reserved_key || value == js_value::empty || value == js_value::deleted || !decoded.isObject())
        return;
    cache_of(global)->table(global->vm()).set(key, JSC::Weak<JSC::JSObject>(decoded.getObject()));
}

}  // namespace kiv
