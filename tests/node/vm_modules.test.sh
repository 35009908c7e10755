# node:vm's modules (with --experimental-vm-modules): a graph of source-text modules linked by a
# linker, with live bindings, namespaces and node's status model; the errors of linking and
# evaluation (syntax, unknown exports, modules of other contexts, errored dependencies, a time
# limit); synthetic modules whose exports are set by their callback and later; import.meta from
# the callback, top-level await and dynamic import through importModuleDynamically; cached data
# accepted for its own text and refused for another; inspection; cycles, dependencies that await
# and late failures. Without the flag the classes are
# absent. Then a MessagePort moved into a context with moveMessagePortToContext.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > modules.js <<'EOF2'
const vm = require("vm");
const util = require("util");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = async (f) => { try { return await f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
(async () => {
  // A graph of modules: imports bind live to the linked module's exports; status moves on.
  const ctx = vm.createContext({ seen: [] });
  const dep = new vm.SourceTextModule("export let n = 1; export function bump() { n++; } seen.push('dep');", { context: ctx });
  const main = new vm.SourceTextModule("import { n, bump } from './dep.js'; import * as all from './dep.js';\n" +
    "seen.push('main'); bump(); export const got = [n, all.n, typeof process];", { context: ctx, identifier: "main.mjs" });
  log(main.status, main.identifier, dep.identifier, main.dependencySpecifiers);
  const asked = [];
  await main.link((specifier, referrer, extra) => { asked.push(specifier, referrer === main, JSON.stringify(extra.attributes)); return dep; });
  log(asked, main.status, dep.status, Reflect.ownKeys(main.namespace).map(String));
  log(await main.evaluate(), main.status, dep.status, main.namespace.got, ctx.seen, dep.namespace.n);
  log(await attempt(() => main.link(() => dep)), await main.evaluate());
  // Errors of the graph.
  log((await attempt(() => new vm.SourceTextModule("export {"))).split(":")[0]);
  log(await attempt(() => new vm.SourceTextModule("1").evaluate()));
  log(await attempt(() => new vm.SourceTextModule("1").namespace));
  log(await attempt(() => new vm.SourceTextModule("import 'x'").link(() => ({}))));
  log(await attempt(() => new vm.SourceTextModule("import 'x'").link(() => new vm.SourceTextModule("", { context: ctx }))));
  log((await attempt(() => new vm.SourceTextModule("import { nope } from 'x'").link(() => new vm.SourceTextModule("export const yes = 1")))).split(":")[0]);
  const failing = new vm.SourceTextModule("throw new RangeError('boom')");
  await failing.link(() => {});
  log(await attempt(() => failing.evaluate()), failing.status, failing.error.message);
  log(await attempt(() => failing.evaluate()), await attempt(() => new vm.SourceTextModule("import 'f'").link(() => failing)));
  log(await attempt(() => new vm.SourceTextModule("1").error));
  const endless = new vm.SourceTextModule("while (true) {}");
  await endless.link(() => {});
  log(await attempt(() => endless.evaluate({ timeout: 50 })), endless.status);
  log(await attempt(() => endless.evaluate({ timeout: -1 })));
  // A synthetic module: exports set by its callback and afterwards, read by an importer.
  const synthetic = new vm.SyntheticModule(["x", "default"], function () { this.setExport("x", 42); log("steps", typeof this.setExport); });
  log(await attempt(() => synthetic.setExport("x", 1)));
  const user = new vm.SourceTextModule("import d, { x } from 's'; export const pair = () => [d, x];");
  await user.link(() => synthetic);
  log(synthetic.status, await attempt(() => synthetic.setExport("y", 1)));
  await user.evaluate();
  log(synthetic.status, user.namespace.pair());
  synthetic.setExport("default", "later");
  log(user.namespace.pair(), Reflect.ownKeys(synthetic.namespace).map(String));
  log(await attempt(() => new vm.SyntheticModule(["a", "a"], () => {})), await attempt(() => new vm.SyntheticModule([1], () => {})));
  // import.meta from the callback, top-level await, dynamic import through the callback.
  const meta = new vm.SourceTextModule("export const url = import.meta.url; export const later = await Promise.resolve(7);", {
    initializeImportMeta(object, module) { object.url = "vm:" + (module === meta); },
  });
  await meta.link(() => {});
  const pending = meta.evaluate();
  log(meta.status);
  await pending;
  log(meta.status, meta.namespace.url, meta.namespace.later);
  const dynamic = new vm.SourceTextModule("export const loaded = import('s').then((ns) => ns.x);", {
    importModuleDynamically(specifier, referrer) { log("import", specifier, referrer === dynamic); return synthetic; },
  });
  await dynamic.link(() => {});
  await dynamic.evaluate();
  log(await dynamic.namespace.loaded);
  // Cached data: made before evaluation, accepted for the same text, refused otherwise.
  const text = "export const answer = 6 * 7;";
  const cached = new vm.SourceTextModule(text).createCachedData();
  const reused = new vm.SourceTextModule(text, { cachedData: cached });
  await reused.link(() => {});
  await reused.evaluate();
  log(Buffer.isBuffer(cached), reused.namespace.answer, await attempt(() => new vm.SourceTextModule(text + " ", { cachedData: cached })),
    await attempt(() => reused.createCachedData()));
  log(util.inspect(new vm.SourceTextModule("", { context: vm.createContext({ k: 1 }) })), util.inspect(synthetic, { depth: -1 }));
  log(await attempt(() => new vm.Module()), typeof vm.Module);
})();
EOF2
check_kiv modules 0 'unlinked main.mjs vm:module(0) ["./dep.js"]
["./dep.js",true,"{}"] linked linked ["got","Symbol(Symbol.toStringTag)"]
undefined evaluated evaluated [2,2,"undefined"] ["dep","main"] 2
Error ERR_VM_MODULE_STATUS: Module status must be unlinked undefined
SyntaxError undefined
Error ERR_VM_MODULE_STATUS: Module status must be one of linked, evaluated, or errored
Error ERR_VM_MODULE_STATUS: Module status must not be unlinked or linking
Error ERR_VM_MODULE_NOT_MODULE: Provided module is not an instance of Module
Error ERR_VM_MODULE_DIFFERENT_CONTEXT: Linked modules must use the same context
SyntaxError undefined
RangeError undefined: boom errored boom
RangeError undefined: boom Error ERR_VM_MODULE_LINK_FAILURE: request for '\''f'\'' resolved to an errored module
Error ERR_VM_MODULE_STATUS: Module status must be errored
Error ERR_SCRIPT_EXECUTION_TIMEOUT: Script execution timed out after 50ms errored
RangeError ERR_OUT_OF_RANGE: The value of "options.timeout" is out of range. It must be >= 1 && <= 4294967295. Received -1
Error ERR_VM_MODULE_STATUS: Module status must be linked
linked ReferenceError undefined: Export '\''y'\'' is not defined in module
steps function
evaluated [null,42]
["later",42] ["default","x","Symbol(Symbol.toStringTag)"]
TypeError ERR_INVALID_ARG_VALUE: The property '\''exportNames.a'\'' is duplicated. Received '\''a'\'' TypeError ERR_INVALID_ARG_TYPE: The "exportNames" argument must be an Array of unique strings. Received an instance of Array
evaluated
evaluated vm:true 7
import s true
42
true 42 Error ERR_VM_MODULE_CACHED_DATA_REJECTED: cachedData buffer was rejected Error ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA: Cached data cannot be created for a module which has been evaluated
SourceTextModule {
  status: '\''unlinked'\'',
  identifier: '\''vm:module(0)'\'',
  context: { k: 1 }
} [SyntheticModule]
TypeError undefined: Module is not a constructor function' "VM Modules is an experimental feature" --experimental-vm-modules modules.js

# Modules that import each other, a dependency that awaits at its top level, and a body that
# fails after an await (the module becomes errored then).
cat > graphs.mjs <<'EOF2'
import vm from 'node:vm';
const a = new vm.SourceTextModule('import { b } from "b"; export const a = "A"; export function readB() { return b; }');
const b = new vm.SourceTextModule('import { a, readB } from "a"; export const b = "B"; export const seen = () => [a, readB()];');
await a.link((s) => (s === 'b' ? b : a));
console.log(a.status, b.status);
await a.evaluate();
console.log(a.status, b.status, JSON.stringify(b.namespace.seen()), a.namespace.readB());
const tla = new vm.SourceTextModule('export const v = await new Promise((r) => setTimeout(() => r(5), 10));');
const user = new vm.SourceTextModule('import { v } from "t"; export const w = v * 2;');
await user.link(() => tla);
try { await user.evaluate(); console.log(user.namespace.w); } catch (e) { console.log(e.name, e.message); }
const t2 = new vm.SourceTextModule('await 0; throw new Error("late")');
await t2.link(() => {});
try { await t2.evaluate(); } catch (e) { console.log("late:", e.message, t2.status); }
EOF2
check_kiv graphs 0 'linked linked
evaluated evaluated ["A","B"] B
10
late: late errored' "" --experimental-vm-modules graphs.mjs

cat > no_flag.js <<'EOF2'
const vm = require("vm");
console.log(typeof vm.SourceTextModule, typeof vm.SyntheticModule, typeof vm.Module, "SourceTextModule" in vm);
EOF2
check_kiv no_flag 0 'undefined undefined undefined false' "" no_flag.js

cat > ports.js <<'EOF2'
const vm = require("vm");
const { MessageChannel, MessagePort, moveMessagePortToContext } = require("worker_threads");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
// A port moved into a context belongs to it: its methods, the events and what messages carry are
// the context's objects, ports sent along included; what cannot be cloned fails there too.
const context = vm.createContext({ log });
const { port1, port2 } = new MessageChannel();
context.port = moveMessagePortToContext(port1, context);
log(vm.runInContext("[port instanceof Object, port.postMessage instanceof Function, port.onmessage, port.constructor.name]", context),
  context.port instanceof MessagePort);
vm.runInContext(`port.onmessage = ({ data, ports }) => {
  log("in context:", data.list instanceof Array, data.when instanceof Date, data.bytes instanceof Uint8Array, data.bytes[1],
    data.map instanceof Map, ports.length, ports[0] === data.p, data.p instanceof Object, data.list);
  let threw;
  try { port.postMessage({ f() {} }); } catch (e) { threw = [e.name, e instanceof Error, e.constructor.name]; }
  data.p.postMessage({ threw });
  port.close();
};
port.start();`, context);
const other = new MessageChannel();
other.port2.on("message", (message) => { log("reply:", message); other.port2.close(); });
port2.postMessage({ list: [1, "a"], when: new Date(0), bytes: new Uint8Array([5, 6]), map: new Map([[1, 2]]), p: other.port1 }, [other.port1]);
log(attempt(() => moveMessagePortToContext({}, context)),
  attempt(() => moveMessagePortToContext(new MessageChannel().port1, {})));
const closed = new MessageChannel().port1; closed.close();
log(attempt(() => moveMessagePortToContext(closed, {})));
// A key object needs node:crypto, which the context lacks: the port hears a messageerror instead.
const keyed = new MessageChannel();
context.keyPort = moveMessagePortToContext(keyed.port1, context);
vm.runInContext(`keyPort.onmessage = () => log("message");
keyPort.onmessageerror = ({ type, data }) => { log(type, data instanceof Error, data.code, data.message); keyPort.close(); };
keyPort.start();`, context);
keyed.port2.postMessage({ key: require("crypto").generateKeySync("hmac", { length: 64 }) });
EOF2
check_kiv ports 0 '[true,true,null,"MessagePort"] false
TypeError ERR_INVALID_ARG_TYPE: The "port" argument must be a MessagePort instance TypeError ERR_INVALID_ARG_TYPE: Invalid context argument
Error ERR_CLOSED_MESSAGE_PORT: Cannot send data on closed MessagePort
in context: true true true 6 true 1 true true [1,"a"]
messageerror true ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE Message target context unavailable
reply: {"threw":["DataCloneError",true,"DOMException"]}' "" ports.js

# A module's import callback that closes over the module's context does not keep that context
# alive once the program drops it (all 20 stayed), and a kept module still reaches its callback.
cat > module_import_lifetime.mjs <<'EOF2'
import vm from "node:vm";
const refs = [];
for (let i = 0; i < 20; i++) {
  const ctx = vm.createContext({ big: new Array(10000).fill(i) });
  const m = new vm.SourceTextModule("export const f = () => import('x');", { context: ctx, importModuleDynamically: () => ctx.big });
  await m.link(() => {});
  await m.evaluate();
  ctx.m = m;
  refs.push(new WeakRef(ctx));
}
const kept = vm.createContext({});
const synthetic = new vm.SyntheticModule(["n"], function () { this.setExport("n", 3); }, { context: kept });
await synthetic.link(() => {});
await synthetic.evaluate();
const keptModule = new vm.SourceTextModule("export const f = () => import('y');", { context: kept, importModuleDynamically: () => synthetic });
await keptModule.link(() => {});
await keptModule.evaluate();
for (let i = 0; i < 6; i++) { await new Promise((resolve) => setTimeout(resolve, 5)); Kiv.gc(true); }
// Stale words on the stack may hold one or two.
const alive = refs.filter((ref) => ref.deref()).length;
console.log("contexts left of 20:", alive <= 3 ? "few" : alive, (await keptModule.namespace.f()).n);
EOF2
check_kiv module_import_lifetime 0 'contexts left of 20: few 3' "" --experimental-vm-modules module_import_lifetime.mjs

exit $((failures > 0))
