#pragma once
// The Web platform globals (EventTarget, Event, AbortController, AbortSignal). Engine-free.

namespace kiv::web {

// Registers the globals once, before the first runtime global object is made; every global object
// then makes each class on its first read.
void register_web_globals();

}  // namespace kiv::web
