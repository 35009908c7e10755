// V8 handles: the maps, the per-global record and its isolate, handle scopes, global handles (weak
// ones included), TryCatch, and the translation between handles and engine values.

#include "napi/v8_shim.h"

#include <JavaScriptCore/HeapInlines.h>
#include <JavaScriptCore/WeakHandleOwner.h>
#include <JavaScriptCore/WeakInlines.h>

#include <mutex>

#include "base/panic.h"
#include "startup/crash_handler.h"
#include "sys/env_switches.h"
#include "vm/deferred_work.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::v8shim {

// Shared by all globals. Handle words and slots hold tagged addresses of these maps, and the kind
// of a value is told by comparing those addresses, so the table must not move or be copied.
Maps maps_table;

namespace {

// Before main: the maps' own map is the map of maps, and each has its instance type.
const bool maps_filled = [] {
    // Initialisers in one source file run in order of definition, so this one, standing after
    // maps_table, works on a table that is already constructed.
    Address self = tagged(&maps_table.map_of_maps);
    for (Map* map : { &maps_table.map_of_maps, &maps_table.object, &maps_table.string, &maps_table.heap_number, &maps_table.oddball })
        map->map = self;
    maps_table.map_of_maps.instance_type = object_type;
    maps_table.object.instance_type = object_type;
    maps_table.string.instance_type = string_type;
    maps_table.heap_number.instance_type = heap_number_type;
    maps_table.oddball.instance_type = oddball_type;
    return true;
}();

}  // namespace

void fatal(const char* message)
{
    // Both steps must come before the panic, which does not return: with the switch set, an
    // expected abort leaves neither a core dump nor a crash report.
    if (env_var::KIV_INTERNAL_SUPPRESS_CRASH_ON_NAPI_ABORT()) {
        crash_handler::disable_core_dumps();
        crash_handler::suppress_report.store(true, std::memory_order_release);
    }
    panic_with_message(message);
}

void unimplemented(const char* name)
{
    std::string message = std::string("You're using a module which calls a V8 function \"") + name
        + "\" that Kiv does not yet implement. Track progress at https://github.com/kiv-runtime/kiv/issues.";
    panic_with_message(message.c_str());
}

const JSC::ClassInfo GlobalInternals::s_info = { "GlobalInternals"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(GlobalInternals) };

namespace {

// The order must match the kinds array in GlobalInternals::create, which fills oddballs by
// position; the roots are then picked out with these names.
enum OddballIndex { undefined_index, null_index, true_index, false_index, hole_index };

void run_exit_hooks_of(void* context);

}  // namespace

GlobalInternals* GlobalInternals::create(JSC::VM& vm, Host::GlobalObject* global)
{
    auto* structure = JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    auto* self = new (NotNull, JSC::allocateCell<GlobalInternals>(vm)) GlobalInternals(vm, structure);
    self->finishCreation(vm);
    self->global = global;
    Maps& table = maps();
    // Listed in the order of OddballIndex: index 2 is true_index here and kind_true there.
    // Swapping entries in one list alone would make a root read back as a different value.
    static constexpr int kinds[] = { kind_undefined, kind_null, kind_true, kind_false, kind_hole };
    for (int index = 0; index < 5; ++index) {
        self->oddballs[index].map = tagged(&table.oddball);
        self->oddballs[index].kind = I::IntToSmi(kinds[index]);
    }
    // The context gets one permanent slot outside the handle chunks, so its address outlives all
    // handle scopes. The word points at the map field of the same slot, which makes the slot its
    // own heap object.
    self->context_slot.map = tagged(&table.object);
    self->context_slot.payload = reinterpret_cast<Address>(global);
    self->context_slot.word = tagged(&self->context_slot.map);
    self->empty_string[0] = tagged(&table.string);
    self->empty_string[1] = reinterpret_cast<Address>(JSC::jsEmptyString(vm));
    self->isolate = std::make_unique<IsolateRecord>();
    std::memset(self->isolate.get(), 0, sizeof(IsolateRecord));
    self->isolate->internals = self;
    self->isolate->global = global;
    // Zero with the heap tag set, that is 1. A root not assigned below therefore looks like a heap
    // object at address zero and cannot pass for the small integer 0.
    for (Address& root : self->isolate->roots)
        root = I::IntToSmi(0) | 1;
    self->isolate->roots[I::kUndefinedValueRootIndex] = tagged(&self->oddballs[undefined_index]);
    self->isolate->roots[I::kNullValueRootIndex] = tagged(&self->oddballs[null_index]);
    self->isolate->roots[I::kTrueValueRootIndex] = tagged(&self->oddballs[true_index]);
    self->isolate->roots[I::kFalseValueRootIndex] = tagged(&self->oddballs[false_index]);
    self->isolate->roots[I::kTheHoleValueRootIndex] = tagged(&self->oddballs[hole_index]);
    self->isolate->roots[I::kEmptyStringRootIndex] = tagged(&self->empty_string[0]);
    // Has to follow the root assignments, since new embedder slots are filled with the undefined
    // root. Asking for the last index of the initial capacity allocates exactly that capacity.
    self->reserve_embedder_data(EmbedderData::initial_capacity - 1);
    // Registers teardown with the machine, so that the addon's exit hooks run when it exits. A
    // global without a machine gets no such call.
    if (VirtualMachine* machine = global->virtualMachine())
        machine->rare().exit_handlers.push_back(ExitHandler { &run_exit_hooks_of, self, nullptr });
    return self;
}

namespace {

template<typename Visitor>
void visit_object(Visitor& visitor, Address map, Address payload)
{
    // The payload is a cell pointer under the object and string maps only. Under the heap number
    // map it holds the bits of a double, which the collector must not follow. A cleared slot has
    // map 0 and is passed over too.
    Maps& table = maps();
    Address object_map = tagged(&table.object);
    Address string_map = tagged(&table.string);
    if ((map == object_map || map == string_map) && payload)
        visitor.appendUnbarriered(reinterpret_cast<JSC::JSCell*>(payload));
}

// Mirrors the leading fields of v8::TryCatch in their order, so that a registered block can be
// read and written from outside the class. It has to change together with that class: a shifted
// exception field would make the collector read the wrong word.
struct TryCatchLayout {
    void* isolate;
    void* next;
    void* exception;
    void* message;
    Address stack_address;
    uint8_t flags;
};

}  // namespace

template<typename Visitor>
void GlobalInternals::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<GlobalInternals*>(cell);
    Base::visitChildren(self, visitor);
    visitor.append(self->function_structure);
    visitor.append(self->template_structure);
    visitor.append(self->external_structure);
    visitor.append(self->field_object_structure);
    {
        // Marking can run while the addon's thread works. The lock keeps the chunk list, the
        // embedder arrays and the list of open blocks from being replaced or resized during the
        // walk.
        WTF::Locker locker { self->cellLock() };
        uint32_t count = self->slot_count.load(std::memory_order_acquire);
        for (uint32_t index = 0; index < count; ++index) {
            // The high bits of the index choose the chunk and the low bits the entry. If
            // chunk_bits were 8, slot 300 would be entry 44 of chunk 1.
            const Slot& slot = self->chunks[index >> chunk_bits][index & (chunk_size - 1)];
            // A word with a clear low bit is a small integer or an emptied slot, and neither
            // refers to a cell.
            if (slot.word & 1)
                visit_object(visitor, slot.map, slot.payload);
        }
        for (const CachedString& entry : self->string_cache) {
            if (entry.string)
                visitor.appendUnbarriered(entry.string);
        }
        EmbedderData& data = self->embedder_data;
        for (uint32_t index = 0; index < data.capacity; ++index) {
            // Only a word that points at its own pair in objects owns a value to trace. Small
            // integers, roots, the context and raw aligned pointers all fail this comparison.
            if (*data.slot(index) == tagged(&data.objects[2 * index]))
                visit_object(visitor, data.objects[2 * index], data.objects[2 * index + 1]);
        }
        // Open TryCatch blocks live on the native stack or wherever the addon put them, so the
        // exceptions they hold are marked from here. The stored pointer is an encoded engine value
        // and may be a number or other primitive, hence the cell check.
        for (TryCatchLayout* block : reinterpret_cast<std::vector<TryCatchLayout*>&>(self->try_catches)) {
            JSC::JSValue caught = JSC::JSValue::decode(reinterpret_cast<JSC::EncodedJSValue>(block->exception));
            if (caught && caught.isCell())
                visitor.appendUnbarriered(caught);
        }
    }
}

DEFINE_VISIT_CHILDREN(GlobalInternals);

// Keeps the cell of a global handle alive while the handle is strong. Nodes for small integers,
// roots and the context have map 0, and those for doubles have the heap number map; they have no
// cell of their own to hold.
void GlobalInternals::track_strong(GlobalNode* node)
{
    if (node->map == tagged(&maps().object) || node->map == tagged(&maps().string))
        node->strong.set(vm(), reinterpret_cast<JSC::JSCell*>(node->payload));
}

void GlobalInternals::add_chunk()
{
    // Appending may reallocate the list the collector walks, so it happens under the lock. The
    // slots themselves stay put, because each chunk is its own allocation, and handles already
    // given out remain valid.
    WTF::Locker locker { cellLock() };
    chunks.append(std::make_unique<Slot[]>(chunk_size));
    slot_capacity += chunk_size;
}

// Makes the embedder table cover index and returns false for 65536 and above. Existing entries
// keep their values; new ones read as undefined. Both arrays are replaced on growth, so addresses
// into the old ones must not be kept across a call.
bool GlobalInternals::reserve_embedder_data(uint32_t index)
{
    EmbedderData& data = embedder_data;
    if (index < data.capacity)
        return true;
    // Node's own indices stay below a hundred; a larger one is a fault in the addon.
    if (index >= (1u << 16))
        return false;
    uint32_t capacity = std::max(EmbedderData::initial_capacity, data.capacity);
    // Doubles until the index fits: from a capacity of 64, index 200 leads through 128 to 256.
    while (capacity <= index)
        capacity *= 2;
    // Two leading words, a map and the capacity as a small integer, make the array look like a
    // heap object to code that reads it through context_slot.embedder_data. Slot n is therefore
    // word 2 + n.
    auto words = std::make_unique<Address[]>(2 + capacity);
    auto objects = std::make_unique<Address[]>(2 * capacity);
    words[0] = tagged(&maps().object);
    words[1] = I::IntToSmi(static_cast<int>(capacity));
    Address undefined = isolate->roots[I::kUndefinedValueRootIndex];
    for (uint32_t slot = 0; slot < capacity; ++slot) {
        Address word = undefined;
        if (slot < data.capacity) {
            word = *data.slot(slot);
            objects[2 * slot] = data.objects[2 * slot];
            objects[2 * slot + 1] = data.objects[2 * slot + 1];
            // A word that pointed at its pair in the old array must point at the copy in the new
            // one, or it would dangle once the old array is freed. Words that refer elsewhere are
            // carried over as they are.
            if (word == tagged(&data.objects[2 * slot]))
                word = tagged(&objects[2 * slot]);
        }
        words[2 + slot] = word;
    }
    // The new arrays are built before the lock is taken, so the collector is held up only for the
    // exchange. The context's own pointer changes in the same step, as the old words are freed
    // here.
    WTF::Locker locker { cellLock() };
    data.words = std::move(words);
    data.objects = std::move(objects);
    data.capacity = capacity;
    context_slot.embedder_data = tagged(&data.words[0]);
    return true;
}

// Closes handles down to count, the number of slots in use when the scope opened. With 8 slots in
// use and a count of 5, slots 5 to 7 are emptied. A count at or above the current one changes
// nothing, and chunks are kept for reuse.
void GlobalInternals::cut_to(uint32_t count)
{
    uint32_t current = slot_count.load(std::memory_order_relaxed);
    if (count >= current)
        return;
    slot_count.store(count, std::memory_order_release);
    // Cleared so that the collector never meets a cell of a closed scope.
    Address returned = return_word ? *return_word : 0;
    for (uint32_t index = count; index < current; ++index) {
        Slot& slot = chunks[index >> chunk_bits][index & (chunk_size - 1)];
        // A function's return value may refer to a slot that is about to be emptied. The slot is
        // then copied to return_holder and the return word redirected to the copy, so the value
        // survives the closing scope.
        if (returned && returned == tagged(&slot.map)) [[unlikely]] {
            *return_holder = slot;
            *return_word = tagged(&return_holder->map);
        }
        slot = Slot { 0, 0, 0 };
    }
}

GlobalInternals* internals_of(Host::GlobalObject* global)
{
    return JSC::jsCast<GlobalInternals*>(global->lazyValue(slots::internals));
}

// Null when the thread has no current global.
GlobalInternals* current_internals()
{
    Host::GlobalObject* global = VirtualMachine::current_global();
    return global ? internals_of(global) : nullptr;
}

namespace {

// Fills a new slot with the heap object of a double or a cell, or a Smi.
inline Address* fill_slot(GlobalInternals* internals, Address map, Address payload, bool is_cell)
{
    // The slot is filled completely before commit_slot, so that the collector does not count a
    // half-written one. The barrier comes after that, because the internals cell, which may
    // already be marked, now refers to a new cell.
    Slot* slot = internals->take_slot();
    slot->map = map;
    slot->payload = payload;
    slot->word = tagged(&slot->map);
    internals->commit_slot();
    if (is_cell)
        internals->vm().writeBarrier(internals, reinterpret_cast<JSC::JSCell*>(payload));
    return &slot->word;
}

}  // namespace

// An empty value gives a null handle. Undefined, null and booleans share the root entries and the
// global shares the context slot, so these take no slot. An int32 fits none of the cases and would
// end in unimplemented; callers must deal with small integers first.
Address* make_handle_slow(GlobalInternals* internals, JSC::JSValue value)
{
    if (!value)
        return nullptr;
    IsolateRecord* isolate = internals->isolate.get();
    if (value.isUndefined())
        return &isolate->roots[I::kUndefinedValueRootIndex];
    if (value.isNull())
        return &isolate->roots[I::kNullValueRootIndex];
    if (value.isTrue())
        return &isolate->roots[I::kTrueValueRootIndex];
    if (value.isFalse())
        return &isolate->roots[I::kFalseValueRootIndex];
    Maps& table = maps();
    if (value.isDouble())
        return fill_slot(internals, tagged(&table.heap_number), std::bit_cast<Address>(value.asDouble()), false);
    if (value.isCell()) {
        JSC::JSCell* cell = value.asCell();
        // Handles of the context all refer to its one heap object, which holds the embedder data.
        if (cell == internals->global) [[unlikely]]
            return &internals->context_slot.word;
        return fill_slot(internals, cell->isString() ? tagged(&table.string) : tagged(&table.object), reinterpret_cast<Address>(cell), true);
    }
    unimplemented("Local<T> v8::HandleScope::createLocal(JSC::VM &, JSC::JSValue) [T = v8::Value]");
}

// The inverse of make_handle. A clear low bit marks a small integer; otherwise the two lowest bits
// are tags to be masked off, and the map decides how the second word is read.
JSC::JSValue value_of_word(Address word)
{
    if (!(word & 1))
        return JSC::jsNumber(I::SmiValue(word));
    const Address* object = reinterpret_cast<const Address*>(word & ~Address(3));
    Maps& table = maps();
    Address map = object[0] | 1;
    if (map == tagged(&table.heap_number))
        return JSC::jsNumber(std::bit_cast<double>(object[1]));
    if (map == tagged(&table.oddball)) {
        switch (I::SmiValue(reinterpret_cast<const Oddball*>(object)->kind)) {
        case kind_null:
            return JSC::jsNull();
        case kind_undefined:
        // The engine side has no hole value to hand out, so the hole reads as undefined.
        case kind_hole:
            return JSC::jsUndefined();
        case kind_true:
            return JSC::jsBoolean(true);
        case kind_false:
            return JSC::jsBoolean(false);
        default:
            fatal("a V8 handle refers to an unknown oddball kind");
        }
    }
    return JSC::JSValue(reinterpret_cast<JSC::JSCell*>(object[1]));
}

// In this interface the address of a V8 object is the address of its handle word, so self is read
// as one. Small integers, doubles and oddballs end the process, which lets callers use the result
// without a null check.
JSC::JSCell* cell_of(const void* self)
{
    Address word = *static_cast<const Address*>(self);
    if (!(word & 1))
        fatal("a V8 handle that must refer to a heap value holds a small integer");
    JSC::JSValue value = value_of_word(word);
    if (!value.isCell())
        fatal("a V8 handle that must refer to a heap value holds a primitive");
    return value.asCell();
}

// Copies the value behind a tagged word into a new slot (or the root entry of an oddball).
static Address* copy_word(GlobalInternals* internals, Address word)
{
    return make_handle(internals, value_of_word(word));
}

// Hands a pending engine exception to the innermost open TryCatch and returns whether there was
// one. With no open block it stays pending for the engine to propagate. True therefore does not
// mean that the exception is still pending.
bool route_exception(GlobalInternals* internals)
{
    JSC::VM& vm = internals->vm();
    JSC::Exception* exception = vm.exceptionForInspection();
    if (!exception)
        return false;
    if (internals->try_catches.empty())
        return true;
    // Termination must unwind everything, so it is left pending and no block gets to swallow it.
    if (vm.isTerminationException(exception))
        return true;
    auto* block = reinterpret_cast<TryCatchLayout*>(internals->try_catches.back());
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // The value is read before clearing, since the exception object is no longer held by the VM
    // afterwards. The lock covers the store because the collector reads this field through the
    // list of open blocks.
    JSC::JSValue value = exception->value();
    scope.clearException();
    WTF::Locker locker { internals->cellLock() };
    block->exception = reinterpret_cast<void*>(JSC::JSValue::encode(value));
    return true;
}

// Throws and routes at once, so an open TryCatch sees the exception before the addon's next
// statement. This takes the cell lock, which the caller must not hold.
void raise(GlobalInternals* internals, JSC::JSValue exception)
{
    JSC::VM& vm = internals->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::throwException(internals->global, scope, exception);
    route_exception(internals);
}

namespace {

// Weak global handles: the collector reports the cell dead; the addon's callback runs on a later
// turn of the event loop, outside the collector.
class WeakNodeOwner final : public JSC::WeakHandleOwner {
public:
    void finalize(JSC::Handle<JSC::Unknown>, void* context) final
    {
        auto* node = static_cast<GlobalNode*>(context);
        GlobalInternals* internals = node->owner;
        // Nodes already disposed of, or made weak without a callback, have nothing to run and are
        // not queued.
        if (node->disposed || !node->callback)
            return;
        // Tells DisposeGlobal that the queue still holds this pointer. Without the mark the node
        // could return to the pool and be reused before its callback ran.
        node->callback_queued = true;
        bool post = false;
        {
            WTF::Locker locker { internals->weak_lock };
            internals->pending_weak.push_back(node);
            internals->weak_pending.store(true, std::memory_order_relaxed);
            // The first node queued posts the task and later ones join it: three cells dying in
            // one collection need one task. The flag is tested and set under the lock, and the
            // task clears it before draining, so a later death posts anew.
            if (!internals->weak_task_posted)
                post = internals->weak_task_posted = true;
        }
        if (post)
            CppTask::post(internals->global, [internals](JSC::JSGlobalObject*) {
                {
                    WTF::Locker locker { internals->weak_lock };
                    internals->weak_task_posted = false;
                }
                kiv::v8shim::run_weak_callbacks(internals);
            });
    }
};

WeakNodeOwner& weak_owner()
{
    static WeakNodeOwner owner;
    return owner;
}

// Nodes go back to a pool rather than to the allocator, and globalize takes them from there. Both
// the strong and the weak hold are dropped first, as a pooled node must not keep or watch a cell.
void free_node(GlobalNode* node)
{
    GlobalInternals* internals = node->owner;
    internals->untrack(node);
    node->weak.clear();
    internals->free_nodes.push_back(node);
}

}  // namespace

// Drains the queue in batches until it is empty. Callbacks run without the lock, since they may
// run addon code that creates or disposes of handles; deaths reported meanwhile are picked up by
// the next batch.
void run_weak_callbacks(GlobalInternals* internals)
{
    // A callback that calls back into an addon function does not start another round.
    if (internals->running_weak_callbacks)
        return;
    internals->running_weak_callbacks = true;
    std::vector<GlobalNode*> batch;
    for (;;) {
        batch.clear();
        {
            WTF::Locker locker { internals->weak_lock };
            batch.swap(internals->pending_weak);
            // Emptiness is tested and weak_pending cleared under the same lock that finalize
            // takes, so a node queued at this moment is either seen here or sets the flag again
            // afterwards.
            if (batch.empty()) {
                internals->weak_pending.store(false, std::memory_order_relaxed);
                internals->running_weak_callbacks = false;
                return;
            }
        }
        for (GlobalNode* node : batch) {
            // Cleared before the callback runs: from here on the batch no longer needs the node,
            // and a DisposeGlobal inside the callback can return it to the pool directly.
            node->callback_queued = false;
            if (node->disposed) {
                free_node(node);
                continue;
            }
            // Null when ClearWeak was called after the node was queued; the callback is then
            // skipped. Taking it out also keeps it from running twice.
            auto callback = std::exchange(node->callback, nullptr);
            if (!callback)
                continue;
            // The cell is dead, so the handle is emptied before the addon gets control and could
            // read it.
            node->word = 0;
            node->payload = 0;
            node->flags = 0;
            v8::WeakCallbackInfo<void>::Callback second = nullptr;
            // Copied out because the first callback usually disposes of its handle. The node may
            // then be pooled, or already reused, by the time the second pass needs these values.
            void* parameter = node->parameter;
            void* fields[v8::kEmbedderFieldsInWeakCallback] = { node->embedder_fields[0], node->embedder_fields[1] };
            v8::Isolate* isolate = isolate_of(internals);
            {
                v8::HandleScope scope(isolate);
                v8::WeakCallbackInfo<void> info(isolate, parameter, fields, &second);
                callback(info);
            }
            // Set when the first callback asked for a second pass through its info object. The
            // second info has no place to register another, so there is no third.
            if (second) {
                v8::HandleScope scope(isolate);
                v8::WeakCallbackInfo<void> info(isolate, parameter, fields, nullptr);
                second(info);
            }
            // The first pass must have reset the handle; it is freed when the addon does so.
        }
    }
}

namespace {

// The location given to the addon is the address of the node's word. The cast relies on word being
// the first member of GlobalNode.
GlobalNode* node_of(Address* location) { return reinterpret_cast<GlobalNode*>(location); }

// Makes a strong global handle that holds its own copy of the value, independent of the slot it
// came from, and returns the address of its word.
Address* globalize(GlobalInternals* internals, JSC::JSValue value)
{
    GlobalNode* node = nullptr;
    if (!internals->free_nodes.empty()) {
        node = internals->free_nodes.back();
        internals->free_nodes.pop_back();
    }
    if (node) {
        // A pooled node still carries the state of its last use. A leftover disposed flag or
        // callback would make the new handle misbehave, so everything is reset.
        node->word = 0;
        node->class_id = 0;
        node->flags = 0;
        node->map = 0;
        node->payload = 0;
        node->parameter = nullptr;
        node->callback = nullptr;
        node->type = v8::WeakCallbackType::kParameter;
        node->embedder_fields[0] = node->embedder_fields[1] = nullptr;
        node->is_weak = false;
        node->disposed = false;
        node->callback_queued = false;
    } else {
        node = new GlobalNode;
    }
    node->owner = internals;
    Maps& table = maps();
    if (value.isInt32()) {
        node->word = I::IntToSmi(value.asInt32());
    } else if (value.isUndefined() || value.isNull() || value.isBoolean() || value == JSC::JSValue(internals->global)) {
        // These values have a permanent word already, in the roots or the context slot. The node
        // copies it and leaves its own map at 0, so track_strong finds nothing to hold.
        node->word = *make_handle(internals, value);
    } else {
        node->map = value.isDouble() ? tagged(&table.heap_number) : value.asCell()->isString() ? tagged(&table.string) : tagged(&table.object);
        node->payload = value.isDouble() ? std::bit_cast<Address>(value.asDouble()) : reinterpret_cast<Address>(value.asCell());
        node->word = tagged(&node->map);
    }
    internals->track_strong(node);
    return &node->word;
}

void run_exit_hooks_of(void* context)
{
    // As an addon environment's teardown: the running pool work (uv_queue_work) ends first.
    auto* internals = static_cast<GlobalInternals*>(context);
    VmJobGate::close_for_exit(internals->global ? internals->global->virtualMachine() : nullptr);
    run_exit_hooks(internals);
}

}  // namespace

// Runs the hooks in reverse order of registration. Each is removed before it is called, so a hook
// that registers another one extends the loop, and one that gets here again does not run twice.
void run_exit_hooks(GlobalInternals* internals)
{
    while (!internals->exit_hooks.empty()) {
        auto hook = internals->exit_hooks.back();
        internals->exit_hooks.pop_back();
        hook.first(hook.second);
    }
}

}  // namespace kiv::v8shim

using namespace kiv::v8shim;

// The scope's words: the isolate, the slot count at its opening, the enclosing scope's words unused.
v8::HandleScope::HandleScope(v8::Isolate* isolate)
{
    Initialize(isolate);
}

void v8::HandleScope::Initialize(v8::Isolate* isolate)
{
    i_isolate_ = reinterpret_cast<internal::Isolate*>(isolate);
    // The count is stored in a pointer field, because the class layout is fixed by the V8 headers.
    // It is a number and must not be dereferenced.
    prev_next_ = reinterpret_cast<internal::Address*>(static_cast<uintptr_t>(internals_of(isolate)->slot_count.load(std::memory_order_relaxed)));
    prev_limit_ = nullptr;
}

// Scopes have to close in reverse order of opening. Closing an outer one first would also empty
// the slots of scopes still open inside it.
v8::HandleScope::~HandleScope()
{
    internals_of(i_isolate_)->cut_to(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(prev_next_)));
}

// Counts slots, not handles given out: undefined, null, booleans and the context use shared words
// and do not add to it.
int v8::HandleScope::NumberOfHandles(v8::Isolate* isolate)
{
    return static_cast<int>(internals_of(isolate)->slot_count.load(std::memory_order_relaxed));
}

v8::internal::Address* v8::HandleScope::CreateHandle(v8::internal::Isolate* isolate, v8::internal::Address value)
{
    return copy_word(internals_of(isolate), value);
}

v8::internal::Address* v8::HandleScope::CreateHandleForCurrentIsolate(v8::internal::Address value)
{
    return copy_word(current_internals(), value);
}

// The escape slot is taken in the enclosing scope before this scope's own slots begin.
v8::EscapableHandleScope::EscapableHandleScope(v8::Isolate* isolate)
{
    GlobalInternals* internals = internals_of(isolate);
    Slot* slot = internals->take_slot();
    *slot = Slot { I::IntToSmi(0), 0, 0 };
    internals->commit_slot();
    escape_slot_ = &slot->word;
    // Must come after the slot is committed. With 5 slots in use, the escape slot is number 5 and
    // the recorded count is 6, so closing this scope cuts back to 6 and leaves the escape slot in
    // place.
    Initialize(isolate);
}

// Moves one value into the slot reserved in the enclosing scope. The slot is given up on the first
// call whatever the value is, even for a null one, and a second call ends the process.
v8::internal::Address* v8::EscapableHandleScope::Escape(v8::internal::Address* escape_value)
{
    if (!escape_slot_)
        fatal("EscapableHandleScope::Escape called multiple times");
    GlobalInternals* internals = internals_of(GetIsolate());
    Address* result = escape_slot_;
    escape_slot_ = nullptr;
    if (!escape_value)
        return nullptr;
    JSC::JSValue value = value_of(escape_value);
    // Values with a permanent word need no slot, so their shared address is returned and the
    // reserved slot stays at small integer 0.
    Address* root = nullptr;
    if (value.isUndefined() || value.isNull() || value.isBoolean() || value == JSC::JSValue(internals->global))
        root = make_handle(internals, value);
    if (root)
        return root;
    auto* slot = reinterpret_cast<Slot*>(result);
    Maps& table = maps();
    if (value.isInt32()) {
        slot->word = I::IntToSmi(value.asInt32());
        return result;
    }
    if (value.isDouble()) {
        slot->map = tagged(&table.heap_number);
        slot->payload = std::bit_cast<Address>(value.asDouble());
    } else {
        slot->map = value.asCell()->isString() ? tagged(&table.string) : tagged(&table.object);
        slot->payload = reinterpret_cast<Address>(value.asCell());
        internals->vm().writeBarrier(internals, value.asCell());
    }
    // Written last: the collector looks at map and payload only once the word carries the heap
    // tag.
    slot->word = tagged(&slot->map);
    return result;
}

// Sealing has no effect here; handles can still be created while such a scope is open.
v8::SealHandleScope::SealHandleScope(v8::Isolate* isolate) : i_isolate_(reinterpret_cast<internal::Isolate*>(isolate)), prev_limit_(nullptr), prev_sealed_level_(0) {}
v8::SealHandleScope::~SealHandleScope() {}

v8::Isolate* v8::Isolate::GetCurrent()
{
    GlobalInternals* internals = current_internals();
    return internals ? isolate_of(internals) : nullptr;
}

v8::Isolate* v8::Isolate::TryGetCurrent()
{
    return GetCurrent();
}

// An isolate record belongs to one global, so there is one context, and the entered and incumbent
// variants return it too. The handle is the permanent slot, so calling this often does not use up
// handle slots.
v8::Local<v8::Context> v8::Isolate::GetCurrentContext()
{
    return std::bit_cast<v8::Local<v8::Context>>(&internals_of(this)->context_slot.word);
}

v8::Local<v8::Context> v8::Isolate::GetEnteredOrMicrotaskContext()
{
    return GetCurrentContext();
}

v8::Local<v8::Context> v8::Isolate::GetIncumbentContext()
{
    return GetCurrentContext();
}

bool v8::Isolate::InContext()
{
    return true;
}

// Returns to the addon with the exception recorded, either in the innermost TryCatch or pending in
// the engine. Native code goes on running and is expected to return soon; the undefined result is
// there to be passed on.
v8::Local<v8::Value> v8::Isolate::ThrowException(v8::Local<v8::Value> exception)
{
    GlobalInternals* internals = internals_of(this);
    raise(internals, value_of(exception));
    return local<v8::Value>(internals, JSC::jsUndefined());
}

v8::Local<v8::Value> v8::Isolate::ThrowError(v8::Local<v8::String> message)
{
    GlobalInternals* internals = internals_of(this);
    JSC::JSValue text = value_of(message);
    // A message that is not a string gives an error without message text instead of a conversion
    // that could run script.
    raise(internals, JSC::createError(internals->global, text.isString() ? JSC::asString(text)->value(internals->global) : WTF::String()));
    return local<v8::Value>(internals, JSC::jsUndefined());
}

int64_t v8::Isolate::AdjustAmountOfExternalAllocatedMemory(int64_t change_in_bytes)
{
    JSC::VM& vm = internals_of(this)->vm();
    // Growth alone is reported, to make the collector run sooner. A negative or zero change does
    // nothing, and the result is 0 in both cases, not a running total.
    if (change_in_bytes > 0)
        vm.heap.reportExtraMemoryAllocated(nullptr, static_cast<size_t>(change_in_bytes));
    return 0;
}

void v8::Isolate::LowMemoryNotification()
{
    JSC::VM& vm = internals_of(this)->vm();
    // Collects the full heap synchronously, so the caller waits for it. Callbacks of weak handles
    // that die here still run later from the event loop task.
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
}

void v8::Isolate::RequestGarbageCollectionForTesting(GarbageCollectionType)
{
    LowMemoryNotification();
}

void v8::Isolate::Enter() {}
void v8::Isolate::Exit() {}

// Accepts a context handle only; another heap object fails the cast, and a number or oddball
// already stops in cell_of.
v8::Isolate* v8::Context::GetIsolate()
{
    JSC::JSCell* cell = cell_of(this);
    auto* global = JSC::jsDynamicCast<kiv::Host::GlobalObject*>(cell);
    if (!global)
        fatal("v8::Context::GetIsolate called on a handle that is not a context");
    return isolate_of(internals_of(global));
}

// Returns the global's this value, which need not be the same cell as the global object that the
// context handle refers to.
v8::Local<v8::Object> v8::Context::Global()
{
    auto* global = JSC::jsCast<kiv::Host::GlobalObject*>(cell_of(this));
    return local<v8::Object>(internals_of(global), global->globalThis());
}

namespace {

GlobalInternals* internals_of_context(const void* self)
{
    auto* global = JSC::jsDynamicCast<kiv::Host::GlobalObject*>(cell_of(self));
    if (!global)
        fatal("a V8 context handle refers to something that is not a context");
    return internals_of(global);
}

// Used by the setters, which grow the table on demand. The getters check against the capacity
// instead and end the process beyond it, so reading an index does not allocate.
EmbedderData& embedder_data_for(GlobalInternals* internals, int index, const char* what)
{
    if (index < 0 || !internals->reserve_embedder_data(static_cast<uint32_t>(index)))
        fatal(what);
    return internals->embedder_data;
}

}  // namespace

void v8::Context::SetEmbedderData(int index, v8::Local<v8::Value> value)
{
    GlobalInternals* internals = internals_of_context(this);
    EmbedderData& data = embedder_data_for(internals, index, "v8::Context::SetEmbedderData: index out of bounds");
    JSC::JSValue stored = value_of(value);
    // Each index owns a pair of words, map and payload, which serves as the heap object for a
    // value without a permanent word. Index 3 uses objects[6] and objects[7], and slot 3 then
    // holds the tagged address of objects[6].
    Address* object = &data.objects[2 * index];
    WTF::Locker locker { internals->cellLock() };
    if (stored.isInt32() || stored.isUndefined() || stored.isNull() || stored.isBoolean() || stored == JSC::JSValue(internals->global)) {
        object[0] = object[1] = 0;
        *data.slot(index) = *make_handle(internals, stored);
        return;
    }
    Maps& table = maps();
    object[0] = stored.isDouble() ? tagged(&table.heap_number) : stored.asCell()->isString() ? tagged(&table.string) : tagged(&table.object);
    object[1] = stored.isDouble() ? std::bit_cast<Address>(stored.asDouble()) : reinterpret_cast<Address>(stored.asCell());
    *data.slot(index) = tagged(object);
    if (stored.isCell())
        internals->vm().writeBarrier(internals, stored.asCell());
}

// The result is a fresh copy, so a handle obtained here keeps its value when the same index is set
// again later.
v8::Local<v8::Value> v8::Context::SlowGetEmbedderData(int index)
{
    GlobalInternals* internals = internals_of_context(this);
    if (index < 0 || static_cast<uint32_t>(index) >= internals->embedder_data.capacity)
        fatal("v8::Context::GetEmbedderData: index out of bounds");
    return std::bit_cast<v8::Local<v8::Value>>(copy_word(internals, *internals->embedder_data.slot(index)));
}

void v8::Context::SetAlignedPointerInEmbedderData(int index, void* value)
{
    GlobalInternals* internals = internals_of_context(this);
    EmbedderData& data = embedder_data_for(internals, index, "v8::Context::SetAlignedPointerInEmbedderData: index out of bounds");
    // A clear low bit keeps the pointer from ever equalling the tagged address of its pair, which
    // is how visitChildrenImpl knows to leave it alone.
    if (reinterpret_cast<Address>(value) & 1)
        fatal("v8::Context::SetAlignedPointerInEmbedderData: pointer is not aligned");
    WTF::Locker locker { internals->cellLock() };
    data.objects[2 * index] = data.objects[2 * index + 1] = 0;
    *data.slot(index) = reinterpret_cast<Address>(value);
}

void* v8::Context::SlowGetAlignedPointerFromEmbedderData(int index)
{
    GlobalInternals* internals = internals_of_context(this);
    if (index < 0 || static_cast<uint32_t>(index) >= internals->embedder_data.capacity)
        fatal("v8::Context::GetAlignedPointerFromEmbedderData: index out of bounds");
    return reinterpret_cast<void*>(*internals->embedder_data.slot(index));
}

// This is the allocated capacity, not the number of indices that were set.
uint32_t v8::Context::GetNumberOfEmbedderDataFields()
{
    return internals_of_context(this)->embedder_data.capacity;
}

void v8::Context::Enter() {}
void v8::Context::Exit() {}

v8::internal::Address* v8::api_internal::GlobalizeReference(v8::internal::Isolate* isolate, v8::internal::Address* handle)
{
    return globalize(internals_of(isolate), value_of(handle));
}

// The new node starts out strong with no callback or parameter, even when the source handle is
// weak.
v8::internal::Address* v8::api_internal::CopyGlobalReference(v8::internal::Address* from)
{
    GlobalNode* node = node_of(from);
    return globalize(node->owner, value_of(from));
}

// Only the address changes hands. The node stays where it is, with its strong or weak state and
// its callback.
void v8::api_internal::MoveGlobalReference(v8::internal::Address** from, v8::internal::Address** to)
{
    *to = *from;
}

// Drops the handle at once, but the node returns to the pool only if no weak callback is queued.
// Otherwise run_weak_callbacks finds the disposed mark, skips the callback and frees the node.
void v8::api_internal::DisposeGlobal(v8::internal::Address* location)
{
    if (!location)
        return;
    GlobalNode* node = node_of(location);
    node->weak.clear();
    node->is_weak = false;
    node->disposed = true;
    node->word = 0;
    // A callback queued for it still reads the node; the queue frees it then.
    if (!node->callback_queued)
        free_node(node);
}

// Turns a strong handle into one that watches its cell and stores what the callback will need.
// Calling it again replaces the callback and parameter.
void v8::api_internal::MakeWeak(v8::internal::Address* location, void* data, v8::WeakCallbackInfo<void>::Callback callback, v8::WeakCallbackType type)
{
    GlobalNode* node = node_of(location);
    JSC::JSValue value = value_of(location);
    node->parameter = data;
    node->callback = callback;
    node->type = type;
    node->flags = (node->flags & ~I::kNodeStateMask) | I::kNodeStateIsWeakValue;
    // Numbers and oddballs are not collected, so such a handle keeps its value and its callback
    // does not run.
    if (!value.isCell())
        return;
    if (type == v8::WeakCallbackType::kInternalFields) {
        // The internal fields are read now because the object is gone by the time the callback
        // runs. Missing fields, and values that are not objects, give null. Fields changed after
        // this call are not seen by the callback.
        v8::Object* object = reinterpret_cast<v8::Object*>(location);
        int count = value.isObject() ? object->InternalFieldCount() : 0;
        for (int index = 0; index < v8::kEmbedderFieldsInWeakCallback; ++index)
            node->embedder_fields[index] = index < count ? object->GetAlignedPointerFromInternalField(index) : nullptr;
    }
    node->weak = JSC::Weak<JSC::JSCell>(value.asCell(), &weak_owner(), node);
    node->is_weak = true;
    GlobalInternals* internals = node->owner;
    // The strong hold goes only after the weak one is in place; while it remained, the cell could
    // not die and the callback would not come.
    internals->untrack(node);
    // Node memory is outside the engine's heap, so it is reported to make collections happen.
    // Reports are batched to 64 KiB: were a node 128 bytes, every 512th call would report.
    internals->unreported_weak_bytes += sizeof(GlobalNode);
    if (internals->unreported_weak_bytes >= 64 * 1024) [[unlikely]]
        internals->vm().heap.deprecatedReportExtraMemory(std::exchange(internals->unreported_weak_bytes, 0));
}

void v8::api_internal::MakeWeak(v8::internal::Address** location)
{
    MakeWeak(*location, nullptr, nullptr, v8::WeakCallbackType::kParameter);
}

// Makes the handle strong again and returns the parameter given to MakeWeak, so that the addon can
// release it. With the callback cleared, a node already queued is passed over by
// run_weak_callbacks.
void* v8::api_internal::ClearWeak(v8::internal::Address* location)
{
    GlobalNode* node = node_of(location);
    void* parameter = node->parameter;
    if (node->is_weak) {
        JSC::JSCell* cell = node->weak.get();
        node->weak.clear();
        node->is_weak = false;
        // Traced again only while its cell lives; a collected one leaves an empty handle.
        if (cell) {
            node->owner->track_strong(node);
        } else {
            node->word = 0;
            node->payload = 0;
        }
    }
    node->callback = nullptr;
    node->parameter = nullptr;
    node->flags &= ~I::kNodeStateMask;
    return parameter;
}

void v8::api_internal::AnnotateStrongRetainer(v8::internal::Address*, const char*) {}

// A global handle whose location is returned in the form of a value pointer. Nothing here disposes
// of it, so the value stays alive.
v8::Value* v8::api_internal::Eternalize(v8::Isolate* isolate, v8::Value* handle)
{
    return reinterpret_cast<v8::Value*>(globalize(internals_of(isolate), value_of(handle)));
}

void v8::api_internal::ToLocalEmpty()
{
    fatal("Attempt to unwrap an empty v8::MaybeLocal");
}

void v8::api_internal::FromJustIsNothing()
{
    fatal("Attempt to call FromJust on an empty v8::Maybe");
}

// TryCatch: the innermost open block takes the exceptions of the operations run under it.
v8::TryCatch::TryCatch(v8::Isolate* isolate)
    : i_isolate_(reinterpret_cast<internal::Isolate*>(isolate))
    , next_(nullptr)
    , exception_(nullptr)
    , message_obj_(nullptr)
    , js_stack_comparable_address_(0)
    , is_verbose_(false)
    , can_continue_(true)
    , capture_message_(true)
    , rethrow_(false)
    , has_terminated_(false)
{
    // The block registers its own address, so it must not move while it is open. The lock is
    // needed because the collector walks this list.
    GlobalInternals* internals = internals_of(isolate);
    WTF::Locker locker { internals->cellLock() };
    internals->try_catches.push_back(reinterpret_cast<TryCatchRecord*>(this));
}

v8::TryCatch::~TryCatch()
{
    GlobalInternals* internals = internals_of(i_isolate_);
    {
        // The block must be off the list, and the lock released, before the raise below: the
        // exception would otherwise be routed back into this dying block, and route_exception
        // takes the same lock.
        WTF::Locker locker { internals->cellLock() };
        auto& blocks = internals->try_catches;
        // Searched from the back, where the innermost block is. ReThrow may have removed it
        // already, and then nothing is found. For a reverse iterator, std::next(found).base() is
        // the forward position of the same element: the last of three blocks gives index 2.
        auto found = std::find(blocks.rbegin(), blocks.rend(), reinterpret_cast<TryCatchRecord*>(this));
        if (found != blocks.rend())
            blocks.erase(std::next(found).base());
    }
    // A verbose block reports what it caught as uncaught; otherwise the exception ends here.
    if (exception_ && is_verbose_ && !rethrow_)
        raise(internals, JSC::JSValue::decode(reinterpret_cast<JSC::EncodedJSValue>(exception_)));
}

bool v8::TryCatch::HasCaught() const
{
    return exception_ != nullptr;
}

bool v8::TryCatch::CanContinue() const
{
    return can_continue_;
}

bool v8::TryCatch::HasTerminated() const
{
    return has_terminated_;
}

v8::Local<v8::Value> v8::TryCatch::Exception() const
{
    if (!exception_)
        return {};
    // A new handle in the current scope, so it can be used after the block has been reset or
    // destroyed.
    return local<v8::Value>(internals_of(i_isolate_), JSC::JSValue::decode(reinterpret_cast<JSC::EncodedJSValue>(exception_)));
}

// Passes the exception to the next enclosing block or, without one, leaves it pending in the
// engine. With nothing caught it returns an empty handle and raises nothing.
v8::Local<v8::Value> v8::TryCatch::ReThrow()
{
    if (!exception_)
        return {};
    GlobalInternals* internals = internals_of(i_isolate_);
    JSC::JSValue exception = JSC::JSValue::decode(reinterpret_cast<JSC::EncodedJSValue>(exception_));
    {
        WTF::Locker locker { internals->cellLock() };
        // The block empties and unregisters itself first, so that the raise below cannot land in
        // it again. It catches nothing more after this, and its destructor finds nothing to
        // report.
        exception_ = nullptr;
        auto& blocks = internals->try_catches;
        auto found = std::find(blocks.rbegin(), blocks.rend(), reinterpret_cast<TryCatchRecord*>(this));
        if (found != blocks.rend())
            blocks.erase(std::next(found).base());
    }
    rethrow_ = true;
    raise(internals, exception);
    return local<v8::Value>(internals, JSC::jsUndefined());
}

v8::MaybeLocal<v8::Value> v8::TryCatch::StackTrace(v8::Local<v8::Context> context) const
{
    if (!exception_)
        return {};
    return StackTrace(context, Exception());
}

v8::MaybeLocal<v8::Value> v8::TryCatch::StackTrace(v8::Local<v8::Context> context, v8::Local<v8::Value> exception)
{
    auto* global = JSC::jsCast<kiv::Host::GlobalObject*>(cell_of(*context));
    GlobalInternals* internals = internals_of(global);
    JSC::JSValue value = value_of(exception);
    if (!value.isObject())
        return {};
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // Reading the property can run a getter, which may throw. That exception is dropped and an
    // empty result returned, so asking for a stack does not raise a new error or reach an
    // enclosing block.
    JSC::JSValue stack = JSC::asObject(value)->get(global, vm.propertyNames->stack);
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    if (!stack.isString())
        return {};
    return local<v8::Value>(internals, stack);
}

// Forgets the exception but leaves the block registered, so it can catch the next one. Under the
// lock, as the collector reads the same field.
void v8::TryCatch::Reset()
{
    GlobalInternals* internals = internals_of(i_isolate_);
    WTF::Locker locker { internals->cellLock() };
    exception_ = nullptr;
}

// Takes effect in the destructor, which raises a still held exception again when this is set.
void v8::TryCatch::SetVerbose(bool value)
{
    is_verbose_ = value;
}

bool v8::TryCatch::IsVerbose() const
{
    return is_verbose_;
}

void v8::TryCatch::SetCaptureMessage(bool value)
{
    capture_message_ = value;
}

// Every heap object of this layer belongs to the thread's isolate.
v8::internal::Isolate* v8::internal::IsolateFromNeverReadOnlySpaceObject(v8::internal::Address)
{
    // The address is not looked at: the answer is the current isolate, or null on a thread without
    // a global.
    return reinterpret_cast<v8::internal::Isolate*>(v8::Isolate::GetCurrent());
}
