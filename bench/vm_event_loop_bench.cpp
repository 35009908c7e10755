// The cost of event-loop turns with nothing or little to do: the empty turn that every blocking
// step is followed by, a turn with one queued task, and a cross-thread push taken by a turn.

#include <benchmark/benchmark.h>

#include "module/module_loader.h"
#include "vm/event_loop.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace {

using namespace kiv;

VirtualMachine* bench_vm()
{
    static VirtualMachine* vm = [] {
        vm::initialize_runtime_once(false, &module_loader::fill_runtime_hooks);
        VirtualMachineOptions options;
        options.is_main_thread = true;
        AnyErrorCode error = AnyError::none;
        return VirtualMachine::init(options, error);
    }();
    return vm;
}

HandlerResult nothing(void*) { return HandlerResult::success; }

void BM_EmptyTick(benchmark::State& state)
{
    VirtualMachine* vm = bench_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    for (auto _ : state)
        vm->event_loop->run_turn(TurnMode::no_wait);
}
BENCHMARK(BM_EmptyTick);

void BM_EmptyBlockingStep(benchmark::State& state)
{
    VirtualMachine* vm = bench_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    // No active handle: the step polls once and returns.
    for (auto _ : state) {
        vm->event_loop->run_turn(TurnMode::once);
    }
}
BENCHMARK(BM_EmptyBlockingStep);

void BM_TickWithOneTask(benchmark::State& state)
{
    VirtualMachine* vm = bench_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    int context = 0;
    AnyTask task { &nothing, &context };
    for (auto _ : state) {
        vm->event_loop->enqueue_task(task.task());
        vm->event_loop->run_turn(TurnMode::no_wait);
    }
}
BENCHMARK(BM_TickWithOneTask);

void BM_ConcurrentPushAndTick(benchmark::State& state)
{
    VirtualMachine* vm = bench_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    int context = 0;
    AnyTask task { &nothing, &context };
    ConcurrentTask node;
    node.owner = &task;
    node.kind = task_kind::any_task;
    for (auto _ : state) {
        vm->event_loop->enqueue_task_concurrent(&node);
        vm->event_loop->run_turn(TurnMode::no_wait);
    }
    // The wake-ups of the pushes are still pending on the socket loop.
    vm->event_loop_handle->run_once(0);
}
BENCHMARK(BM_ConcurrentPushAndTick);

}  // namespace
