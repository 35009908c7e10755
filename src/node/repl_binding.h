#pragma once
// The native half of node:repl (built-in binding `repl_binding`): the script parser's rewrite of an
// input that awaits at the top level. Engine-facing.
//   wrapTopLevelAwait(code): the code as one async function run whose promise holds `{ value }` of
//     the last expression, its declarations made globals; null when it does not await at the top
//     level or does not parse.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_repl {

JSC::JSValue create_repl_binding(Host::GlobalObject* global);

}  // namespace kiv::node_repl
