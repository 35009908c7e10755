# process.kill: Node's checks of the pid and the signal, its error texts, signals a script sends to
# itself reaching its own listeners, and the default SIGTERM. The expected lines are node v20's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# case_ <name> <exit code> <expected stdout> <script body>
case_() {
  printf '%s\n' "$4" >"$1.js"
  check_run "$1" "$2" "$3" "" "$1.js"
}

show='const show = (f) => { try { console.log(f()); } catch (e) { console.log(e.name, e.code, e.message, e.errno, e.syscall); } };'
missing=2147483647  # above any pid_max: no such process

case_ probes 0 "true
true
true
true
2 kill" "$show"'
show(() => process.kill(process.pid, 0));
show(() => process.kill(String(process.pid), 0));
show(() => process.kill([process.pid], 0));
show(() => process.kill(process.pid, -0));
console.log(process.kill.length, process.kill.name);'

case_ bad_pids 0 'TypeError ERR_INVALID_ARG_TYPE The "pid" argument must be of type number. Received type string ('"'abc'"') undefined undefined
TypeError ERR_INVALID_ARG_TYPE The "pid" argument must be of type number. Received type number (1.5) undefined undefined
TypeError ERR_INVALID_ARG_TYPE The "pid" argument must be of type number. Received type number (2147483648) undefined undefined
TypeError ERR_INVALID_ARG_TYPE The "pid" argument must be of type number. Received undefined undefined undefined
TypeError ERR_INVALID_ARG_TYPE The "pid" argument must be of type number. Received null undefined undefined' "$show"'
show(() => process.kill("abc", 0));
show(() => process.kill(1.5, 0));
show(() => process.kill(2 ** 31, 0));
show(() => process.kill());
show(() => process.kill(null, 0));'

# Values that convert to 0 (the caller's process group) or to a negative number go to kill(2) as the
# caller gave them, and only those node lets through (probed with signal 0); NaN, undefined, null
# and objects throw before anything is sent.
case_ group_pids 0 "true
true
true
true
true
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
Error ESRCH" 'const show = (f) => { try { console.log(f()); } catch (e) { console.log(e.name, e.code); } };
for (const pid of ["", [], false, -0, " 0 ", NaN, undefined, null, {}, -(2 ** 31)]) show(() => process.kill(pid, 0));'

case_ bad_signals 0 "TypeError ERR_UNKNOWN_SIGNAL Unknown signal: SIGFOO undefined undefined
TypeError ERR_UNKNOWN_SIGNAL Unknown signal: sigterm undefined undefined
TypeError ERR_UNKNOWN_SIGNAL Unknown signal: 1.5 undefined undefined
TypeError ERR_UNKNOWN_SIGNAL Unknown signal: true undefined undefined
TypeError ERR_UNKNOWN_SIGNAL Unknown signal: toString undefined undefined
TypeError ERR_UNKNOWN_SIGNAL Unknown signal: 0 undefined undefined" "$show"'
show(() => process.kill(process.pid, "SIGFOO"));
show(() => process.kill(process.pid, "sigterm"));
show(() => process.kill(process.pid, 1.5));
show(() => process.kill(process.pid, true));
show(() => process.kill(process.pid, "toString"));
show(() => process.kill(process.pid, "0"));'

case_ system_errors 0 "Error ESRCH kill ESRCH -3 kill
Error ESRCH kill ESRCH -3 kill
Error EINVAL kill EINVAL -22 kill
errno,code,syscall" "$show"'
show(() => process.kill('"$missing"', 0));
show(() => process.kill('"$missing"'));
show(() => process.kill(process.pid, 999));
try { process.kill(process.pid, 999); } catch (e) { console.log(Object.keys(e).join()); }'

case_ own_listeners 0 "true
got SIGUSR1 10
true
got SIGUSR2 12" '
const keep = setTimeout(() => console.log("SIGUSR2 never came"), 5000);
process.on("SIGUSR1", (name, number) => console.log("got", name, number));
process.on("SIGUSR2", (name, number) => { console.log("got", name, number); clearTimeout(keep); process.removeAllListeners("SIGUSR1"); process.removeAllListeners("SIGUSR2"); });
console.log(process.kill(process.pid, "SIGUSR1"));
setTimeout(() => console.log(process.kill(process.pid, 12)), 20);'

# A signal sent to itself is heard in the very next loop turn:
# one immediate keeps the process long enough, however busy the machine is.
case_ own_listeners_next_turn 0 "sync SIGUSR2 SIGUSR1" '
const seen = [];
process.on("SIGUSR2", (name) => seen.push(name));
process.on("SIGUSR1", (name) => seen.push(name));
process.kill(process.pid, "SIGUSR2");
process.kill(process.pid, "SIGUSR1");
seen.push("sync");
setImmediate(() => console.log(seen.join(" ")));'

# Without a listener the signal's default action ends the process (128 + 15 for SIGTERM).
for row in "default:" "falsy:, null" "named:, 'SIGTERM'" "number:, 15"; do
  name=${row%%:*}
  case_ "terminated_$name" 143 "" "setTimeout(() => console.log('not reached'), 2000); process.kill(process.pid${row#*:});"
done

# process._debugProcess(pid) asks that process to open its inspector with SIGUSR1, as node does; a
# pid that is no number, or 0 and below (a process group, every process), is refused before any
# signal is sent (node aborts on the first and signals the group on the second).
case_ debug_process 0 "TypeError ERR_INVALID_ARG_TYPE
TypeError ERR_INVALID_ARG_TYPE
RangeError ERR_OUT_OF_RANGE
RangeError ERR_OUT_OF_RANGE
RangeError ERR_OUT_OF_RANGE
Error ESRCH
child SIGUSR1" 'const show = (f) => { try { console.log(f()); } catch (e) { console.log(e.name, e.code); } };
for (const pid of [String(process.pid), undefined, 0, -1, NaN, '"$missing"']) show(() => process._debugProcess(pid));
const child = require("child_process").spawn(process.execPath, ["-e", "process.on(\"SIGUSR1\", (name) => { console.log(\"child\", name); process.exit(0); }); console.log(\"ready\"); setTimeout(() => {}, 10000);"], { stdio: ["ignore", "pipe", "inherit"] });
child.stdout.setEncoding("utf8");
child.stdout.on("data", (text) => { if (text.includes("ready")) process._debugProcess(child.pid); else process.stdout.write(text); });'

exit $((failures > 0))
