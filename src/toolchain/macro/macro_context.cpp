/*
 * Manages a per-thread printer record, the cleanup of macro contexts and the error codes for macro
 * failures. The printer and its macro-mode flag belong to one thread, while the installed runs
 * query is shared by all threads. Destroying a context uses them to decide whether the printer
 * goes too.
 */
#include "toolchain/macro/macro_context.h"

#include <atomic>

namespace kiv::macro {

namespace {

AnyErrorCode cached_code(std::atomic<AnyErrorCode>& cell, std::string_view name)
{
    // Zero marks a cell not yet filled. Relaxed order is enough because the code is a plain number
    // that guards no other data.
    if (AnyErrorCode code = cell.load(std::memory_order_relaxed))
        return code;
    return AnyError::set_from_name(cell, name);
}

} // namespace

namespace {

thread_local SourceCodePrinter* printer = nullptr;
thread_local bool printer_for_macro_mode = false;
std::atomic<MacroRunsQuery> runs_query { nullptr };

} // namespace

SourceCodePrinter* thread_source_code_printer()
{
    return printer;
}

SourceCodePrinter& ensure_source_code_printer(bool for_macro_mode)
{
    // An existing record keeps its flag, so macro mode does not claim a printer made for other
    // use.
    if (!printer) {
        printer = new SourceCodePrinter();
        printer_for_macro_mode = for_macro_mode;
    }
    return *printer;
}

bool source_code_printer_made_for_macro_mode()
{
    return printer && printer_for_macro_mode;
}

void set_macro_runs_query(MacroRunsQuery query)
{
    runs_query.store(query, std::memory_order_release);
}

void MacroContext::destroy(MacroContext* context)
{
    if (!context)
        return;
    delete context;
    if (!printer_for_macro_mode)
        return;
    uint32_t runs = 0;
    MacroRunsQuery query = runs_query.load(std::memory_order_acquire);
    bool has_vm = query && query(runs);
    // With one run still in progress the printer stays, and a later destroy on this thread that
    // finds zero runs frees it.
    if (has_vm && runs != 0)
        return;
    delete printer;
    printer = nullptr;
    printer_for_macro_mode = false;
}

AnyErrorCode failure_code(FailureKind kind, uint8_t index)
{
    static std::atomic<AnyErrorCode> macro_failed { 0 }, out_of_memory { 0 }, js_error { 0 }, terminated { 0 };
    static std::atomic<AnyErrorCode> named[std::size(failure_names)] {};
    switch (kind) {
    case FailureKind::macro_failed: return cached_code(macro_failed, "MacroFailed");
    case FailureKind::out_of_memory: return cached_code(out_of_memory, "OutOfMemory");
    case FailureKind::named:
        // Index 5 gives JSTerminated; index 6 is past the table and falls back to MacroFailed.
        if (index < std::size(failure_names))
            return cached_code(named[index], failure_names[index]);
        return cached_code(macro_failed, "MacroFailed");
    case FailureKind::script:
        if (index == 1)
            return cached_code(out_of_memory, "OutOfMemory");
        if (index == 2)
            return cached_code(terminated, "JSTerminated");
        return cached_code(js_error, "JSError");
    }
    return cached_code(macro_failed, "MacroFailed");
}

} // namespace kiv::macro
