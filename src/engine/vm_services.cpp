#include "engine/vm_services.h"

#include <atomic>
#include <limits>

#include <JavaScriptCore/DeferGC.h>
#include <JavaScriptCore/HeapInlines.h>
#include <JavaScriptCore/JSLock.h>

namespace kiv {

void VM__holdAPILock(JSC::VM* vm, void* context, void (*callback)(void* context))
{
    JSC::JSLockHolder lock(*vm);
    callback(context);
}

void VM__acquireAPILock(JSC::VM* vm)
{
    vm->apiLock().lock();
}

void VM__releaseAPILock(JSC::VM* vm)
{
    // The lock object must outlive its own unlock, which may drop the last other reference.
    Ref<JSC::JSLock> lock(vm->apiLock());
    lock->unlock();
}

void VM__finalizeSynchronousExecution(JSC::VM* vm)
{
    vm->finalizeSynchronousJSExecution();
}

void VM__reportExtraMemory(JSC::VM* vm, size_t bytes)
{
    vm->heap.deprecatedReportExtraMemory(bytes);
}

uint64_t VM__heapMemoryBytes(JSC::VM* vm)
{
    uint64_t objects = vm->heap.objectSpace().size();
    uint64_t extra = vm->heap.extraMemorySize();
    uint64_t total = objects + extra;
    return total < objects ? std::numeric_limits<uint64_t>::max() : total;
}

uint64_t VM__runGC(JSC::VM* vm, bool synchronous)
{
    JSC::JSLockHolder lock(*vm);
    vm->finalizeSynchronousJSExecution();
    if (synchronous) {
        {
            JSC::DeferGCForAWhile defer(*vm);
            vm->heap.deleteAllUnlinkedCodeBlocks(JSC::DeleteAllCodeIfNotCollecting);
        }
        vm->heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    } else {
        if (!vm->heap.collectionScope())
            vm->heap.deleteAllUnlinkedCodeBlocks(JSC::DeleteAllCodeIfNotCollecting);
        vm->heap.collectAsync(JSC::CollectionScope::Full);
    }
    vm->finalizeSynchronousJSExecution();
    return vm->heap.size();
}

void VM__shrinkFootprint(JSC::VM* vm)
{
    vm->shrinkFootprintWhenIdle();
}

void VM__drainMicrotasks(JSC::VM* vm)
{
    vm->drainMicrotasks();
}

void VM__notifyNeedTermination(JSC::VM* vm)
{
    JSC::JSLock& lock = vm->apiLock();
    if (lock.currentThreadIsHoldingLock()) {
        // Let go of one level while the trap fires, so trap handling that takes the lock can run.
        lock.unlock();
        vm->notifyNeedTermination();
        lock.lock();
        return;
    }
    vm->notifyNeedTermination();
}

void VM__clearHasTerminationRequest(JSC::VM* vm)
{
    vm->clearHasTerminationRequest();
}

namespace {

// The engine keeps no interrupt byte of its own: one slot per live VM, found without locks so a
// signal handler can set it.
constexpr unsigned interrupt_slots = 64;
std::atomic<JSC::VM*> interrupt_owner[interrupt_slots];
std::atomic<bool> interrupt_flag[interrupt_slots];

std::atomic<bool>* interrupt_slot(JSC::VM* vm, bool create)
{
    for (unsigned i = 0; i < interrupt_slots; i++) {
        if (interrupt_owner[i].load(std::memory_order_acquire) == vm)
            return &interrupt_flag[i];
    }
    if (!create)
        return nullptr;
    for (unsigned i = 0; i < interrupt_slots; i++) {
        JSC::VM* expected = nullptr;
        if (interrupt_owner[i].compare_exchange_strong(expected, vm, std::memory_order_acq_rel)) {
            interrupt_flag[i].store(false, std::memory_order_relaxed);
            return &interrupt_flag[i];
        }
    }
    return nullptr;
}

}

bool VM__isInterrupted(JSC::VM* vm)
{
    std::atomic<bool>* flag = interrupt_slot(vm, false);
    return flag && flag->load(std::memory_order_relaxed);
}

void VM__setInterrupted(JSC::VM* vm, bool value)
{
    // A VM claims its slot the first time it is cleared (the REPL does that before it waits), so the
    // signal handler only ever finds a slot.
    std::atomic<bool>* flag = interrupt_slot(vm, !value);
    if (flag)
        flag->store(value, std::memory_order_relaxed);
}

void VM__setControlFlowProfiler(JSC::VM* vm, bool enable)
{
    if (enable)
        vm->enableControlFlowProfiler();
    else
        vm->disableControlFlowProfiler();
}

}  // namespace kiv
