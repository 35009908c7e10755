# The order of next-tick callbacks and promise jobs around an entry's body: a CommonJS entry runs as
# one synchronous turn, so its ticks (and those of the CommonJS files it requires) run before the
# promise jobs it queued; an ES entry's body runs inside a promise job, so there the promise jobs
# come first, CommonJS files it imports included. Every expected output is node's for the same files.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

log='const log = (t) => process.stdout.write(t + "\n");'
basic="$log"'
process.nextTick(() => log("tick"));
Promise.resolve().then(() => log("promise"));
queueMicrotask(() => log("micro"));
log("sync");
module.exports = {};'
basic_out="sync
tick
promise
micro"

printf '%s\n' "$basic" > basic.cjs
mkdir -p typed untyped/inner
printf '{ "type": "commonjs" }\n' > typed/package.json
printf '%s\n' "$basic" > typed/main.js
printf '{}\n' > untyped/package.json
printf '%s\n' "$basic" > untyped/inner/main.js

# Ticks queued by ticks run in the same pass; promise jobs queued by ticks follow the body's; a tick
# queued by a promise job runs once the microtasks are empty; timers come last.
cat > nested.cjs <<EOF
$log
process.nextTick(() => { log("t1"); Promise.resolve().then(() => log("p-from-t1")); process.nextTick(() => log("t-from-t1")); });
Promise.resolve().then(() => { log("p1"); process.nextTick(() => log("t-from-p1")); Promise.resolve().then(() => log("p-from-p1")); });
queueMicrotask(() => log("m1"));
setTimeout(() => log("timeout"), 0);
log("sync");
EOF

cat > dep.cjs <<EOF
$log
process.nextTick(() => log("dep tick"));
Promise.resolve().then(() => log("dep promise"));
log("dep sync");
module.exports = { x: 1 };
EOF
cat > requires.cjs <<EOF
$log
process.nextTick(() => log("main tick"));
Promise.resolve().then(() => log("main promise"));
require("./dep.cjs");
process.nextTick(() => log("main tick2"));
Promise.resolve().then(() => log("main promise2"));
log("main sync");
EOF
cat > imports.mjs <<EOF
$log
process.nextTick(() => log("esm tick"));
Promise.resolve().then(() => log("esm promise"));
import dep from "./dep.cjs";
log("esm sync " + dep.x);
EOF

# A dynamic import settles through promise jobs, after the entry's ticks.
cat > lib.mjs <<EOF
process.nextTick(() => process.stdout.write("lib tick\n"));
export const y = 2;
EOF
cat > dynamic.cjs <<EOF
$log
process.nextTick(() => log("main tick"));
Promise.resolve().then(() => log("main promise"));
import("./lib.mjs").then((m) => { log("imported " + m.y); process.nextTick(() => log("tick after import")); });
log("main sync");
EOF

cat > typed.cts <<EOF
const n: number = 1;
process.nextTick(() => console.log("tick"));
Promise.resolve().then(() => console.log("promise"));
console.log("sync " + n);
EOF

# Exit codes set or asked for in a tick; process.exit in a tick ends the run before the promise jobs.
cat > exit_code.cjs <<EOF
$log
process.nextTick(() => { log("tick"); process.exitCode = 3; });
Promise.resolve().then(() => log("promise"));
log("sync");
EOF
cat > exit_call.cjs <<EOF
$log
process.nextTick(() => { log("tick"); process.exit(4); });
Promise.resolve().then(() => log("promise"));
log("sync");
EOF

# check_entry <name> <exit code> <exact stdout> <text stderr must contain, or ""> <entry>: both `kiv
# <entry>` and `kiv run <entry>`.
check_entry() {
  check_kiv "$1" "$2" "$3" "$4" "$5"
  check_run "$1-run" "$2" "$3" "$4" "$5"
}

check_entry cjs 0 "$basic_out" "" basic.cjs
check_entry js_type_commonjs 0 "$basic_out" "" typed/main.js
check_entry js_no_type 0 "$basic_out" "" untyped/inner/main.js
check_entry nested 0 "sync
t1
t-from-t1
p1
m1
p-from-t1
p-from-p1
t-from-p1
timeout" "" nested.cjs
check_entry cjs_requires_cjs 0 "dep sync
main sync
main tick
dep tick
main tick2
main promise
dep promise
main promise2" "" requires.cjs
check_entry esm_imports_cjs 0 "dep sync
esm sync 1
dep promise
esm promise
dep tick
esm tick" "" imports.mjs
check_entry dynamic_import 0 "main sync
main tick
main promise
imported 2
lib tick
tick after import" "" dynamic.cjs
check_entry cts 0 "sync 1
tick
promise" "" typed.cts
check_entry exit_code 3 "sync
tick
promise" "" exit_code.cjs
check_entry exit_call 4 "sync
tick" "" exit_call.cjs

# process.exit in the body: the queued promise jobs never run, in either kind of entry.
printf '%s\n' 'Promise.resolve().then(() => console.log("promise")); process.exit(5);' > exit_body.cjs
cp exit_body.cjs exit_body.mjs
check_entry exit_body_cjs 5 "" "" exit_body.cjs
check_entry exit_body_mjs 5 "" "" exit_body.mjs

# An error thrown by the body is printed once, and the run fails.
printf '%s\n' 'process.nextTick(() => {}); throw new Error("body boom");' > throws.cjs
check_kiv throws 1 "" "body boom" throws.cjs
if [ "$(grep -c "error: body boom" "$work/throws.err")" != 1 ]; then
  printf 'throws: the error is not printed exactly once\n--- stderr:\n%s\n' "$(cat "$work/throws.err")"
  failures=$((failures + 1))
fi

exit $((failures > 0))
