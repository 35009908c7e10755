#pragma once
// A native class without a constructor whose wrapper stays alive while the native object reports
// work in flight (pending_job.classes.json): made only by native code, it exercises the weak
// self-reference of a generated class and a native-only cached value after it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/generated/generated_class.h"

namespace kiv::test_classes {

class PendingJob {
public:
    EncodedJSValue get_busy(JSC::JSGlobalObject* global);
    // Asked on the collector's threads.
    bool has_pending_activity() const { return pending.load(std::memory_order_acquire) != 0; }
    void finalize();
    size_t estimated_size() const { return sizeof(PendingJob); }

    std::atomic<uint32_t> pending{0};

    static std::atomic<uint64_t> finalized;
    // Finalized while still reporting activity: must stay 0.
    static std::atomic<uint64_t> finalized_while_pending;
};

}  // namespace kiv::test_classes
