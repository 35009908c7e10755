#include "engine/large_result_pacing.h"

#include <algorithm>

namespace kiv::large_result_pacing {

namespace {

// The engine lets a small heap's young garbage grow to three times the live size before it
// collects: with a few MB of long strings live that is 25-45 MB of dead 1 MB results, more than
// the last-level cache keeps, so every new one is written to cold memory (a 1 MB Buffer.concat
// 55-60 us, against 37-40 us when a young collection comes every 8 MB of them).
constexpr size_t young_collection_after = size_t(8) << 20;
// Results that outlive the collections asked for here only make them cost: each round in which
// they mostly lived on doubles the spacing, up to this.
constexpr size_t widest_spacing = size_t(512) << 20;
// A young collection keeps whatever the stack still points at (the result being made, stale copies
// in optimised code's spill slots), and those die old, where only a full collection frees them; the
// engine's pacing let a loop of such results grow by ~0.17 MB a result, to 600 MB and on. So once
// the memory held outside the heap has grown since the last full collection by the heap's size
// then (and at least this), the collection asked for is a full one.
constexpr size_t full_collection_growth = size_t(32) << 20;
// A collection asked for runs on the collector's thread, which a loaded machine can starve while the
// script's loop goes on making results: once this many spacings of them were made with the last
// request still unanswered, the collection runs here and the loop waits for it, so the memory's
// growth is bound by the spacing and not by the machine's load.
constexpr size_t unanswered_spacings = 4;

struct Pacing {
    const JSC::VM* vm = nullptr;
    size_t since_request = 0;
    size_t spacing = young_collection_after;
    // At the last request: the memory held outside the heap and the collector's mark versions,
    // which move at every collection.
    size_t outside_at_request = 0;
    uint64_t versions_at_request = 0;
    bool requested = false;
    // Results made since the last request that a collection answered.
    size_t unanswered = 0;
    // The memory held outside the heap first seen after the last full collection, and its version.
    size_t outside_after_full = 0;
    uint32_t marking_version_at_full = 0;
};
thread_local Pacing pacing;

uint64_t collection_versions(JSC::Heap& heap)
{
    return uint64_t(heap.objectSpace().markingVersion()) << 32 | heap.objectSpace().edenVersion();
}

}  // namespace

void note_slow(JSC::VM& vm, size_t bytes)
{
    if (pacing.vm != &vm)
        pacing = { &vm };
    pacing.since_request += bytes;
    if (pacing.since_request < pacing.spacing)
        return;
    JSC::Heap& heap = vm.heap;
    // Asked while collections are put off, the request waits for the next result.
    if (heap.isDeferred() || !heap.isSafeToCollect())
        return;
    const size_t outside = heap.extraMemorySize();
    const uint64_t versions = collection_versions(heap);
    if (pacing.requested && versions == pacing.versions_at_request)
        pacing.unanswered += pacing.since_request;
    else
        pacing.unanswered = 0;
    if (pacing.requested && versions != pacing.versions_at_request) {
        // The memory a collection since found alive outside the heap grew by half the results
        // counted before it: they mostly live on.
        const bool kept = outside > pacing.outside_at_request && outside - pacing.outside_at_request >= pacing.since_request / 2;
        pacing.spacing = kept ? std::min(widest_spacing, pacing.spacing * 2) : young_collection_after;
    }
    pacing.since_request = 0;
    pacing.outside_at_request = outside;
    pacing.versions_at_request = versions;
    pacing.requested = true;
    const uint32_t marking_version = heap.objectSpace().markingVersion();
    if (marking_version != pacing.marking_version_at_full) {
        pacing.marking_version_at_full = marking_version;
        pacing.outside_after_full = outside;
    }
    const size_t growth = outside - std::min(outside, pacing.outside_after_full);
    const bool full = growth >= std::max(full_collection_growth, heap.sizeAfterLastFullCollection());
    const JSC::CollectionScope scope = full ? JSC::CollectionScope::Full : JSC::CollectionScope::Eden;
    if (pacing.unanswered >= unanswered_spacings * pacing.spacing) {
        heap.collectSync(scope);
        pacing.unanswered = 0;
        return;
    }
    heap.collectAsync(scope);
}

}  // namespace kiv::large_result_pacing
