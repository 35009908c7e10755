/*
 * Checks date parsing, Date values and calendar conversion in both directions, then error and
 * settled-promise creation, against the global of the engine fixture. Failed date operations show
 * up as NaN.
 */
#include "engine_fixture.h"

#include <cmath>

#include "engine/promises.h"
#include "engine/small_objects.h"

namespace kiv::test {
namespace {

class SmallObjectsTest : public EngineTest {};

TEST_F(SmallObjectsTest, Dates)
{
    KivString http_date = KivString::static_latin1("Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(KivString__parseDate(global, &http_date), 0);
    EXPECT_EQ(KivString__parseDate(global, &http_date), 0);
    KivString junk = KivString::static_latin1("no date at all");
    EXPECT_TRUE(std::isnan(KivString__parseDate(global, &junk)));
    // The bytes e2 80 af are a narrow no-break space in UTF-8, which the parser must accept before
    // PM. The expected value is 15:04:05 UTC on 2 January 2000.
    KivString narrow_space = KivString::host(HostString::utf8("1/2/2000, 3:04:05\xe2\x80\xafPM UTC"));
    EXPECT_EQ(KivString__parseDate(global, &narrow_space), 946825445000.0);

    // 8.64e15 ms is the largest time a Date can hold; one millisecond more makes it invalid.
    EXPECT_EQ(JSValue__dateTimeValue(JSValue__createDate(global, 8.64e15)), 8.64e15);
    EXPECT_TRUE(std::isnan(JSValue__dateTimeValue(JSValue__createDate(global, 8.64e15 + 1))));
    // Truncating -0.5 gives negative zero, which has to become plain zero. Since -0 == 0 holds,
    // only signbit can tell them apart.
    double clipped = JSValue__dateTimeValue(JSValue__createDate(global, -0.5));
    EXPECT_EQ(clipped, 0);
    EXPECT_FALSE(std::signbit(clipped));
    EXPECT_TRUE(std::isnan(JSValue__dateTimeValue(eval_ok("({})"))));
    // A bare number is not taken as a time: only Date objects yield a value.
    EXPECT_TRUE(std::isnan(JSValue__dateTimeValue(eval_ok("5"))));
    EXPECT_EQ(JSValue__dateTimeValue(eval_ok("new Date(1234)")), 1234);

    int32_t year, month, day, hour, minute, second, weekday;
    JSGlobalObject__msToGregorianDateTime(global, 0, false, &year, &month, &day, &hour, &minute, &second, &weekday);
    EXPECT_EQ(year, 1970);
    // Months count from 1 here, unlike in script, while weekdays count from Sunday as 0, making
    // Thursday 4.
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(hour + minute + second, 0);
    EXPECT_EQ(weekday, 4);
    EXPECT_EQ(JSGlobalObject__gregorianDateTimeToMS(global, 1970, 1, 1, 0, 0, 0, 0, false), 0);
    EXPECT_EQ(JSGlobalObject__gregorianDateTimeToMS(global, 2000, 3, 1, 12, 30, 15, 250, false), 951913815250.0);
}

TEST_F(SmallObjectsTest, ErrorsAndSettledPromises)
{
    KivString message = KivString::static_latin1("went wrong");
    EXPECT_EQ(text_of(KivString__toErrorInstance(global, &message)), "Error: went wrong");
    EXPECT_EQ(text_of(KivString__toTypeErrorInstance(global, &message)), "TypeError: went wrong");

    // Ordinary resolution would call this `then`, which never settles anything, and leave the
    // promise pending. Fulfilled shows that the object was stored as a plain value.
    JSC::JSPromise* fulfilled = JSPromise__fulfilledPromise(global, eval_ok("({ then() {} })"));
    EXPECT_EQ(JSPromise__status(fulfilled), PromiseStatus::Fulfilled);

    JSC::JSPromise* rejected = JSPromise__rejectedPromise(global, eval_ok("new Error('r')"));
    EXPECT_EQ(JSPromise__status(rejected), PromiseStatus::Rejected);
    EXPECT_EQ(text_of(JSPromise__result(rejected)), "Error: r");
}

}
}  // namespace kiv::test
