/*
 * Makes large Uint8Arrays over kept mappings and decides when a collection should come first to
 * get dropped results back. Each result's size is added to a per-thread count; once the count
 * reaches a threshold and no mapping is waiting for reuse, the heap is collected and the count
 * starts again. The array's buffer owns its mapping and hands it back through a release task.
 */
#include "engine/kept_byte_arrays.h"

#include <algorithm>
#include <span>

#include <JavaScriptCore/ArrayBuffer.h>

#include "sys/kept_mappings.h"

namespace kiv::kept_byte_arrays {

namespace {

// Results handed out on this thread since the last collection asked for here, and the last one's size.
thread_local size_t handed_out = 0;
thread_local size_t last_length = 0;

}  // namespace

void note_handed_out(size_t length)
{
    handed_out += length;
    last_length = length;
}

void collect_if_worthwhile(JSC::VM& vm, bool after_last)
{
    // With `after_last`, a last result of 10 MiB gives a threshold of 10 MiB, one of 1 MiB is
    // raised to 2 MiB, and one of 40 MiB is cut to 16 MiB.
    const size_t threshold = after_last ? std::max(minimum, std::min(collect_after, last_length)) : collect_after;
    // Returning here leaves the count as it is, so it goes on growing while mappings are
    // available.
    if (handed_out < threshold || !shared_mappings().empty())
        return;
    JSC::Heap& heap = vm.heap;
    // The inner min keeps this unsigned subtraction from wrapping when extra memory exceeds the
    // capacity.
    const size_t cells = heap.capacity() - std::min(heap.capacity(), heap.extraMemorySize());
    heap.collectSync(cells * 2 < handed_out ? JSC::CollectionScope::Full : JSC::CollectionScope::Eden);
    handed_out = 0;
}

JSC::JSUint8Array* create(JSC::JSGlobalObject* global, JSC::Structure* structure, size_t length)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Noted before the check, so the array about to be made counts towards the threshold too.
    note_handed_out(length);
    collect_if_worthwhile(global->vm());
    size_t mapping_length = length;
    void* memory = shared_mappings().map(mapping_length, true);
    if (!memory) {
        JSC::throwOutOfMemoryError(global, scope);
        return nullptr;
    }
    // Captures the length as it stands after map(), so release() gets that value and not
    // necessarily `length`.
    auto release = createSharedTask<void(void*)>([mapping_length](void* data) { shared_mappings().release(data, mapping_length); });
    auto buffer = JSC::ArrayBuffer::createFromBytes(std::span(static_cast<const uint8_t*>(memory), length), WTFMove(release));
    JSC::JSUint8Array* array = JSC::JSUint8Array::create(global, structure, WTFMove(buffer), 0, length);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!array) {
        JSC::throwOutOfMemoryError(global, scope);
        return nullptr;
    }
    return array;
}

}  // namespace kiv::kept_byte_arrays
