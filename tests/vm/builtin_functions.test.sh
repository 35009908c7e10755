# Built-in functions written in script (src/builtins), compiled from the program's combined text:
# Kiv.peek and Kiv.peek.status read promise states synchronously; the functions are engine
# built-ins (no constructor, hidden `@` names unreachable), made once per global object.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > peek.mjs <<'EOF2'
const fulfilled = Promise.resolve(1);
const rejected = Promise.reject(new Error("no"));
rejected.catch(() => {});
const pending = new Promise(() => {});
const table = [
  ["number", 42],
  ["fulfilled", fulfilled],
  ["rejected", rejected],
  ["pending", pending],
  ["thenable", { then() {} }],
];
for (const [label, value] of table) {
  const seen = Kiv.peek(value);
  console.log(label, Kiv.peek.status(value), seen === value ? "itself" : seen instanceof Error ? seen.message : seen);
}
const status = Object.getOwnPropertyDescriptor(Kiv.peek, "status");
console.log("status property", status.writable, status.enumerable, status.configurable);
console.log("shape", typeof Kiv.peek, JSON.stringify(Kiv.peek.name), Kiv.peek.length, Kiv.peek === Kiv.peek);
try { new Kiv.peek(1); console.log("constructed"); } catch (e) { console.log("new:", e.constructor.name); }
console.log("private names", typeof globalThis.makeErrorWithCode, typeof globalThis.inherits);
EOF2
check_run peek 0 "number fulfilled itself
fulfilled fulfilled 1
rejected rejected no
pending pending itself
thenable fulfilled itself
status property false true false
shape function \"\" 1 true
new: TypeError
private names undefined undefined" "" peek.mjs
exit $((failures > 0))
