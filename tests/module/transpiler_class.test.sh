# Kiv.Transpiler from scripts: the constructor's option checks (a table of options and the message
# each must throw), then transformSync, transform, scan and scanImports on small inputs (TypeScript,
# JSX, defines, minification, tsconfig JSX settings, parse errors), and repeated parses that must keep
# no memory of earlier ones.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > options.js <<'EOF2'
// Each row: options given to the constructor, and the message it must throw (or "ok").
const rows = [
  [undefined, "ok"],
  [null, "ok"],
  [42, "Expected an object"],
  [{ define: 1 }, "define must be an object"],
  [{ define: { A: "1", B: 2 } }, 'define "B" must be a JSON string'],
  [{ define: { A: "" } }, "ok"],
  [{ external: ["a", 1] }, "external must be a string or string[]"],
  [{ external: 5 }, "external must be a string or string[]"],
  [{ external: ["a", ""] }, "ok"],
  [{ loader: 1 }, "loader must be a string"],
  [{ loader: "nope" }, "invalid loader - must be js, jsx, tsx, ts, css, file, toml, yaml, wasm, kivsh, json, or md"],
  [{ loader: "css" }, "only JavaScript-like loaders supported for now"],
  [{ loader: "" }, "ok"],
  [{ target: 3 }, "target must be a string"],
  [{ target: "mars" }, "ok"],
  [{ tsconfig: [] }, "tsconfig must be a string or object"],
  [{ macro: [] }, "macro must be an object"],
  [{ macro: 1 }, "macro must be an object"],
  [{ macro: false }, "ok"],
  [{ minify: "yes" }, "Expected minify to be a boolean or an object"],
  [{ minify: null }, "ok"],
  [{ sourcemap: "sometimes" }, 'sourcemap must be one of "inline", "linked", "external", or "none"'],
  [{ sourcemap: null }, "ok"],
  [{ sourcemap: true }, "ok"],
  [{ packages: 1 }, "packages must be a string"],
  [{ packages: "some" }, 'packages must be one of "bundle" or "external"'],
  [{ exports: 1 }, "exports must be an object"],
  [{ exports: { eliminate: "a" } }, "exports.eliminate must be an array"],
  [{ exports: { eliminate: ["é"] } }, "Error reading exports.eliminate. TODO: utf-16"],
  [{ exports: { replace: 1 } }, "replace must be an object"],
  [{ exports: { replace: { "a-b": 1 } } }, '"a-b" is not a valid ECMAScript identifier'],
  [{ exports: { replace: { a: ["b-c", 1] } } }, '"b-c" is not a valid ECMAScript identifier'],
  [{ exports: { replace: { a: {} } } }, "exports.replace values can only be string, null, undefined, number or boolean"],
  [{ exports: { replace: { a: ["b", 1], c: "x" }, eliminate: ["d", 1, ""] } }, "ok"],
  [{ logLevel: "loud" }, 'logLevel must be one of "verbose", "debug", "info", "warn", or "error"'],
  [{ logLevel: "warn" }, "ok"],
  [{ logLevel: { toString: () => "debug" } }, "ok"],
  [{ logLevel: 4 }, 'logLevel must be one of "verbose", "debug", "info", "warn", or "error"'],
  [{ logLevel: { toString() { throw new Error("level text"); } } }, "level text"],
  [{ get loader() { throw new Error("getter ran"); } }, "getter ran"],
  [{ tsconfig: "{ not json" }, "Failed to create transpiler"],
  [{ macro: "[1" }, "BuildMessage"],
];
for (const [options, want] of rows) {
  let got = "ok";
  try {
    new Kiv.Transpiler(options);
  } catch (error) {
    got = Object.prototype.toString.call(error) === "[object BuildMessage]" ? "BuildMessage" : String(error?.message);
  }
  if (got !== want) console.log("MISMATCH", JSON.stringify(options), "got:", got, "want:", want);
}
try { Kiv.Transpiler(); } catch (error) { console.log(error.constructor.name); }
console.log("done", rows.length);
EOF2
check_run options 0 "TypeError
done 42" "" options.js

cat > transform.js <<'EOF2'
const show = (text) => console.log(JSON.stringify(text));
show(new Kiv.Transpiler({ loader: "tsx" }).transformSync("const a: number = 1; export function f<T>(x: T): T { return x }\ninterface I {}\nenum E { A, B }"));
show(new Kiv.Transpiler().transformSync("export const el = <div className='x'>{1}</div>;"));
show(new Kiv.Transpiler({ tsconfig: { compilerOptions: { jsx: "react", jsxFactory: "h", jsxFragmentFactory: "F" } } }).transformSync("export default <><b/></>"));
show(new Kiv.Transpiler({ define: { DEBUG: "false", "process.env.MODE": '"prod"', EMPTY: "" }, minify: { syntax: true } })
  .transformSync("if (DEBUG) { console.log('dbg') } else { console.log(process.env.MODE, EMPTY) }", "js"));
show(new Kiv.Transpiler({ minifyWhitespace: true }).transformSync("function  f ( a ) {\n  return a + 1;\n}\n", "js"));
show(new Kiv.Transpiler({ minify: true }).transformSync("export const x = 1 + 2;", "js"));
show(new Kiv.Transpiler().scanImports("import a from 'a'; import type { T } from 't'; export * from 'c'; const d = require('d'); import('e');", "ts"));
show(new Kiv.Transpiler().scan("import a from 'a'; export const x = 1; export default function () {}; export { a as b };", "ts"));
const t = new Kiv.Transpiler({ loader: "ts" });
console.log(Object.getPrototypeOf(t) === Kiv.Transpiler.prototype, t instanceof Kiv.Transpiler);
for (const [code, loader] of [["let x: number = 1", "jsx"], ["let x = ", "ts"]]) {
  try { t.transformSync(code, loader); } catch (e) { console.log(Object.prototype.toString.call(e), e.message); }
}
for (const bad of [1, undefined]) {
  try { t.transformSync(bad); } catch (e) { console.log(e.code, e.message); }
}
try { t.transformSync("1", "css"); } catch (e) { console.log(e.message); }
try { t.scan.call({}, "1"); } catch (e) { console.log(e.message); }
t.transform("let y: string = 'y'").then(show).then(() => t.transform("let y = ")).catch((e) => console.log("rejected", e.message));
EOF2
check_run transform 0 '"const a = 1;\nexport function f(x) {\n  return x;\n}\nvar E;\n(function(E) {\n  E[E[\"A\"] = 0] = \"A\";\n  E[E[\"B\"] = 1] = \"B\";\n})(E || (E = {}));\n"
"import { jsxDEV as jsxDEV_7x81h0kn } from \"react/jsx-dev-runtime\";\nexport const el = jsxDEV_7x81h0kn(\"div\", {\n  className: \"x\",\n  children: 1\n}, undefined, false, undefined, this);\n"
"export default h(F, null, h(\"b\", null));\n"
"console.log(\"prod\", \"\");\n"
"function f(a){return a+1}"
"export const x=3"
[{"path":"c","kind":"import-statement"},{"path":"d","kind":"require-call"},{"path":"e","kind":"dynamic-import"}]
{"exports":["x","default","b"],"imports":[{"path":"a","kind":"import-statement"}]}
true true
[object BuildMessage] Expected ";" but found ":"
[object BuildMessage] Unexpected end of file
ERR_INVALID_ARG_TYPE Expected code to be a string or Uint8Array for '"'"'transformSync'"'"'.
ERR_INVALID_ARG_TYPE Expected code to be a string or Uint8Array for '"'"'transformSync'"'"'.
only JavaScript-like loaders supported for now
Expected this to be instanceof Transpiler, but received an instance of Object
"let y = \"y\";\n"
rejected Unexpected end of file' "" transform.js

# Tree shaking follows treeShaking, else a non-empty exports.eliminate; trimming unused imports
# follows tree shaking unless trimUnusedImports is given.
cat > shaking.js <<'EOF2'
const code = "import a from 'a'; export const x = 1;";
for (const options of [{}, { treeShaking: true }, { treeShaking: true, trimUnusedImports: false }, { trimUnusedImports: true },
  { exports: { eliminate: ["x"] } }, { exports: { eliminate: [] } }])
  console.log(new Kiv.Transpiler(options).transformSync(code, "js").startsWith("import"));
EOF2
check_run shaking 0 "true
false
true
false
false
true" "" shaking.js

# Instances share the class's structure; a subclass keeps its own prototype and the native state.
cat > subclass.js <<'EOF2'
class X extends Kiv.Transpiler { run() { return this.transformSync("let a: number = 1", "ts"); } }
const x = new X({ loader: "ts" });
console.log(x instanceof X, x instanceof Kiv.Transpiler, JSON.stringify(x.run()));
console.log(Object.getPrototypeOf(new Kiv.Transpiler()) === Kiv.Transpiler.prototype);
try { Kiv.Transpiler.prototype.transformSync.call(Kiv.Transpiler.prototype, "1"); } catch (e) { console.log(e.message); }
try { Kiv.Transpiler(); } catch (e) { console.log(e.name, e.code, e.message); }
const proto = Kiv.Transpiler.prototype;
console.log(Kiv.Transpiler.name, Kiv.Transpiler.length, Object.keys(proto).join(), Object.keys(proto).map((k) => proto[k].length).join(),
  Object.prototype.toString.call(new Kiv.Transpiler()), Reflect.deleteProperty(proto, "scan"), typeof proto.scan);
// A transform whose transpiler is collected before it settles still settles.
const pending = new Kiv.Transpiler({ loader: "ts" }).transform("let b: number = 2");
gc();
pending.then((code) => console.log(JSON.stringify(code)));
EOF2
check_kiv subclass 0 'true true "let a = 1;\n"
true
Expected this to be instanceof Transpiler, but received an instance of Transpiler
TypeError ERR_ILLEGAL_CONSTRUCTOR Transpiler constructor cannot be invoked without '"'"'new'"'"'
Transpiler 0 scan,scanImports,transform,transformSync 2,2,2,2 [object Transpiler] false function
"let b = 2;\n"' "" --expose-gc run subclass.js

# The code argument of every method: text or bytes in any of their forms; anything else (or
# nothing) is the invalid-argument error naming the method. Loader and context arguments.
cat > inputs.js <<'EOF2'
const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const t = new Kiv.Transpiler({ loader: "ts" });
const inputs = [
  ["string", "let a: number = 1"],
  ["String object", new String("let a: number = 1")],
  ["Uint8Array", bytes("let a: number = 1")],
  ["ArrayBuffer", bytes("let a: number = 1").buffer],
  ["DataView", new DataView(bytes("let a: number = 1").buffer)],
  ["offset view", new Uint8Array(bytes("xxlet a: number = 1yy").buffer, 2, 17)],
];
for (const [name, input] of inputs)
  console.log(name, JSON.stringify(t.transformSync(input)), JSON.stringify(t.scanImports(input)), t.scan(input).exports.length);
const calls = [
  ["transformSync()", () => t.transformSync()],
  ["transformSync(5)", () => t.transformSync(5)],
  ["transformSync({})", () => t.transformSync({})],
  ["transform(null)", () => t.transform(null)],
  ["scan(true)", () => t.scan(true)],
  ["scanImports()", () => t.scanImports()],
  ["transformSync(code, 'tsx', 5)", () => t.transformSync("1", "tsx", 5)],
  ["transformSync(code, 'nope')", () => t.transformSync("1", "nope")],
  ["transform(code, 3)", () => t.transform("1", 3)],
  ["scanImports(code, 'css')", () => t.scanImports("1", "css")],
  ["scanImports(code, 'toml')", () => t.scanImports("1", "toml")],
  ["scan(code, 'json')", () => t.scan("1", "json")],
  ["scanImports on another object", () => Kiv.Transpiler.prototype.scanImports.call([], "1")],
];
for (const [name, call] of calls) {
  try { call(); console.log(name, "ok"); } catch (e) { console.log(name, "|", e.code, "|", e.message); }
}
// An object in the loader's place is the context; the third argument must be an object.
console.log(JSON.stringify(t.transformSync("let b: string = ''", {})), JSON.stringify(t.transformSync("<a/>", "tsx", {}).slice(0, 6)));
console.log(JSON.stringify(t.transformSync("let c = 1", null)), JSON.stringify(t.transformSync("let c = 1", true)),
  JSON.stringify(t.transformSync("let c = 1", "js", undefined)));
EOF2
check_run inputs 0 'string "let a = 1;\n" [] 0
String object "let a = 1;\n" [] 0
Uint8Array "let a = 1;\n" [] 0
ArrayBuffer "let a = 1;\n" [] 0
DataView "let a = 1;\n" [] 0
offset view "let a = 1;\n" [] 0
transformSync() | ERR_INVALID_ARG_TYPE | Expected code to be a string or Uint8Array for '"'"'transformSync'"'"'.
transformSync(5) | ERR_INVALID_ARG_TYPE | Expected code to be a string or Uint8Array for '"'"'transformSync'"'"'.
transformSync({}) | ERR_INVALID_ARG_TYPE | Expected code to be a string or Uint8Array for '"'"'transformSync'"'"'.
transform(null) | ERR_INVALID_ARG_TYPE | Expected code to be a string or Uint8Array for '"'"'transform'"'"'.
scan(true) | ERR_INVALID_ARG_TYPE | Expected code to be a string or Uint8Array for '"'"'scan'"'"'.
scanImports() | ERR_INVALID_ARG_TYPE | Expected code to be a string or Uint8Array for '"'"'scanImports'"'"'.
transformSync(code, '"'"'tsx'"'"', 5) | ERR_INVALID_ARG_TYPE | Expected context to be a object or loader for '"'"'transformSync'"'"'.
transformSync(code, '"'"'nope'"'"') | undefined | invalid loader - must be js, jsx, tsx, ts, css, file, toml, yaml, wasm, kivsh, json, or md
transform(code, 3) | undefined | loader must be a string
scanImports(code, '"'"'css'"'"') | undefined | Only JavaScript-like files support this fast path
scanImports(code, '"'"'toml'"'"') | undefined | Only JavaScript-like files support this fast path
scan(code, '"'"'json'"'"') | undefined | only JavaScript-like loaders supported for now
scanImports on another object | ERR_INVALID_THIS | Expected this to be instanceof Transpiler, but received an instance of Array
"let b = \"\";\n" "import"
"let c = 1;\n" "let c = 1;\n" "let c = 1;\n"' "" inputs.js

# A TypeScript import whose names are never used as values is no import at all, in the output and
# in both scans; in JavaScript it stays unless unused imports are trimmed.
cat > unused.js <<'EOF2'
const code = "import a from 'a'; import b from 'b'; import type C from 'c'; import { type D } from 'd'; import 'e'; import * as f from 'f'; b(); let x: C;";
const rows = [[{}, "ts"], [{}, "tsx"], [{}, "js"], [{ trimUnusedImports: true }, "js"], [{ treeShaking: true }, "js"]];
for (const [options, loader] of rows) {
  const t = new Kiv.Transpiler(options);
  const source = loader === "js" ? code.replace(/import type C from 'c'; import \{ type D \} from 'd'; /, "").replace(": C", "") : code;
  const listed = (imports) => imports.map((i) => i.path).join(",");
  console.log(JSON.stringify(options), loader, listed(t.scanImports(source, loader)), listed(t.scan(source, loader).imports),
    t.transformSync(source, loader).split("\n").filter((line) => line.startsWith("import")).length);
}
EOF2
check_run unused 0 '{} ts b,e b,e 2
{} tsx b,e b,e 2
{} js a,b,e,f a,b,e,f 4
{"trimUnusedImports":true} js b,e b,e 2
{"treeShaking":true} js b,e b,e 2' "" unused.js

# A warning alone fails a transform or scan at the levels that keep warnings ("info", "warn"); without
# logLevel the process-wide level holds: "error" unless the configuration file sets another.
cat > warnings.js <<'EOF2'
const code = "function f() { return\n g() }";
for (const logLevel of [undefined, "info", "warn", "error"]) {
  const t = new Kiv.Transpiler({ logLevel });
  for (const method of ["transformSync", "scan", "scanImports"]) {
    try { t[method](code, "js"); console.log(logLevel, method, "ok"); }
    catch (e) { console.log(logLevel, method, Object.prototype.toString.call(e), e.message); }
  }
}
EOF2
thrown() { for m in transformSync scan scanImports; do echo "$1 $m [object BuildMessage] The following expression is not returned because of an automatically-inserted semicolon"; done; }
passed() { for m in transformSync scan scanImports; do echo "$1 $m ok"; done; }
check_run warnings 0 "$(passed undefined; thrown info; thrown warn; passed error)" "" warnings.js
mkdir -p configured && cp warnings.js configured/ && printf 'logLevel = "warn"\n' > configured/kivfig.toml
cd configured || exit 1
check_run configured_warnings 0 "$(thrown undefined; thrown info; thrown warn; passed error)" "" warnings.js
cd "$work" || exit 1

# REPL mode: a text that starts with "{" and has no final ";" is an object literal.
cat > repl.js <<'EOF2'
const t = new Kiv.Transpiler({ replMode: true });
for (const code of ["{ a: 1 }", "  { a: 1, b: 2 }\n", "{ a: 1 };", "x = { a: 1 }", "   "])
  console.log(JSON.stringify(code), (0, eval)(t.transformSync(code, "js"))?.value?.a ?? "none");
// The promise form wraps the same way.
t.transform("{ a: 1 }", "js").then(wrapped =>
  console.log("transform", wrapped === t.transformSync("{ a: 1 }", "js"), (0, eval)(wrapped)?.value?.a));
EOF2
check_run repl 0 '"{ a: 1 }" 1
"  { a: 1, b: 2 }\n" 1
"{ a: 1 };" none
"x = { a: 1 }" 1
"   " none
transform true 1' "" repl.js

# transform runs on the worker pool: many at once settle with what transformSync gives, in any
# order of completion; a parse error rejects with the log's messages; the process waits for them.
cat > pool.js <<'EOF2'
const t = new Kiv.Transpiler({ loader: "tsx", logLevel: "info" });
const codes = Array.from({ length: 40 }, (_, i) => `export const v${i}: number = ${i}; export const el = <div id="${i}">{v${i}}</div>;`);
(async () => {
  const outputs = await Promise.all(codes.map((code) => t.transform(code)));
  console.log(outputs.length, outputs.every((out, i) => out === t.transformSync(codes[i])));
  const bytes = Uint8Array.from("let w: string = 'w'", (c) => c.charCodeAt(0));
  console.log(JSON.stringify(await t.transform(bytes, "ts")));
  const results = await Promise.allSettled([t.transform("function f() { return\n g() }\nlet = "), t.transform("let = "),
    t.transform("function f() { return\n g() }", "js")]);
  for (const { status, reason: e } of results)
    console.log(status, e instanceof AggregateError, Object.prototype.toString.call(e), e.message, e.errors?.length);
})();
const p = t.transform("1");
console.log(p instanceof Promise);
EOF2
check_run pool 0 'true
40 true
"let w = \"w\";\n"
rejected true [object Error] Parse error 2
rejected false [object BuildMessage] Unexpected end of file undefined
rejected false [object BuildMessage] The following expression is not returned because of an automatically-inserted semicolon undefined' "" pool.js

# Source maps: "inline" (or true) appends the map as a data URL whose one source is the input's
# placeholder name with its text; mappings lead back to the written positions. Other modes add none.
cat > maps.js <<'EOF2'
const code = "let answer: number = 42;\nfunction twice(n: number) {\n  return n * 2;\n}\nconsole.log(twice(answer));\n";
const chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
function fromBase64(text) {
  let bits = 0, count = 0, out = "";
  for (const ch of text.replace(/=+$/, "")) {
    bits = (bits << 6) | chars.indexOf(ch); count += 6;
    if (count >= 8) { count -= 8; out += String.fromCharCode((bits >> count) & 255); }
  }
  return decodeURIComponent(escape(out));
}
// Decodes the mappings into [generated line, generated column, source line, source column].
function decode(mappings) {
  const out = []; let sl = 0, sc = 0, src = 0;
  mappings.split(";").forEach((line, gl) => {
    let gc = 0;
    for (const segment of line.split(",").filter(Boolean)) {
      const values = []; let value = 0, shift = 0;
      for (const ch of segment) {
        const digit = chars.indexOf(ch); value += (digit & 31) << shift;
        if (digit & 32) shift += 5; else { values.push(value & 1 ? -(value >> 1) : value >> 1); value = 0; shift = 0; }
      }
      gc += values[0]; src += values[1]; sl += values[2]; sc += values[3];
      out.push([gl, gc, sl, sc]);
    }
  });
  return out;
}
for (const sourcemap of ["inline", true, "none", false, "external", "linked", undefined]) {
  const out = new Kiv.Transpiler({ sourcemap }).transformSync(code, "ts");
  const match = out.match(/\n\/\/# sourceMappingURL=data:application\/json;base64,([A-Za-z0-9+\/=]+)\n$/);
  if (!match) { console.log(String(sourcemap), "no map", out.includes("sourceMappingURL")); continue; }
  const map = JSON.parse(fromBase64(match[1]));
  const printed = out.slice(0, match.index).split("\n");
  const written = code.split("\n");
  // Each mapping that starts one of these tokens in the output leads to the same token as written.
  const tokens = ["answer", "twice", "console", "log", "return", "42", "function"];
  let same = 0, total = 0;
  for (const [gl, gc, sl, sc] of decode(map.mappings)) {
    const token = tokens.find((t) => printed[gl].startsWith(t, gc));
    if (!token) continue;
    total++;
    if (written[sl].startsWith(token, sc)) same++;
  }
  console.log(String(sourcemap), map.version, JSON.stringify(map.sources), map.sourcesContent[0] === code, total >= 8 && same === total);
  (0, eval)(out.slice(0, match.index).replace("let answer", "var answer"));
}
// Lines put before the printed code (hashbang, directive, runtime helpers) shift the mappings.
const lowered = "#!/usr/bin/env kiv\n\"use strict\";\nfunction scoped() {\n  using handle = { [Symbol.dispose]() {} };\n  return handle;\n}\nconsole.log(typeof scoped());\n";
const out = new Kiv.Transpiler({ sourcemap: "inline" }).transformSync(lowered, "ts");
const map = JSON.parse(fromBase64(out.match(/base64,(.*)\n$/)[1]));
const printed = out.split("\n"), written = lowered.split("\n");
let same = 0, total = 0;
for (const [gl, gc, sl, sc] of decode(map.mappings))
  for (const token of ["scoped", "console", "handle", "function"])
    if (printed[gl].startsWith(token, gc)) { total++; if (written[sl].startsWith(token, sc)) same++; }
console.log("shifted", total >= 5 && same === total);
EOF2
check_run maps 0 'inline 3 ["input.ts"] true true
84
true 3 ["input.ts"] true true
84
none no map false
false no map false
external no map false
linked no map false
undefined no map false
shifted true' "" maps.js

# Identifier minification renames the symbols of nested scopes (shorter output, same results) and
# keeps top-level names, `arguments`, and every name seen by a direct eval or inside `with`.
cat > minify.js <<'EOF2'
// Each row: code whose last expression is the result, the names that must stay as written, and
// whether the output is shorter than without renaming.
const cases = [
  ["function outer(firstValue, secondValue) { const total = firstValue + secondValue; function helper(factor) { return factor * total + arguments.length; } return helper(total); } outer(3, 4)", ["outer", "arguments"], true],
  ["function withArguments(alpha, beta) { return arguments[0] + arguments.length + alpha + beta; } withArguments(5, 6)", ["arguments"], true],
  ["function evaluator(hidden) { const local = 7; return eval('hidden + local'); } evaluator(8)", ["hidden", "local"], false],
  ["function inWith(scopeObject) { var shadow = 1; with (scopeObject) { return shadow + extra; } } inWith({ extra: 2, shadow: 40 })", ["shadow", "extra"], true],
  ["function counter() { let count = 0; return { up() { count += 1; return count; } }; } const c = counter(); c.up(); c.up()", ["counter", "up"], true],
  ["class Box { #inside = 3; static make(value) { const box = new Box(); box.#inside += value; return box.#inside; } } Box.make(4)", ["Box", "make"], true],
  ["const a = 1; function f(longName) { const b = 2; return a + b + longName; } f(10)", [], true],
  ["function labels() { let total = 0; outerLoop: for (let i = 0; i < 3; i++) { for (let j = 0; j < 3; j++) { if (j === 2) continue outerLoop; total++; } } return total; } labels()", ["labels"], true],
  ["function make() { return new Function('value', 'return value * 2'); } make()(21)", ["value", "make"], false],
  ["enum Color { Red, Green = 5, Blue } namespace Geo { export function dist(a: number, b: number) { const d = a - b; return d < 0 ? -d : d; } } " +
    "function outer() { enum Local { A = 1, B } namespace Inner { export const v = Local.B; } return Inner.v + Color.Blue + Geo.dist(3, 10); } " +
    "class K { constructor(private readonly value: number) {} get twice() { return this.value * 2; } } [outer(), new K(4).twice, Color[5]].join()", ["Color", "Geo", "twice"], true, "ts"],
];
const minified = new Kiv.Transpiler({ minify: { identifiers: true } });
const plain = new Kiv.Transpiler();
for (const [code, kept, shorter, loader = "js"] of cases) {
  const out = minified.transformSync(code, loader);
  const expected = (0, eval)(loader === "js" ? code : plain.transformSync(code, loader));
  console.log(expected !== undefined && expected === (0, eval)(out), out.length < plain.transformSync(code, loader).length === shorter,
    kept.every((name) => out.includes(name)));
}
const out = minified.transformSync("export function keep(parameterName) { return parameterName; } export const kept = 1;", "js");
console.log(/function keep\(\w\)/.test(out), out.includes("kept"), out.includes("parameterName"));
EOF2
check_run minify 0 'true true true
true true true
true true true
true true true
true true true
true true true
true true true
true true true
true true true
true true true
true true false' "" minify.js

# exports.eliminate removes the named exports with their declarations; exports.replace keeps the
# name and exports the constant instead; scan lists what is left.
cat > exports.js <<'EOF2'
const code = `export function server() { return 1; }
export const a = 1, b = 2, c = 3;
export let page = "p";
export class Widget {}
function local() { return 4; }
export { local as alias, local as gone };
export { x as fromOther, y } from "other";
export default function Page() { return 5; }
`;
const rows = [
  { eliminate: ["server", "a", "gone", "y", "Widget"] },
  { replace: { page: "replaced", b: 5, default: null, server: false, Widget: 7 } },
  { eliminate: ["default", "c", "alias", "fromOther"], replace: { a: undefined } },
  { eliminate: ["missing"] },
];
for (const exports of rows) {
  const t = new Kiv.Transpiler({ exports });
  const out = t.transformSync(code, "js");
  console.log(JSON.stringify(exports));
  console.log(" ", t.scan(code, "js").exports.join(","));
  console.log(" ", out.split("\n").filter((line) => line.startsWith("export")).join(" | "));
}
EOF2
check_run exports 0 '{"eliminate":["server","a","gone","y","Widget"]}
  b,c,page,alias,fromOther,default
  export const b = 2, c = 3; | export let page = "p"; | export { local as alias }; | export { x as fromOther } from "other"; | export default function Page() {
{"replace":{"page":"replaced","b":5,"default":null,"server":false,"Widget":7}}
  server,a,b,c,page,Widget,alias,gone,fromOther,y,default
  export var server = false; | export const a = 1, b = 5, c = 3; | export let page = "replaced"; | export var Widget = 7; | export { local as alias, local as gone }; | export { x as fromOther, y } from "other"; | export default null;
{"eliminate":["default","c","alias","fromOther"],"replace":{}}
  server,a,b,page,Widget,gone,y
  export function server() { | export const a = undefined, b = 2; | export let page = "p"; | export class Widget { | export { local as gone }; | export { y } from "other";
{"eliminate":["missing"]}
  server,a,b,c,page,Widget,alias,gone,fromOther,y,default
  export function server() { | export const a = 1, b = 2, c = 3; | export let page = "p"; | export class Widget { | export { local as alias, local as gone }; | export { x as fromOther, y } from "other"; | export default function Page() {' "" exports.js

# Lowered code needs runtime helpers: by default the output defines the ones it uses (so it runs
# anywhere), with allowKivRuntime it imports them from kiv:wrap. A hashbang line and "use strict"
# stay first.
cat > helpers.js <<'EOF2'
const code = `#!/usr/bin/env kiv
"use strict";
function log(message: string) { return function (target: any, context: ClassMethodDecoratorContext) { return function (this: any, ...args: any[]) { out.push(message + ":" + String(context.name)); return target.apply(this, args); }; }; }
const out: string[] = [];
class Service { @log("call") run(n: number) { return n * 2; } }
function scoped() { using handle = { [Symbol.dispose]() { out.push("disposed"); } }; out.push("inside"); return new Service().run(21); }
out.push(String(scoped()), String((function () { return this; })() === undefined));
out.join(",");
`;
for (const options of [{}, { minify: true }, { sourcemap: "inline" }, { allowKivRuntime: true }]) {
  const js = new Kiv.Transpiler(options).transformSync(code, "ts");
  const lines = js.split("\n");
  const imports = js.includes('from "kiv:wrap"');
  const body = lines.slice(1).join("\n");
  console.log(JSON.stringify(options), lines[0], lines[1], imports, imports ? "" : (0, eval)(body), js.includes("__legacyDecorateClassTS"));
}
console.log(JSON.stringify(new Kiv.Transpiler().transformSync("let plain = 1;", "js")));
EOF2
check_run helpers 0 '{} #!/usr/bin/env kiv "use strict"; false inside,call:run,disposed,42,true false
{"minify":true} #!/usr/bin/env kiv "use strict"; false inside,call:run,disposed,42,true false
{"sourcemap":"inline"} #!/usr/bin/env kiv "use strict"; false inside,call:run,disposed,42,true false
{"allowKivRuntime":true} #!/usr/bin/env kiv "use strict"; true  false
"let plain = 1;\n"' "" helpers.js

# The top level of an ES module is renamed too, but not its exports, and not at all when a direct
# eval can see it; the minified module runs the same.
cat > dep.mjs <<'EOF2'
export const base = 20;
export function bump(value) { return value + 1; }
EOF2
cat > module_gen.js <<'EOF2'
const code = `import { base as baseValue, bump } from "./dep.mjs";
import * as depModule from "./dep.mjs";
const helperValue = baseValue + 1;
function computeTwice(input: number) { return bump(input * 2) - 1; }
class LocalThing { #secret = 1; get secret() { return this.#secret; } }
export const result = computeTwice(helperValue) + new LocalThing().secret + depModule.base;
export function keepMe() { return computeTwice(1); }
function scoped() { using handle = { [Symbol.dispose]() { order.push("disposed"); } }; order.push("inside"); return 5; }
const order: string[] = [];
export default scoped();
console.log(result, keepMe(), scoped(), order.join());
`;
const minify = process.argv.at(-1) === "min";
console.log(new Kiv.Transpiler({ loader: "ts", minify }).transformSync(code));
EOF2
"$KIV" module_gen.js min > min.mjs 2>/dev/null </dev/null
"$KIV" module_gen.js plain > plain.mjs 2>/dev/null </dev/null
check_run module_min 0 "63 2 5 inside,disposed,inside,disposed" "" min.mjs
check_run module_plain 0 "63 2 5 inside,disposed,inside,disposed" "" plain.mjs
cat > module_names.js <<'EOF2'
const t = new Kiv.Transpiler({ minify: { identifiers: true } });
const out = t.transformSync(`import { bump } from "./dep.mjs"; const helperValue = 1; function computeTwice(v) { return v * 2; } export const result = computeTwice(helperValue) + bump(1); export function keepMe() {}`, "js");
console.log(["helperValue", "computeTwice", "bump"].map((name) => out.includes(name)).join(), out.includes("export const result"), out.includes("function keepMe"));
const evaluated = t.transformSync("const topLevel = 1; function reader() { return eval('topLevel'); } export const r = reader();", "js");
console.log(evaluated.includes("topLevel") && evaluated.includes("reader"));
const script = t.transformSync("const topLevel = 1; function reader() { return topLevel; } reader();", "js");
console.log(script.includes("topLevel") && script.includes("reader"));
EOF2
check_run module_names 0 'false,false,true true true
true
true' "" module_names.js

cat > memory.js <<'EOF2'
// Repeated parses of one input keep nothing of the earlier ones: each parse's lists are freed.
const block = (i) => `export function f${i}(a: number, b: string[]) { return [a, ...b, { x: a, y: [b, a], z: call${i}(a, b, [1, 2, 3]) }]; }\n`;
const code = Array.from({ length: 6000 }, (_, i) => block(i)).join("");
const t = new Kiv.Transpiler({ loader: "ts" });
const parses = { transformSync: (c) => t.transformSync(c), scan: (c) => t.scan(c), scanImports: (c) => t.scanImports(c) };
for (const [name, parse] of Object.entries(parses)) {
  for (let i = 0; i < 10; i++) parse(code);
  gc();
  const before = process.memoryUsage().rss;
  for (let i = 0; i < 20; i++) parse(code);
  gc();
  const perByte = (process.memoryUsage().rss - before) / code.length;
  console.log(name, perByte < 100 ? "bounded" : `grew ${perByte.toFixed(0)} bytes per input byte`);
}
EOF2
check_kiv memory 0 'transformSync bounded
scan bounded
scanImports bounded' "" --expose-gc memory.js

exit $((failures > 0))
