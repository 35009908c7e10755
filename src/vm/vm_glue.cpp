/*
 * Reports failures and starts modules for the virtual machine: an error goes out as one flushed
 * line, and a module load runs the event loop until its promise settles.
 */
#include "vm/vm_glue.h"

#include <cerrno>
#include <string>

#include <JavaScriptCore/JSInternalPromise.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/module_services.h"
#include "engine/strong.h"
#include "sys/output.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

void socket_timer_creation_failed() { panic_fmt("us_create_timer: returned null: %d", errno); }

void print_error_line(AnyErrorCode code, std::string_view message)
{
    if (!message.empty() && message.back() == '\n')
        message.remove_suffix(1);
    std::string line = Output::pretty_fmt("<r><red>", Output::stderr_colors);
    line += AnyError::name(code);
    line += Output::pretty_fmt("<r><d>:<r> ", Output::stderr_colors);
    line += message;
    line += '\n';
    Output::write_str(false, line);
    Output::flush();
}

bool load_module_and_wait(VirtualMachine& vm, std::string_view name, EncodedJSValue& promise)
{
    bool wide = false;
    for (unsigned char c : name)
        wide |= c >= 0x80;
    // Latin-1 and UTF-8 agree below 0x80, so a single byte from 0x80 up is enough to have the
    // whole name decoded as UTF-8.
    KivString key = KivString::host(wide ? HostString::utf8(name) : HostString::latin1(name));
    JSC::JSInternalPromise* loaded = JSModuleLoader__loadAndEvaluateModule(vm.global, &key);
    if (!loaded)
        return false;
    promise = bridge::encode(loaded);
    // Protected before the loop runs, as a collection during the wait could free the promise.
    JSValue__protect(promise);
    vm.event_loop->wait_for_promise(promise);
    return true;
}

}  // namespace kiv
