# Built-in modules through the module loader: `import` of the runtime's own and Node's modules that
# this build has (node:process, node:constants, kiv), the runtime support module that lowered
# decorators, private members and `using` import (kiv:wrap), and the errors for the rest.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
# Named and default imports, bare and prefixed names giving the same default object.
cat > imports.mjs <<'EOF'
import process2, { platform, argv } from "node:process";
import constants, { SIGIOT, SIGABRT, EWOULDBLOCK, EAGAIN, defaultCipherList } from "node:constants";
import * as again from "constants";
import KivDefault, { version } from "kiv";
console.log(process2 === process, platform === process.platform, Array.isArray(argv));
console.log(SIGIOT === SIGABRT, EWOULDBLOCK === EAGAIN, Object.keys(constants).length, defaultCipherList.length);
console.log(again.SIGINT === constants.SIGINT, Object.keys(again).length);
console.log(KivDefault === Kiv, typeof version);
const dynamic = await import("node:constants");
console.log(dynamic.default === constants, dynamic.RTLD_LAZY);
EOF
check_run imports 0 "true true true
true true 212 416
true 213
true string
true 1" "" imports.mjs

# node:url, which util.inspect loads for an object that may be a URL, reads none of the runtime
# object's properties, not even when it converts a file URL (a built-in's require of the runtime
# object takes the object alone: a getter a program put there never runs), and the first inspect
# of a class instance or of a null-prototype object loads no url at all.
cat > lazy.mjs <<'EOF'
const reads = [];
Object.defineProperty(Kiv, "probe", { get() { reads.push("probe"); return 1; }, enumerable: true, configurable: true });
const { createRequire } = await import("node:module");
const require = createRequire(import.meta.url);
const util = require("util");
console.log(util.inspect(new (class Point {})()), util.inspect(Object.create(null)), util.inspect({ href: "x" }));
const url = require("url");
console.log(util.inspect(new URL("http://a/")).startsWith("URL {"), reads.length);
console.log(url.fileURLToPath("file:///a/b"), reads.length);
EOF
check_run lazy 0 "Point {} [Object: null prototype] {} { href: 'x' }
true 0
/a/b 0" "" lazy.mjs

# kiv:jsc: 36 functions of length 1; describe and jscDescribe are two objects over one native.
cat > jsc.mjs <<'EOF'
import jsc, { describe, jscDescribe, fullGC, heapSize, isRope, heapStats, setTimeZone, setTimezone, estimateShallowMemoryUsageOf,
  percentAvailableMemoryInUse, serialize, getRandomSeed, setRandomSeed, samplingProfilerStackTraces } from "kiv:jsc";
console.log(Object.keys(jsc).length, describe !== jscDescribe, describe.length, describe(), typeof describe(1));
console.log(typeof fullGC(), heapSize() > 0, isRope("a" + String(Math.random())), isRope("abc"), heapStats().objectCount > 0);
console.log(setTimeZone("America/New_York"), new Date(0).getTimezoneOffset(), setTimezone("UTC"), new Date(0).getTimezoneOffset());
console.log(estimateShallowMemoryUsageOf({}) > 0, estimateShallowMemoryUsageOf(1), percentAvailableMemoryInUse());
setRandomSeed(42);
console.log(getRandomSeed());
for (const f of [() => samplingProfilerStackTraces(), () => serialize(() => 1)]) try { f(); } catch (e) { console.log(e.message); }
EOF
check_run jsc 0 "36 true 1 undefined string
number true true false true
America/New_York 300 Etc/UTC 0
true 0 null
42
Sampling profiler was never started
() => 1 could not be cloned." "" jsc.mjs

# Modules this build does not have yet fail with their name; unknown names do not resolve.
cat > missing.mjs <<'EOF'
try { await import("node:_tls_common"); } catch (e) { console.log(e.message); }
try { await import("node:nope"); } catch (e) { console.log(e.message.includes("node:nope")); }
EOF
check_run missing 0 'The built-in module "node:_tls_common" is not available yet
true' "" missing.mjs

# The testing module needs its feature flag; without it the name is looked for as a file.
cat > testing.mjs <<'EOF'
import { jscInternals } from "kiv:internal-for-testing";
console.log(jscInternals.isLatin1String("abc"), jscInternals.isUTF16String("abc"), jscInternals.isUTF16String("\u0100"));
EOF
KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 check_run testing 0 "true false true" "" testing.mjs
check_run testing-off 1 "" "kiv:internal-for-testing" testing.mjs

# Standard decorators lowered by the transpiler run on kiv:wrap's helpers: method, field, accessor,
# class and private-member decorators, initializers, metadata.
cat > deco.ts <<'EOF'
const log: string[] = [];
function logged(value: any, context: ClassMethodDecoratorContext) {
  context.addInitializer(function (this: any) { log.push("init " + String(context.name)); });
  return function (this: any, ...args: any[]) { log.push("call " + String(context.name)); return value.apply(this, args); };
}
function double(_: undefined, context: ClassFieldDecoratorContext) {
  return (initial: number) => initial * 2;
}
function tracked(target: any, context: ClassAccessorDecoratorContext) {
  return {
    get(this: any) { log.push("get " + String(context.name)); return target.get.call(this); },
    set(this: any, v: number) { log.push("set " + String(context.name)); target.set.call(this, v + 1); },
  };
}
function named(cls: any, context: ClassDecoratorContext) {
  context.metadata.tag = "named";
  return class extends cls { kind = "decorated " + context.name; };
}
function meta(_: any, context: any) {
  context.metadata[context.name] = context.kind + (context.static ? " static" : "") + (context.private ? " private" : "");
}
function reads(_: any, context: any) { context.addInitializer(function (this: any) { log.push("read " + context.access.get(this).call(this)); }); }
@named
class Point {
  @double x = 21;
  @tracked accessor y = 1;
  @meta static origin = 0;
  @meta #secret = 7;
  @reads #hidden() { return "hidden"; }
  @logged sum() { return this.x + this.y + this.#secret; }
  peek() { return this.#secret + ":" + (#secret in this) + ":" + this.#hidden(); }
}
const p = new Point();
p.y = 4;
console.log(p.x, p.y, p.sum(), p.peek(), (p as any).kind);
console.log(log.join(","));
const m = (Point as any)[(Symbol as any).metadata ?? Symbol.for("Symbol.metadata")];
console.log(m.tag, m.origin, m["#secret"]);
EOF
check_run decorators 0 "42 5 54 7:true:hidden decorated Point
read hidden,init sum,set y,get y,call sum,get y
named field static field private" "" deco.ts

# TypeScript's experimental decorators (tsconfig experimentalDecorators, emitDecoratorMetadata) run on
# kiv:wrap's legacy helpers in TypeScript's order: metadata, parameter, member and class decorators.
mkdir -p legacy
cat > legacy/tsconfig.json <<'EOF'
{ "compilerOptions": { "experimentalDecorators": true, "emitDecoratorMetadata": true } }
EOF
cat > legacy/legacy.ts <<'EOF'
const seen: string[] = [];
const names = (v: any) => Array.isArray(v) ? "[" + v.map((t: any) => t?.name).join(",") + "]" : v?.name;
(Reflect as any).metadata = (k: string, v: any) => (target: any, key?: string) => { seen.push(k + "=" + names(v)); };
function sealed(ctor: Function) { seen.push("class " + ctor.name); }
function readonly(target: any, key: string, desc: PropertyDescriptor) { desc.writable = false; seen.push("method " + key); return desc; }
function param(target: any, key: string, index: number) { seen.push("param " + key + " " + index); }
function prop(target: any, key: string) { seen.push("prop " + key); }
@sealed
class Box {
  constructor(public label: string) {}
  @prop size: number = 1;
  @readonly open(@param how: string): string { return "open " + how + " " + this.label; }
}
const b = new Box("lid");
try { (b as any).open = null; } catch (e) { seen.push("frozen"); }
console.log(b.open("wide"));
console.log(seen.join(", "));
EOF
check_run legacy 0 "open wide lid
design:type=Number, prop size, design:returntype=String, design:paramtypes=[String], design:type=Function, param open 0, method open, design:paramtypes=[String], class Box, frozen" "" legacy/legacy.ts

# require() of built-in names gives the registry's values.
cat > required.cjs <<'EOF'
const c = require("node:constants");
console.log(c === require("constants"), c.SIGINT, require("node:process") === process, require("kiv") === Kiv, typeof require("node:module").createRequire);
try { require("node:_tls_common"); } catch (e) { console.log(e.message); }
EOF
check_run required 0 'true 2 true true function
The built-in module "node:_tls_common" is not available yet' "" required.cjs

# `using` and `await using`, lowered: disposal in reverse order, errors suppressed into a
# SuppressedError, a value that cannot be disposed rejected.
cat > using.ts <<'EOF'
const order: string[] = [];
function resource(name: string) { return { [Symbol.dispose]() { order.push("dispose " + name); } }; }
function run() {
  using a = resource("a");
  using b = resource("b");
  order.push("body");
}
run();
try {
  using c = { [Symbol.dispose]() { throw new Error("from dispose"); } };
  throw new Error("from body");
} catch (e: any) {
  order.push(e.name + ": " + e.error?.message + " / " + e.suppressed?.message);
}
async function later() {
  await using d = { async [Symbol.asyncDispose]() { order.push("async dispose d"); } };
  order.push("async body");
}
await later();
try { using bad = 5 as any; } catch (e: any) { order.push(e.message); }
console.log(order.join("; "));
EOF
check_run using 0 "body; dispose b; dispose a; SuppressedError: from dispose / from body; async body; async dispose d; Object expected to be assigned to \"using\" declaration" "" using.ts

# Code given with -e and -p sees built-in modules as globals.
check_kiv print 0 "2" "" -p 'constants.SIGINT'
check_kiv print-object 0 "[ 2, 4 ]" "" -p '[1, 2].map(x => x * 2)'
check_kiv eval 0 "3 true" "" -e 'console.log(process.argv.length, constants.EAGAIN === constants.EWOULDBLOCK)' one two
# Its CommonJS names are those of its entry module "<cwd>/[eval]", whose id is "[eval]" as in node.
check_kiv eval-names 0 "$PWD/[eval] $PWD true [eval]" "" -p '__filename + " " + __dirname + " " + module.loaded + " " + module.id'
check_kiv repl-require 0 "true true true" "" -p '[constants === require("constants"), module.require === require, require("node:process") === process].join(" ")'
echo 'module.exports = 42;' > answer.cjs
check_kiv repl-resolve 0 "$PWD/answer.cjs" "" -p 'require.resolve("./answer.cjs")'
echo 'globalThis.fromPreload = "preloaded";' > preload.mjs
check_kiv print-preload 0 "preloaded" "" --preload ./preload.mjs -p 'fromPreload'
# node:inspector without a debugger: it loads and reports no inspector.
check_kiv eval-inspector 0 "undefined" "" -p 'inspector.url()'
check_kiv eval-throws 1 "" "boom" -e 'throw new Error("boom")'

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
