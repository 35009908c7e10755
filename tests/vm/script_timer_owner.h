#pragma once
// Timer tests: a script-like owner of a timer, and a fixture whose timers are the thread's current
// ones during each test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "vm/timers/timers.h"

namespace kiv {

// The sequence word sits just before the timer, as in the script records; `label` names the owner
// in a test's expectations.
struct alignas(8) ScriptOwner {
    uint32_t padding = 0;
    uint32_t sequence = 0;
    EventLoopTimer timer{EventLoopTimerKind::TimeoutObject};
    int label = 0;
};
static_assert(offsetof(ScriptOwner, timer) == 8);

inline ScriptOwner* owner_of(EventLoopTimer* timer)
{
    return reinterpret_cast<ScriptOwner*>(reinterpret_cast<char*>(timer) - offsetof(ScriptOwner, timer));
}

inline constexpr int64_t ms = 1'000'000;

// No fixed clock is left over from an earlier test, nor to a later one.
class CurrentTimersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Timers::set_current(&timers);
        Timers::clear_fixed_clock();
    }
    void TearDown() override
    {
        Timers::set_current(nullptr);
        Timers::clear_fixed_clock();
    }

    Timers timers;
};

}  // namespace kiv
