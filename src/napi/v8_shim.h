#pragma once
// The V8 interface for addons built against Node's V8 headers (Node 20, V8 11.3 without pointer
// compression): the records whose bytes the headers' inline code reads (tagged words, maps,
// oddballs, handle slots, the isolate and its root table, the callback records), the per-global
// record `GlobalInternals` that owns the handle slots, and the classes behind templates, functions,
// objects with internal fields and externals. Engine-facing: included by the v8_*.cpp files only
// (the V8 headers and Node-API's own declarations do not mix in one file).

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/Weak.h>
#include <wtf/Lock.h>
#include <wtf/Vector.h>

#include <memory>
#include <vector>

#include <v8.h>
#include <node.h>

#include "engine/global_object.h"
#include "engine/lazy_values.h"

namespace kiv::v8shim {

// The engine's class-table macro names this unqualified.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using Address = uintptr_t;
using I = v8::internal::Internals;

// A heap-object map: the headers read the instance type at byte 12.
struct Map {
    Address map = 0;
    uint32_t filler = 0xAAAAAAAA;
    uint16_t instance_type = 0;
    uint16_t unused = 0;
};
static_assert(I::kMapInstanceTypeOffset == 12);

// Instance types: strings are the only ones below 0x80; objects are not of a JS-object type, so the
// headers' inline fast paths for internal fields fall back to our exported functions.
inline constexpr uint16_t object_type = 0x80;
inline constexpr uint16_t string_type = 0x7F;
inline constexpr uint16_t heap_number_type = 0x82;
inline constexpr uint16_t oddball_type = I::kOddballType;

struct Maps {
    Map map_of_maps;
    Map object;
    Map string;
    Map heap_number;
    Map oddball;
};
// One table for the process, its maps pointing at the map of maps (filled before main).
extern Maps maps_table;
inline Maps& maps() { return maps_table; }
inline Address tagged(const void* object) { return reinterpret_cast<Address>(object) + 1; }

// A handle: the tagged word, then the heap object it designates (map and payload).
struct Slot {
    Address word;
    Address map;
    Address payload;
};

// undefined, null, true, false and the hole of the root table.
struct Oddball {
    Address map;
    uint8_t unused[32];
    Address kind;
};
static_assert(sizeof(Oddball) == 48 && I::kOddballKindOffset == 40);

enum OddballKind : int { kind_null = I::kNullOddballKind, kind_undefined = I::kUndefinedOddballKind, kind_hole = 2, kind_false = 0, kind_true = 1 };

class GlobalInternals;

// The `v8::Isolate*` handed to addons.
struct IsolateRecord {
    GlobalInternals* internals;
    Host::GlobalObject* global;
    uint8_t unused[I::kIsolateEmbedderDataOffset - 16];
    void* embedder_data[I::kNumIsolateDataSlots];
    Address roots[I::kEmptyStringRootIndex + 1];
};
static_assert(offsetof(IsolateRecord, embedder_data) == I::kIsolateEmbedderDataOffset);
static_assert(offsetof(IsolateRecord, roots) == I::kIsolateRootsOffset);

// A global handle (Persistent, Global): the tagged word, the class id and flags the headers read
// at bytes 8 and 11, then its heap object. Strong nodes are traced by their GlobalInternals; weak
// ones hold their cell through an engine weak handle.
struct GlobalNode {
    Address word = 0;
    uint16_t class_id = 0;
    uint8_t unused = 0;
    uint8_t flags = 0;
    uint32_t unused2 = 0;
    Address map = 0;
    Address payload = 0;

    GlobalInternals* owner = nullptr;
    JSC::Weak<JSC::JSCell> weak;
    void* parameter = nullptr;
    v8::WeakCallbackInfo<void>::Callback callback = nullptr;
    v8::WeakCallbackType type = v8::WeakCallbackType::kParameter;
    void* embedder_fields[v8::kEmbedderFieldsInWeakCallback] {};
    bool is_weak = false;
    bool disposed = false;
    bool callback_queued = false;
    // Holds the cell while the handle is strong (the engine's own strong handles cost no lock).
    JSC::Strong<JSC::JSCell> strong;
};
static_assert(offsetof(GlobalNode, flags) == I::kNodeFlagsOffset && offsetof(GlobalNode, class_id) == I::kNodeClassIdOffset);

// The open TryCatch blocks of a global object, innermost last, each with what it caught.
struct TryCatchRecord;

// The context's heap object: the headers' inline embedder-data reads find the data array at byte
// 48. Every handle of the context (the current one, the one an initializer gets, a persistent)
// refers to this one object.
struct ContextSlot {
    Address word;
    Address map;
    Address payload;
    Address unused[4];
    Address embedder_data;
};
static_assert(offsetof(ContextSlot, embedder_data) - offsetof(ContextSlot, map) == I::kNativeContextEmbedderDataOffset);

// The context's embedder data, as the headers read it: a header of two words, then one word per
// index (a tagged value or an aligned pointer). Values that are heap objects keep their map and
// payload in `objects`.
struct EmbedderData {
    static constexpr uint32_t initial_capacity = 64;
    std::unique_ptr<Address[]> words; // map, length, slots
    std::unique_ptr<Address[]> objects; // map and payload per index
    uint32_t capacity = 0;
    Address* slot(uint32_t index) { return &words[2 + index]; }
};
static_assert(I::kEmbedderDataArrayHeaderSize == 2 * sizeof(Address) && I::kEmbedderDataSlotSize == sizeof(Address));

class GlobalInternals final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }
    static GlobalInternals* create(JSC::VM& vm, Host::GlobalObject* global);
    static void destroy(JSC::JSCell* cell) { static_cast<GlobalInternals*>(cell)->GlobalInternals::~GlobalInternals(); }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    Host::GlobalObject* global = nullptr;
    std::unique_ptr<IsolateRecord> isolate;
    // The handle GetCurrentContext gives: the global object, in a slot that never closes.
    ContextSlot context_slot {};
    EmbedderData embedder_data;
    // Makes room for `index` (false when it is out of any sensible range).
    bool reserve_embedder_data(uint32_t index);
    Oddball oddballs[5] {}; // undefined, null, true, false, the hole
    Address empty_string[2] {}; // a string heap object for the root table

    // Handle slots of the open scopes: one stack in chunks that never move. A scope remembers the
    // count at its opening and cuts the stack back to it when it closes.
    static constexpr uint32_t chunk_bits = 8;
    static constexpr uint32_t chunk_size = 1u << chunk_bits;
    WTF::Vector<std::unique_ptr<Slot[]>> chunks;
    std::atomic<uint32_t> slot_count { 0 };
    uint32_t slot_capacity = 0;
    Slot* take_slot()
    {
        uint32_t index = slot_count.load(std::memory_order_relaxed);
        if (index == slot_capacity) [[unlikely]]
            add_chunk();
        Slot* slot = &chunks[index >> chunk_bits][index & (chunk_size - 1)];
        return slot;
    }
    // Makes the slot taken last part of the stack (after it was filled).
    void commit_slot() { slot_count.store(slot_count.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    void cut_to(uint32_t count);
    void add_chunk();
    // The return-value word of the innermost native callback, and a slot of the caller's frame
    // that takes over the value when a scope closing under the callback frees the slot the word
    // refers to (addons set a return value from a handle of an inner scope).
    Address* return_word = nullptr;
    Slot* return_holder = nullptr;

    // Short 8-bit strings made by addons, by hash: an addon that makes the same string again (a
    // key, an enumeration's name) gets the engine string it got before, with no copy. The entries
    // are traced, so they stay valid until replaced.
    static constexpr uint32_t string_cache_size = 256;
    static constexpr size_t string_cache_max_length = 64;
    struct CachedString {
        JSC::JSString* string = nullptr;
        uint32_t hash = 0;
        bool ascii = false;
    };
    CachedString string_cache[string_cache_size] {};

    // Global handles: the freed nodes that new ones reuse (a persistent per wrapped object is made
    // and dropped at the rate objects are).
    std::vector<GlobalNode*> free_nodes;
    // A strong handle keeps its cell alive; a weak one holds it through its engine weak handle.
    void track_strong(GlobalNode* node);
    void untrack(GlobalNode* node) { node->strong.clear(); }

    std::vector<TryCatchRecord*> try_catches;

    JSC::WriteBarrier<JSC::Structure> function_structure;
    JSC::WriteBarrier<JSC::Structure> template_structure;
    JSC::WriteBarrier<JSC::Structure> external_structure;
    JSC::WriteBarrier<JSC::Structure> field_object_structure;

    // Weak callbacks owed to the addon, run from an event-loop task or before the next call into
    // an addon function, whichever comes first (a loop that wraps objects gets them back while it
    // runs, as V8's collector gives them back).
    WTF::Lock weak_lock;
    std::vector<GlobalNode*> pending_weak;
    bool weak_task_posted = false;
    std::atomic<bool> weak_pending { false };
    // Bytes of weak nodes made since the collector was last told: only a collection frees them
    // (and what their callbacks free), so it is told of them, in batches it does not ignore.
    size_t unreported_weak_bytes = 0;
    bool running_weak_callbacks = false;

    // Exit hooks (node::AtExit, environment cleanup hooks), run at VM exit, last added first.
    std::vector<std::pair<void (*)(void*), void*>> exit_hooks;

private:
    GlobalInternals(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

GlobalInternals* internals_of(Host::GlobalObject* global);
inline GlobalInternals* internals_of(v8::Isolate* isolate) { return reinterpret_cast<IsolateRecord*>(isolate)->internals; }
inline GlobalInternals* internals_of(v8::internal::Isolate* isolate) { return reinterpret_cast<IsolateRecord*>(isolate)->internals; }
inline v8::Isolate* isolate_of(GlobalInternals* internals) { return reinterpret_cast<v8::Isolate*>(internals->isolate.get()); }
// The internals of the calling thread's global object.
GlobalInternals* current_internals();

// Engine value to handle in the current scope (empty value: empty handle).
Address* make_handle_slow(GlobalInternals* internals, JSC::JSValue value);
inline Address* make_handle(GlobalInternals* internals, JSC::JSValue value)
{
    if (value.isInt32()) {
        Slot* slot = internals->take_slot();
        slot->word = I::IntToSmi(value.asInt32());
        slot->map = 0;
        slot->payload = 0;
        internals->commit_slot();
        return &slot->word;
    }
    if (value.isCell() && value.asCell() != internals->global) {
        JSC::JSCell* cell = value.asCell();
        Slot* slot = internals->take_slot();
        slot->map = cell->isString() ? tagged(&maps().string) : tagged(&maps().object);
        slot->payload = reinterpret_cast<Address>(cell);
        slot->word = tagged(&slot->map);
        internals->commit_slot();
        internals->vm().writeBarrier(internals, cell);
        return &slot->word;
    }
    return make_handle_slow(internals, value);
}
template<typename T>
v8::Local<T> local(GlobalInternals* internals, JSC::JSValue value)
{
    return std::bit_cast<v8::Local<T>>(make_handle(internals, value));
}
// The number a tagged word holds (a Smi or a heap number), without touching the engine; false for
// any other value.
inline bool number_of_word(Address word, double& number)
{
    if (!(word & 1)) {
        number = I::SmiValue(word);
        return true;
    }
    const Address* object = reinterpret_cast<const Address*>(word & ~Address(3));
    if ((object[0] | 1) != tagged(&maps().heap_number))
        return false;
    number = std::bit_cast<double>(object[1]);
    return true;
}
// Handle (or a tagged word) to engine value; empty handle: empty value.
JSC::JSValue value_of_word(Address word);
inline JSC::JSValue value_of(const Address* handle) { return handle ? value_of_word(*handle) : JSC::JSValue(); }
template<typename T>
JSC::JSValue value_of(v8::Local<T> handle) { return value_of(reinterpret_cast<const Address*>(*handle)); }
inline JSC::JSValue value_of(const void* self) { return value_of(static_cast<const Address*>(self)); }
// A handle that must designate a cell.
JSC::JSCell* cell_of(const void* self);

[[noreturn]] void fatal(const char* message);
[[noreturn]] void unimplemented(const char* name);

// Exceptions: after an engine operation, an exception pending goes to the innermost TryCatch (when
// one is open), else stays pending for the script that called the addon.
// True when the operation threw.
bool route_exception(GlobalInternals* internals);
// An exception raised by ThrowException.
void raise(GlobalInternals* internals, JSC::JSValue exception);

// Runs the weak callbacks the collector left for the addons (from the thread of the VM only).
void run_weak_callbacks(GlobalInternals* internals);
inline void run_pending_weak_callbacks(GlobalInternals* internals)
{
    if (internals->weak_pending.load(std::memory_order_relaxed)) [[unlikely]]
        run_weak_callbacks(internals);
}

// Exit hooks of all global objects of the thread run from the VM's exit path.
void run_exit_hooks(GlobalInternals* internals);

// The lazy value slots this layer uses.
namespace slots {
inline constexpr unsigned internals = lazy_value::v8_global_internals;
}

// Initialises one module registered through node_module_register into `module`; an exception
// stays pending on failure.
void initialise_v8_module(Host::GlobalObject* global, node::node_module* record, JSC::JSObject* module);

}  // namespace kiv::v8shim
