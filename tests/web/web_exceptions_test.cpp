#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/web_exceptions.h"
#include "vm/virtual_machine.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

VirtualMachine* test_vm()
{
    static VirtualMachine* vm = vm_test::new_main_thread_vm();
    return vm;
}

// The error a native exception code becomes: its class, name, message and `code`.
TEST(WebExceptions, EachCodeBecomesItsError)
{
    VirtualMachine* vm = test_vm();
    JSC::JSLockHolder lock(*vm->engine_vm);
    Host::GlobalObject* global = vm->global;
    JSC::VM& engine = global->vm();
    struct Case {
        uint8_t code;
        const char* message;
        const char* constructor;
        const char* name;
        const char* text;
        const char* code_property; // as String(err.code)
    };
    const Case cases[] = {
        { 0, "", "DOMException", "IndexSizeError", "The index is not in the allowed range.", "1" },
        { 8, "custom", "DOMException", "InvalidStateError", "custom", "11" },
        { 9, "bad pattern", "SyntaxError", "SyntaxError", "bad pattern", "undefined" },
        { 10, "", "DOMException", "InvalidModificationError", " The object can not be modified in this way.", "13" },
        { 16, "", "DOMException", "AbortError", "The operation was aborted.", "20" },
        { 21, "", "DOMException", "DataCloneError", "The object can not be cloned.", "25" },
        { 30, "", "DOMException", "OperationError", "The operation failed for an operation-specific reason.", "0" },
        { 32, "", "RangeError", "RangeError", "Bad value", "undefined" },
        { 33, "no", "TypeError", "TypeError", "no", "undefined" },
        { 38, "", "TypeError", "TypeError", "Expected this to be of a different type", "ERR_INVALID_THIS" },
        { 39, "", "TypeError", "TypeError", "Invalid URL", "ERR_INVALID_URL" },
        { 40, "", "Error", "Error", "Crypto operation failed", "ERR_CRYPTO_OPERATION_FAILED" },
        { 41, "The event \"x\" is already being dispatched", "Error", "Error", "The event \"x\" is already being dispatched", "ERR_EVENT_RECURSION" },
        { 42, "ignored", "DOMException", "", "", "0" },
        { 200, "", "DOMException", "", "", "0" },
    };
    JSC::JSObject* probe = JSC::constructEmptyObject(global);
    JSC::Identifier error_name = JSC::Identifier::fromString(engine, "error"_s);
    global->putDirect(engine, JSC::Identifier::fromString(engine, "probe"_s), probe);
    for (const Case& c : cases) {
        HostString message = HostString::latin1(c.message);
        JSC::JSValue error = bridge::decode(HostString__toDOMExceptionInstance(&message, global, c.code));
        ASSERT_TRUE(error.isObject()) << int(c.code);
        probe->putDirect(engine, error_name, error);
        NakedPtr<JSC::Exception> exception;
        const char* source = "((e) => [e.constructor.name, e.name, e.message, String(e.code), e instanceof Error].join('|'))(probe.error)";
        JSC::JSValue text = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        ASSERT_FALSE(exception) << int(c.code);
        std::string expected = std::string(c.constructor) + "|" + c.name + "|" + c.text + "|" + c.code_property + "|true";
        EXPECT_EQ(std::string(text.toWTFString(global).utf8().data()), expected) << int(c.code);
    }
    // The same factory through the argument-error helpers (a UTF-8 message).
    JSC::JSValue through_helper = bridge::decode(JSGlobalObject::create_dom_exception(global, 19, "d\xc3\xa9j\xc3\xa0"));
    ASSERT_TRUE(through_helper.isObject());
    EXPECT_EQ(through_helper.get(global, engine.propertyNames->message).toWTFString(global), WTF::String::fromUTF8("d\xc3\xa9j\xc3\xa0"));
    EXPECT_EQ(through_helper.get(global, engine.propertyNames->name).toWTFString(global), "TimeoutError"_s);
    // 35 and 36 are the engine's own errors; 37 is the exception already pending (none here).
    HostString empty;
    EXPECT_TRUE(bridge::decode(HostString__toDOMExceptionInstance(&empty, global, 35)).isObject());
    EXPECT_TRUE(bridge::decode(HostString__toDOMExceptionInstance(&empty, global, 36)).isObject());
    EXPECT_TRUE(bridge::decode(HostString__toDOMExceptionInstance(&empty, global, 37)).isUndefined());
}

}  // namespace
}  // namespace kiv
