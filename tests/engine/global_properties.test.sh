# The global object's own properties as node has them: the enumerable globals (after every built-in
# module has loaded, since modules may add globals), the attributes of a few others, the
# "[object global]" tag, and the PerformanceResourceTiming global.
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

exit $((failures > 0))
