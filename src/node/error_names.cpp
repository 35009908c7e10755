/*
 * Makes a native function that script calls with an error number: it converts the argument, looks
 * up the name and builds a fallback text for unknown numbers.
 */
#include "node/error_names.h"

#include <string>

#include "engine/bridge_internal.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "sys/sys_error.h"

namespace kiv::node_error_names {

namespace {

JSC_DEFINE_HOST_FUNCTION(internalErrorName, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return Host::throwMissingArgs(scope, global, "Not enough arguments to 'internalErrorName'. Expected 1, got 0."_s);
    // Conversion wraps to 32 bits, so 4294967294 is looked up as -2; it can also run script
    // through valueOf and throw, hence the check before the lookup.
    int32_t code = frame->argument(0).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string name;
    if (auto known = UvErrno::name(code))
        name = *known;
    else
        name = "Unknown system error " + std::to_string(code);
    return JSC::JSValue::encode(JSC::jsString(vm, bridge::string_from_utf8(name)));
}

}  // namespace

JSC::JSValue create_internal_error_name(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "internalErrorName"_s, internalErrorName, JSC::ImplementationVisibility::Public);
}

}  // namespace kiv::node_error_names
