#include "node/process_bindings.h"

#include <mutex>

#include "engine/global_object.h"
#include "node/http_parser_binding.h"
#include "vm/process/process_object.h"

namespace kiv::node {

namespace {

JSC::JSValue lookup(Host::GlobalObject* global, const WTF::String& name)
{
    if (name == "http_parser"_s)
        return http_parser_binding(global);
    return {};
}

}  // namespace

void register_process_bindings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        register_http_parser_binding();
        Process::binding_lookup = lookup;
    });
}

}  // namespace kiv::node
