# Node's module customization hooks (`module.register`, `--loader`, `--experimental-loader`): resolve
# and load chains where the last registered runs first, `initialize` with its data and a transferred
# port, node's errors for a broken chain, hooks that never settle, `globalPreload`, and the order of
# `--require`, `--loader` and `--import`. The outputs are node 20's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p hooks
cd hooks || exit 1
# A resolve hook that maps "virtual:" specifiers to a URL of its own and a load hook that answers it.
cat > virtual.mjs <<'EOF'
export async function resolve(specifier, context, next) {
  if (specifier.startsWith('virtual:')) return { url: 'virtual:///' + specifier.slice(8), shortCircuit: true };
  return next(specifier, context);
}
export async function load(url, context, next) {
  if (url.startsWith('virtual:')) return { format: 'module', source: `export default ${JSON.stringify(url)};`, shortCircuit: true };
  return next(url, context);
}
EOF
# Registered after virtual.mjs, so it runs first and hands a rewritten specifier down the chain.
cat > rename.mjs <<'EOF'
export function resolve(specifier, context, next) {
  return next(specifier === 'old-name' ? 'virtual:renamed' : specifier, context);
}
EOF
cat > incomplete.mjs <<'EOF'
export function resolve(specifier) { return { url: 'file:///nowhere.mjs' }; }
EOF
cat > bad_source.mjs <<'EOF'
export function load(url, context, next) {
  if (url.endsWith('dep.mjs')) return { format: 'module', source: 42, shortCircuit: true };
  return next(url, context);
}
EOF
# A load hook that answers no source at all (not even null) is told so.
cat > no_source.mjs <<'EOF'
export function load(url, context, next) {
  if (url.endsWith('dep.mjs')) return { format: 'module', shortCircuit: true };
  return next(url, context);
}
EOF
cat > as_module.mjs <<'EOF'
export function load(url, context, next) {
  return next(url, url.endsWith('.ext') ? { ...context, format: 'module' } : context);
}
EOF
cat > reporter.mjs <<'EOF'
let port;
export async function initialize(data) {
  port = data.port;
  port.postMessage(`initialized with ${data.greeting}`);
}
export async function resolve(specifier, context, next) {
  port.postMessage(`resolve ${specifier}`);
  return next(specifier, context);
}
EOF
# A hooks module's own import() goes through the hooks registered before it.
echo 'export function resolve(s, c, next) { return next(s.startsWith("alias/") ? "./" + s.slice(6) : s, c); }' > alias.mjs
cat > nested.mjs <<'EOF'
export async function resolve(specifier, context, next) {
  if (specifier !== 'main-dep') return next(specifier, context);
  const { default: value } = await import('alias/dep.mjs');
  return { url: 'data:text/javascript,export default ' + JSON.stringify(value + ' via hook'), shortCircuit: true };
}
EOF
echo 'import value from "main-dep"; console.log(value);' > uses_nested.mjs
echo 'export function initialize() { return new Promise(() => {}); }' > never.mjs
# An error thrown outside any hook's promise, while the loader's thread waits on the resolve.
echo 'export function resolve(s, c, next) { if (s !== "crash") return next(s, c); setTimeout(() => { throw new Error("hook crashed"); }, 1); return new Promise(() => setTimeout(() => {}, 60000)); }' > crashes.mjs
echo 'import "crash";' > uses_crash.mjs
echo 'export function globalPreload() { return "this.fromPreload = getBuiltin(\"node:path\").sep;"; }' > global_preload.mjs
# Written at once, so that the hooks' thread's lines keep their place among the main thread's.
echo 'import { writeSync } from "node:fs"; writeSync(1, "loader\n");' > loader_prints.mjs
echo 'require("node:fs").writeSync(1, "required\n");' > required.cjs
echo 'console.log("imported");' > imported.mjs
echo 'export default "dep";' > dep.mjs
# Hooks written for the older name of import attributes: read and set through it, or returned by a
# resolve hook; each works and warns once.
cat > assertions_read.mjs <<'EOF'
export function load(url, context, next) {
  if (!url.startsWith('data:')) return next(url, context);
  const seen = context.importAssertions;
  return { format: 'module', source: 'export default ' + JSON.stringify(seen), shortCircuit: true };
}
EOF
cat > assertions_set.mjs <<'EOF'
export function load(url, context, next) {
  if (url.startsWith('data:')) context.importAssertions = { type: 'json' };
  return next(url, context);
}
EOF
cat > assertions_resolve.mjs <<'EOF'
export function resolve(specifier, context, next) {
  if (specifier !== 'legacy') return next(specifier, context);
  return { shortCircuit: true, url: 'data:application/json,1', importAssertions: { type: 'json' } };
}
EOF
echo 'console.log(JSON.stringify((await import("data:text/javascript,0", { with: { type: "json" } })).default));' > uses_assertions_read.mjs
echo 'console.log((await import("data:application/json,2")).default);' > uses_assertions_set.mjs
echo 'console.log((await import("legacy", { with: { type: "json" } })).default);' > uses_assertions_resolve.mjs
echo 'export default function real() {}' > file.ext
echo 'export {};' > file.unknown

printf '%s\n' 'import value from "virtual:a";' 'import renamed from "old-name";' 'console.log(value, renamed);' > uses_virtual.mjs
echo 'import dep from "./dep.mjs"; console.log(dep);' > uses_dep.mjs
echo 'const ns = await import("./file.ext"); console.log(typeof ns.default);' > uses_ext.mjs
echo 'import "./file.unknown";' > uses_unknown.mjs
echo 'console.log(typeof fromPreload, fromPreload);' > uses_preload.mjs
echo 'console.log("main");' > main.mjs
cat > register_port.mjs <<'EOF'
import { register } from 'node:module';
import { MessageChannel } from 'node:worker_threads';
const { port1, port2 } = new MessageChannel();
const seen = [];
port1.on('message', (message) => seen.push(message));
port1.unref();
register('./reporter.mjs', import.meta.url, { data: { greeting: 'hi', port: port2 }, transferList: [port2] });
await import('node:os');
setTimeout(() => console.log(seen.join('\n')), 50);
EOF
cat > register_virtual.mjs <<'EOF'
import { register } from 'node:module';
register('./virtual.mjs', import.meta.url);
console.log((await import('virtual:late')).default, import.meta.resolve('virtual:x'));
EOF
echo 'import { register } from "node:module"; register("./never.mjs", import.meta.url); console.log("not reached");' > register_never.mjs

# The resolve hook sees an import()'s attributes in context.importAttributes (so a typed import can
# resolve to a module of its own); the load hook answers by them.
cat > attributes_seen.mjs <<'EOF'
export async function resolve(specifier, context, next) {
  if (!specifier.startsWith('seen:')) return next(specifier, context);
  return { url: `virtual:///${specifier.slice(5)}?${encodeURIComponent(JSON.stringify(context.importAttributes))}`, shortCircuit: true };
}
export async function load(url, context, next) {
  if (!url.startsWith('virtual:')) return next(url, context);
  const seen = decodeURIComponent(url.slice(url.indexOf('?') + 1));
  if (context.importAttributes.type === 'json') return { format: 'json', source: JSON.stringify(seen), shortCircuit: true };
  return { format: 'module', source: `export default ${JSON.stringify(seen)};`, shortCircuit: true };
}
EOF
cat > uses_attributes_seen.mjs <<'EOF'
const typed = await import('seen:a', { with: { type: 'json' } });
const plain = await import('seen:b');
console.log(typed.default, plain.default);
EOF
cat > uses_static_attributes_seen.mjs <<'EOF'
import typed from 'seen:c' with { type: 'json' };
import plain from 'seen:d';
const again = await import('seen:c', { with: { type: 'json' } });
console.log(typed, plain, again.default === typed);
EOF
# Attributes a resolve hook returns replace the import's: they pick the module (one module for a
# .json file imported with and without a type) and what the load hooks see (a type dropped).
cat > returned_attributes.mjs <<'EOF'
export async function resolve(specifier, context, next) {
  const result = await next(specifier, context);
  if (result.url.endsWith('.json')) return { ...result, importAttributes: { type: 'json' } };
  if (result.url.endsWith('.txt')) return { ...result, importAttributes: {} };
  return result;
}
export async function load(url, context, next) {
  if (url.endsWith('.json') && context.importAttributes.type !== 'json') throw new Error('load got ' + JSON.stringify(context.importAttributes));
  if (url.endsWith('.txt')) return { format: 'module', source: `export default ${JSON.stringify(JSON.stringify(context.importAttributes))};`, shortCircuit: true };
  return next(url, context);
}
EOF
echo '{"x":1}' > returned.json
echo hi > returned.txt
cat > uses_returned_attributes.mjs <<'EOF'
import data from './returned.json';
const [a, b] = await Promise.all([import('./returned.json'), import('./returned.json', { with: { type: 'json' } })]);
const text = await import('./returned.txt', { with: { type: 'json' } });
console.log(a === b, a.default === data, JSON.stringify(Object.keys(a)), text.default);
EOF
# An import() under the hooks leaves this thread running while they work, as in node: a resolve or
# load that never settles leaves that import pending (a top-level await of it ends with 13, other
# code goes on), and a hook may wait on the importing thread.
cat > never_settles.mjs <<'EOF'
export function resolve(specifier, context, next) {
  if (specifier === 'never-resolve') return new Promise(() => {});
  if (specifier === 'never-load') return { shortCircuit: true, url: 'never:///load' };
  return next(specifier, context);
}
export function load(url, context, next) {
  if (url === 'never:///load') return new Promise(() => {});
  return next(url, context);
}
EOF
printf 'const pending = import("%s");\nconsole.log("goes on");\nawait pending;\n' never-resolve > never_resolve.mjs
printf 'const pending = import("%s");\nconsole.log("goes on");\nawait pending;\n' never-load > never_load.mjs
printf 'import("%s").then(() => process.exit(1));\nconsole.log("goes on");\n' never-resolve > never_resolve.cjs
printf 'import("%s").then(() => process.exit(1));\nconsole.log("goes on");\n' never-load > never_load.cjs
cat > never_race.mjs <<'EOF'
const first = await Promise.race([import('never-resolve'), import('never-load'), import('node:process')]);
console.log(first.default === process);
EOF
cat > never_meta_resolve.mjs <<'EOF'
console.log('goes on');
import.meta.resolve('never-resolve');
console.log('never printed');
EOF
# The hook answers once the importing thread sent it a value over the port given at registration.
cat > waits_for_main.mjs <<'EOF'
let port;
const values = [];
const waiting = [];
export function initialize(data) {
  port = data.port;
  port.on('message', (value) => { values.push(value); while (waiting.length) waiting.shift()(); });
}
export async function load(url, context, next) {
  if (url !== 'from-main:///') return next(url, context);
  while (!values.length) await new Promise((resolve) => waiting.push(resolve));
  return { format: 'module', source: `export default ${JSON.stringify(values.shift())};`, shortCircuit: true };
}
export function resolve(specifier, context, next) {
  if (specifier === 'from-main') return { url: 'from-main:///', shortCircuit: true };
  return next(specifier, context);
}
EOF
cat > uses_waits_for_main.mjs <<'EOF'
import { register } from 'node:module';
const { port1, port2 } = new MessageChannel();
register('./waits_for_main.mjs', import.meta.url, { data: { port: port2 }, transferList: [port2] });
const pending = import('from-main');
setTimeout(() => port1.postMessage('sent after the import started'), 20);
console.log((await pending).default);
port1.close();
EOF
# The hooks modules see none of the hooks thread's own data or port, and no import.meta.resolve.
cat > hooks_view.mjs <<'EOF'
import { isMainThread, workerData, parentPort } from 'node:worker_threads';
const seen = JSON.stringify([isMainThread, workerData, parentPort, typeof import.meta.resolve, typeof import.meta.url]);
export function resolve(specifier, context, next) {
  if (specifier === 'hooks-view') return { url: 'hooks-view:///', shortCircuit: true };
  return next(specifier, context);
}
export function load(url, context, next) {
  if (url === 'hooks-view:///') return { format: 'module', source: `export default ${JSON.stringify(seen)};`, shortCircuit: true };
  return next(url, context);
}
EOF
echo 'console.log((await import("hooks-view")).default, typeof import.meta.resolve);' > uses_hooks_view.mjs
# What node's default steps refuse: a "builtin" format for a URL that names no built-in module, and
# conditions that are not an array.
cat > builtin_format.mjs <<'EOF'
export async function load(url, context, next) {
  if (url.endsWith('/dep.mjs')) return { format: 'builtin', source: null, shortCircuit: true };
  return next(url, context);
}
EOF
cat > bad_conditions.mjs <<'EOF'
export async function resolve(specifier, context, next) {
  if (specifier === './dep.mjs') return next(specifier, { ...context, conditions: 1 });
  return next(specifier, context);
}
EOF
# A .js file whose package names no "type": node's resolve leaves its format open (null) and its
# load reads it from the syntax.
mkdir -p typeless
echo '{"name": "typeless"}' > typeless/package.json
echo 'module.exports = 1;' > typeless/c.js
echo 'export default 2;' > typeless/e.js
echo 'import "./c.js"; import "./e.js";' > typeless/main.mjs
cat > typeless/formats.mjs <<'EOF'
const shown = (url) => url.includes('/typeless/') && url.endsWith('.js');
export async function resolve(specifier, context, next) {
  const result = await next(specifier, context);
  if (shown(result.url)) console.log('resolve', result.url.slice(result.url.lastIndexOf('/') + 1), result.format);
  return result;
}
export async function load(url, context, next) {
  const result = await next(url, context);
  if (shown(url)) console.log('load', url.slice(url.lastIndexOf('/') + 1), context.format, result.format);
  return result;
}
EOF
# case_ <name> <exit code> <stdout> <stderr piece or ""> <arguments...>
case_() {
  check_kiv "$@"
}

case_ chain 0 "virtual:///a virtual:///renamed" "" --no-warnings --loader ./virtual.mjs --experimental-loader=./rename.mjs uses_virtual.mjs
case_ chain_file_url 0 "virtual:///a virtual:///renamed" "" --no-warnings --experimental-loader "file://$PWD/virtual.mjs" --loader="./rename.mjs" uses_virtual.mjs
case_ hooks_import 0 "dep via hook" "" --no-warnings --loader ./alias.mjs --loader ./nested.mjs uses_nested.mjs
case_ register_late 0 "virtual:///late virtual:///x" "" register_virtual.mjs
case_ register_port 0 "initialized with hi
resolve node:os" "" register_port.mjs
case_ format_from_hook 0 "function" "" --no-warnings --loader ./as_module.mjs uses_ext.mjs
case_ unknown_extension 1 "" "ERR_UNKNOWN_FILE_EXTENSION" --no-warnings --loader ./as_module.mjs uses_unknown.mjs
case_ chain_incomplete 1 "" "ERR_LOADER_CHAIN_INCOMPLETE" --no-warnings --loader ./incomplete.mjs main.mjs
case_ bad_source 1 "" "ERR_INVALID_RETURN_PROPERTY_VALUE" --no-warnings --loader ./bad_source.mjs uses_dep.mjs
case_ no_source 1 "" 'to be returned for the "source" from the "load" hook but got type undefined' --no-warnings --loader ./no_source.mjs uses_dep.mjs
case_ formats_left_open 0 "resolve c.js null
resolve e.js null
load c.js null commonjs
load e.js null module" "" --no-warnings --loader ./typeless/formats.mjs typeless/main.mjs
case_ builtin_format 1 "" "No such built-in module: file://" --no-warnings --loader ./builtin_format.mjs uses_dep.mjs
case_ bad_conditions 1 "" "The argument 'conditions' expected an array. Received 1" --no-warnings --loader ./bad_conditions.mjs uses_dep.mjs
case_ never_settles 13 "" "" register_never.mjs
case_ uncaught_in_hooks 1 "" "hook crashed" --no-warnings --loader ./crashes.mjs uses_crash.mjs
case_ global_preload 0 "string /" "" --no-warnings --loader ./global_preload.mjs uses_preload.mjs
case_ assertions_read 0 '{"type":"json"}' "ExperimentalWarning: Use \`importAttributes\` instead of \`importAssertions\`" --loader ./assertions_read.mjs uses_assertions_read.mjs
case_ assertions_set 0 "2" "ExperimentalWarning: Use \`importAttributes\` instead of \`importAssertions\`" --loader ./assertions_set.mjs uses_assertions_set.mjs
case_ assertions_resolve 0 "1" "ExperimentalWarning: Use \`importAttributes\` instead of \`importAssertions\`" --loader ./assertions_resolve.mjs uses_assertions_resolve.mjs
case_ dynamic_import_attributes 0 '{"type":"json"} {}' "" --no-warnings --loader ./attributes_seen.mjs uses_attributes_seen.mjs
case_ static_import_attributes 0 '{"type":"json"} {} true' "" --no-warnings --loader ./attributes_seen.mjs uses_static_attributes_seen.mjs
case_ returned_attributes 0 'true true ["default"] {}' "" --no-warnings --loader ./returned_attributes.mjs uses_returned_attributes.mjs
case_ never_resolve_awaited 13 "goes on" "" --no-warnings --loader ./never_settles.mjs never_resolve.mjs
case_ never_load_awaited 13 "goes on" "" --no-warnings --loader ./never_settles.mjs never_load.mjs
case_ never_resolve_commonjs 0 "goes on" "" --no-warnings --loader ./never_settles.mjs never_resolve.cjs
case_ never_load_commonjs 0 "goes on" "" --no-warnings --loader ./never_settles.mjs never_load.cjs
case_ never_race 0 "true" "" --no-warnings --loader ./never_settles.mjs never_race.mjs
case_ never_meta_resolve 13 "goes on" "" --no-warnings --loader ./never_settles.mjs never_meta_resolve.mjs
case_ hook_waits_for_main 0 "sent after the import started" "" --no-warnings uses_waits_for_main.mjs
case_ hooks_thread_view 0 '[false,null,null,"undefined","string"] function' "" --no-warnings --loader ./hooks_view.mjs uses_hooks_view.mjs
case_ warns 0 "main" "ExperimentalWarning: \`--experimental-loader\` may be removed in the future" --loader ./virtual.mjs main.mjs
# node runs the required modules, then (on the hooks' thread, which runs them too) the loaders, then
# the imported modules; each option takes its value attached or as the next word.
case_ option_order 0 "required
required
loader
imported
main" "" --no-warnings --import ./imported.mjs --loader ./loader_prints.mjs -r ./required.cjs main.mjs
case_ option_order_attached 0 "required
required
loader
imported
main" "" --no-warnings --import=./imported.mjs --experimental-loader=./loader_prints.mjs --require=./required.cjs main.mjs

# --experimental-network-imports: modules from a loopback HTTP server, and what a remote module may
# not reach. The server answers each path with its media type and text.
cat > modules_server.js <<'EOF'
const http = require('node:http');
const routes = {
  '/a.mjs': ['text/javascript', 'import b from "./b.mjs"; export default "a+" + b + " " + (import.meta.url === new URL("./a.mjs", import.meta.url).href);'],
  '/b.mjs': ['application/javascript; charset=utf-8', 'export default "b";'],
  '/data.json': ['application/json', '{"x":1}'],
  '/plain.txt': ['text/plain', 'export default 1;'],
  '/builtin.mjs': ['text/javascript', 'import "fs";'],
  '/package.mjs': ['text/javascript', 'import "some-package";'],
  '/file-url.mjs': ['text/javascript', 'import "file:///etc/passwd";'],
  '/resolves.mjs': ['text/javascript', 'export default import.meta.resolve("./b.mjs") === new URL("./b.mjs", import.meta.url).href;'],
  '/dir/where.mjs': ['text/javascript', 'import near from "./near.mjs"; export default [new URL(import.meta.url).pathname, near];'],
  '/dir/near.mjs': ['text/javascript', 'export default new URL(import.meta.url).pathname;'],
};
const moved = { '/moved.mjs': '/b.mjs', '/moved-where.mjs': '/dir/where.mjs', '/to-data.mjs': 'data:text/javascript,export default 1' };
const server = http.createServer((request, response) => {
  if (moved[request.url]) return response.writeHead(302, { location: moved[request.url] }).end();
  const route = routes[request.url];
  if (!route) return response.writeHead(404).end('not here');
  response.writeHead(200, { 'content-type': route[0] }).end(route[1]);
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
EOF
start_server modules_server.port timeout 120 "$KIV" modules_server.js || exit 1
origin="http://127.0.0.1:$(head -n1 modules_server.port)"
net_import() {
  printf 'try { const ns = await import(%s%s); console.log(JSON.stringify(ns.default)); } catch (e) { console.log(e.code, e.message); }\n' "'$1'" "${2:+, $2}"
}
net_import "$origin/a.mjs" > net_relative.mjs
net_import "$origin/moved.mjs" > net_moved.mjs
net_import "$origin/data.json" "{ with: { type: 'json' } }" > net_json.mjs
net_import "$origin/plain.txt" > net_plain.mjs
net_import "$origin/builtin.mjs" > net_builtin.mjs
net_import "$origin/package.mjs" > net_package.mjs
net_import "$origin/file-url.mjs" > net_file_url.mjs
net_import "$origin/missing.mjs" > net_missing.mjs
net_import "http://example.com/x.mjs" > net_insecure.mjs
net_import "$origin/resolves.mjs" > net_resolves.mjs
net_import "$origin/moved-where.mjs" > net_moved_where.mjs
net_import "$origin/to-data.mjs" > net_to_data.mjs
printf 'const ns = await import("%s", { with: { type: "json" } });\nconsole.log(Object.keys(ns).join());\n' "$origin/data.json" > net_json_keys.mjs
case_ net_relative 0 '"a+b true"' "ExperimentalWarning: Network Imports is an experimental feature and might change at any time" --experimental-network-imports net_relative.mjs
case_ net_moved 0 '"b"' "" --no-warnings --experimental-network-imports net_moved.mjs
case_ net_json 0 '{"x":1}' "" --no-warnings --experimental-network-imports net_json.mjs
case_ net_json_keys 0 'default' "" --no-warnings --experimental-network-imports net_json_keys.mjs
# A redirected module is the one at the URL it came from: its import.meta.url and the base of its
# own imports; a redirect out of the network is refused.
case_ net_moved_where 0 '["/dir/where.mjs","/dir/near.mjs"]' "" --no-warnings --experimental-network-imports net_moved_where.mjs
case_ net_to_data 0 "ERR_NETWORK_IMPORT_DISALLOWED import of 'data:text/javascript,export default 1' by $origin/to-data.mjs is not supported: cannot redirect to non-network location" "" --no-warnings --experimental-network-imports net_to_data.mjs
case_ net_plain 0 "ERR_UNKNOWN_MODULE_FORMAT Unknown module format: null for URL $origin/plain.txt" "" --no-warnings --experimental-network-imports net_plain.mjs
case_ net_builtin 0 "ERR_NETWORK_IMPORT_DISALLOWED import of 'fs' by $origin/builtin.mjs is not supported: remote imports cannot import from a local location." "" --no-warnings --experimental-network-imports net_builtin.mjs
case_ net_package 0 "ERR_NETWORK_IMPORT_DISALLOWED import of 'some-package' by $origin/package.mjs is not supported: only relative and absolute specifiers are supported." "" --no-warnings --experimental-network-imports net_package.mjs
case_ net_file_url 0 "ERR_NETWORK_IMPORT_DISALLOWED import of 'file:///etc/passwd' by $origin/file-url.mjs is not supported: only relative and absolute specifiers are supported." "" --no-warnings --experimental-network-imports net_file_url.mjs
# A server of the importing process itself answers: the import waits without holding its thread.
cat > net_same_process.mjs <<'EOF'
import http from 'node:http';
const server = http.createServer((request, response) => response.writeHead(200, { 'content-type': 'text/javascript' }).end('export default "served by the importer";'));
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
console.log((await import(`http://127.0.0.1:${server.address().port}/m.mjs`)).default);
server.close();
EOF
case_ net_same_process 0 "served by the importer" "" --no-warnings --experimental-network-imports net_same_process.mjs
# import.meta.resolve in a remote module answers against its URL.
case_ net_resolves 0 'true' "" --no-warnings --experimental-network-imports net_resolves.mjs
case_ net_missing 0 "ERR_MODULE_NOT_FOUND Cannot find module '$origin/missing.mjs', HTTP 404" "" --no-warnings --experimental-network-imports net_missing.mjs
# Plain http only from this machine: refused before any request is made.
case_ net_insecure 0 "ERR_NETWORK_IMPORT_DISALLOWED import of 'http://example.com/x.mjs' by file://$PWD/net_insecure.mjs is not supported: http can only be used to load local resources (use https instead)." "" --no-warnings --experimental-network-imports net_insecure.mjs
case_ net_off 0 "ERR_UNSUPPORTED_ESM_URL_SCHEME Only URLs with a scheme in: file, data, and node are supported by the default ESM loader. Received protocol 'http:'" "" net_relative.mjs

exit $((failures > 0))
