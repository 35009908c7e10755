#pragma once
// The testing module's `hostedGitInfo.fromUrl`: a git hosting address or shortcut read by the
// package manager's recogniser and described as an object. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::install_script {

// The object holding `fromUrl`; a new one per call.
JSC::JSValue create_hosted_git_info(Host::GlobalObject* global);

}
