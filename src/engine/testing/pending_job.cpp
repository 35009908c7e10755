/*
 * Tells scripts whether a native job is still pending and, on finalization, tallies the object,
 * separately counting one that goes while work is pending.
 */
#include "engine/testing/pending_job.h"

namespace kiv::test_classes {

std::atomic<uint64_t> PendingJob::finalized{0};
std::atomic<uint64_t> PendingJob::finalized_while_pending{0};

EncodedJSValue PendingJob::get_busy(JSC::JSGlobalObject*)
{
    return js_value::from_bool(has_pending_activity());
}

void PendingJob::finalize()
{
    if (has_pending_activity())
        finalized_while_pending.fetch_add(1, std::memory_order_relaxed);
    finalized.fetch_add(1, std::memory_order_relaxed);
    delete this;
}

}  // namespace kiv::test_classes
