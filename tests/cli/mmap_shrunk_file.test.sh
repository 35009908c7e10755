# Kiv.mmap of a file that shrinks under its mapping: touching a page past the new end (a read in
# compiled script, a write, native code reading the bytes, a hash over them, one of many mappings,
# a worker's mapping) reads zeros instead of ending the process with a bus error, and the program
# gets an error naming the file once the callback returns: uncaught, it ends the program with exit
# code 1; caught with process.on("uncaughtException"), the program goes on. The runtime is never
# blamed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
fixture="$KIV_TEST_DIR/mmap_shrunk_file/shrink.js"
message="mapped with Kiv.mmap shrank under its mapping"

# way | stdout
while IFS='|' read -r way want; do
  check_kiv "$way" 1 "$(printf '%b' "$want")" "$message" "$fixture" "$way"
  if grep -q "crashed\|Bus error\|panic" "$work/$way.err"; then
    echo "$way: the runtime was blamed:"; cat "$work/$way.err"; failures=$((failures + 1))
  fi
  others=0; [ "$way" = many ] && others=40
  check_kiv "$way-caught" 0 "$(printf '%b' "$want\nuncaught: The file 'F' $message: reads past its new end gave zeros and writes there did not reach the file true\nlater: 70 $others")" "" "$fixture" "$way-caught"
done <<'ROWS'
read|before: 70\ntouched: 0
write|before: 70\ntouched: 1
native|before: 70\ntouched: 100000
digest|before: 70\ntouched: 64
many|before: 70\ntouched: 0
ROWS

check_kiv worker 0 "worker read 0
worker error: The file './worker.bin' $message: reads past its new end gave zeros and writes there did not reach the file true
worker exit 1" "" "$KIV_TEST_DIR/mmap_shrunk_file/worker.js"

# Ended by process.exit() in the callback that touched the page: no point came to raise the error,
# so it is said on the way out.
check_kiv exit 0 $'before: 70\ntouched: 0' "warning: the file '$work/mapped-exit.bin' $message" "$fixture" exit
exit $((failures > 0))
