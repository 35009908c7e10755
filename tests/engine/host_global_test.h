#pragma once
// The runtime's own global object for a test, made on a thread of its own as a runtime thread
// makes it, with scripts evaluated to text.

#include <span>
#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_setup.h"

namespace kiv::test {

// The script's value, or the value it threw, as String() gives it.
inline std::string eval_text(Host::GlobalObject* global, const std::string& source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(source.data()), source.size())), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    if (exception)
        value = exception->value();
    auto utf8 = value.toWTFString(global).utf8();
    return std::string(utf8.data(), utf8.length());
}

// Runs body(global) on a new thread with a new global object and its engine lock held; the global
// object is destroyed after.
template<typename Body>
void with_host_global(Body body)
{
    std::thread thread([&] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 15, true, false, nullptr);
        {
            JSC::JSLockHolder lock(global->vm());
            body(global);
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

// The same with the Kiv namespace in place.
template<typename Body>
void with_kiv(Body body)
{
    Host::register_kiv_namespace();
    with_host_global(body);
}

}  // namespace kiv::test
