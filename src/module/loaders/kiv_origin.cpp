// `Kiv.origin`: the run's origin that asset imports are served under.
#include "module/loaders/asset_url.h"

#include <JavaScriptCore/JSCInlines.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"

namespace kiv::module_loader {

namespace {

JSC::JSValue make_origin(Host::GlobalObject* global, JSC::JSObject*)
{
    // The origin is read when this runs, not at registration; a null origin becomes an empty view,
    // so script sees "".
    const std::string* origin = asset_origin();
    return JSC::jsString(global->vm(), bridge::string_from_utf8(origin ? std::string_view(*origin) : std::string_view()));
}

} // namespace

void register_kiv_origin()
{
    // The static's initialiser runs once, so repeated calls do not register the property again.
    static const bool registered = [] {
        Host::register_kiv_lazy("origin", make_origin);
        return true;
    }();
    (void)registered;
}

} // namespace kiv::module_loader
