#pragma once
// The `app` configuration of a framework application read from its script value, key by key
// with the messages a user sees, into the engine-free record. Engine-facing.

#include <optional>

#include <JavaScriptCore/ArgList.h>

#include "devserver/framework.h"

namespace JSC {
class JSGlobalObject;
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::devserver {

// What of the `app` value stays a script value: the bundler plugins of the framework object and
// then of the `app` object (checked, not yet set up), and each router type's style value.
struct AppScriptValues {
    JSC::MarkedArgumentBuffer& plugins;
    JSC::MarkedArgumentBuffer& styles;
};

// The record, or none with an exception pending.
std::optional<FrameworkAppOptions> read_framework_app_options(JSC::JSGlobalObject* global, JSC::JSValue app, AppScriptValues values);

// A host function of one argument: reads `app` and describes the record as a plain object
// (Kiv.serve's check of its `app` option and the testing module use it).
JSC::JSValue create_framework_app_options_reader(Host::GlobalObject* global);

}
