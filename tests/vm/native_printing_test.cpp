// Native objects of a running VM through both formatters: timer objects in the pretty formatter's
// layout, and build and resolve messages with their notes (console and pretty formatter).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/formatter.h"
#include "console/pretty_formatter.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/errors/message_objects.h"
#include "vm/event_loop.h"
#include "vm/timers/script_timers.h"
#include "vm/timers/timers.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv {
namespace {

// The function-local static builds the VM on the first call and gives that same VM to later tests,
// so globals set by one test are still there in the next. Timer globals are registered before the
// VM is made.
VirtualMachine* printing_vm()
{
    static VirtualMachine* vm = [] {
        timers::register_globals();
        return vm_test::new_main_thread_vm();
    }();
    return vm;
}

// Holds the engine lock for the whole of each test, because the helpers and the test bodies call
// into the engine directly.
class NativePrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm = printing_vm();
        // Allocated on the heap so that the lock outlives this function; the delete in TearDown
        // releases it.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
    }
    void TearDown() override
    {
        // Cancelling comes before the turns below, since a live interval could otherwise keep the
        // loop alive through all of them.
        vm->timers->cancel_script_timers(vm);
        // The cap of 1000 turns ends the wait even if the loop never goes idle.
        for (int turns = 0; turns < 1000 && (vm->is_event_loop_alive() || vm->has_pending_immediates()); turns++) {
            vm->event_loop->run_turn(TurnMode::once);
        }
        // Released last, because the cancelling and the loop turns above still need the lock.
        delete lock;
    }

    EncodedJSValue eval(std::string_view source)
    {
        JSC::JSGlobalObject* global = vm->global;
        JSC::SourceCode code = JSC::makeSource(bridge::string_from_utf8(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
        NakedPtr<JSC::Exception> exception;
        vm->event_loop->enter();
        JSC::JSValue result = JSC::evaluate(global, code, JSC::JSValue(), exception);
        // Reached after a throwing script too: evaluate hands the throw back through `exception`,
        // so enter and exit stay paired.
        vm->event_loop->exit();
        EXPECT_FALSE(exception) << source;
        return bridge::encode(result);
    }

    std::string pretty(EncodedJSValue value)
    {
        std::string text;
        EXPECT_EQ(PrettyFormatter::format_value(vm->global, value, text), FormatStatus::done);
        return text;
    }

    std::string console_text(EncodedJSValue value)
    {
        StringFormatWriter writer;
        ConsoleFormatOptions options;
        // The address of the by-value parameter serves as an array of one value, hence the count
        // of 1.
        EXPECT_EQ(format_values(3, vm->global, &value, 1, writer, options), FormatStatus::done);
        return writer.text;
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
};

TEST_F(NativePrintingTest, TimerObjectsInThePrettyFormatter)
{
    struct Case {
        const char* script;  // makes the timer as `t`
        const char* prefix;
        const char* suffix;
    };
    const Case cases[] = {
        { "t = setTimeout(() => {}, 1000)", "Timeout (#", ")" },
        { "t = setInterval(() => {}, 1000)", "Timeout (#", ", repeats)" },
        { "t = setImmediate(() => {})", "Immediate (#", ")" },
    };
    for (const Case& c : cases) {
        // `var t` makes a global that the later scripts can read, and declaring it again in the
        // next case does no harm. The script's result is the assigned timer.
        EncodedJSValue timer = eval(std::string("var t; ") + c.script);
        // The id is not known beforehand, so unary plus reads it from the timer. With id 7, the
        // interval case expects "Timeout (#7, repeats)".
        std::string id = bridge::utf8_from_string(bridge::decode(eval("String(+t)")).toWTFString(vm->global));
        EXPECT_EQ(pretty(timer), c.prefix + id + c.suffix) << c.script;
        // Nested values print the same way.
        EXPECT_EQ(pretty(eval("[t]")), std::string("\n[\n  ") + c.prefix + id + c.suffix + ",\n]\n") << c.script;
        // A case does not record its kind, so all three clear functions are called.
        eval("clearTimeout(t); clearInterval(t); clearImmediate(t)");
    }
}

TEST_F(NativePrintingTest, MessagesPrintWithTheirNotes)
{
    errors::BuildMessage build;
    build.text = "Unexpected end of file";
    build.notes.push_back({ "first note", std::nullopt });
    build.notes.push_back({ "second note", std::nullopt });
    EncodedJSValue with_notes = errors::create_build_message(vm->global, std::move(build));

    errors::ResolveMessage resolve;
    resolve.text = "Cannot find module 'x'";
    EncodedJSValue without_notes = errors::create_resolve_message(vm->global, std::move(resolve));

    // The message, an empty line, then one note a line; nothing after the last note.
    const std::string noted = "error: Unexpected end of file\n\nnote: first note\nnote: second note";
    EXPECT_EQ(pretty(with_notes), noted);
    EXPECT_EQ(console_text(with_notes), noted);
    // Without notes there is neither an empty line nor a newline at the end.
    EXPECT_EQ(pretty(without_notes), "error: Cannot find module 'x'");
    EXPECT_EQ(console_text(without_notes), "error: Cannot find module 'x'");
    // Printed each time it is logged.
    EXPECT_EQ(pretty(with_notes), noted);
}

}  // namespace
}  // namespace kiv
