/*
 * Packs a native pointer and its owner tag into the single 64-bit word of a garbage-collected
 * cell. Creation checks that both parts fit, taking the pointer zeroes its bits, and the cell's
 * destructor hands a pointer that is still there to the registered releaser. The pointer bits are
 * therefore the one record of ownership: nonzero means the cell still owes a release. The cell's
 * structure comes from a lazy slot of the runtime's global object, registered on first use.
 */
#include "engine/native_promise_context.h"

#include <atomic>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "engine/vm_client_data.h"

namespace kiv {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using bridge::decode;
using bridge::encode;

namespace {

// The release store and the acquire load pair up, so a sweep that sees the function also sees
// whatever the storing thread wrote before registering it.
std::atomic<NativePromiseContextReleaser> releaser { nullptr };

// The low 48 bits hold the pointer and the tag starts at bit 48: pointer 0x7F0012345678 with tag 3
// makes the word 0x00037F0012345678.
constexpr uint64_t pointer_mask = (uint64_t(1) << 48) - 1;

// Declared ahead because the class stores this function's address in its space record, while the
// body needs the complete class.
std::unique_ptr<JSC::IsoHeapCellType> make_cell_type();

class NativePromiseContext final : public JSC::JSCell {
public:
    using Base = JSC::JSCell;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    // Without this the sweep would free the cell without calling destroy, and the reference of an
    // untaken pointer would be lost.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    // The cell size is spelled out because sizeof cannot be applied to the class inside its own
    // definition. The static_assert after the class keeps the sum true, so a new field must be
    // added in both places.
    static constexpr WebCore::WrapperClassSpace space {
        WebCore::wrapper_spaces::native_promise_context_server,
        WebCore::wrapper_spaces::native_promise_context_client,
        "NativePromiseContext",
        sizeof(JSC::JSCell) + sizeof(uint64_t),
        0,
        &make_cell_type,
    };

    template<typename, JSC::SubspaceAccess mode>
    static JSC::GCClient::IsoSubspace* subspaceFor(JSC::VM& vm)
    {
        if constexpr (mode == JSC::SubspaceAccess::Concurrently)
            return nullptr;
        return WebCore::subspace_for_wrapper(vm, space);
    }

    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::CellType, StructureFlags), info());
    }

    static NativePromiseContext* create(JSC::VM& vm, JSC::Structure* structure, uint64_t word)
    {
        auto* cell = new (NotNull, JSC::allocateCell<NativePromiseContext>(vm)) NativePromiseContext(vm, structure, word);
        cell->finishCreation(vm);
        return cell;
    }

    static void destroy(JSC::JSCell* cell)
    {
        // A plain static_cast, since a checked cast would read the cell's structure, which may
        // already have been swept.
        uint64_t word = static_cast<NativePromiseContext*>(cell)->word;
        void* pointer = reinterpret_cast<void*>(word & pointer_mask);
        // Zero bits mean the pointer was taken, or was null from the start, so no reference is
        // owed.
        if (!pointer)
            return;
        auto tag = static_cast<uint8_t>(word >> 48);
        if (tag > native_promise_context_max_tag)
            panic_with_message("internal error: entered unreachable code");
        // At VM teardown the event loop that would run the release is gone.
        if (!cell->vm().isInService())
            return;
        if (NativePromiseContextReleaser release = releaser.load(std::memory_order_acquire))
            release(pointer, tag);
    }

    DECLARE_INFO;

    uint64_t word;

private:
    NativePromiseContext(JSC::VM& vm, JSC::Structure* structure, uint64_t initial)
        : Base(vm, structure)
        , word(initial)
    {
    }
};

static_assert(sizeof(NativePromiseContext) == sizeof(JSC::JSCell) + sizeof(uint64_t));

const JSC::ClassInfo NativePromiseContext::s_info = { "NativePromiseContext"_s, nullptr, nullptr, nullptr, CREATE_METHOD_TABLE(NativePromiseContext) };

std::unique_ptr<JSC::IsoHeapCellType> make_cell_type()
{
    return std::make_unique<JSC::IsoHeapCellType>(JSC::IsoHeapCellType::Args<NativePromiseContext>());
}

JSC::Structure* structure_of(JSC::JSGlobalObject* global)
{
    // The static initialiser runs once per process, even with several threads arriving together,
    // and finishes before the first lazyValue call below, which needs the maker to be registered.
    static const bool registered = [] {
        Host::register_lazy_value(lazy_value::native_promise_context_structure, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            return NativePromiseContext::createStructure(vm, owner);
        });
        return true;
    }();
    (void)registered;
    // The structure is looked up on the runtime's global object, which need not be the one passed
    // in.
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    if (!runtime)
        panic_with_message("native promise context made on a thread without a runtime global object");
    return JSC::jsCast<JSC::Structure*>(runtime->lazyValue(lazy_value::native_promise_context_structure));
}

NativePromiseContext* as_context(EncodedJSValue value)
{
    // The empty value and the no-such-property marker pass the engine's cell test.
    if (value == js_value::empty || value == js_value::deleted)
        return nullptr;
    JSC::JSValue decoded = decode(value);
    // Comparing the class pointer exactly is enough because the class is final. Any other cell,
    // and any value that is not a cell, yields null.
    if (!decoded.isCell() || decoded.asCell()->classInfo() != NativePromiseContext::info())
        return nullptr;
    return static_cast<NativePromiseContext*>(decoded.asCell());
}

}  // namespace

EncodedJSValue NativePromiseContext__create(JSC::JSGlobalObject* global, void* pointer, uint8_t tag)
{
    auto address = reinterpret_cast<uint64_t>(pointer);
    // A higher address bit would merge with the tag in the packed word and corrupt both when they
    // are read back.
    if (address & ~pointer_mask)
        panic_with_message("native promise context: the pointer does not fit in 48 bits");
    if (tag > native_promise_context_max_tag)
        panic_fmt("native promise context: tag %u is beyond the owner kinds", tag);
    JSC::VM& vm = global->vm();
    return encode(NativePromiseContext::create(vm, structure_of(global), address | (uint64_t(tag) << 48)));
}

void* NativePromiseContext__take(EncodedJSValue value)
{
    NativePromiseContext* context = as_context(value);
    if (!context)
        return nullptr;
    void* pointer = reinterpret_cast<void*>(context->word & pointer_mask);
    // Only the pointer bits are cleared: 0x00037F0012345678 becomes 0x0003000000000000. A second
    // take then gets null, and destroy does not release a reference the caller now owns.
    context->word &= ~pointer_mask;
    return pointer;
}

uint8_t NativePromiseContext__tag(EncodedJSValue value)
{
    NativePromiseContext* context = as_context(value);
    // A value that is no context also gives 0, which is a valid tag too, so the result alone does
    // not tell the two apart.
    return context ? static_cast<uint8_t>(context->word >> 48) : 0;
}

void set_native_promise_context_releaser(NativePromiseContextReleaser release)
{
    releaser.store(release, std::memory_order_release);
}

}  // namespace kiv
