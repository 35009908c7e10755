#pragma once
// Ctrl+C during a node:vm run with `breakOnSigint`: while at least one such run is in progress,
// SIGINT no longer reaches the process's own handling; it marks every running script's flag and
// asks their VMs to stop. A signal handler may not take the engine's locks, so it only wakes a
// watcher thread, which exists while a run uses it and does the asking.

#include <atomic>

namespace JSC {
class VM;
}

namespace kiv::node_vm {

class SigintScope {
public:
    // `flag` becomes true when SIGINT arrives before the scope ends.
    SigintScope(JSC::VM& vm, std::atomic<bool>& flag);
    ~SigintScope();
    SigintScope(const SigintScope&) = delete;
    SigintScope& operator=(const SigintScope&) = delete;

private:
    JSC::VM& vm_;
    std::atomic<bool>& flag_;
};

}  // namespace kiv::node_vm
