/*
 * Builds DOM exceptions through one process-wide factory pointer, which must be registered before
 * the first conversion or the process panics.
 */
#include "engine/web_exceptions.h"

#include <atomic>

#include "base/panic.h"

namespace kiv {

namespace {
std::atomic<WebExceptionFactory> web_exception_factory { nullptr };
}

void set_web_exception_factory(WebExceptionFactory factory)
{
    // Pairs with the acquire load below: a thread that sees the pointer also sees everything
    // written before registration.
    web_exception_factory.store(factory, std::memory_order_release);
}

EncodedJSValue HostString__toDOMExceptionInstance(const HostString* message, JSC::JSGlobalObject* global, uint8_t code)
{
    WebExceptionFactory factory = web_exception_factory.load(std::memory_order_acquire);
    if (!factory)
        panic_with_message("a Web exception was made before the Web classes were registered");
    return factory(global, code, *message);
}

}  // namespace kiv
