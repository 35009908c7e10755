# Process and built-in module behaviour that Node programs rely on: warnings printed with and without
# listeners and under the deprecation switches, `isTTY` on pipes, the memory figures, TZ in its path
# forms at start-up, one object for an import and a require of a native built-in module, and
# constructing a kiv:jsc function. `kiv run` on small scripts; standard output compared exactly.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

w='const say = (t) => process.stdout.write(t + "\n");'

# case_ <name> <exit code> <stdout> <text standard error must contain, or ""> <script> [kiv flags...]
case_() {
  local name=$1 code=$2 out=$3 err=$4 script=$5
  shift 5
  printf '%s\n' "$w $script" > "$name.mjs"
  check_kiv "$name" "$code" "$out" "$err" run "$@" "$name.mjs"
}

# Warnings: printed whether or not a listener hears them; the deprecation switches.
warn='process.on("warning", (w) => say("heard " + w.name));
process.emitWarning("old api", "DeprecationWarning", "DEP9");
process.emitWarning("plain");'
case_ warning_heard_and_printed 0 "heard DeprecationWarning
heard Warning" "[DEP9] DeprecationWarning: old api" "$warn"
case_ warning_no_deprecation 0 "true undefined
heard Warning" "Warning: plain" "$warn"' say(process.noDeprecation + " " + process.throwDeprecation);' --no-deprecation
# A warning's stack starts where it was asked for: above emitWarning itself, or above the `ctor`
# given (in the options or as the fourth argument).
stack_top='const top = (w) => w.stack.split("\n")[1].trim().replace(/ \(.*/, "");
process.on("warning", (w) => say(w.message + " " + top(w)));
function helper() { process.emitWarning("by options", { ctor: helper }); }
function outer() { helper(); }
function asked() { process.emitWarning("by argument", "Warning", "CODE", asked); }
function caller() { asked(); }
function direct() { process.emitWarning("direct"); }
outer(); caller(); direct();'
case_ warning_stack_start 0 "by options at outer
by argument at caller
direct at direct" "" "$stack_top" --no-warnings
case_ warning_throw_deprecation 1 "returned" "DeprecationWarning: old api" 'process.emitWarning("old api", "DeprecationWarning"); say("returned");' --throw-deprecation
case_ warning_flags_absent 0 "false false" "" 'say(("noDeprecation" in process) + " " + ("throwDeprecation" in process));'
if grep -qF "DeprecationWarning" "$work/warning_no_deprecation.err"; then
  echo "warning_no_deprecation: a deprecation warning was printed"; failures=$((failures + 1))
fi
for silence in "env NODE_NO_WARNINGS=1 $KIV run" "$KIV --no-warnings"; do
  out=$($silence warning_heard_and_printed.mjs 2>&1 </dev/null)
  if [ "$out" != "heard DeprecationWarning
heard Warning" ]; then
    printf '%s: the listeners still hear, nothing is printed\n--- got:\n%s\n' "$silence" "$out"; failures=$((failures + 1))
  fi
done

# NODE_REDIRECT_WARNINGS: the printed text goes to that file (appended); a file that cannot be
# opened leaves the warning on standard error.
out=$(NODE_REDIRECT_WARNINGS="$work/warnings.txt" "$KIV" run warning_heard_and_printed.mjs 2>&1 </dev/null)
NODE_REDIRECT_WARNINGS="$work/warnings.txt" "$KIV" run warning_heard_and_printed.mjs >/dev/null 2>&1 </dev/null
if [ "$out" != "heard DeprecationWarning
heard Warning" ] || [ "$(grep -c "DeprecationWarning: old api" "$work/warnings.txt")" != 2 ] || ! grep -q ") Warning: plain" "$work/warnings.txt"; then
  printf 'NODE_REDIRECT_WARNINGS: the file holds the warnings\n--- got:\n%s\n--- file:\n%s\n' "$out" "$(cat "$work/warnings.txt")"; failures=$((failures + 1))
fi
out=$(NODE_REDIRECT_WARNINGS="$work/no/such/dir/w.txt" "$KIV" run warning_heard_and_printed.mjs 2>&1 </dev/null)
case "$out" in
  *"Warning: plain"*) ;;
  *) printf 'NODE_REDIRECT_WARNINGS to an unopenable file: standard error\n--- got:\n%s\n' "$out"; failures=$((failures + 1)) ;;
esac

# The printing is node's own first 'warning' listener: a program that removes it, one by one or all
# at once, prints nothing, and its own listener still hears. Output compared with node's (when it is
# here) and with the text below, the pid and the program's name left out.
cat > default_listener.cjs <<'EOF'
const mode = process.argv[2];
if (mode === "off") for (const listener of process.listeners("warning")) process.off("warning", listener);
if (mode === "remove") process.removeAllListeners("warning");
if (mode === "listen") process.on("warning", (w) => console.log("heard", w.name, w.message));
require("util").deprecate(() => {}, "old thing is old", "DEP0999")();
process.emitWarning("custom message", "CustomWarning", "CODE1");
process.nextTick(() => console.log("count", process.listenerCount("warning")));
EOF
deprecation='(node:PID) [DEP0999] DeprecationWarning: old thing is old
(Use `node --trace-deprecation ...` to show where the warning was created)'
custom='(node:PID) [CODE1] CustomWarning: custom message'
listener_cases=(
  "none|$deprecation
$custom
count 1"
  "off|count 0"
  "remove|count 0"
  "listen|$deprecation
heard DeprecationWarning old thing is old
$custom
heard CustomWarning custom message
count 2"
  "silenced|count 0"
)
normalize() { sed -e 's/^(node:[0-9]*)/(node:PID)/' -e 's/^(Use `[^ ]* --/(Use `node --/'; }
for entry in "${listener_cases[@]}"; do
  mode=${entry%%|*} want=${entry#*|}
  flags=()
  [ "$mode" = silenced ] && flags=(--no-warnings)
  got=$("$KIV" "${flags[@]}" default_listener.cjs "$mode" 2>&1 </dev/null | normalize)
  [ "$got" = "$want" ] || { printf 'default warning listener, %s:\n--- got:\n%s\n--- wanted:\n%s\n' "$mode" "$got" "$want"; failures=$((failures + 1)); }
  if command -v node >/dev/null; then
    got=$(node "${flags[@]}" default_listener.cjs "$mode" 2>&1 </dev/null | normalize)
    [ "$got" = "$want" ] || { printf 'default warning listener, %s: node prints otherwise now:\n%s\n' "$mode" "$got"; failures=$((failures + 1)); }
  fi
done

# Node's hint after the first warning printed without its stack, named after the flag that prints
# the stack (for a deprecation, --trace-deprecation); the flags, or the process properties set at
# run time, print the stack in place of the one-line text. Standard error is compared with the pid
# left out and each stack shown as one "at" line.
# hint_case <name> <script> <standard error> [kiv flags...]
hint_case() {
  local name=$1 script=$2 want=$3
  shift 3
  printf '%s
' "$script" > "$name.cjs"
  local got
  got=$(timeout "$check_timeout" "$KIV" "$@" "$name.cjs" 2>&1 >/dev/null </dev/null | sed -E 's/^\(node:[0-9]+\)/(node)/' | awk '/^    at / { if (!stack) print "    at"; stack = 1; next } { stack = 0; print }')
  if [ "$got" != "$want" ]; then
    printf '%s\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$got" "$want"; failures=$((failures + 1))
  fi
}
plain_then_dep='process.emitWarning("one"); process.emitWarning("old", "DeprecationWarning", "DEP9"); process.emitWarning("two");'
hint_case hint_once "$plain_then_dep" '(node) Warning: one
(Use `kiv --trace-warnings ...` to show where the warning was created)
(node) [DEP9] DeprecationWarning: old
(node) Warning: two'
hint_case hint_deprecation_first 'process.emitWarning("old", "DeprecationWarning"); process.emitWarning("one");' '(node) DeprecationWarning: old
(Use `kiv --trace-deprecation ...` to show where the warning was created)
(node) Warning: one'
hint_case hint_after_detail 'process.emitWarning("one", { detail: "more" });' '(node) Warning: one
more
(Use `kiv --trace-warnings ...` to show where the warning was created)'
hint_case trace_warnings "$plain_then_dep" '(node) Warning: one
    at
(node) [DEP9] DeprecationWarning: old
    at
(node) Warning: two
    at' --trace-warnings
hint_case trace_deprecation "$plain_then_dep" '(node) Warning: one
(Use `kiv --trace-warnings ...` to show where the warning was created)
(node) [DEP9] DeprecationWarning: old
    at
(node) Warning: two' --trace-deprecation
hint_case trace_set_by_script 'process.traceProcessWarnings = true; process.emitWarning("one");' '(node) Warning: one
    at'
hint_case trace_flags_read 'console.error(process.traceProcessWarnings, process.traceDeprecation);' 'true true' --trace-warnings --trace-deprecation

# NODE_V8_COVERAGE cannot be honoured without the V8 inspector: one warning that a CommonJS entry's
# listener hears; an empty value asks for nothing.
printf '%s\n' 'process.on("warning", (w) => console.log(w.name + ": " + w.message)); console.log("main");' > coverage.cjs
NODE_V8_COVERAGE="$work/cov" check_kiv coverage_warning 0 "main
Warning: The inspector is disabled, coverage could not be collected" "Warning: The inspector is disabled" coverage.cjs
NODE_V8_COVERAGE= check_kiv coverage_empty 0 "main" "" coverage.cjs
if grep -q "inspector" "$work/coverage_empty.err"; then
  echo "coverage_empty: an empty NODE_V8_COVERAGE warned"; failures=$((failures + 1))
fi

# Standard streams on pipes and files: no isTTY at all, as in node.
case_ streams_not_tty 0 "undefined undefined false false" "" 'say([process.stdout.isTTY, process.stderr.isTTY, "isTTY" in process.stdout, "isTTY" in process.stderr].map(String).join(" "));'

# process.memoryUsage: node's five figures; array buffers are counted in both of their figures.
case_ memory_usage 0 "rss,heapTotal,heapUsed,external,arrayBuffers
true true true" "" 'const before = process.memoryUsage().arrayBuffers;
globalThis.kept = new ArrayBuffer(1 << 20);
const m = process.memoryUsage();
say(Object.keys(m).join());
say([m.arrayBuffers - before >= 1 << 20, m.external >= m.arrayBuffers, process.memoryUsage.rss() > 0].join(" "));'
# The standard streams' file blobs hold no bytes in memory: loading node:net and node:url (which make
# them) leaves every figure under a gigabyte (a descriptor's unknown size once counted as 2^52).
case_ memory_usage_files 0 "true" "" 'require("net"); require("url"); void Kiv.stdin, Kiv.stdout, Kiv.stderr;
const m = process.memoryUsage();
say(["heapTotal", "heapUsed", "external"].every((k) => Number.isSafeInteger(m[k]) && m[k] < 2 ** 30));'
# heapUsed counts what the heap holds now, before any collection too (node's figure; it read 0), and
# grows with what a program keeps.
case_ heap_used_now 0 "true true" "" 'const first = process.memoryUsage();
globalThis.kept = Array.from({ length: 200000 }, (_, i) => ({ i }));
const later = process.memoryUsage();
say([first.heapUsed > 0 && first.heapUsed <= first.heapTotal, later.heapUsed > first.heapUsed + 2 ** 20].join(" "));'

# TZ at start-up, in each form the C library reads.
printf '%s\n' 'console.log(new Date(0).getTimezoneOffset(), new Date(Date.UTC(2020, 6, 1)).getHours());' > zone.mjs
for zone in Europe/Paris :Europe/Paris /usr/share/zoneinfo/Europe/Paris /usr/share/zoneinfo/posix/Europe/Paris; do
  [ -e /usr/share/zoneinfo/Europe/Paris ] || break
  out=$(TZ=$zone "$KIV" run zone.mjs 2>&1 </dev/null)
  if [ "$out" != "-60 2" ]; then
    printf 'TZ=%s at start-up: got %s (want -60 2)\n' "$zone" "$out"; failures=$((failures + 1))
  fi
done

# A native built-in module is one object whether imported or required, in either order.
case_ builtin_identity_import_first 0 "true true true true" "" 'import * as constants from "node:constants";
import * as types from "node:util/types";
import jsc, { describe } from "kiv:jsc";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
say([constants.default === require("constants"), constants.O_RDONLY === require("node:constants").O_RDONLY,
  types.isDate === require("util/types").isDate, jsc === require("kiv:jsc") && describe === jsc.describe].join(" "));'
case_ builtin_identity_require_first 0 "true true true true" "" 'import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
const required = ["node:constants", "node:util/types", "kiv:jsc", "abort-controller"].map((name) => require(name));
const imported = await Promise.all(["node:constants", "node:util/types", "kiv:jsc", "abort-controller"].map((name) => import(name)));
say(imported.map((ns, i) => ns.default === required[i] && Object.keys(ns).every((k) => k === "default" || k === "__esModule" || ns[k] === required[i][k])).join(" "));'

# abort-controller adds AbortSignal, AbortController and default to the global AbortController:
# listed, not deletable.
case_ abort_controller_properties 0 '["AbortSignal","AbortController","default"] true true true false' "" 'import { createRequire } from "node:module";
const ac = createRequire(import.meta.url)("abort-controller");
say([JSON.stringify(Object.keys(AbortController)), ac === AbortController, ac.AbortSignal === AbortSignal, ac.default === AbortController, Reflect.deleteProperty(AbortController, "default")].join(" "));'

# new on a kiv:jsc function always gives an object (the call's object result, else an empty one).
case_ jsc_construct_object 0 "object object object 1" "" 'import jsc from "kiv:jsc";
const bytes = jsc.serialize({ a: 1 });
say([typeof new jsc.deserialize(bytes), typeof new jsc.heapSize(), typeof new jsc.serialize(1), new jsc.deserialize(bytes).a].join(" "));'

# The source-map switch as loaders (tsx) set it: --enable-source-maps starts it on, the setter takes
# booleans only.
maps='say(process.sourceMapsEnabled + " " + process.setSourceMapsEnabled.length);
process.setSourceMapsEnabled(!process.sourceMapsEnabled);
say(String(process.sourceMapsEnabled));
try { process.setSourceMapsEnabled("yes"); } catch (e) { say(e.code + " " + e.message); }'
case_ source_maps_switch 0 "false 1
true
ERR_INVALID_ARG_TYPE The \"val\" argument must be of type boolean. Received type string ('yes')" "" "$maps"
case_ source_maps_switch_flag 0 "true 1
false
ERR_INVALID_ARG_TYPE The \"val\" argument must be of type boolean. Received type string ('yes')" "" "$maps" --enable-source-maps

exit $((failures > 0))
