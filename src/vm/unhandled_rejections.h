#pragma once
// What happens to a promise rejected while nothing handled it, by the `--unhandled-rejections` mode,
// and the process-wide switches that decide it. Engine-free.

#include <atomic>
#include <cstdint>

#include "engine/js_value.h"

namespace kiv {

namespace Host {
class GlobalObject;
}

// The `--unhandled-rejections` modes, by their byte in the run options.
enum class UnhandledRejectionsMode : uint8_t {
    Strict = 0,
    Throw = 1,
    Warn = 2,
    None = 3,
    WarnWithErrorCode = 4,
    // No option given (any other byte behaves the same).
    Default = 255,
};

// The mode of a run-options byte (`VirtualMachine::unhandled_rejections`).
UnhandledRejectionsMode unhandled_rejections_mode(uint8_t mode);

namespace vm_flags {
// Set once by the test command before any test file runs: every uncaught error and rejection goes to
// the VM's `on_unhandled_error` and counts, whatever the mode or the listeners.
inline std::atomic<bool> test_runner_active { false };
}  // namespace vm_flags

// The value handed to uncaught-exception handling for a rejection: an error reason itself, anything
// else wrapped in an ERR_UNHANDLED_REJECTION error that quotes its text.
EncodedJSValue wrap_unhandled_rejection_error(Host::GlobalObject* global, EncodedJSValue reason);

// Counts a rejection reported unhandled (or, with `handled_later`, one handled after its report)
// for the "node.promises.rejections" trace counter.
void trace_rejection_count(bool handled_later);

}  // namespace kiv
