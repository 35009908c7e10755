/*
 * Checks how exceptions move between script and native code: thrown by either side, they stay
 * pending on the global object until they are taken or cleared. Ordinary exceptions leave with the
 * first take, while a termination stays pending through takes, clears and new throws until
 * clear_all. A separate test without a VM pins the bit patterns of the value words that the other
 * tests compare.
 */
#include "engine_fixture.h"

#include <JavaScriptCore/Exception.h>

namespace kiv {
namespace {

using test::EngineTest;
using namespace js_value;

class ExceptionTest : public EngineTest {};

TEST(JSValueWordTest, EncodingsAndDerivedTests)
{
    // The top 16 bits hold the integer tag fffe, and the low 32 bits hold -1 as ffffffff.
    EXPECT_EQ(from_int32(-1), 0xfffe0000ffffffffull);
    // A double is stored with 2^49 added to its bits: 1.5 is 3ff8000000000000, and adding
    // 0002000000000000 gives 3ffa000000000000.
    EXPECT_EQ(from_double_bits(1.5), 0x3ffa000000000000ull);
    EXPECT_TRUE(is_number(from_int32(3)));
    EXPECT_TRUE(is_double(from_double_bits(1.5)));
    EXPECT_EQ(as_number(from_double_bits(1.5)), 1.5);
    EXPECT_TRUE(is_undefined_or_null(null));
    EXPECT_TRUE(is_undefined_or_null(undefined));
    EXPECT_FALSE(is_undefined_or_null(deleted));
    EXPECT_TRUE(is_boolean(true_value));
    EXPECT_TRUE(is_boolean(false_value));
    EXPECT_FALSE(is_cell(null));
    EXPECT_FALSE(is_cell(empty));
}

TEST_F(ExceptionTest, ThrownScriptErrorIsTakenAndCleared)
{
    EXPECT_EQ(eval("throw new TypeError('boom')"), empty);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    // The taken object is the engine's Exception cell, not the error; this call unwraps it to the
    // thrown TypeError.
    EncodedJSValue error = JSValue__asErrorInstance(bridge::encode(exception));
    EXPECT_EQ(text_of(error), "TypeError: boom");
    EXPECT_FALSE(JSValue__isTerminationException(bridge::encode(exception)));
    EXPECT_FALSE(JSValue__isTerminationException(error));
    EXPECT_FALSE(JSValue__isTerminationException(from_int32(1)));
    EXPECT_EQ(JSGlobalObject__tryTakeException(global), nullptr);
}

TEST_F(ExceptionTest, ThrowingAnIntegerWrapsIt)
{
    VM__throwError(&vm(), global, from_int32(1));
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(Exception__value(exception), from_int32(1));
    // Unwrapping an Exception gives whatever was thrown, even if it is no Error. A bare integer
    // has nothing to unwrap and gives empty.
    EXPECT_EQ(JSValue__asErrorInstance(bridge::encode(exception)), from_int32(1));
    EXPECT_EQ(JSValue__asErrorInstance(from_int32(1)), empty);
}

TEST_F(ExceptionTest, RethrowingAnExceptionObjectKeepsIt)
{
    VM__throwError(&vm(), global, from_int32(7));
    JSC::Exception* first = JSGlobalObject__tryTakeException(global);
    VM__throwError(&vm(), global, bridge::encode(first));
    // Compared by pointer: a rethrow must not wrap the cell in a new one, which would lose what
    // the first one recorded.
    EXPECT_EQ(JSGlobalObject__tryTakeException(global), first);
}

TEST_F(ExceptionTest, ClearWithNothingPending)
{
    EXPECT_TRUE(JSGlobalObject__clearExceptionExceptTermination(global));
    JSGlobalObject__clearException(global);
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

TEST_F(ExceptionTest, TerminationIsStickyAndNeverAnError)
{
    // Request termination as another thread would; the next exception check services the trap.
    vm().notifyNeedTermination();
    EXPECT_TRUE(JSGlobalObject__checkException(global));
    JSC::Exception* termination = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(termination, nullptr);
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(termination)));
    // Taking a termination returns it but leaves it pending, so a second take gives the same cell.
    EXPECT_EQ(JSGlobalObject__tryTakeException(global), termination);
    EXPECT_TRUE(JSGlobalObject__hasException(global));
    EXPECT_FALSE(JSGlobalObject__clearExceptionExceptTermination(global));
    JSGlobalObject__clearException(global);
    VM__throwError(&vm(), global, from_int32(1));
    JSGlobalObject__throwOutOfMemoryError(global);
    // Neither the clear nor the two later throws may replace the termination.
    EXPECT_EQ(JSGlobalObject__tryTakeException(global), termination);
    // Only the runtime's explicit clear ends it.
    clear_all();
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

TEST_F(ExceptionTest, TerminationStopsARunningScript)
{
    vm().notifyNeedTermination();
    // Only the termination request can end this loop; if the script did not notice it, the test
    // would hang.
    EXPECT_EQ(eval("for (;;) {}"), empty);
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    ASSERT_NE(exception, nullptr);
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(exception)));
}

TEST_F(ExceptionTest, OutOfMemoryAndStackOverflowErrors)
{
    EncodedJSValue oom = JSGlobalObject__createOutOfMemoryError(global);
    EXPECT_EQ(text_of(oom), "RangeError: Out of memory");
    // Creating the error must not throw it; only the throw functions leave something for
    // takeThrownException.
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    JSGlobalObject__throwOutOfMemoryError(global);
    EXPECT_EQ(text_of(Exception__value(JSGlobalObject__takeThrownException(global))), "RangeError: Out of memory");
    JSGlobalObject__throwStackOverflow(global);
    EXPECT_EQ(text_of(Exception__value(JSGlobalObject__takeThrownException(global))),
              "RangeError: Maximum call stack size exceeded");
}

TEST_F(ExceptionTest, TakingAClearedExceptionIsFatal)
{
    // The call aborts the process, so EXPECT_DEATH runs it in a child and matches the message on
    // its error output.
    EXPECT_DEATH(JSGlobalObject__takeThrownException(global), "cleared before it could be read");
}

}  // namespace
}  // namespace kiv
