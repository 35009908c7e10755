#pragma once
// The natives of internal:webview's WebKit back end (`@lazy(webkit_binding)`): the ops of
// webview/backend.h for view ids, and the sink that hands the back end's replies and events to
// the class's one dispatcher function, which settles the view's slots.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::webview_script {

JSC::JSValue create_webkit_binding(Host::GlobalObject* global);

}  // namespace kiv::webview_script
