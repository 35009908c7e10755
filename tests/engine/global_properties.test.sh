# The global object's own properties as node has them: the enumerable globals (after every built-in
# module has loaded, since modules may add globals), the attributes of a few others, the
# "[object global]" tag, and the PerformanceResourceTiming global; and a prototype of globalThis given
# by a script, in the main realm and in a vm context, seen by code that read the names before.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > globals.cjs <<'EOF2'
for (const name of require("module").builtinModules) if (!name.includes("/")) try { require(name); } catch {}
console.log(Object.keys(globalThis).sort().join());
const described = (name) => { const d = Object.getOwnPropertyDescriptor(globalThis, name); return name + ":" + (d.enumerable ? "E" : "-") + (d.configurable ? "C" : "-"); };
console.log(["global", "queueMicrotask", "structuredClone", "setTimeout", "process", "Buffer", "console", "URL", "TextDecoder", "PerformanceResourceTiming"].map(described).join(" "));
console.log(Object.prototype.toString.call(globalThis), typeof PerformanceResourceTiming, PerformanceResourceTiming === require("perf_hooks").PerformanceResourceTiming);
EOF2
check_run globals 0 "atob,btoa,clearImmediate,clearInterval,clearTimeout,crypto,fetch,global,performance,queueMicrotask,setImmediate,setInterval,setTimeout,structuredClone
global:EC queueMicrotask:EC structuredClone:EC setTimeout:EC process:-C Buffer:-C console:-C URL:-C TextDecoder:-C PerformanceResourceTiming:-C
[object global] function true" "" globals.cjs

cat > prototype.cjs <<'EOF2'
const vm = require("vm");
function read() { return typeof fromProto === "undefined" ? "none" : fromProto; }
for (let i = 0; i < 10000; i++) read();
const proto = Object.create(Object.getPrototypeOf(globalThis));
proto.fromProto = "seen";
Object.setPrototypeOf(globalThis, proto);
let cycle;
try { Object.setPrototypeOf(proto, globalThis); } catch (e) { cycle = e.name; }
console.log(read(), Object.getPrototypeOf(globalThis) === proto, typeof setTimeout, cycle);
const context = vm.createContext({});
const contextGlobal = vm.runInContext("this", context);
Object.setPrototypeOf(contextGlobal, { inherited: 1 });
console.log(vm.runInContext("typeof inherited === 'number' ? inherited : 'missing'", context), Object.getPrototypeOf(contextGlobal).inherited);
EOF2
check_run prototype 0 "seen true function TypeError
1 1" "" prototype.cjs

exit $((failures > 0))
