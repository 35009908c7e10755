/*
 * Checks engine operations, chiefly those that can fail with a JavaScript exception, and the calls
 * that take or report such an exception afterwards. An operation's result holds either a value or
 * an error, and some tests also look at what is left pending on the global object. The first group
 * runs on the engine fixture's global. The second needs the runtime's own global object, where a
 * hook installed in SetUp copies each reported value into a shared record for the test to read.
 */
#include "engine/guarded_operations.h"

#include <string>

#include "engine_fixture.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"

namespace kiv {
namespace {

class GuardedOperationsTest : public test::EngineTest {};

TEST_F(GuardedOperationsTest, LengthIsClampedAndTruncated)
{
    struct Case {
        std::string_view source;
        uint64_t length;
    };
    // The upper bound is 2^51 - 1 = 2251799813685247: 1e300 is cut down to it, and an object with
    // no length gets that same value rather than 0. Number.MAX_VALUE is a case of its own, giving
    // 0 although it is larger than 1e300.
    for (Case c : {
             Case {"({ length: -5 })", 0},
             Case {"({ length: 1e300 })", 2251799813685247},
             Case {"({ length: 3.9 })", 3},
             Case {"({ length: NaN })", 0},
             Case {"({})", 2251799813685247},
             Case {"({ length: Number.MAX_VALUE })", 0},
             Case {"[1, 2, 3]", 3},
             Case {"'four'", 4},
         }) {
        auto length = JSValue::get_length(eval_ok(c.source), global);
        ASSERT_TRUE(length.has_value()) << c.source;
        EXPECT_EQ(*length, c.length) << c.source;
    }
    auto thrown = JSValue::get_length(eval_ok("({ get length() { throw 1 } })"), global);
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), JsError::Thrown);
}

TEST_F(GuardedOperationsTest, CallableToString)
{
    EXPECT_TRUE(JSValue::has_callable_to_string(eval_ok("({})"), global).value());
    EXPECT_FALSE(JSValue::has_callable_to_string(eval_ok("Object.create(null)"), global).value());
    EXPECT_FALSE(JSValue::has_callable_to_string(eval_ok("({ toString: 5 })"), global).value());
    // A number is not read at all: a throwing getter on Number.prototype is never reached.
    eval_ok("Object.defineProperty(Number.prototype, 'toString', { get() { throw 1 } })");
    EXPECT_FALSE(JSValue::has_callable_to_string(js_value::from_int32(1), global).value());
    EXPECT_FALSE(JSGlobalObject__hasException(global));
    // On an object the property is really read, so the getter throws and the result holds no
    // answer at all, which is different from false.
    EXPECT_FALSE(JSValue::has_callable_to_string(eval_ok("({ get toString() { throw 1 } })"), global).has_value());
}

TEST_F(GuardedOperationsTest, WellKnownPropertyReadsAndTheirAbsentValues)
{
    struct Case {
        const char* object;
        const char* get;  // what fast_get gives: "absent", "thrown" or the value's text
        // Null and the empty string count as absent here, yet 0 and false do not, so this is not a
        // truthiness test.
        const char* get_non_empty;
    } cases[] = {
        { "({ message: 'hi' })", "hi", "hi" },
        { "({ message: null })", "null", "absent" },
        { "({ message: '' })", "", "absent" },
        { "({ message: undefined })", "absent", "absent" },
        { "({})", "absent", "absent" },
        { "({ message: 0 })", "0", "0" },
        { "Object.create({ message: false })", "false", "false" },
        { "({ get message() { throw 1 } })", "thrown", "thrown" },
    };
    for (const Case& c : cases) {
        EncodedJSValue object = eval_ok(c.object);
        // The result has two layers: the outer one is empty if the read threw, the inner one if
        // the property is absent or undefined. The throwing getter runs for both reads, so the
        // state is cleared in between to keep the second from starting with the first one's
        // exception.
        auto describe = [&](OptionalValue read) -> std::string {
            if (!read) {
                clear_all();
                return "thrown";
            }
            return *read ? text_of(**read) : "absent";
        };
        EXPECT_EQ(describe(JSValue::fast_get(object, global, BuiltinName::message)), c.get) << c.object;
        EXPECT_EQ(describe(JSValue::fast_get_non_empty(object, global, BuiltinName::message)), c.get_non_empty) << c.object;
    }
}

TEST_F(GuardedOperationsTest, PutsAndPushesReportSetterExceptions)
{
    EncodedJSValue array = eval_ok("[]");
    ASSERT_TRUE(JSValue::push(array, global, js_value::from_int32(7)).has_value());
    ASSERT_TRUE(JSObject::put(array, global, 2, js_value::from_int32(9)).has_value());
    EXPECT_EQ(text_of(array), "7,,9");
    EncodedJSValue frozen = eval_ok("'use strict'; Object.freeze([])");
    // A frozen array refuses the append with a TypeError in strict semantics.
    EXPECT_FALSE(JSValue::push(frozen, global, js_value::from_int32(1)).has_value());
    EXPECT_TRUE(JSGlobalObject__hasException(global));
}

TEST_F(GuardedOperationsTest, JsonStringify)
{
    KivString out = KivString::empty();
    ASSERT_TRUE(JSValue::json_stringify_fast(eval_ok("({ a: [1, 'x'] })"), global, &out).has_value());
    EXPECT_EQ(text_of(bridge::encode(JSC::jsString(vm(), out.toWTFString()))), "{\"a\":[1,\"x\"]}");
    // The caller holds a reference to the string written to out and releases it only after the
    // last use above.
    out.deref();
    KivString failed = KivString::empty();
    auto result = JSValue::json_stringify(eval_ok("({ toJSON() { throw 1 } })"), global, 2, &failed);
    EXPECT_FALSE(result.has_value());
}

TEST_F(GuardedOperationsTest, GregorianDateTimeInUniversalTime)
{
    // Months count from 1, unlike in the Date constructor. 29 February 2024 is day 19782 after the
    // epoch, so 19782 * 86400000 + 12 * 3600000 + 500 = 1709208000500, with no local time zone
    // offset.
    auto ms = JSGlobalObject::gregorian_date_time_to_ms(global, 2024, 2, 29, 12, 0, 0, 500);
    ASSERT_TRUE(ms.has_value());
    EXPECT_EQ(*ms, 1709208000500.0);
    EXPECT_EQ(JSGlobalObject::gregorian_date_time_to_ms(global, 1970, 1, 1, 0, 0, 0, 0).value(), 0.0);
}

TEST_F(GuardedOperationsTest, TakeExceptionClearsIt)
{
    eval("throw new Error('taken')");
    JSC::Exception* exception = JSGlobalObject::take_exception(global, JsError::Thrown);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text_of(Exception__value(exception)), "Error: taken");
    EXPECT_FALSE(JSGlobalObject__hasException(global));
}

TEST_F(GuardedOperationsTest, TakeExceptionOfOutOfMemoryThrowsTheEngineError)
{
    // Nothing has been thrown beforehand: for OutOfMemory the call makes the exception itself,
    // whereas Thrown needs one already pending.
    JSC::Exception* exception = JSGlobalObject::take_exception(global, JsError::OutOfMemory);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(text_of(Exception__value(exception)), "RangeError: Out of memory");
}

TEST_F(GuardedOperationsTest, TakingWithNothingPendingIsFatal)
{
    // This style runs the test binary afresh for the child instead of only forking, since a forked
    // child lacks the engine's other threads and could hang on a lock they held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(JSGlobalObject::take_exception(global, JsError::Thrown), "A JavaScript exception was thrown, but it was cleared before it could be read.");
}

// Reporting goes to the runtime's uncaught-exception handling, so it needs the runtime's global object.
struct Reported {
    int count = 0;
    std::string last;
};
Reported reported;

class ExceptionReportTest : public ::testing::Test {
protected:
    static Host::GlobalObject* runtime_global()
    {
        // Made once on the first call and reused by later tests in the process, so state left on
        // it would be seen by the next test; TearDown therefore clears it.
        static Host::GlobalObject* the_global = GlobalObject__create(nullptr, 3, false, false, nullptr);
        return the_global;
    }

    void SetUp() override
    {
        lock_ = new JSC::JSLockHolder(runtime_global()->vm());
        Host::RuntimeHooks hooks;
        hooks.uncaught_exception = [](VirtualMachine*, Host::GlobalObject* g, JSC::JSValue value) {
            reported.count++;
            auto scope = DECLARE_CATCH_SCOPE(g->vm());
            auto utf8 = value.toWTFString(g).utf8();
            // Converting the value to a string can run script and throw; that exception is dropped
            // so that it does not escape from the hook.
            scope.clearException();
            reported.last.assign(utf8.data(), utf8.length());
        };
        Host::set_runtime_hooks(hooks);
        reported = {};
    }

    void TearDown() override
    {
        JSC::VM& vm = runtime_global()->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        scope.clearException();
        if (vm.hasTerminationRequest())
            vm.clearHasTerminationRequest();
        Host::set_runtime_hooks({});
        // The lock goes last, because the steps above still use the VM and need it held.
        delete lock_;
    }

    void throw_error(std::string_view message)
    {
        JSC::VM& vm = runtime_global()->vm();
        JSC::JSObject* error = JSC::createError(runtime_global(), WTF::String::fromLatin1(std::string(message).c_str()));
        VM__throwError(&vm, runtime_global(), bridge::encode(error));
    }

private:
    JSC::JSLockHolder* lock_ = nullptr;
};

TEST_F(ExceptionReportTest, ActiveExceptionIsReportedAsUncaught)
{
    throw_error("unhandled");
    JSGlobalObject::report_active_exception_as_unhandled(runtime_global(), JsError::Thrown);
    EXPECT_EQ(reported.count, 1);
    EXPECT_EQ(reported.last, "Error: unhandled");
    EXPECT_FALSE(JSGlobalObject__hasException(runtime_global()));
}

TEST_F(ExceptionReportTest, PendingExceptionIsReported)
{
    throw_error("for the test runner");
    JSGlobalObject::report_pending_exception(runtime_global(), JsError::Thrown);
    EXPECT_EQ(reported.count, 1);
    EXPECT_EQ(reported.last, "Error: for the test runner");
}

TEST_F(ExceptionReportTest, TerminationIsNeverReported)
{
    JSC::VM& vm = runtime_global()->vm();
    // The termination exception object has to exist before the request is raised, because
    // servicing the request throws that object.
    vm.ensureTerminationException();
    vm.notifyNeedTermination();
    // Checking for an exception services the request, so the termination is already pending when
    // the report call is made.
    ASSERT_TRUE(JSGlobalObject__checkException(runtime_global()));
    JSGlobalObject::report_active_exception_as_unhandled(runtime_global(), JsError::Thrown);
    EXPECT_EQ(reported.count, 0);
    // The termination is neither reported nor swallowed: it stays pending, so callers further up
    // can still unwind on it.
    JSC::Exception* still = JSGlobalObject__tryTakeException(runtime_global());
    ASSERT_NE(still, nullptr);
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(still)));
}

TEST_F(ExceptionReportTest, RejectedPromisesPassServicesATerminationRequest)
{
    JSC::VM& vm = runtime_global()->vm();
    vm.ensureTerminationException();
    vm.notifyNeedTermination();
    // No exception check comes first here, unlike in the test above, so the pass itself has to
    // turn the raised request into a pending termination.
    JSGlobalObject::handle_rejected_promises(runtime_global());
    JSC::Exception* pending = JSGlobalObject__tryTakeException(runtime_global());
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(JSValue__isTerminationException(bridge::encode(pending)));
}

}  // namespace
}  // namespace kiv
