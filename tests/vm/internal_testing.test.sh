# The internal testing module's small functions, seen from a script (the module needs
# KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1

cat > escapes.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const rows = ["a-b.c", "@scope/*", "$()*+.?[\\]^{|}", "plain", "é-ü"];
for (const text of rows)
  console.log(JSON.stringify(t.jsEscapeRegExp(text)), JSON.stringify(t.jsEscapeRegExpForPackageNameMatching(text)));
console.log(new RegExp("^" + t.jsEscapeRegExpForPackageNameMatching("@types/*") + "$").test("@types/node"));
for (const bad of [undefined, 1, {}]) {
  try { t.jsEscapeRegExp(bad); } catch (e) { console.log(e.constructor.name, e.message); }
}
try { t.jsEscapeRegExp(); } catch (e) { console.log(e.message); }
EOF
check_run escapes 0 '"a\\x2db\\.c" "a\\x2db\\.c"
"@scope/\\*" "@scope/.*"
"\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}" "\\$\\(\\).*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}"
"plain" "plain"
"é\\x2dü" "é\\x2dü"
true
TypeError expected string argument
TypeError expected string argument
TypeError expected string argument
expected string argument' "" escapes.mjs

cat > limits.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const decode = bytes => t.toUTF16AllocSentinel(new Uint8Array(bytes));
console.log(JSON.stringify([decode([]), decode([104, 105]), decode([0xc3, 0xa9]), decode([0xf0, 0x9f, 0x98, 0x80]), decode([0xff, 65])]));
console.log(t.jscInternals.isLatin1String(decode([104, 105])), t.jscInternals.isUTF16String(decode([0xc3, 0xa9, 33])), t.jscInternals.isLatin1String(decode([104, 0xc3, 0xa9])));
for (const bad of [[], [[1, 2]], ["x"]]) {
  try { t.toUTF16AllocSentinel(...bad); } catch (e) { console.log(e.message); }
}
for (const bad of [[], ["10"]]) {
  try { t.setSyntheticAllocationLimitForTesting(...bad); } catch (e) { console.log(e.code ?? "", e.message); }
}
console.log(t.setSyntheticAllocationLimitForTesting(10));
console.log(t.setSyntheticAllocationLimitForTesting(5e6));
const big = new Uint8Array(2 * 1024 * 1024).fill(97);
console.log(decode(big).length);
t.setSyntheticAllocationLimitForTesting(10);
try { decode(big); } catch (e) { console.log(e.code); }
console.log(decode(big.subarray(0, 1048576)).length);
const tasks = t.getActiveTasks();
console.log(Object.keys(tasks).join(), Object.values(tasks).every(n => typeof n === "number"));
EOF
check_run limits 0 '["","hi","é","😀","�A"]
true true false
toUTF16AllocSentinel: expected 1 argument
toUTF16AllocSentinel: expected a Uint8Array
toUTF16AllocSentinel: expected a Uint8Array
ERR_MISSING_ARGS Not enough arguments to '\''setSyntheticAllocationLimitForTesting'\''. Expected 1, got 0.
 setSyntheticAllocationLimitForTesting expects a number
4294967295
1048576
2097152
ERR_STRING_TOO_LONG
1048576
activeTasks,concurrentRef,numPolls true' "" limits.mjs

cat > percent.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const d = t.decodeURIComponentSIMD;
console.log(d.name, d.length);
const rows = ["a%20b", "%41%42", "%2f%2F", "%E2%82%AC", "%C0%80", "100%", "%zz", "a+b", "plain", ""];
console.log(JSON.stringify(rows.map(d)));
const bytes = new Uint8Array([0x78, 0x25, 0x34, 0x31, 0x79]);
const resizable = new ArrayBuffer(4, { maxByteLength: 8 });
new Uint8Array(resizable).set([0x25, 0x34, 0x32, 0x21]);
console.log(d(new Uint8Array([0x25, 0x34, 0x31])), d(bytes.subarray(1, 4)), d(new DataView(bytes.buffer, 1, 3)), d(new Uint8Array(resizable)));
console.log([new ArrayBuffer(3), 5, undefined, null, true, {}, [1]].map(d).every(v => v === undefined), d());
try { d("a\u0101"); } catch (e) { console.log(e.constructor.name, e.message); }
EOF
check_run percent_decoding 0 'jsFunctionDecodeURIComponentSIMD 1
["a b","AB","//","€","�","100�","�","a+b","plain",""]
A A A B!
true undefined
Error Invalid character in input' "" percent.mjs

# The code printers: PowerShell escapes backticks and double quotes; the highlighter colours for a
# terminal (the text is unchanged under the colours) and masks a secret's value when redacting.
cat > printers.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const plain = (s) => s.replace(/\x1b\[[0-9;]*m/g, "");
console.log(t.escapePowershell('say "hi" `now`'), t.escapePowershell(12));
const code = 'const token = "s3cr3t"; let n = 1 + 2; // done';
const lit = t.highlightJavaScript(code);
console.log(lit.includes("\x1b["), plain(lit) === code);
const masked = plain(t.highlightJavaScriptRedacted(code));
console.log(masked.includes("s3cr3t"), masked.startsWith('const token = "'), plain(t.highlightJavaScriptRedacted("let n = 1")));
EOF
check_run printers 0 'say `"hi`" ``now`` 12
true true
false true let n = 1' "" printers.mjs

# The binding generator's argument conversions: optional arguments, 32-bit wrapping and overflow,
# the unsigned 64-bit and octet conversions, the [0, 100] range and the missing-argument error.
cat > bindgen.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const { add, requiredAndOptionalArg: opt } = t.bindgen;
const run = (f) => { try { return String(f()); } catch (e) { return e.name + " " + (e.code ?? "") + " " + e.message; } };
console.log(add.length, opt.length, add.name, opt.name);
for (const f of [() => add(1), () => add(1, null), () => add("3", "4"), () => add(2 ** 32 + 5, NaN), () => add(2147483647, 1), () => add(-2147483648), () => add()])
  console.log(run(f));
for (const f of [() => opt(false), () => opt(true, 1, 2, 3), () => opt(false, 1, 101), () => opt(false, 1, NaN), () => opt(false, 1, 100.9),
  () => opt(false, -1, 0), () => opt(true, 2 ** 32 + 7, 3, 2), () => opt(false, 5, 10, 257), () => opt(false, undefined, 7, 2.9), () => opt(0, null, null, -1), () => opt()])
  console.log(run(f));
EOF
check_run bindgen 0 '3 4 add requiredAndOptionalArg
0
0
7
5
Error  Integer overflow while adding
Error  Integer overflow while adding
TypeError ERR_MISSING_ARGS Not enough arguments
123498
-9
TypeError  Value 101 is outside the range [0, 100]
TypeError  Value NaN is outside the range [0, 100]
101
-1
-20
15
123465
123753
TypeError ERR_MISSING_ARGS Not enough arguments' "" bindgen.mjs

# The compact source-map functions through the module: a blob from mappings text, a lookup, the text
# back, and the argument error.
cat > source_map.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const ism = t.internalSourceMap;
const blob = ism.fromVLQ("AAAA;AACA");
console.log(blob.constructor.name, JSON.stringify(ism.find(blob, 1, 0)), ism.find(blob, 2, 0), ism.toVLQ(ism.fromVLQ("AAAA,EACA;;GAAE")));
try { ism.find([1, 2], 0, 0); } catch (e) { console.log(e.message); }
EOF
check_run source_map 0 'Uint8Array {"generatedLine":1,"generatedColumn":0,"originalLine":1,"originalColumn":0,"sourceIndex":0} null AAAA,EACA;;GAAE
InternalSourceMap.find: expected Uint8Array' "" source_map.mjs

# stringsInternals.toUTF16AllocSentinel also decodes: its bytes to their text, no bytes to "".
cat > strings_internals.mjs <<'EOF'
import t from "kiv:internal-for-testing";
console.log(t.stringsInternals.toUTF16AllocSentinel(new Uint8Array([104, 105])), t.stringsInternals.toUTF16AllocSentinel(new Uint8Array(0)) === "");
EOF
check_run strings_internals 0 'hi true' "" strings_internals.mjs

# subprocessInternals.injectStdioReadError: a piped output being read gets a read failure (EBADF)
# through its reader's error path; the argument checks; false for an ignored output and for one
# that has already failed.
cat > stdio_read_error.mjs <<'EOF'
import t from "kiv:internal-for-testing";
const { injectStdioReadError } = t.subprocessInternals;
const run = (f) => { try { return String(f()); } catch (e) { return e.constructor.name + ": " + e.message; } };
const proc = Kiv.spawn(["sh", "-c", "echo first; exec sleep 30"], { stdout: "pipe", stderr: "ignore" });
const reader = proc.stdout.getReader();
console.log(JSON.stringify(new TextDecoder().decode((await reader.read()).value)));
console.log(run(() => injectStdioReadError({}, "stdout")), "|", run(() => injectStdioReadError(proc, "stdin")), "|", run(() => injectStdioReadError(proc, "stderr")));
console.log(injectStdioReadError(proc, "stdout"));
try { await reader.read(); console.log("no error"); } catch (e) { console.log(e.code, e.errno, e.syscall, e.message); }
console.log(injectStdioReadError(proc, "stdout"));
proc.kill();
await proc.exited;
EOF
check_run stdio_read_error 0 '"first\n"
Error: first argument must be a Subprocess | Error: second argument must be '"'"'stdout'"'"' or '"'"'stderr'"'"' | false
true
EBADF -9 read read EBADF
false' "" stdio_read_error.mjs
# structuredCloneAdvanced (value, transferList, forTransfer, forStorage, context): the context decides
# what shared memory and compiled modules do, forTransfer (another process) and forStorage what is
# refused or left as an empty object.
cat > clone_advanced.mjs <<'EOF'
import t from "kiv:internal-for-testing";
import { BlockList } from "node:net";
const clone = t.structuredCloneAdvanced;
console.log(clone.name, clone.length);
const sharedWrite = (context) => { const s = new SharedArrayBuffer(4); const c = clone(s, [], false, false, context); new Int32Array(c)[0] = 1; return new Int32Array(s)[0] === 1 ? "shared" : "copied"; };
const wasm = new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
const list = new BlockList(); list.addAddress("10.0.0.1");
const hidden = await crypto.subtle.generateKey({ name: "AES-GCM", length: 128 }, false, ["encrypt"]);
const open = await crypto.subtle.generateKey({ name: "AES-GCM", length: 128 }, true, ["encrypt"]);
const kind = (v) => v === null || typeof v !== "object" ? String(v) : v.constructor.name + (v.constructor === Object ? JSON.stringify(Object.keys(v)) : "");
const rows = [
  ["three arguments", () => clone(1, [], false)],
  ["unknown context", () => clone(1, [], false, false, "nope")],
  ["default memory", () => sharedWrite("default")],
  ["four arguments memory", () => sharedWrite(undefined)],
  ["number context memory", () => sharedWrite(5)],
  ["worker memory", () => sharedWrite("worker")],
  ["window memory", () => sharedWrite("window")],
  ["postMessage memory", () => sharedWrite("postMessage")],
  ["default module", () => kind(clone(wasm, [], false, false, "default"))],
  ["window module", () => kind(clone(wasm, [], false, false, "window"))],
  ["worker module", () => kind(clone(wasm, [], false, false, "worker"))],
  ["blob", () => kind(clone(new Blob(["ab"]), [], false, false))],
  ["blob for transfer", () => { const b = new File(["ab"], "f"); const c = clone({ a: b, b }, [], true, false); return kind(c.a) + " " + (c.a === c.b); }],
  ["blob for storage", () => { const c = clone(new Blob(["ab"]), [], false, true); return kind(c) + " " + c.size; }],
  ["block list", () => kind(clone(list, [], false, false))],
  ["block list for transfer", () => kind(clone(list, [], true, false))],
  ["block list for storage", () => kind(clone(list, [], false, true))],
  ["hidden key", () => kind(clone(hidden, [], false, false))],
  ["hidden key for transfer", () => kind(clone(hidden, [], true, false))],
  ["hidden key for storage", () => kind(clone(hidden, [], false, true))],
  ["open key for storage", () => kind(clone(open, [], false, true))],
  ["transfer list", () => { const b = new ArrayBuffer(4); const c = clone({ b }, [b, 1, "a"], false, false); return b.byteLength + " " + c.b.byteLength; }],
  ["transfer set", () => { const b = new ArrayBuffer(4); clone({ b }, new Set([b]), false, false); return b.byteLength; }],
];
for (const [name, row] of rows) {
  try { console.log(name + ":", row()); } catch (e) { console.log(name + ":", e.name, e.message); }
}
EOF
check_run clone_advanced 0 'structuredCloneAdvanced 5
three arguments: TypeError structuredCloneAdvanced requires 3 arguments
unknown context: TypeError invalid serialization context
default memory: copied
four arguments memory: copied
number context memory: copied
worker memory: shared
window memory: copied
postMessage memory: copied
default module: DataCloneError #<Module> could not be cloned.
window module: Module
worker module: Module
blob: Blob
blob for transfer: Object[] true
blob for storage: Blob 2
block list: BlockList
block list for transfer: Object[]
block list for storage: Object[]
hidden key: CryptoKey
hidden key for transfer: CryptoKey
hidden key for storage: DataCloneError #<CryptoKey> could not be cloned.
open key for storage: CryptoKey
transfer list: 0 4
transfer set: 4' "" clone_advanced.mjs

# getCounters: each synchronous spawn that waited on a started child counts once, whichever road
# (child_process's spawnSync/execSync/execFileSync or Kiv.spawnSync); a program that never starts
# and an asynchronous spawn do not. No spawn of ours puts stdio in a memory file.
cat > counters.mjs <<'EOF'
import t from "kiv:internal-for-testing";
import { spawnSync, execSync, execFileSync, spawn } from "node:child_process";
const blocking = () => t.getCounters().spawnSync_blocking;
console.log(t.getCounters.length, JSON.stringify(t.getCounters()));
const rows = [
  ["spawnSync", () => spawnSync("true")],
  ["execSync", () => execSync("exit 0")],
  ["execFileSync", () => execFileSync("echo", ["x"])],
  ["execSync failing", () => { try { execSync("exit 3", { stdio: "ignore" }); } catch {} }],
  ["Kiv.spawnSync", () => Kiv.spawnSync(["true"])],
  ["spawnSync missing program", () => spawnSync("/nonexistent/program")],
  ["Kiv.spawnSync missing program", () => { try { Kiv.spawnSync(["/nonexistent/program"]); } catch {} }],
];
for (const [name, run] of rows) {
  const before = blocking();
  run();
  console.log(name, blocking() - before);
}
const before = blocking();
await new Promise(resolve => spawn("true").on("close", resolve));
console.log("spawn", blocking() - before, t.getCounters().spawn_memfd);
EOF
check_run counters 0 '0 {"spawnSync_blocking":0,"spawn_memfd":0}
spawnSync 1
execSync 1
execFileSync 1
execSync failing 1
Kiv.spawnSync 1
spawnSync missing program 0
Kiv.spawnSync missing program 0
spawn 0 0' "" counters.mjs

exit $((failures > 0))
