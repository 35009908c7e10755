#pragma once
// The native half of node:repl (built-in binding `repl_binding`): the script parser's view of an
// input, which the REPL needs to tell an unfinished input from a wrong one and to run inputs that
// await at the top level. Engine-facing.
//   syntaxState(code): 0 when the code parses as a script, 1 when its first error is at the end of
//     the input (more lines may finish it), 2 when it is wrong.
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
