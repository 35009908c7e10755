#pragma once
// Shared checks of the fuzz targets: every reader terminates, and a failure code always comes with a
// message in the log, except the two that are returned silently.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/format_errors.h"
#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::fuzz {

inline std::string_view input_text(const uint8_t* data, size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// Per input: the thread's stack bounds (once) and a parse arena started over, as the package manager
// and the bundler hold one: the tree and its lists live in the arena's heap until the next input.
struct InputScope {
    ParseArenaGuard guard;
    mi_heap_t* heap;
    InputScope() : guard(arena().reset_and_enter()), heap(arena().heap())
    {
        static const bool configured = (StackCheck::configure_thread(), true);
        (void)configured;
    }
    ~InputScope() { guard.restore(); }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;

    static ParseArena& arena()
    {
        static ParseArena instance;
        return instance;
    }
};

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A failed parse must have told the log why, unless it ran out of stack or memory.
template<typename Result>
void check_failure_reported(const Result& result, const logger::Log& log)
{
    if (result)
        return;
    const std::string_view name = AnyError::name(result.error());
    if (name == "StackOverflow" || name == "OutOfMemory")
        return;
    if (!log.has_errors())
        fail("a failure code came back without an error in the log");
}

} // namespace kiv::fuzz
