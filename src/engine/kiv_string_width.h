#pragma once
// `Kiv.stringWidth(text, options)`: terminal columns of a string (options `countAnsiEscapeCodes`,
// default false, and `ambiguousIsNarrow`, default true). Engine-facing (needs engine_pch.h).

namespace JSC {
class CallFrame;
class JSGlobalObject;
class JSValue;
}  // namespace JSC

namespace kiv::Host {

class GlobalObject;

JSC_DECLARE_HOST_FUNCTION(kivStringWidth);
// The same function for built-in script code (`$lazy` row 21): named "jsFunctionKivStringWidth",
// length 1.
JSC::JSValue createKivStringWidthFunction(GlobalObject* global);
// Registers the namespace member; called once at start-up.
void register_kiv_string_width();

}  // namespace kiv::Host
