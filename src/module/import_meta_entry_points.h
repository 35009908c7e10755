#pragma once
// The entry points other subsystems create import.meta objects through: from a module key (the
// loader's hook, the CommonJS loader) or from a URL text prepared by the caller (the server-side
// framework's runtime module, "tandor://server-runtime.js").

#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/text/WTFString.h>

namespace JSC {
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::module_loader {

// A path key (with an optional "?query") becomes a file URL; a "tandor:" key is taken as the URL. Null with an exception pending when
// the key cannot be turned into text.
JSC::JSObject* importMetaFromModuleKey(Host::GlobalObject* global, JSC::JSValue key);

// The URL text is kept as it is; "tandor:" URLs get the framework structure.
JSC::JSObject* importMetaFromURL(Host::GlobalObject* global, const WTF::String& url_text);

}  // namespace kiv::module_loader
