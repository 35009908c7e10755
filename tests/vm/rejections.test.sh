# The `--unhandled-rejections` modes on one unhandled rejection, with and without listeners.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# case <name> <mode or ""> <exit code> <stdout> <text standard error must contain, or ""> <script>
case_() {
  local name=$1 mode=$2 code=$3 want_out=$4 want_err=$5 script=$6
  printf '%s\n' "$script" > "$name.mjs"
  local out status args=(run)
  [ -n "$mode" ] && args+=("--unhandled-rejections=$mode")
  out=$("$KIV" "${args[@]}" "$name.mjs" 2>"$name.err" </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want_out" ] || { [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$name.err"; } \
     || { [ -z "$want_err" ] && [ -s "$name.err" ]; }; then
    printf '%s (%s): exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n--- must contain: %s\n' \
      "$name" "$mode" "$status" "$code" "$out" "$want_out" "$(cat "$name.err")" "$want_err"
    failures=$((failures + 1))
  fi
}

w='const say = (t) => process.stdout.write(t + "\n");'
listener="$w"' process.on("unhandledRejection", (r, p) => say("rejection " + (r && r.message || r) + " " + (p instanceof Promise)));'
reject='Promise.reject(new Error("r1"));'

case_ default_printed "" 1 "" "r1" "$reject"
case_ default_listener "" 0 "rejection r1 true" "" "$listener $reject"
case_ none_silent none 0 "" "" "$reject"
case_ none_listener none 0 "rejection r1 true" "" "$listener $reject"
case_ warn_prints warn 0 "" ") UnhandledPromiseRejectionWarning: Unhandled promise rejection." "$reject"
case_ warn_with_listener warn 0 "rejection r1 true" "Unhandled promise rejection. This error originated" "$listener $reject"
case_ warn_code warn-with-error-code 1 "" "UnhandledPromiseRejectionWarning" "$reject"
case_ warn_code_listener warn-with-error-code 0 "rejection r1 true" "" "$listener $reject"
case_ strict_exits strict 1 "" "r1" "$reject"
case_ strict_non_error strict 0 "uncaught ERR_UNHANDLED_REJECTION \"42\". unhandledRejection
rejection 42 true" "" "$listener"' process.on("uncaughtException", (e, o) => say("uncaught " + e.code + " " + e.message.slice(-5) + " " + o)); Promise.reject(42);'
case_ throw_exits throw 1 "" "r1" "$reject"
case_ throw_listener throw 0 "rejection r1 true" "" "$listener $reject"
case_ throw_undefined throw 0 "uncaught The promise rejected with the reason \"undefined\"." "" "$w"' process.on("uncaughtException", (e) => say("uncaught " + e.message.slice(e.message.indexOf("The promise")))); Promise.reject();'
# A symbol reason has no string conversion: the warning and the wrapped error show its description.
# Each warned rejection gets the next id, as node numbers them.
case_ warn_ids warn 0 "" "\`--unhandled-rejections=strict\` (see https://nodejs.org/api/cli.html#cli_unhandled_rejections_mode). (rejection id: 2)" 'Promise.reject(1); setTimeout(() => Promise.reject(2), 1);'
case_ warn_symbol warn 0 "" ") UnhandledPromiseRejectionWarning: Symbol(s)" 'Promise.reject(Symbol("s"));'
case_ throw_symbol throw 0 "uncaught The promise rejected with the reason \"Symbol(s)\"." "" "$w"' process.on("uncaughtException", (e) => say("uncaught " + e.message.slice(e.message.indexOf("The promise")))); Promise.reject(Symbol("s"));'
case_ handled_late "" 0 "rejection r1 true
handled true" "" "$listener"' const p = Promise.reject(new Error("r1")); process.on("rejectionHandled", (q) => say("handled " + (q === p))); setTimeout(() => p.catch(() => {}), 1);'

# An unheard rejection is printed once as an error, in every mode that prints it as one.
for mode in "" throw strict; do
  printf '%s\n' "$reject" > "once_$mode.mjs"
  args=(run)
  [ -n "$mode" ] && args+=("--unhandled-rejections=$mode")
  "$KIV" "${args[@]}" "once_$mode.mjs" >/dev/null 2>"once_$mode.err" </dev/null
  printed=$(grep -c "^error: r1" "once_$mode.err")
  if [ "$printed" -ne 1 ]; then
    printf 'printed_once (%s): "error: r1" %s times\n--- stderr:\n%s\n' "$mode" "$printed" "$(cat "once_$mode.err")"
    failures=$((failures + 1))
  fi
done

# KIV_GARBAGE_COLLECTOR_LEVEL collects after each reported rejection; listeners still hear each.
for level in 1 2; do
  printf '%s\n' "$listener"' for (let i = 0; i < 3; i++) Promise.reject(new Error("r" + i));' > "gc_$level.mjs"
  out=$(KIV_GARBAGE_COLLECTOR_LEVEL=$level "$KIV" run "gc_$level.mjs" 2>"gc_$level.err" </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$out" != "rejection r0 true
rejection r1 true
rejection r2 true" ]; then
    printf 'gc_level_%s: exit %s\n--- stdout:\n%s\n--- stderr:\n%s\n' "$level" "$status" "$out" "$(cat "gc_$level.err")"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
