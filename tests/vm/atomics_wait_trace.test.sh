# --trace-atomics-wait: each Atomics.wait says on standard error when it starts and how it ended,
# in node's words ("(node:PID) [Thread N] Atomics.wait(<buffer> + <byte offset, hex>, <value>,
# <timeout ms>) ..."), in the main thread, a vm context and a worker, after the arguments are read
# once as the engine reads them; waits the engine refuses print nothing and keep the engine's
# errors. The probe's output is node 20's (pid and buffer address aside); without the option
# nothing is traced.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > probe.cjs <<'JS'
const { Worker, isMainThread, workerData } = require("worker_threads");
const show = (f) => { try { console.error(String(f())); } catch (e) { console.error(e.name); } };
if (!isMainThread) {
  show(() => Atomics.wait(workerData, 0, 1));
} else {
  const sab = new SharedArrayBuffer(32);
  const i32 = new Int32Array(sab, 8);
  const i64 = new BigInt64Array(sab, 16);
  show(() => Atomics.wait(i32, 1, 5));
  show(() => Atomics.wait(i32, "3", 0, 1.5));
  show(() => Atomics.wait(i32, 0, 0, -3));
  show(() => Atomics.wait(i32, 0, { valueOf() { console.error("valueOf once"); return 7; } }, 2.5));
  show(() => Atomics.wait(i64, 1, -(2n ** 63n) + 3n, 0));
  show(() => Atomics.wait(i64, 0, 2n ** 64n + 3n, 1e21));
  show(() => Atomics.wait(i32, 9, 0, 0));
  show(() => Atomics.wait(new Int32Array(4), 0, 0, 0));
  show(() => Atomics.wait(new Uint8Array(sab), 0, 0, 0));
  show(() => Atomics.wait(i64, 0, 5, 0));
  console.error(Atomics.wait.name, Atomics.wait.length, Object.keys(Atomics).length);
  show(() => require("vm").runInNewContext("Atomics.wait(shared, 1, 1)", { shared: i32 }));
  new Worker(__filename, { workerData: i32 }).on("exit", () => show(() => Atomics.wait(i32, 0, 0, 0)));
}
JS

cat > expected.txt <<'TEXT'
[Thread 0] Atomics.wait(<address> + c, 5, inf) started
[Thread 0] Atomics.wait(<address> + c, 5, inf) did not wait because the values mismatched
not-equal
[Thread 0] Atomics.wait(<address> + 14, 0, 2) started
[Thread 0] Atomics.wait(<address> + 14, 0, 2) timed out
timed-out
[Thread 0] Atomics.wait(<address> + 8, 0, 0) started
[Thread 0] Atomics.wait(<address> + 8, 0, 0) timed out
timed-out
valueOf once
[Thread 0] Atomics.wait(<address> + 8, 7, 2) started
[Thread 0] Atomics.wait(<address> + 8, 7, 2) did not wait because the values mismatched
not-equal
[Thread 0] Atomics.wait(<address> + 18, -9223372036854775805, 0) started
[Thread 0] Atomics.wait(<address> + 18, -9223372036854775805, 0) did not wait because the values mismatched
not-equal
[Thread 0] Atomics.wait(<address> + 10, 3, inf) started
[Thread 0] Atomics.wait(<address> + 10, 3, inf) did not wait because the values mismatched
not-equal
RangeError
TypeError
TypeError
TypeError
wait 4 0
[Thread 0] Atomics.wait(<address> + c, 1, inf) started
[Thread 0] Atomics.wait(<address> + c, 1, inf) did not wait because the values mismatched
not-equal
[Thread 1] Atomics.wait(<address> + 8, 1, inf) started
[Thread 1] Atomics.wait(<address> + 8, 1, inf) did not wait because the values mismatched
not-equal
[Thread 0] Atomics.wait(<address> + 8, 0, 0) started
[Thread 0] Atomics.wait(<address> + 8, 0, 0) timed out
timed-out
TEXT

normalized() { sed -E 's/0x[0-9a-f]+ \+/<address> +/; s/^\(node:[0-9]+\) //'; }
compare() {
  local host=$1 got
  got=$(timeout "$check_timeout" "$host" --trace-atomics-wait probe.cjs 2>&1)
  if [ "$(printf '%s\n' "$got" | normalized)" != "$(cat expected.txt)" ]; then
    echo "$host --trace-atomics-wait: output differs"
    diff <(printf '%s\n' "$got" | normalized) expected.txt | head -20
    failures=$((failures + 1))
  fi
  # One buffer: the worker names the address the main thread names, and the pid is the process's.
  if [ "$(printf '%s\n' "$got" | grep -oE 'wait\(0x[0-9a-f]+' | sort -u | wc -l)" != 1 ]; then
    echo "$host: more than one buffer address"
    failures=$((failures + 1))
  fi
}
compare "$KIV"
command -v node >/dev/null && compare node

got=$(timeout "$check_timeout" "$KIV" probe.cjs 2>&1)
if [ "$got" != "$(grep -v '^\[Thread' expected.txt)" ]; then
  echo "without the option: output differs"
  diff <(printf '%s\n' "$got") <(grep -v '^\[Thread' expected.txt) | head -20
  failures=$((failures + 1))
fi

exit $((failures > 0))
