// The frames of the async functions that wait for a promise. The engine keeps no async stack: an
// awaiting function is only a reaction on the promise it awaits, whose context is the suspended
// function's generator (its body function, its resume state and its own result promise). A module
// waiting at a top-level await is one the same way: the reaction of its await has the module's
// record as its context (executeAsyncModule in builtins/module_evaluation.js).
#include <mutex>

#include <JavaScriptCore/BuiltinNames.h>
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/FunctionExecutable.h>
#include <JavaScriptCore/JSGenerator.h>
#include <JavaScriptCore/StackFrame.h>
#if KIV_ENGINE_AWAITING_FRAMES_HOOK
#include <JavaScriptCore/Interpreter.h>
#endif
#if KIV_ENGINE_MODULE_PROGRAM_ACCESS
#include <JavaScriptCore/JSModuleRecord.h>
#include <JavaScriptCore/ModuleProgramExecutable.h>
#endif

#include "engine/bridge_internal.h"
#include "engine/stack_traces_internal.h"

namespace kiv {

namespace {

// Promise hops followed from one promise to the async function awaiting it.
constexpr unsigned max_promise_steps = 32;

// The function a generator resumes, when `context` is a generator; null for anything else.
JSC::JSFunction* generator_body(JSC::JSValue context)
{
    auto* generator = context.isCell() ? JSC::jsDynamicCast<JSC::JSGenerator*>(context.asCell()) : nullptr;
    if (!generator)
        return nullptr;
    JSC::JSValue next = generator->internalField(static_cast<unsigned>(JSC::JSGenerator::Field::Next)).get();
    return next.isCell() ? JSC::jsDynamicCast<JSC::JSFunction*>(next.asCell()) : nullptr;
}

// The body function of a suspended async function's generator (built-in ones too), or null for
// anything else.
JSC::JSFunction* suspended_async_body(JSC::JSValue context)
{
    JSC::JSFunction* body = generator_body(context);
    if (!body || body->isHostFunction())
        return nullptr;
    JSC::SourceParseMode mode = body->jsExecutable()->parseMode();
    if (mode != JSC::SourceParseMode::AsyncFunctionBodyMode && mode != JSC::SourceParseMode::AsyncArrowFunctionBodyMode)
        return nullptr;
    return body;
}

#if KIV_ENGINE_MODULE_PROGRAM_ACCESS
// The record of the module a top-level await suspended, when `context` is the one of that await's
// reaction; null for anything else.
JSC::JSModuleRecord* module_waiting_in(JSC::JSValue context)
{
    auto* record = context.isCell() ? JSC::jsDynamicCast<JSC::JSModuleRecord*>(context.asCell()) : nullptr;
    if (!record)
        return nullptr;
    JSC::JSValue state = record->internalField(JSC::AbstractModuleRecord::Field::State).get();
    return state.isInt32() && state.asInt32() > 0 ? record : nullptr;
}
#endif

// What the search for an awaiting function stops at: an async function's generator, or the record
// of a module that waits at a top-level await.
bool is_awaiting_context(JSC::JSValue context)
{
#if KIV_ENGINE_MODULE_PROGRAM_ACCESS
    if (module_waiting_in(context))
        return true;
#endif
    return suspended_async_body(context);
}

struct Reaction {
    JSC::JSValue promise_or_capability;
    JSC::JSValue context;
};

// The reactions of a pending promise in the order they were added: the record's own fields, then
// its out-of-line entries (promise or capability, on-fulfilled, on-rejected, context, async context).
template<typename Visit>
void for_each_reaction(JSC::VM& vm, JSC::JSPromise* promise, Visit&& visit)
{
    if (promise->status(vm) != JSC::JSPromise::Status::Pending)
        return;
    JSC::JSValue record_value = promise->internalField(JSC::JSPromise::Field::ReactionsOrResult).get();
    if (!record_value.isObject())
        return;
    JSC::JSObject* record = asObject(record_value);
    const auto& names = vm.propertyNames->builtinNames();
    JSC::JSValue first_promise = record->getDirect(vm, names.promiseOrCapabilityPrivateName());
    JSC::JSValue first_context = record->getDirect(vm, names.contextPrivateName());
    if (!visit(Reaction {first_promise ? first_promise : JSC::jsUndefined(), first_context ? first_context : JSC::jsUndefined()}))
        return;
    JSC::JSValue count_value = record->getDirect(vm, names.outOfLineReactionCountsPrivateName());
    if (!count_value || !count_value.isInt32())
        return;
    int32_t count = count_value.asInt32();
    for (int32_t i = 0; i + 4 < count; i += 5) {
        JSC::JSValue entry_promise = record->tryGetIndexQuickly(unsigned(i));
        JSC::JSValue entry_context = record->tryGetIndexQuickly(unsigned(i + 3));
        if (!visit(Reaction {entry_promise ? entry_promise : JSC::jsUndefined(), entry_context ? entry_context : JSC::jsUndefined()}))
            return;
    }
}

// The promise a `for await` over a plain iterable waits for while the value it took from the
// iterable settles: the engine's wrapper awaits that value with a context holding the promise its
// `next` returned (and the iterable's iterator). Null for any other context.
JSC::JSPromise* sync_iterator_step_promise(JSC::VM& vm, JSC::JSValue context)
{
    JSC::JSObject* object = context.getObject();
    if (!object || object->type() != JSC::FinalObjectType)
        return nullptr;
    const auto& names = vm.propertyNames->builtinNames();
    if (!JSC::isValidOffset(object->structure()->getConcurrently(names.syncIteratorPrivateName().impl())))
        return nullptr;
    JSC::PropertyOffset slot = object->structure()->getConcurrently(names.promisePrivateName().impl());
    if (!JSC::isValidOffset(slot))
        return nullptr;
    JSC::JSValue promise = object->getDirect(slot);
    return promise.isCell() ? JSC::jsDynamicCast<JSC::JSPromise*>(promise.asCell()) : nullptr;
}

// The generator of the async function (or the record of the module) waiting for `promise`, or
// null. A reaction whose context is a suspended async function or module ends the search;
// otherwise the first reaction that leads to another promise (adoption by a promise being resolved
// with this one, `then`, or a `for await` step over a plain iterable) continues it.
JSC::JSCell* awaiting_context(JSC::VM& vm, JSC::JSPromise* promise)
{
    for (unsigned step = 0; promise && step < max_promise_steps; ++step) {
        JSC::JSCell* found = nullptr;
        JSC::JSPromise* next = nullptr;
        for_each_reaction(vm, promise, [&](const Reaction& reaction) {
            if (is_awaiting_context(reaction.context)) {
                found = reaction.context.asCell();
                return false;
            }
            if (!next && reaction.promise_or_capability.isCell())
                next = JSC::jsDynamicCast<JSC::JSPromise*>(reaction.promise_or_capability.asCell());
            if (!next)
                next = sync_iterator_step_promise(vm, reaction.context);
            return true;
        });
        if (found)
            return found;
        promise = next;
    }
    return nullptr;
}

// Where a suspended body resumes. The engine turns the body into a state machine: its first
// switch, on the state argument, jumps to the resume point after each await; its table is the last
// one the code block has, and its first case is the instruction right after the switch.
std::optional<JSC::BytecodeIndex> resume_index(JSC::CodeBlock* code_block, int32_t state)
{
    size_t tables = code_block->numberOfUnlinkedSwitchJumpTables();
    if (!tables)
        return std::nullopt;
    const auto& instructions = code_block->instructions();
    for (const auto& instruction : instructions) {
        if (instruction->opcodeID() != JSC::op_switch_imm)
            continue;
        const auto& table = code_block->unlinkedSwitchJumpTable(int(tables - 1));
        if (table.isList() || table.offsetForValue(0) != int32_t(instruction->size()))
            return std::nullopt;
        int64_t target = int64_t(instruction.offset()) + table.offsetForValue(state);
        if (target <= 0 || uint64_t(target) >= instructions.size())
            return std::nullopt;
        return JSC::BytecodeIndex(uint32_t(target));
    }
    return std::nullopt;
}

#if KIV_ENGINE_MODULE_PROGRAM_ACCESS
// The frame of a module suspended at a top-level await, placed at that await (a module whose
// place is unknown shows none).
void append_module_frame(JSC::VM& vm, JSC::JSCell* owner, JSC::JSModuleRecord* module, WTF::Vector<JSC::StackFrame>& frames)
{
    JSC::ModuleProgramExecutable* executable = module->moduleProgramExecutable();
    // A module's code block derives from CodeBlock alone (its header is not exported).
    auto* code_block = executable ? std::bit_cast<JSC::CodeBlock*>(executable->codeBlock()) : nullptr;
    JSC::JSValue state = module->internalField(JSC::AbstractModuleRecord::Field::State).get();
    if (!code_block || !state.isInt32() || state.asInt32() <= 0)
        return;
    std::optional<JSC::BytecodeIndex> index = resume_index(code_block, state.asInt32());
    if (!index)
        return;
    frames.append(JSC::StackFrame(vm, owner, code_block, *index));
    markStackFrameAsync(frames.last());
}
#endif

}  // namespace

void appendAwaitingAsyncFrames(JSC::VM& vm, JSC::JSCell* owner, JSC::JSPromise* promise, WTF::Vector<JSC::StackFrame>& frames, size_t limit)
{
    JSC::JSCell* waiting = promise ? awaiting_context(vm, promise) : nullptr;
    // Functions that wait for each other in a ring (a deadlock) are shown once each.
    WTF::Vector<JSC::JSCell*, 16> seen;
    while (waiting && frames.size() < limit && !seen.contains(waiting)) {
        seen.append(waiting);
#if KIV_ENGINE_MODULE_PROGRAM_ACCESS
        // A module is the last: what waits for it is other modules' evaluation, which shows no frame.
        if (JSC::JSModuleRecord* module = module_waiting_in(JSC::JSValue(waiting))) {
            append_module_frame(vm, owner, module, frames);
            break;
        }
#endif
        auto* generator = JSC::jsCast<JSC::JSGenerator*>(waiting);
        JSC::JSFunction* body = suspended_async_body(generator);
        JSC::FunctionExecutable* executable = body->jsExecutable();
        if (!executable->isBuiltinFunction()) {
            JSC::JSValue state = generator->internalField(static_cast<unsigned>(JSC::JSGenerator::Field::State)).get();
            // A function's code block derives from CodeBlock alone (its header is not exported).
            JSC::CodeBlock* code_block = std::bit_cast<JSC::CodeBlock*>(executable->codeBlockForCall());
            std::optional<JSC::BytecodeIndex> index;
            if (code_block && state.isInt32() && state.asInt32() > 0)
                index = resume_index(code_block, state.asInt32());
            if (index)
                frames.append(JSC::StackFrame(vm, owner, body, code_block, *index));
            else
                frames.append(JSC::StackFrame(vm, owner, body));
            markStackFrameAsync(frames.last());
        } else if (executable->implementationVisibility() == JSC::ImplementationVisibility::Public) {
            // A built-in one shows as native code, as its frames on the stack do.
            frames.append(JSC::StackFrame(vm, owner, body));
            markStackFrameAsync(frames.last());
        }

        JSC::JSValue result = generator->internalField(static_cast<unsigned>(JSC::JSGenerator::Field::Context)).get();
        auto* result_promise = result.isCell() ? JSC::jsDynamicCast<JSC::JSPromise*>(result.asCell()) : nullptr;
        waiting = result_promise ? awaiting_context(vm, result_promise) : nullptr;
    }
}

void install_awaiting_frames_hook()
{
#if KIV_ENGINE_AWAITING_FRAMES_HOOK
    // Errors made inside an async function resumed by its await get the frames of the functions
    // awaiting it, as a rejection from native code does.
    // Set once: worker threads create their VMs while others capture stacks.
    static std::once_flag once;
    std::call_once(once, [] { JSC::awaitingFramesHook = appendAwaitingAsyncFrames; });
#endif
}

}  // namespace kiv
