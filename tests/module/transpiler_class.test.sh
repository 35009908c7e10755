# Kiv.Transpiler from scripts: the constructor's option checks (a table of options and the message
# each must throw), then transformSync, transform, scan and scanImports on small inputs (TypeScript,
# JSX, defines, minification, tsconfig JSX settings, parse errors).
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
done 39" "" options.js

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
  try { t.transformSync(bad); } catch (e) { console.log(e.message); }
}
try { t.transformSync("1", "css"); } catch (e) { console.log(e.message); }
try { t.scan.call({}, "1"); } catch (e) { console.log(e.message); }
t.transform("let y: string = 'y'").then(show);
t.transform("let y = ").catch((e) => console.log("rejected", e.message));
EOF2
check_run transform 0 '"const a = 1;\nexport function f(x) {\n  return x;\n}\nvar E;\n(function(E) {\n  E[E[\"A\"] = 0] = \"A\";\n  E[E[\"B\"] = 1] = \"B\";\n})(E || (E = {}));\n"
"import { jsxDEV as jsxDEV_7x81h0kn } from \"react/jsx-dev-runtime\";\nexport const el = jsxDEV_7x81h0kn(\"div\", {\n  className: \"x\",\n  children: 1\n}, undefined, false, undefined, this);\n"
"export default h(F, null, h(\"b\", null));\n"
"console.log(\"prod\", \"\");\n"
"function f(a){return a+1}"
"export const x=3"
[{"path":"a","kind":"import-statement"},{"path":"c","kind":"import-statement"},{"path":"d","kind":"require-call"},{"path":"e","kind":"dynamic-import"}]
{"exports":["x","default","b"],"imports":[{"path":"a","kind":"import-statement"}]}
true true
[object BuildMessage] Expected ";" but found ":"
[object BuildMessage] Unexpected end of file
Expected a string
Expected a string
only JavaScript-like loaders supported for now
Expected a Transpiler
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
try { Kiv.Transpiler(); } catch (e) { console.log(e.name); }
EOF2
check_run subclass 0 'true true "let a = 1;\n"
true
Expected a Transpiler
TypeError' "" subclass.js

exit $((failures > 0))
