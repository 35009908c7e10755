#pragma once
// The runtime's answers to the engine's inspector about values it shows: the subtype "error" for
// the runtime's error-like objects, and the data of its classes that is not visible as ordinary
// properties (the entries of URLSearchParams, Cookie, CookieMap, Headers and FormData).
// Engine-facing.

#include <JavaScriptCore/InjectedScriptHost.h>

namespace kiv::inspector {

class KivInjectedScriptHost final : public Inspector::InjectedScriptHost {
public:
    static WTF::Ref<KivInjectedScriptHost> create() { return WTF::adoptRef(*new KivInjectedScriptHost); }

    JSC::JSValue subtype(JSC::JSGlobalObject* global, JSC::JSValue value) final;
    JSC::JSValue getInternalProperties(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue value) final;
    bool isHTMLAllCollection(JSC::VM&, JSC::JSValue) final { return false; }
};

}  // namespace kiv::inspector
