// The engine keeps its date caches across entries into script and drops them only when the time
// zone is said to have changed (DateCache::timeZoneChanged): an entry no longer pays for a reset.

#include <gtest/gtest.h>

#if KIV_ENGINE_TIME_ZONE_GENERATION

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSDateMath.h>
#include <JavaScriptCore/SourceCode.h>
#include <wtf/DateMath.h>

#include "engine/global_object.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// The local hour of the epoch, computed in a new entry into script.
int local_hour_of_epoch(VirtualMachine* vm)
{
    JSC::JSGlobalObject* global = vm->global;
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue hour = JSC::evaluate(global, JSC::makeSource("new Date(0).getHours()"_s, JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    EXPECT_FALSE(exception);
    return hour.asInt32();
}

TEST(DateCacheGeneration, ZoneIsReadAgainOnlyAfterAChange)
{
    VirtualMachine* vm = vm_test::new_main_thread_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);

    struct Step {
        const char* zone;
        bool announce;
        int hour;
    };
    const Step steps[] = {
        {"Asia/Tokyo", true, 9},
        {"America/New_York", false, 9},  // not announced: the caches stay
        {"America/New_York", true, 19},
        {"Asia/Kolkata", false, 19},
        {"Asia/Kolkata", true, 5},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(WTF::setTimeZoneOverride(StringView::fromLatin1(step.zone)));
        if (step.announce)
            JSC::DateCache::timeZoneChanged();
        EXPECT_EQ(local_hour_of_epoch(vm), step.hour) << step.zone << (step.announce ? " announced" : " not announced");
    }
    WTF::setTimeZoneOverride(StringView());
    JSC::DateCache::timeZoneChanged();
}

}  // namespace
}  // namespace kiv

#endif
