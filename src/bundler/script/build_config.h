#pragma once
// `Kiv.build`'s configuration object read into the bundler's options, with the fixed messages of
// bad values. Engine-facing.

#include <optional>
#include <string>
#include <vector>

#include <JavaScriptCore/JSCJSValue.h>

#include "bundler/bundle_graph.h"
#include "bundler/standalone_build.h"

namespace JSC {
class JSGlobalObject;
class JSObject;
}

namespace kiv::bundler_script {

struct ScriptBuildConfig {
    bundler::BuildOptions options;
    bool throw_on_error = true;
    bool metafile = false;
    JSC::JSValue plugins; // the `plugins` array when it has elements, else empty
    std::optional<bundler::CompileSettings> compile; // the build ends as a standalone executable
};

// False with an exception pending when a value is bad or a getter threw.
bool read_build_config(JSC::JSGlobalObject* global, JSC::JSObject* config, ScriptBuildConfig& out);

} // namespace kiv::bundler_script
