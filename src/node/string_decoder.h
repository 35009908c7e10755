#pragma once
// node:string_decoder's StringDecoder class (native, created once per global object on first use).
// Engine-facing (needs engine_pch.h).

#include "engine/global_object.h"

namespace kiv::node {

void register_string_decoder();
JSC::JSObject* string_decoder_constructor(Host::GlobalObject* global);

}  // namespace kiv::node
