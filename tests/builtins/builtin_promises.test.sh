# The promises the built-in modules' async functions return are the script's own Promise objects,
# as in node: instanceof Promise, Promise as constructor and prototype, and an unhandled rejection
# of one ends the process with its error. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > kinds.js <<'JS'
const { EventEmitter, once } = require("events");
const { Readable, PassThrough } = require("stream");
const consumers = require("stream/consumers");
const streamPromises = require("stream/promises");
const assert = require("assert");
const fsp = require("fs/promises");
const timersPromises = require("timers/promises");
const dnsPromises = require("dns/promises");
const readlinePromises = require("readline/promises");
const ee = new EventEmitter();
const rl = readlinePromises.createInterface({ input: new PassThrough(), output: new PassThrough() });
const cases = {
  "events.once": () => once(ee, "go"),
  "stream/consumers.text": () => consumers.text(Readable.from(["a"])),
  "stream/consumers.json": () => consumers.json(Readable.from(["1"])),
  "stream/promises.finished": () => streamPromises.finished(Readable.from([]).resume()),
  "stream/promises.pipeline": () => streamPromises.pipeline(Readable.from(["a"]), new PassThrough().resume()),
  "Readable.toArray": () => Readable.from([1]).toArray(),
  "Readable.reduce": () => Readable.from([1]).reduce((a, b) => a + b, 0),
  "assert.rejects": () => assert.rejects(Promise.reject(new Error("x"))),
  "assert.doesNotReject": () => assert.doesNotReject(Promise.resolve()),
  "fs/promises.readFile": () => fsp.readFile(__filename),
  "fs/promises.stat": () => fsp.stat(__filename),
  "fs/promises.open": () => fsp.open(__filename).then((h) => h.close()),
  "timers/promises.setTimeout": () => timersPromises.setTimeout(1),
  "timers/promises.setImmediate": () => timersPromises.setImmediate(),
  "dns/promises.lookup": () => dnsPromises.lookup("localhost"),
  "readline/promises.question": () => rl.question("q? "),
};
const rows = [];
for (const [name, make] of Object.entries(cases)) {
  const p = make();
  rows.push(`${name}: ${p instanceof Promise} ${p.constructor === Promise} ${Object.getPrototypeOf(p) === Promise.prototype} ${typeof p.then}`);
}
console.log(rows.join("\n"));
ee.emit("go");
rl.close();
JS
check_kiv kinds 0 'events.once: true true true function
stream/consumers.text: true true true function
stream/consumers.json: true true true function
stream/promises.finished: true true true function
stream/promises.pipeline: true true true function
Readable.toArray: true true true function
Readable.reduce: true true true function
assert.rejects: true true true function
assert.doesNotReject: true true true function
fs/promises.readFile: true true true function
fs/promises.stat: true true true function
fs/promises.open: true true true function
timers/promises.setTimeout: true true true function
timers/promises.setImmediate: true true true function
dns/promises.lookup: true true true function
readline/promises.question: true true true function' "" kinds.js

# The test runner's test() and describe() (its report goes to standard output).
cat > runner.js <<'JS'
const { test, describe } = require("node:test");
const t = test("one", () => {});
const d = describe("group", () => {});
process.stderr.write(`runner: ${t instanceof Promise} ${t.constructor === Promise} ${d instanceof Promise}\n`);
JS
out=$(timeout 60 "$KIV" runner.js 2>&1 </dev/null)
if ! grep -qx "runner: true true true" <<<"$out"; then
  printf 'runner: wanted "runner: true true true" in:\n%s\n' "$out"
  failures=$((failures + 1))
fi

# An unhandled rejection of a built-in's promise: exit 1 with the error on standard error.
cat > unhandled.js <<'JS'
const { EventEmitter, once } = require("events");
const { Readable } = require("stream");
const cases = {
  "assert.rejects": () => require("assert").rejects(Promise.resolve()),
  "events.once": () => { const ee = new EventEmitter(); const p = once(ee, "go"); ee.emit("error", new Error("boom")); return p; },
  "stream/consumers.text": () => require("stream/consumers").text(new Readable({ read() { this.destroy(new Error("broken")); } })),
  "fs/promises.readFile": () => require("fs/promises").readFile(__filename + ".missing"),
  "timers/promises.setTimeout": () => require("timers/promises").setTimeout(1, null, { signal: AbortSignal.abort() }),
};
cases[process.argv[2]]();
JS
while read -r name error; do
  check_kiv "unhandled_${name//\//_}" 1 "" "$error" unhandled.js "$name"
done <<'CASES'
assert.rejects ERR_ASSERTION
events.once boom
stream/consumers.text broken
fs/promises.readFile ENOENT
timers/promises.setTimeout AbortError
CASES

exit $((failures > 0))
