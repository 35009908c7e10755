#pragma once
// The entries of a Map or Set read straight from its table, in insertion order, as the structured
// clone and deep equality read them (not through the iterator, which script can replace).
// Engine-facing (needs engine_pch.h).

#include <type_traits>

#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSSet.h>

namespace kiv {

// Appends each key (and for a map its value after it) to `out`, copied first so that script run
// while the caller walks them (getters, nested comparisons) cannot disturb the walk; the buffer
// keeps them alive.
template<typename Table>
void collection_entries(JSC::VM& vm, Table* table, JSC::MarkedArgumentBuffer& out)
{
    if (!table->size())
        return;
    JSC::JSCell* cell = table->storageOrSentinel(vm);
    if (cell == vm.orderedHashTableSentinel())
        return;
    auto& storage = *JSC::jsCast<typename Table::Storage*>(cell);
    typename Table::Helper::Entry entry = 0;
    while (true) {
        auto result = Table::Helper::transitAndNext(vm, storage, entry);
        if (!result.storage)
            break;
        out.append(result.key);
        if constexpr (std::is_same_v<Table, JSC::JSMap>)
            out.append(result.value);
        entry = result.entry + 1;
    }
}

}  // namespace kiv
