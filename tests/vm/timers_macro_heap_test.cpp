/*
 * Runs timers on a fixed clock and collects the names of the callbacks that fire, so a test can
 * compare both the choice and the order exactly. A test arms named timers before and after
 * switching macro mode, moves the clock by hand and drains, then looks at the log and at the heap
 * each timer reports. The mode in force when a timer is armed picks its heap, and leaving macro
 * mode moves the remaining macro timers to the main one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/timers/timers.h"
#include "script_timer_owner.h"

namespace kiv {
namespace {

// While macro mode is on, only timers armed in it are waited for and fired; the program's wait.
struct Named {
    // Must stay the first member: note() gets a CallbackTimer pointer and casts it back to Named,
    // which works only while both start at one address.
    CallbackTimer callback;
    std::string name;
    std::vector<std::string>* fired = nullptr;
};

void note(CallbackTimer* owner)
{
    auto* timer = reinterpret_cast<Named*>(owner);
    timer->fired->push_back(timer->name);
}

class MacroHeapTest : public CurrentTimersTest {
protected:
    Named* arm(std::string name, int64_t at_ms)
    {
        auto timer = std::make_unique<Named>();
        timer->callback.callback = note;
        timer->name = std::move(name);
        timer->fired = &fired;
        timers.update(&timer->callback.timer, TimerTime::from_ns(at_ms * ms));
        // Moving the unique_ptr leaves the Named where it is, so the address given to update()
        // stays valid when the vector grows.
        owned.push_back(std::move(timer));
        return owned.back().get();
    }

    void now_ms(int64_t at) { Timers::set_fixed_clock_ns(at * ms); }

    std::vector<std::string> fired;
    std::vector<std::unique_ptr<Named>> owned;
};

TEST_F(MacroHeapTest, OnlyTimersArmedInMacroModeFireUntilItEnds)
{
    now_ms(0);
    Named* program_a = arm("program a", 10);
    arm("program b", 20);
    timers.set_macro_mode(true);
    Named* macro_1 = arm("macro 1", 15);
    Named* macro_2 = arm("macro 2", 40);
    Named* macro_3 = arm("macro 3", 50);
    EXPECT_EQ(program_a->callback.timer.heap, TimerHeapId::Main);
    EXPECT_EQ(macro_1->callback.timer.heap, TimerHeapId::Macro);
    EXPECT_TRUE(timers.has_macro_timers());

    // Both program timers are due, yet only the macro's fires, and the wait is the macro's.
    now_ms(25);
    timers.drain_timers(nullptr);
    EXPECT_EQ(fired, std::vector<std::string>({ "macro 1" }));
    std::optional<TimerTime> wait = timers.get_timeout(false, false, -1, nullptr);
    ASSERT_TRUE(wait);
    // The clock is at 25 ms and the nearest macro timer at 40 ms, hence 15 ms.
    EXPECT_EQ(wait->to_ns(), 15 * ms);

    // Cancelling and re-arming work on the macro heap.
    timers.remove_locked(&macro_2->callback.timer);
    EXPECT_EQ(macro_2->callback.timer.heap, TimerHeapId::None);
    timers.update(&macro_3->callback.timer, TimerTime::from_ns(30 * ms));
    EXPECT_EQ(macro_3->callback.timer.heap, TimerHeapId::Macro);

    // Leaving macro mode: the macro's leftover joins the program's, all in deadline order.
    timers.set_macro_mode(false);
    EXPECT_FALSE(timers.has_macro_timers());
    EXPECT_EQ(macro_3->callback.timer.heap, TimerHeapId::Main);
    now_ms(100);
    timers.drain_timers(nullptr);
    EXPECT_EQ(fired, std::vector<std::string>({ "macro 1", "program a", "program b", "macro 3" }));
}

TEST_F(MacroHeapTest, MacroModeWithoutItsOwnTimersWaitsForNothing)
{
    now_ms(0);
    arm("program", 5);
    timers.set_macro_mode(true);
    EXPECT_FALSE(timers.has_macro_timers());
    EXPECT_FALSE(timers.get_timeout(false, false, -1, nullptr));
    now_ms(10);
    timers.drain_timers(nullptr);
    EXPECT_TRUE(fired.empty());
    timers.set_macro_mode(false);
    // The clock has not moved since the last drain; the timer due at 5 ms was merely held back.
    timers.drain_timers(nullptr);
    EXPECT_EQ(fired, std::vector<std::string>({ "program" }));
}

TEST_F(MacroHeapTest, FakeTimersDoNotCaptureTheMacrosTimers)
{
    now_ms(0);
    timers.set_fake_timers(true);
    Named* fake = arm("fake", 5);
    timers.set_macro_mode(true);
    Named* macro = arm("macro", 5);
    EXPECT_EQ(fake->callback.timer.heap, TimerHeapId::FakeTime);
    // With both modes on, macro mode wins over fake timers.
    EXPECT_EQ(macro->callback.timer.heap, TimerHeapId::Macro);
    now_ms(10);
    timers.drain_timers(nullptr);
    EXPECT_EQ(fired, std::vector<std::string>({ "macro" }));
    timers.set_macro_mode(false);
    timers.set_fake_timers(false);
}

} // namespace
} // namespace kiv
