#pragma once
// `Kiv.randomUUIDv5(name, namespace, encoding)` (name-based, SHA-1) and `Kiv.randomUUIDv7(encoding,
// timestamp)` (time-ordered, with a process-wide sequence per millisecond). Engine-facing.

namespace kiv::http_client {

// Registers both on the Kiv namespace; at start-up, before the first global object.
void register_uuid_functions();

}  // namespace kiv::http_client
