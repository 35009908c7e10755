#pragma once
// The natives of internal:webview (`@lazy(webview_binding)`): Chrome discovery and its launch
// arguments, the key and modifier tables, whether a native back end is built, and the shared
// memory that Chrome screenshots are handed over in.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::webview_script {

JSC::JSValue create_webview_binding(Host::GlobalObject* global);

}  // namespace kiv::webview_script
