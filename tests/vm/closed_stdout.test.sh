# A program that keeps writing to a standard output whose reader has gone ends, as in Node: the
# failed write becomes an uncaught "write EPIPE" error (code EPIPE) that ends the process with code 1
# unless an 'uncaughtException' listener takes it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# case <name> <exit code> <text standard error must contain> <script>
case_() {
  local name=$1 code=$2 want_err=$3 script=$4
  printf '%s\n' "$script" > "$name.mjs"
  timeout 20 "$KIV" run "$name.mjs" 2>"$name.err" </dev/null | head -1 >"$name.out"
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne "$code" ] || ! grep -qF -- "$want_err" "$name.err" || [ "$(cat "$name.out")" != "tick" ]; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- stderr:\n%s\n--- must contain: %s\n' \
      "$name" "$status" "$code" "$(cat "$name.out")" "$(head -20 "$name.err")" "$want_err"
    failures=$((failures + 1))
  fi
}

case_ console_interval 1 "EPIPE" 'setInterval(() => console.log("tick"), 2);'
case_ stream_interval 1 "write EPIPE" 'setInterval(() => process.stdout.write("tick\n"), 2);'
case_ immediates 1 "EPIPE" 'const loop = () => { console.log("tick"); setImmediate(loop); }; loop();'
# A listener takes each failure; the program decides when to end.
case_ listener 3 "caught EPIPE -32 write" 'let seen = 0;
process.on("uncaughtException", (error) => {
  if (++seen === 3) { console.error("caught", error.code, error.errno, error.syscall); process.exit(3); }
});
setInterval(() => console.log("tick"), 2);'
# The 'exit' listeners still run on the way out.
case_ exit_listener 1 "exit 1" 'process.on("exit", (code) => console.error("exit", code));
setInterval(() => console.log("tick"), 2);'

exit $((failures > 0))
