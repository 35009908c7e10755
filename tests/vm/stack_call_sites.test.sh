# Stack text and Error.prepareStackTrace call sites for Error.captureStackTrace: call sites of a
# transpiled file report the positions of the file as written, strict frames hide their function,
# host functions are "[native code]", a null hook result gives undefined, and the default text reads the error's name without running a
# getter on it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

cat > mapped.ts <<'EOF2'
interface Point {
  x: number;
  y: number;
}
Error.prepareStackTrace = (_error, sites) => sites.map(site => `${site.getFileName().endsWith("/mapped.ts")}:${site.getLineNumber()}`);
function where(): string[] {
  const holder: { stack?: any } = {};
  Error.captureStackTrace(holder);
  return holder.stack;
}
const point: Point = { x: 1, y: 2 };
console.log(where()[0], point.x);
EOF2
check_run mapped 0 "true:8 1" "" mapped.ts

cat > strict.mjs <<'EOF2'
Error.prepareStackTrace = (_error, sites) => sites.map(site => typeof site.getFunction() + "/" + typeof site.getThis() + "/" + site.isPromiseAll() + "/" + site.getPromiseIndex());
const sloppy = new Function("const holder = {}; Error.captureStackTrace(holder); return holder.stack;");
console.log(sloppy().join(" "));
EOF2
check_run strict 0 "function/undefined/false/null undefined/undefined/false/null" "" strict.mjs

cat > native.mjs <<'EOF2'
Error.prepareStackTrace = (_error, sites) => sites.map(site => `${site.getFunctionName()}|${site.getFileName()}|${site.isNative()}`);
let stack;
JSON.parse("[1]", function reviver(key, value) { if (!stack) { const holder = {}; Error.captureStackTrace(holder); stack = holder.stack; } return value; });
console.log(stack.slice(0, 2).join(" "));
EOF2
check_run native 0 "reviver|$PWD/native.mjs|false parse|null|false" "" native.mjs

cat > null_result.mjs <<'EOF2'
Error.prepareStackTrace = () => null;
const holder = {};
Error.captureStackTrace(holder);
console.log(holder.stack === undefined);
EOF2
check_run null_result 0 "true" "" null_result.mjs

cat > name_getter.mjs <<'EOF2'
const error = new TypeError("bad value");
let ran = false;
Object.defineProperty(error, "name", { get() { ran = true; return "Getter"; } });
Error.captureStackTrace(error);
console.log(error.stack.split("\n")[0], ran);
EOF2
check_run name_getter 0 "TypeError: bad value false" "" name_getter.mjs

# A call site's text is V8's: a nameless function that is no constructor shows its place alone.
cat > call_site_text.js <<'EOF2'
Error.prepareStackTrace = (_error, sites) => sites.map(String);
const here = () => { const holder = {}; Error.captureStackTrace(holder); return holder.stack[1].replace(__dirname, "."); };
function named() { return here(); }
class Made { constructor() { this.at = here(); } }
const Nameless = class { constructor() { this.at = here(); } };
console.log([named(), (function () { return here(); })(), (() => here())(), new Made().at, new Nameless().at].join(" "));
(async () => { await null; console.log(here()); })();
EOF2
check_run call_site_text 0 "named (./call_site_text.js:3:27) ./call_site_text.js:6:45 ./call_site_text.js:6:66 new Made (./call_site_text.js:4:40) new Nameless (./call_site_text.js:5:52)
./call_site_text.js:7:40" "" call_site_text.js

# The default Error.prepareStackTrace heads its text as Error.prototype.toString does.
cat > default_heading.js <<'EOF2'
const prepare = Error.prepareStackTrace;
const errors = [new TypeError("bad"), new RangeError(""), Object.assign(new Error("m"), { name: "Custom" }), Object.assign(new Error("m"), { name: "" })];
console.log(errors.map((error) => prepare(error, [])).join("|"));
EOF2
check_run default_heading 0 "TypeError: bad|RangeError|Custom: m|m" "" default_heading.js

# The engine's constructors that refuse a call without new (Promise, Map) show as constructions
# below the script they call, in the stack text and in call sites.
cat > construct_only.js <<'EOF2'
const frameBelow = (stack) => stack.split("\n")[2].trim();
new Promise(() => { console.log(frameBelow(new Error("p").stack)); });
try { new Map({ [Symbol.iterator]() { throw new Error("m"); } }); } catch (error) { console.log(frameBelow(error.stack)); }
Error.prepareStackTrace = (_error, sites) => sites[1] + " " + sites[1].isConstructor();
new Promise(() => { console.log(new Error("s").stack); });
EOF2
check_run construct_only 0 "at new Promise (<anonymous>)
at new Map (<anonymous>)
new Promise (<anonymous>) true" "" construct_only.js

[ "$failures" -eq 0 ]
