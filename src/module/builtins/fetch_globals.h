#pragma once
// The Web body classes as globals (`Headers`, `Request`, `Response`, `FormData`): each is the class of
// the same name that the undici module exports, made when the global is first read. Lazy value slots
// fetch_classes of the global object; the global `fetch` and `Kiv.fetch` (the undici module's `fetch`)
// lazy value fetch_function. Engine-facing.

namespace kiv::builtins {

// Start-up registration; call before the first global object is made.
void register_fetch_globals();

}  // namespace kiv::builtins
