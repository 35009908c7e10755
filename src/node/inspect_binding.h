#pragma once
// The natives of util.inspect (`@lazy(inspect_natives)`): an array of `valueKind` (the engine's
// type of a value as one of the names of `kinds`, the last entry), `className`, `ownDataValues`, `quoteString`,
// `escapeKey`, `numberText`, `byteHex`, `stringWidth` and `stripControlSequences`. The text rules are
// node/inspect_text.h's. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_inspect {

JSC::JSValue create_inspect_natives(Host::GlobalObject* global);

}  // namespace kiv::node_inspect
