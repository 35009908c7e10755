/*
 * Calls the services that connect native code to the script engine with values made by evaluating
 * short scripts, and checks the results as well as what remains when script throws. Objects built
 * natively are placed on the global object so that a script can inspect them. A call that fails
 * hands back an empty result and leaves its exception pending, so the test has to take and clear
 * it before evaluating anything else. The final test, on regular expression escapes, uses no
 * virtual machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/kiv_string.h"
#include "vm/process/process_object.h"
#include "vm/services/engine_services.h"
#include "vm/services/internal_testing.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

class EngineServicesTest : public vm_test::ScriptVmTest {
protected:
    // The value must be an object, since getObject() returns null for anything else; tests that
    // are unsure assert it first.
    std::string property(JSC::JSValue object, const char* name)
    {
        return text_of(object.getObject()->get(global, JSC::Identifier::fromString(global->vm(), WTF::String::fromLatin1(name))));
    }
};

TEST_F(EngineServicesTest, EventKindsByType)
{
    const struct {
        const char* source;
        int kind;  // -1: none
    } rows[] = {
        { "({ type: 'event' })", 0 }, { "({ type: 'message' })", 1 }, { "({ type: 'close' })", 2 },
        { "({ type: 'error' })", 3 }, { "({ type: 'open' })", 4 }, { "({ type: 'Open' })", -1 },
        { "({ type: 4 })", -1 }, { "({})", -1 }, { "'message'", -1 },
    };
    for (const auto& row : rows) {
        // Starts as true so that the check below proves the call itself reports success, even when
        // it finds no kind.
        bool failed = true;
        auto kind = vm_services::event_type_from_js(global, bridge::encode(eval(row.source)), failed);
        EXPECT_FALSE(failed) << row.source;
        EXPECT_EQ(kind ? int(*kind) : -1, row.kind) << row.source;
    }
    // An empty result alone does not tell an unknown type from a getter that threw; the flag makes
    // the difference, and the exception stays pending until it is cleared below.
    bool failed = false;
    EXPECT_FALSE(vm_services::event_type_from_js(global, bridge::encode(eval("({ get type() { throw new Error('no'); } })")), failed));
    EXPECT_TRUE(failed);
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    EXPECT_TRUE(scope.exception());
    scope.clearException();
}

TEST_F(EngineServicesTest, SystemErrorFromTwoStrings)
{
    JSC::JSValue error = bridge::decode(vm_services::system_error_from_c_strings(global, "ERR_TLS_CERT_ALTNAME_INVALID", "Hostname/IP does not match"));
    ASSERT_TRUE(error.isObject());
    EXPECT_EQ(property(error, "code"), "ERR_TLS_CERT_ALTNAME_INVALID");
    EXPECT_EQ(property(error, "message"), "Hostname/IP does not match");
    // Null pointers are accepted for both strings, and the message then reads as empty.
    JSC::JSValue empty = bridge::decode(vm_services::system_error_from_c_strings(global, nullptr, nullptr));
    EXPECT_EQ(property(empty, "message"), "");
}

TEST_F(EngineServicesTest, ArraysTablesAndLimitedStrings)
{
    const uint16_t values[] = { 0, 7, 65535 };
    global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "made"_s), bridge::decode(vm_services::array_from_u16_slice(global, values)));
    EXPECT_EQ(text_of(eval("JSON.stringify(made)")), "[0,7,65535]");

    static constexpr vm_services::FunctionRow rows[] = {
        { "first", [](JSC::JSGlobalObject*, JSC::CallFrame*) -> int64_t { return JSC::JSValue::encode(JSC::jsNumber(1)); }, 2 },
        { "second", [](JSC::JSGlobalObject*, JSC::CallFrame*) -> int64_t { return JSC::JSValue::encode(JSC::jsNumber(2)); }, 0 },
    };
    global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "table"_s), bridge::decode(vm_services::object_from_function_table(global, rows)));
    // The additions run left to right on a string, so digits are joined rather than summed:
    // lengths 2 and 0 give 20, results 1 and 2 give 12.
    EXPECT_EQ(text_of(eval("Object.keys(table).join() + ' ' + table.first.length + table.second.length + ' ' + table.first() + table.second()")), "first,second 20 12");

    // The buffer is handed over with the call and not freed here. The length is 4 bytes without a
    // terminator, and they decode to three characters because the accented letter takes two.
    char* owned = static_cast<char*>(std::malloc(5));
    std::memcpy(owned, "h\xc3\xa9!", 4);
    EXPECT_EQ(text_of(bridge::decode(vm_services::create_limited_string(global, owned, 4, false))), "h\xc3\xa9!");
    // Lowers the process-wide limit so that a string of 4 bytes is already too long.
    uint64_t previous = stringAllocationLimit.exchange(3);
    owned = static_cast<char*>(std::malloc(4));
    std::memcpy(owned, "four", 4);
    EXPECT_EQ(vm_services::create_limited_string(global, owned, 4, false), js_value::empty);
    // Restored before the assertion below, which could otherwise leave the test early with the
    // limit still at 3.
    stringAllocationLimit.store(previous);
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    ASSERT_TRUE(scope.exception());
    JSC::JSValue error = scope.exception()->value();
    scope.clearException();
    EXPECT_EQ(property(error, "code"), "ERR_STRING_TOO_LONG");
}

TEST_F(EngineServicesTest, CheckedEngineCalls)
{
    auto value = [&](const char* source) { return bridge::encode(eval(source)); };
    EXPECT_EQ(vm_services::to_number(global, value("'  42 '")), 42.0);
    EXPECT_EQ(vm_services::get_name(global, value("(class Point {})")), "Point");
    EXPECT_EQ(vm_services::get_name(global, value("(function named() {})")), "named");
    EXPECT_EQ(vm_services::get_name(global, value("7")), "");
    EXPECT_EQ(vm_services::is_instance_of(global, value("[]"), value("Array")), true);
    EXPECT_EQ(vm_services::is_instance_of(global, value("({})"), value("Array")), false);
    // A primitive number is not an instance of Number, as with the instanceof operator.
    EXPECT_EQ(vm_services::is_instance_of(global, value("1"), value("Number")), false);
    EXPECT_EQ(vm_services::matches_regexp(global, value("/^a+$/"), value("'aaa'")), true);
    // A string that looks like a pattern is not a regular expression and matches nothing.
    EXPECT_EQ(vm_services::matches_regexp(global, value("'^a+$'"), value("'aaa'")), false);
    EXPECT_EQ(vm_services::deep_equals(global, value("({ a: [1] })"), value("({ a: [1] })"), false), true);
    // The last argument asks for the strict comparison, in which a property holding undefined
    // differs from a missing one.
    EXPECT_EQ(vm_services::deep_equals(global, value("({ a: 1, b: undefined })"), value("({ a: 1 })"), true), false);
    EXPECT_EQ(vm_services::deep_match(global, value("({ a: 1, b: 2 })"), value("({ a: 1 })")), true);
    EXPECT_EQ(vm_services::parse_number(global, "0x10"), 16.0);
    // Trailing text makes the whole input not a number; the leading 12 is not used.
    EXPECT_TRUE(std::isnan(*vm_services::parse_number(global, "12px")));

    // A throwing call leaves its exception for the caller.
    auto pending = [&] {
        // Reports whether an exception was waiting and clears it in the same step, so the next
        // evaluation starts without one.
        auto scope = DECLARE_CATCH_SCOPE(global->vm());
        bool had = scope.exception() != nullptr;
        scope.clearException();
        return had;
    };
    EXPECT_FALSE(vm_services::to_number(global, value("({ valueOf() { throw new Error('no'); } })")));
    EXPECT_TRUE(pending());
    EXPECT_FALSE(vm_services::is_instance_of(global, value("({})"), value("({ [Symbol.hasInstance]() { throw 1; } })")));
    EXPECT_TRUE(pending());
}

TEST(InternalTesting, RegExpEscapes)
{
    // The hyphen is written as a hexadecimal escape and the dot with a backslash. The flag in the
    // next two calls decides whether a star becomes a wildcard or is matched literally.
    EXPECT_EQ(internal_testing::escape_regexp("a-b.c", false), "a\\x2db\\.c");
    EXPECT_EQ(internal_testing::escape_regexp("@scope/*", true), "@scope/.*");
    EXPECT_EQ(internal_testing::escape_regexp("@scope/*", false), "@scope/\\*");
    EXPECT_EQ(std::string(dumpBtjsTrace()), "btjs is disabled in release builds");
}

}  // namespace
}  // namespace kiv
