#pragma once
// The property names the Web classes read on every event, registration and construction (init
// dictionaries, listener options, `isTrusted`), made once per VM. Engine-facing.

#include <JavaScriptCore/Identifier.h>

namespace kiv::web {

struct WebNames {
    explicit WebNames(JSC::VM& vm);

    JSC::Identifier bubbles;
    JSC::Identifier cancelable;
    JSC::Identifier capture;
    JSC::Identifier colno;
    JSC::Identifier composed;
    JSC::Identifier data;
    JSC::Identifier emitWarning;
    JSC::Identifier filename;
    JSC::Identifier handleEvent;
    JSC::Identifier isTrusted;
    JSC::Identifier lineno;
    JSC::Identifier once;
    JSC::Identifier passive;
    JSC::Identifier process;
    JSC::Identifier signal;
};

// The names of `vm`, made on first use and dropped when the VM is destroyed.
const WebNames& web_names(JSC::VM& vm);

}  // namespace kiv::web
