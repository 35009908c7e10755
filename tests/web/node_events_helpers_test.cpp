/*
 * Checks from script how many listeners an event target holds and which they are, using two native
 * functions installed as globals. The fixture sets up the global object and holds the engine lock,
 * while its evaluation helper turns a result or an exception into one string. A table of snippets
 * is then compared with expected strings. The snippets share one target, so their order matters
 * once a row removes a listener.
 */
#include <gtest/gtest.h>

#include <JavaScriptCore/Completion.h>

#include "engine/global_object.h"
#include "vm/virtual_machine.h"
#include "web/web_globals.h"

#include "../vm/main_thread_vm.h"

namespace kiv {
namespace {

// The two helpers node:events calls on event targets, driven from script through a global.
class NodeEventsHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        static VirtualMachine* made = vm_test::new_main_thread_vm();
        vm = made;
        // Held until TearDown so that evaluation and string conversion both run under the lock; it
        // lives on the heap because its lifetime spans separate methods.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
        JSC::VM& engine = global->vm();
        global->putDirect(engine, JSC::Identifier::fromString(engine, "countOf"_s), web::create_event_listeners_count_function(global));
        global->putDirect(engine, JSC::Identifier::fromString(engine, "listenersOf"_s), web::create_get_event_listeners_function(global));
    }
    void TearDown() override { delete lock; }

    // A thrown value comes back as "threw " plus its text, so expected failures fit in the same
    // table as results.
    std::string run(const char* source)
    {
        NakedPtr<JSC::Exception> exception;
        JSC::JSValue result = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
        if (exception)
            return "threw " + std::string(exception->value().toWTFString(global).utf8().data());
        return result.toWTFString(global).utf8().data();
    }

    VirtualMachine* vm = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    Host::GlobalObject* global = nullptr;
};

TEST_F(NodeEventsHelpers, CountAndListListenersOfATarget)
{
    // `var` makes t, f and g globals that later evaluations can see. For 'x', f is added twice,
    // but the capture flag differs, so both registrations count: f, g and f again make 3.
    run("var t = new EventTarget(), f = () => {}, g = () => {};"
        "t.addEventListener('x', f); t.addEventListener('x', g); t.addEventListener('x', f, true); t.addEventListener('y', g);");
    struct Case {
        const char* source;
        const char* result;
    };
    // The removal row uses a comma expression: g is removed first, then a fresh signal reports 0
    // and t reports the remaining 2, giving "0:2".
    const Case cases[] = {
        { "countOf(t, 'x')", "3" },
        { "countOf(t, 'y')", "1" },
        { "countOf(t, 'none')", "0" },
        { "String(countOf(globalThis, 'x'))", "undefined" },
        { "String(countOf())", "undefined" },
        { "listenersOf(t, 'x').map(l => l === f ? 'f' : 'g').join()", "f,g,f" },
        { "listenersOf(t, 'none').length", "0" },
        { "(t.removeEventListener('x', g), countOf(new AbortController().signal, 'abort') + ':' + countOf(t, 'x'))", "0:2" },
        { "listenersOf(t)", "threw TypeError: getEventListeners needs 2 arguments" },
        { "listenersOf({}, 'x')", "threw TypeError [ERR_INVALID_ARG_TYPE]: ERR_INVALID_ARG_TYPE: first argument must be of type EventEmitter" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.source), c.result) << c.source;
}

}  // namespace
}  // namespace kiv
