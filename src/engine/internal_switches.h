#pragma once
// Values the built-in script modules reach through their native-binding table: the async-hooks
// switch (`jsSetAsyncHooksEnabled`), the deferred async-hooks clean-up (`jsCleanupLater`), and the
// internal test object that exercises native functions and native accessors from script.
// Engine-facing (needs engine_pch.h).

namespace JSC {
class JSValue;
}

namespace kiv::Host {

class GlobalObject;

JSC::JSValue createSetAsyncHooksEnabledFunction(GlobalObject* global);
JSC::JSValue createCleanupLaterFunction(GlobalObject* global);
// The object node:async_hooks shares with the modules whose resources it reports.
JSC::JSValue asyncResourceState(GlobalObject* global);
// An object with `function` (returns undefined), `callback` (calls its first argument with no
// receiver and no arguments) and the native accessor `getterSetter` (reads undefined, accepts writes).
JSC::JSValue createInternalTestObject(GlobalObject* global);

}  // namespace kiv::Host
