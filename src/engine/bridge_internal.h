#pragma once
// Engine-facing helpers shared by the bridge's own files: the conversion between our encoded word
// and the engine's value type. Only files of the engine-facing areas include this (it needs the
// engine headers, which engine_pch.h provides).

#include "engine/js_value.h"

namespace kiv::bridge {

inline JSC::JSValue decode(EncodedJSValue value) { return JSC::JSValue::decode(static_cast<JSC::EncodedJSValue>(value)); }
inline EncodedJSValue encode(JSC::JSValue value) { return static_cast<EncodedJSValue>(JSC::JSValue::encode(value)); }

}  // namespace kiv::bridge
