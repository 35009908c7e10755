#pragma once
// The H2FrameParser class node:http2 drives (built-in binding 55): one h2::Session per object,
// its events delivered to the handler functions given at construction, its methods the script
// side of requests, bodies, trailers, settings and session control. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::h2_binding {

// The class's constructor of `global` (made once per global object in lazy value slot 161).
JSC::JSValue create_h2_frame_parser(Host::GlobalObject* global);

}  // namespace kiv::h2_binding
