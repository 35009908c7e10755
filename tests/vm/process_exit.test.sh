# Exit codes and the process events around an exit: `kiv run` on small scripts, comparing the exit
# code, the standard output exactly and, for printed errors, one expected piece of standard error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# case_ <name> <exit code> <stdout> <text standard error must contain, or ""> <script>
case_() {
  printf '%s\n' "$5" > "$1.mjs"
  check_run "$1" "$2" "$3" "$4" "$1.mjs"
}

w='const say = (t) => process.stdout.write(t + "\n");'

case_ thrown 1 "" "boom" 'throw new Error("boom");'
# A throwing queueMicrotask callback is an uncaught exception like any other.
case_ microtask_throw 1 "" "mq" 'queueMicrotask(() => { throw new Error("mq"); });'
case_ microtask_throw_caught 0 "caught mq uncaughtException
after" "" "$w"' process.on("uncaughtException", (e, origin) => say("caught " + e.message + " " + origin));
queueMicrotask(() => { throw new Error("mq"); });
setTimeout(() => say("after"), 1);'
case_ rejected 1 "" "nope" 'Promise.reject(new Error("nope"));'
case_ exit_code 3 "" "" 'process.exitCode = 3;'
case_ exit_call 4 "before" "" "$w"' say("before"); process.exit(4); say("after");'
case_ exit_text 5 "" "" 'process.exit("5");'
case_ exit_listener_once 2 "exit 2 true" "" "$w"' process.on("exit", (c) => { say("exit " + c + " " + process._exiting); process.exit(); }); process.exitCode = 2;'
case_ exit_in_exit_listener 8 "exit 0" "" "$w"' process.on("exit", (c) => { say("exit " + c); process.exit(8); });'
case_ ticks_after_exit_dropped 0 "exit" "" "$w"' process.on("exit", () => { say("exit"); process.nextTick(() => say("late")); });'
# The module's promise jobs run before its ticks (Node's order for an ES module).
case_ uncaught_listener_keeps_alive 0 "alive
caught tick uncaughtException" "" "$w"' process.on("uncaughtException", (e, origin) => say("caught " + e.message + " " + origin));
process.nextTick(() => { throw new Error("tick"); });
Promise.resolve().then(() => Promise.resolve()).then(() => say("alive"));'
case_ monitor_then_listener 0 "monitor uncaughtException
listener" "" "$w"' process.on("uncaughtExceptionMonitor", (e, o) => say("monitor " + o));
process.on("uncaughtException", () => say("listener"));
process.nextTick(() => { throw new Error("x"); });'
case_ throw_in_listener 7 "" "inner" 'process.on("uncaughtException", () => { throw new Error("inner"); });
process.nextTick(() => { throw new Error("outer"); });'
case_ throw_in_before_exit 1 "" "be" "$w"' process.on("beforeExit", () => { throw new Error("be"); });
process.on("uncaughtException", () => say("listener"));'
case_ throw_in_exit_listener 1 "" "in exit" 'process.on("exit", () => { throw new Error("in exit"); });'
# With process._fatalException replaced by a non-function the error is reported, no listener runs,
# and the process ends with 6, in the main thread and in a worker.
case_ fatal_exception_replaced 6 "" "replaced" "$w"' process.on("uncaughtException", () => say("listener"));
process._fatalException = undefined;
throw new Error("replaced");'
case_ fatal_exception_replaced_worker 0 "worker exit 6" "" "$w"' import { Worker } from "node:worker_threads";
const w = new Worker("process._fatalException = 1; throw new Error(\"in worker\");", { eval: true });
w.on("error", (e) => say("error event " + e.message));
w.on("exit", (code) => say("worker exit " + code));'
case_ before_exit_once 0 "beforeExit 0" "" "$w"' process.on("beforeExit", (c) => say("beforeExit " + c));'
# A worker whose beforeExit listener keeps its loop busy still ends when the process exits.
case_ worker_busy_after_before_exit 3 "told" "" "$w"' import { Worker, MessageChannel } from "node:worker_threads";
const { port1, port2 } = new MessageChannel();
const w = new Worker("const { port } = require(\"node:worker_threads\").workerData; port.on(\"message\", () => port.unref()); process.on(\"beforeExit\", () => { port.postMessage(\"idle\"); port.ref(); });", { eval: true, workerData: { port: port2 }, transferList: [port2] });
w.unref();
port1.postMessage("start");
port1.once("message", () => { say("told"); process.exit(3); });'
case_ before_exit_again_after_timer 0 "beforeExit 0
timer
beforeExit 1
exit 0" "" "$w"' let n = 0;
process.on("beforeExit", () => { say("beforeExit " + n); if (n++ === 0) setTimeout(() => say("timer"), 5); });
process.on("exit", (c) => say("exit " + c));'
# The effective group is among process.getgroups(), as `id -G` lists it.
case_ groups_include_effective 0 "true" "" "$w"' say(String(process.getgroups().includes(process.getegid())));'
case_ kiv_members 0 "true true true" "" "$w"' say([Kiv.main === process.argv[1], Kiv.isMainThread, Kiv.env === process.env].join(" "));'
case_ before_exit_code 6 "beforeExit 6
exit 6" "" "$w"' process.exitCode = 6; process.on("beforeExit", (c) => say("beforeExit " + c)); process.on("exit", (c) => say("exit " + c));'
# An ES module body runs inside a promise job, so its promise jobs run before its ticks (Node's order).
case_ next_tick_order 0 "sync p1 p2 t1 t2 t4 t3" "" "$w"' const log = [];
Promise.resolve().then(() => log.push("p1"));
process.nextTick(() => log.push("t1"));
process.nextTick(() => { log.push("t2"); process.nextTick(() => log.push("t3")); });
Promise.resolve().then(() => { log.push("p2"); process.nextTick(() => log.push("t4")); });
process.on("exit", () => say(log.join(" ")));
log.push("sync");'
# An uncaught error ends with 1, and the 'exit' listeners see 1 as the code and as process.exitCode.
case_ uncaught_replaces_exit_code 1 "exit 1 1" "late" "$w"' process.exitCode = 99; process.on("exit", (c) => say("exit " + c + " " + process.exitCode)); throw new Error("late");'
case_ warning_printed 0 "" "(node:" 'process.emitWarning("careful", "CustomWarning", "C1");'
# As node: a 'warning' listener hears the warning and it is printed all the same.
case_ warning_listener_and_print 0 "heard CustomWarning" "CustomWarning: x" "$w"' process.on("warning", (w) => say("heard " + w.name)); process.emitWarning("x", "CustomWarning");'

# Tearing the VM down before the exit keeps the code and the 'exit' listeners' output.
printf '%s\n' "$w"' setTimeout(() => {}, 1); process.on("exit", (c) => say("exit " + c)); process.exitCode = 5;' > destruct.mjs
out=$(KIV_DESTRUCT_VM_ON_EXIT=1 "$KIV" run destruct.mjs 2>&1 </dev/null)
status=$?
if [ "$status" -ne 5 ] || [ "$out" != "exit 5" ]; then
  printf 'KIV_DESTRUCT_VM_ON_EXIT: exit %s (want 5)\n--- output:\n%s\n' "$status" "$out"
  failures=$((failures + 1))
fi

exit $((failures > 0))
