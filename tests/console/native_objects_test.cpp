// Runtime native objects in the formatter: timer objects in their own layout (through the timers'
// identifier), other wrappers as objects.

#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "console/formatter.h"
#include "engine/global_object.h"
#include "engine/testing/counter.generated.h"
#include "engine/testing/counter.h"

namespace kiv {
namespace {

using test_classes::Counter;

// Counters stand in for timers: 9 is an immediate, 7 a repeating timeout, 100 not a timer.
bool identify(EncodedJSValue value, TimerObjectDescription& out)
{
    Counter* counter = Counter__fromJS(value);
    // Returning false sends the value on to ordinary object printing, which is how count 100 comes
    // out as "Counter {}".
    if (!counter || counter->count == 100)
        return false;
    out.id = static_cast<int32_t>(counter->count);
    out.is_immediate = counter->count == 9;
    // Kind 1 is what adds ", repeats" to the printed text.
    out.kind = counter->count == 7 ? 1 : 0;
    return true;
}

// Installs identify as the formatter's timer hook for the length of each test and prints Counter
// wrappers on a runtime global. The previous thread global is read before the new one is created,
// so that TearDown can restore it.
class NativeObjectsTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Counter__registerClass();
        previous_ = Host::defaultGlobalObject(nullptr);
        global = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup { .script_execution_context_id = 2 });
        set_timer_object_identifier(identify);
    }

    void TearDown() override
    {
        // The hook is set outside the fixture object, so it must be cleared here or it would
        // outlive the test.
        set_timer_object_identifier(nullptr);
        Host::set_thread_global_object(previous_);
        EngineTest::TearDown();
    }

    // Formats one new wrapper as the only value; the count alone decides which layout identify
    // asks for.
    std::string print(int64_t count, bool colors)
    {
        auto* counter = new Counter;
        counter->count = count;
        EncodedJSValue wrapper = Counter__create(global, counter);
        ConsoleFormatOptions options;
        options.colors = colors;
        StringFormatWriter writer;
        EXPECT_EQ(format_values(3, global, &wrapper, 1, writer, options), FormatStatus::done);
        return writer.text;
    }

private:
    Host::GlobalObject* previous_ = nullptr;
};

TEST_F(NativeObjectsTest, TimerObjects)
{
    EXPECT_EQ(print(5, false), "Timeout (#5)");
    EXPECT_EQ(print(7, false), "Timeout (#7, repeats)");
    EXPECT_EQ(print(9, false), "Immediate (#9)");
    // The reset after the yellow number ends the dim style as well, so dim is switched on again
    // before the closing part.
    EXPECT_EQ(print(5, true), "\x1b[0m\x1b[34mTimeout\x1b[0m \x1b[2m(#\x1b[33m5\x1b[0m\x1b[2m)\x1b[0m");
    EXPECT_EQ(print(7, true), "\x1b[0m\x1b[34mTimeout\x1b[0m \x1b[2m(#\x1b[33m7\x1b[0m\x1b[2m, repeats)\x1b[0m");
}

TEST_F(NativeObjectsTest, UnknownWrappersPrintAsObjects)
{
    EXPECT_EQ(print(100, false), "Counter {}");
}

}  // namespace
}  // namespace kiv
