// Syntax-tree memory: payload appends into the per-thread stores (reset per "file"), small-list
// growth on the 16 KiB block, and located messages through the position cache.
#include "sys/log_message.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kiv;

// Times the memory work of building syntax trees and the cost of finding source locations. The
// first benchmark fills ExprStore with binary nodes, and the plain bump loop at the end writes the
// same nodes into a static buffer, so at 1000 nodes the gap between them is the store's own
// overhead. create_or_reset also runs once before the timed loop, which keeps the store's first
// creation out of the figure.
void BM_ExprStoreAppend(benchmark::State& state)
{
    ExprStore::create_or_reset();
    const int64_t per_file = state.range(0);
    for (auto _ : state) {
        ExprStore::create_or_reset();
        for (int64_t i = 0; i < per_file; ++i)
            benchmark::DoNotOptimize(ast::append_binary(ast::OpCode::bin_add, ast::Expr::number(1, 0),
                                                        ast::Expr::number(2, 0), static_cast<int32_t>(i)));
    }
    state.SetItemsProcessed(state.iterations() * per_file);
}
BENCHMARK(BM_ExprStoreAppend)->Arg(1000)->Arg(100000);

void BM_SmallListGrowth(benchmark::State& state)
{
    // Pushed once for the whole run, so it has to be matched by the single pop after the loop.
    AstAllocator::push_store_heap();
    for (auto _ : state) {
        AstBlock::reset(nullptr, true);
        ast::List<ast::Expr> list;
        // Nothing is reserved up front, so each growth step on the way to 16 elements is part of
        // the time.
        for (int i = 0; i < 16; ++i)
            list.append(ast::Expr::number(i, i));
        benchmark::DoNotOptimize(list.ptr);
    }
    AstAllocator::pop_store_heap();
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_SmallListGrowth);

void BM_LocationsInIncreasingOrder(benchmark::State& state)
{
    std::string contents;
    for (int i = 0; i < 20000; ++i)
        contents += "const value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    logger::Source source("bench.js", "file", contents);
    // The text is 697780 bytes long, which gives a step of 697 and 1001 lookups per pass.
    const int32_t step = static_cast<int32_t>(contents.size() / 1000);
    for (auto _ : state) {
        // Offsets start again at 0 on each pass, so a new cache is needed for it to see only
        // increasing ones.
        logger::PositionCache cache;
        for (int32_t at = 0; at + step < static_cast<int32_t>(contents.size()); at += step)
            benchmark::DoNotOptimize(logger::Location::from_source_offset(source, {at, 1}, &cache));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(contents.size()));
}
BENCHMARK(BM_LocationsInIncreasingOrder);

} // namespace

namespace {

// The floor: the same 40-byte records written into a reused buffer with a bump counter.
void BM_PlainBumpBaseline(benchmark::State& state)
{
    static unsigned char buffer[114688];
    const int64_t per_file = state.range(0);
    for (auto _ : state) {
        size_t used = 0;
        for (int64_t i = 0; i < per_file; ++i) {
            // 2867 records of 40 bytes fit before the counter wraps; the registered 1000 use 40000
            // bytes and never get there.
            if (used + 40 > sizeof buffer)
                used = 0;
            kiv::ast::EBinary record { kiv::ast::Expr::number(1, 0), kiv::ast::Expr::number(2, 0), kiv::ast::OpCode::bin_add };
            std::memcpy(buffer + used, &record, sizeof record);
            benchmark::DoNotOptimize(buffer + used);
            used += 40;
        }
    }
    state.SetItemsProcessed(state.iterations() * per_file);
}
BENCHMARK(BM_PlainBumpBaseline)->Arg(1000);

} // namespace
