# error.stack as scripts read it: the V8 form ("Name: message", then "    at name (file:line:col)"),
# positions of TypeScript files mapped back to the file as written, Error.captureStackTrace hiding
# frames, Error.stackTraceLimit, a prepareStackTrace returning any value, the error output after a
# script read the stack, and the frame lines of a plain script set beside node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

# Calls that are not in tail position: an ES module is strict code, where the engine drops the
# frames of tail calls.
cat > nested.ts <<'EOF'
interface Point {
  x: number;
  y: number;
}
type Check = (p: Point) => never;

const inner: Check = (p: Point): never => {
  throw new Error(`bad point ${p.x}`);
};

function middle(p: Point): void {
  inner(p);
}

export function outer(): void {
  middle({ x: 1, y: 2 });
}

try {
  outer();
} catch (e) {
  console.log((e as Error).stack);
}
EOF
check_run nested 0 "Error: bad point 1
    at inner ($work/nested.ts:8:9)
    at middle ($work/nested.ts:12:3)
    at outer ($work/nested.ts:16:3)
    at $work/nested.ts:20:3" "" nested.ts

cat > hidden.ts <<'EOF'
class ValidationError extends Error {
  constructor(readonly field: string) {
    super(`invalid ${field}`);
    this.name = "ValidationError";
    Error.captureStackTrace(this, ValidationError);
  }
}
function check(field: string): ValidationError {
  const error = new ValidationError(field);
  return error;
}
function run(): ValidationError {
  const error = check("email");
  return error;
}
console.log(run().stack);
EOF
check_run hidden 0 "ValidationError: invalid email
    at check ($work/hidden.ts:9:17)
    at run ($work/hidden.ts:13:17)
    at $work/hidden.ts:16:13" "" hidden.ts

cat > limits.ts <<'EOF'
function deep(n: number): Error {
  const error = n === 0 ? new RangeError("bottom") : deep(n - 1);
  return error;
}
const seen: string[] = [];
for (const limit of [0, 1, 3]) {
  Error.stackTraceLimit = limit;
  seen.push(JSON.stringify(deep(5).stack));
}
console.log(seen.join("\n"));
EOF
check_run limits 0 "\"RangeError: bottom\"
\"RangeError: bottom\\n    at deep ($work/limits.ts:2:27)\"
\"RangeError: bottom\\n    at deep ($work/limits.ts:2:27)\\n    at deep ($work/limits.ts:2:54)\\n    at deep ($work/limits.ts:2:54)\"" "" limits.ts

cat > prepare.ts <<'EOF'
type Site = { getFunctionName(): string | null; getLineNumber(): number | null; getColumnNumber(): number | null };
let calls = 0;
Error.prepareStackTrace = (error: Error, sites: Site[]) => {
  calls++;
  return { message: error.message, frames: sites.slice(0, 2).map((s) => `${s.getFunctionName()}:${s.getLineNumber()}:${s.getColumnNumber()}`) };
};
function failing(): never {
  throw new TypeError("custom");
}
for (let i = 0; i < 1000; i++) {
  try { failing(); } catch {}
}
try {
  failing();
} catch (e: any) {
  console.log(calls, JSON.stringify(e.stack), calls);
}
EOF
check_run prepare 0 "0 {\"message\":\"custom\",\"frames\":[\"failing:8:9\",\"null:14:3\"]} 1" "" prepare.ts

# Reading the stack before rethrowing keeps the error output's source preview and every frame.
cat > rethrow.ts <<'EOF'
function explode(flag: boolean): number {
  if (flag) throw new Error("read then rethrown");
  return 0;
}
try {
  explode(true);
} catch (e: any) {
  if (!e.stack.includes("rethrow.ts:2:")) console.log("not mapped");
  throw e;
}
EOF
check_run rethrow 1 "" "2 |   if (flag) throw new Error(\"read then rethrown\");" rethrow.ts
for want in "at explode ($work/rethrow.ts:2:19)" "at $work/rethrow.ts:6:3"; do
  grep -qF -- "$want" rethrow.err || { echo "rethrow: error output lacks: $want"; cat rethrow.err; failures=$((failures + 1)); }
done

# The frame lines of a CommonJS script, name and line, as node prints them (node's own module
# frames and the columns, which each engine places in its own way, left out).
cat > plain.js <<'EOF'
function inner(p) {
  throw new Error("boom " + p.x);
}
function middle() { inner({ x: 1 }); }
function outer() { middle(); }
try { outer(); } catch (e) { console.log(e.stack); }
class Point { constructor() { this.e = new TypeError("t"); } }
console.log(new Point().e.stack);
EOF
frames() { grep -E '^(Error|TypeError)|at (new )?(inner|middle|outer|Point) ' | sed -E 's/:[0-9]+\)$/)/'; }
if command -v node >/dev/null; then
  want=$(node plain.js | frames)
  got=$("$KIV" plain.js 2>&1 </dev/null | frames)
  if [ "$got" != "$want" ]; then
    printf 'plain.js frames differ from node\n--- kiv:\n%s\n--- node:\n%s\n' "$got" "$want"
    failures=$((failures + 1))
  fi
fi


# A module's top-level code is let go once it has run, and a collection then drops an error's frame
# list: the stack text is made when the module fails, and an uncaught error whose frames are gone
# still prints both places and its source line. A frame at column 1 keeps its ":1".
mkdir gc_frames
printf "function inner() { throw new Error('top'); }\ninner();\n" > gc_frames/thrower.mjs
printf "inner();\nfunction inner() { throw new Error('first'); }\n" > gc_frames/first_column.mjs
cat > gc_frames/read.mjs <<'EOF2'
import { fullGC } from "kiv:jsc";
for (const file of ["./thrower.mjs", "./first_column.mjs"]) {
  try { await import(file); } catch (e) { fullGC(); console.log(e.stack); }
}
EOF2
check_run "stack after a collection" 0 "Error: top
    at inner ($work/gc_frames/thrower.mjs:1:26)
    at $work/gc_frames/thrower.mjs:2:1
Error: first
    at inner ($work/gc_frames/first_column.mjs:2:26)
    at $work/gc_frames/first_column.mjs:1:1" "" gc_frames/read.mjs
# Error.captureStackTrace keeps the frames until the stack is first read; a collection in between,
# with the capturing function let go, still leaves them all (the stack read as the bare heading),
# as does one after an Error.appendStackTrace.
cat > gc_frames/captured.cjs <<'EOF2'
const { fullGC } = require("kiv:jsc");
const captured = new Error("captured");
const appended = new Error("appended");
Error.captureStackTrace(appended);
const make = (body) => new Function("target", "source", `return function captureHere() { ${body} }`);
make("Error.captureStackTrace(target);")(captured)();
make("Error.appendStackTrace(new Error('more'), target);")(appended)();
fullGC(); fullGC();
for (const error of [captured, appended])
  console.log(error.stack.split("\n").filter((line) => line.includes("captureHere")).length);
EOF2
check_run "captured stack after a collection" 0 "1
1" "" gc_frames/captured.cjs
cat > gc_frames/uncaught.mjs <<'EOF2'
import { fullGC } from "kiv:jsc";
import("./thrower.mjs").catch((e) => { fullGC(); fullGC(); throw e; });
EOF2
check_run "uncaught after a collection" 1 "" "      at $work/gc_frames/thrower.mjs:2:1" gc_frames/uncaught.mjs
grep -qF "1 | function inner() { throw new Error('top'); }" "$work/uncaught after a collection.err" \
  || { echo "uncaught after a collection: no source line"; cat "$work/uncaught after a collection.err"; failures=$((failures + 1)); }
grep -qF "      at inner ($work/gc_frames/thrower.mjs:1:26)" "$work/uncaught after a collection.err" \
  || { echo "uncaught after a collection: no inner frame"; failures=$((failures + 1)); }

# The header names the error as node does, a `name` getter of its class too (chai's
# AssertionError), in the program and in node:vm contexts, whose Error.captureStackTrace gives the
# same form; a prepareStackTrace set inside a context of a worker formats with the worker's own
# runtime (it once reached the main thread's and aborted).
cat > headers.cjs <<'EOF'
const vm = require("vm");
const { Worker, isMainThread, parentPort } = require("worker_threads");
const code = `
class Getter extends Error { get name() { return "Getter"; } }
class Captured extends Error { constructor(m) { super(m); Error.captureStackTrace(this, Captured); } get name() { return "Captured"; } }
class Data extends Error {}
Data.prototype.name = "Data";
function Plain(m) { this.message = m; Error.captureStackTrace(this, Plain); }
Plain.prototype = Object.create(Error.prototype);
Plain.prototype.name = "Plain";
[new Getter("a"), new Captured("b"), new Data("c"), new Plain("d")].map((e) => e.stack.split("\\n")[0]).join(" | ");`;
const prepared = `
Error.prepareStackTrace = (error, sites) => "prepared " + error.message + " " + sites.length;
const text = new Error("p").stack;
Error.prepareStackTrace = undefined;
text;`;
if (isMainThread) {
  console.log("program", eval(code));
  console.log("context", vm.runInNewContext(code));
  new Worker(__filename).on("message", (line) => console.log(line));
} else {
  parentPort.postMessage("worker context " + vm.runInNewContext(code) + " | " + vm.runInNewContext(prepared).split(" ").slice(0, 2).join(" "));
}
EOF
check_run headers 0 "program Getter: a | Captured: b | Data: c | Plain: d
context Getter: a | Captured: b | Data: c | Plain: d
worker context Getter: a | Captured: b | Data: c | Plain: d | prepared p" "" headers.cjs

exit $((failures > 0))
