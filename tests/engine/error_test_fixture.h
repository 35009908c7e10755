#pragma once
// Tests of Node-style errors: a runtime global object per test on the fixture's VM, and the shape of
// an error as one line of text.

#include "engine_fixture.h"

#include <string>

#include "engine/global_object.h"

namespace kiv::test {

// The tests run in a runtime global object made on the fixture's VM; the thread's default global
// object is left as it was.
class RuntimeGlobalTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        global = runtime_ = make_runtime_global();
        // Kept through the collection one test runs.
        JSC::gcProtect(runtime_);
    }

    void TearDown() override
    {
        JSC::gcUnprotect(runtime_);
        EngineTest::TearDown();
    }

    Host::GlobalObject* make_runtime_global()
    {
        Host::GlobalObject* previous = Host::defaultGlobalObject(nullptr);
        Host::GlobalObject* made = Host::GlobalObject::create(vm(), Host::GlobalObjectSetup {.script_execution_context_id = 2});
        Host::set_thread_global_object(previous);
        return made;
    }

    void set(const char* name, JSC::JSValue value)
    {
        JSC::JSObject* g = global;
        g->putDirect(vm(), JSC::Identifier::fromString(vm(), WTF::String::fromLatin1(name)), value);
    }

    // "<class>|<name>|<code>|<message>" of the pending exception, which is taken (the class is the
    // constructor of the prototype's prototype: Object for a plain Error).
    std::string thrown()
    {
        JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
        if (!exception)
            return "nothing thrown";
        return shape(exception->value());
    }

    std::string shape(JSC::JSValue error)
    {
        set("e", error);
        return text_of(eval_ok("e instanceof Error ? [Object.getPrototypeOf(Object.getPrototypeOf(e)).constructor.name, e.name, e.code, e.message].join('|') : 'not an error: ' + String(e)"));
    }

    JSC::JSValue js_text(const char* text) { return JSC::jsString(vm(), WTF::String::fromLatin1(text)); }

    Host::GlobalObject* runtime_ = nullptr;
};

}  // namespace kiv::test
