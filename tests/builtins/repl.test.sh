# node:repl over streams: values, multiline inputs (functions, templates, arrays), object literals,
# `_` and `_error`, throws, top-level await, the commands (.break, .clear, .save, .load, .help, an
# unknown one, one defined by the program), ignoreUndefined, the strict mode, a custom eval and
# writer, and completion of commands, members, globals and require names; the old stream aliases and
# _builtinLibs warning once each under --pending-deprecation only. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > repl.cjs <<'EOF2'
const repl = require("repl");
const fs = require("fs");
const path = require("path");
const os = require("os");
const { PassThrough } = require("stream");

// One REPL over a pair of streams; resolves with what it wrote once it exits.
function session(lines, options = {}, setup = () => {}) {
  return new Promise((resolve) => {
    const input = new PassThrough();
    const output = new PassThrough();
    let written = "";
    output.on("data", (d) => written += d);
    const server = repl.start({ prompt: "> ", input, output, terminal: false, ...options });
    setup(server);
    server.on("exit", () => resolve(written));
    for (const line of lines) input.write(line + "\n");
    input.end();
  });
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "repl-test-"));
  const saved = path.join(dir, "saved.js");
  console.log((await session([
    "1 + 1", "function f() {", "  return 42;", "}", "f()", "_ * 2",
    "`a", "b`", "({ a: 1 })", "{ b: 2 }", "[1, 2,", "3]",
    "throw new RangeError('boom')", "_error.message", "throw 5",
    "const x = await Promise.resolve(7);", "x + 1",
    "_ = 3", "_",
    ".nope", "if (true) {", ".break", "typeof fs.existsSync",
    ".save " + saved, ".clear", "typeof x", ".load " + saved, "x",
  ])).replaceAll(dir, "DIR"));
  console.log(await session(["undefined", "null", "'shown'"], { ignoreUndefined: true }));
  console.log(await session(["try { undeclared = 1 } catch (e) { e.name }", "this === undefined", "'use strict'; 1"], { replMode: repl.REPL_MODE_STRICT }));
  console.log(await session(["hello", "world"], {
    eval: (code, context, file, cb) => cb(null, code.trim().toUpperCase()),
    writer: (value) => "<" + value + ">",
  }));
  console.log(await session([".greet kiv", ".help"], {}, (server) => {
    server.defineCommand("greet", { help: "Say hello", action(name) { this.output.write("hi " + name + "\n"); this.displayPrompt(); } });
  }));

  // Completion: commands, globals, members and requires.
  const input = new PassThrough();
  const server = repl.start({ prompt: "", input, output: new PassThrough(), terminal: false });
  const complete = (line) => new Promise((resolve) => server.complete(line, (err, [list, on]) => resolve([list.filter(Boolean), on])));
  server.context.someObject = { alpha: 1, alphabet: 2, beta: 3 };
  console.log(JSON.stringify(await complete(".br")));
  console.log(JSON.stringify(await complete("someObject.al")));
  console.log(JSON.stringify(await complete("someOb")));
  const [mathNames] = await complete("Math.ma");
  console.log(mathNames.includes("Math.max"), mathNames.includes("Math.min"));
  const [requires] = await complete("require('pa");
  console.log(requires.includes("path"), requires.includes("node:path"));
  server.close();
  console.log(repl.builtinModules.includes("fs"), repl.builtinModules.some((name) => name.startsWith("_")));
  console.log(new repl.Recoverable(new SyntaxError("x")) instanceof SyntaxError, repl.writer({ a: [1, { b: 2 }] }));
  fs.rmSync(dir, { recursive: true });
}
main();
EOF2
check_run repl 0 "> 2
> ... ... undefined
> 42
> 84
> ... 'a\\nb'
> { a: 1 }
> { b: 2 }
> ... [ 1, 2, 3 ]
> Uncaught RangeError: boom
> 'boom'
> Uncaught 5
> NaN
> Expression assignment to _ now disabled.
3
> 3
> Invalid REPL keyword
> ... > 'function'
> Session saved to: DIR/saved.js
> Clearing context...
> 'undefined'
> ... ... ... undefined
> 
> > null
> 'shown'
> 
> 'ReferenceError'
> false
> 1
> 
> <HELLO>
> <WORLD>
> 
> hi kiv
> .break   Sometimes you get stuck, this gets you out
.clear   Break, and also clear the local context
.exit    Exit the REPL
.greet   Say hello
.help    Print this help message
.load    Load JS from a file into the REPL session
.save    Save all evaluated commands in this REPL session to a file

Press Ctrl+C to abort current expression, Ctrl+D to exit the REPL
> 
[[\"break\"],\"br\"]
[[\"someObject.alpha\",\"someObject.alphabet\"],\"someObject.al\"]
[[\"someObject\"],\"someOb\"]
true false
true false
true false
true { a: [ 1, { b: 2 } ] }" "" repl.cjs

cat > deprecations.cjs <<'EOF2'
const repl = require("repl");
const { PassThrough } = require("stream");
const seen = [];
process.on("warning", (w) => seen.push(w.code));
const stream = new PassThrough();
const server = repl.start({ input: stream, output: stream, terminal: false });
const reads = [server.inputStream === stream, server.outputStream === stream, repl._builtinLibs.includes("fs")];
server.inputStream = stream; server.outputStream = stream; repl._builtinLibs = repl._builtinLibs;
server.close();
setImmediate(() => console.log(reads.join(" "), JSON.stringify(seen)));
EOF2
check_kiv deprecations 0 'true true true []' "" deprecations.cjs
check_kiv pending-deprecations 0 'true true true ["DEP0141","DEP0142"]' "[DEP0142] DeprecationWarning: repl._builtinLibs is deprecated. Check module.builtinModules instead" --pending-deprecation deprecations.cjs

# The useGlobal REPL after a program took the array iterator away: the session goes on (its input log
# spread its arguments and ended the process with 7).
cat > tampered.cjs <<'EOF2'
const repl = require("repl");
const { PassThrough } = require("stream");
const input = new PassThrough(), output = new PassThrough();
let written = "";
output.on("data", (d) => written += d);
const server = repl.start({ prompt: "> ", input, output, terminal: false, useGlobal: true });
server.on("exit", () => process.stdout.write(written + "\n"));
const lines = ["const iteratorPrototype = Object.getPrototypeOf([][Symbol.iterator]());",
  "delete Array.prototype[Symbol.iterator];", "delete iteratorPrototype.next;",
  "1 + 1", "try { [...[1]] } catch { 'no spread' }"];
for (let i = 0; i < lines.length; i++) input.write(lines[i] + "\n");
input.end();
EOF2
check_run tampered 0 "> undefined
> true
> true
> 2
> 'no spread'
> " "" tampered.cjs

# kiv --interactive: node's REPL on standard input and output (not a terminal here), after the banner.
# interactive <name> <exit code> <expected output after the banner's first line> <input> <arguments...>
interactive() {
  local name=$1 code=$2 want=$3 input=$4
  shift 4
  local out status first
  out=$(printf '%b' "$input" | timeout "$check_timeout" "$KIV" --interactive "$@" 2>"$work/$name.err")
  status=$?
  first=${out%%$'\n'*}
  if [ "$status" -ne "$code" ] || [[ "$first" != "Welcome to Kiv v"*. ]] || [ "${out#*$'\n'}" != "$want" ] || [ -s "$work/$name.err" ]; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted after the first line:\n%s\n--- stderr:\n%s\n' \
      "$name" "$status" "$code" "$out" "$want" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
  fi
}
interactive session 3 "Type \".help\" for more information.
> '<repl>'
> [ 42, 23 ]
> 1
> [ 42, ... 1 more item ]
> Uncaught TypeError: boom
> 'undefined'
> undefined
> 3
> caught late
> " 'module.id\n[ 42, 23 ]\nutil.inspect.replDefaults.maxArrayLength = 1\n[ 42, 23 ]\nthrow new TypeError("boom")\ntypeof __filename\nvoid process.on("uncaughtException", (e) => console.log("caught", e.message))\nthrow new Error("late")\nprocess.exitCode = 3\n'
# With --eval the text runs once the REPL is made; `module` is the REPL's again afterwards.
interactive after-eval 0 "Type \".help\" for more information.
> evaluated
'<repl>'
> 'string'
> 'object'
> " 'module.id\ntypeof __filename\nfromEval\n.exit\n' -e 'globalThis.fromEval = typeof module; console.log("evaluated")'
# A file given with it runs as without it.
printf 'console.log(process.argv.length, "file ran")\n' > file.js
out=$(printf '1 + 1\n' | "$KIV" --interactive file.js 2>&1)
[ "$out" = "2 file ran" ] || { printf 'interactive file: got %s\n' "$out"; failures=$((failures + 1)); }

exit $((failures > 0))
