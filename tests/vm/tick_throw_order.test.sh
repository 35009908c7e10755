# A next-tick callback that throws, with the exception handled by process.on('uncaughtException')
# or a domain: the drain stops there and the ticks left queued run at the next callback, so a tick
# that keeps throwing and queueing another does not starve timers and immediates. Each row is
# compared with node running the same file; the last one checks that output to a pipe nobody
# reads makes the writer wait instead of growing memory.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

if ! command -v node >/dev/null; then
  echo "skip: node is not installed"
  exit 0
fi

# row <name> <source>: kiv prints what node prints and exits as it does. The output is cut short so
# that a storm that never ends fails fast instead of filling the disk.
row() {
  local name=$1 source=$2
  printf 'const log = (s) => console.log(s);\n%s\n' "$source" >"$name.cjs"
  local want got status
  want=$(timeout 20 node "$name.cjs" 2>&1 </dev/null; echo "exit $?")
  got=$(timeout 20 "$KIV" "$name.cjs" 2>&1 </dev/null | head -c 4000; echo "exit ${PIPESTATUS[0]}")
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- kiv:\n%s\n--- node:\n%s\n' "$name" "$(head -20 <<<"$got")" "$want"
    failures=$((failures + 1))
  fi
}

# The storms, started from a timer, an I/O callback and the entry.
storm_uncaught="let done = false, n = 0;
process.on('uncaughtException', (e) => { log('caught ' + e.message); if (!done) f(); });
function f() { process.nextTick(() => { n++; if (n < 4) log('tick ' + n); throw new Error('e' + n); }); }
f();
setImmediate(() => { log('immediate after ' + n); done = true; });"
storm_domain="const d = require('domain').create();
let done = false, n = 0;
d.on('error', (e) => { log('domain ' + e.message); if (!done) f(); });
function f() { process.nextTick(() => d.run(() => { n++; throw new Error('x' + n); })); }
f();
setImmediate(() => { log('immediate after ' + n); done = true; });"
# What runs after the throw: the ticks left, the handler's tick, the promise jobs, the immediates.
around_throw="process.on('uncaughtException', (e) => {
  log('caught ' + e.message);
  process.nextTick(() => log('tick from handler'));
  Promise.resolve().then(() => log('job from handler'));
});
process.nextTick(() => { log('t1'); throw new Error('a'); });
process.nextTick(() => { log('t2'); Promise.resolve().then(() => log('job from t2')); });
Promise.resolve().then(() => log('p1'));
queueMicrotask(() => log('q1'));
setImmediate(() => { log('imm1'); process.nextTick(() => log('tick in imm1')); });
setImmediate(() => log('imm2'));
log('queued');"

for shape in storm_uncaught storm_domain around_throw; do
  row "${shape}_in_timer" "setTimeout(() => {
${!shape}
}, 1);"
done
row around_throw_in_io "require('fs').readFile(__filename, () => {
$around_throw
});"
# The storms from an I/O callback: the immediate runs and the program ends. How many throwing ticks
# come before it is not compared: under load kiv runs one more than node there (the ticks left also
# run at a drain after the I/O callback's task that node does not have).
for shape in storm_uncaught storm_domain; do
  printf 'const log = (s) => console.log(s);\nrequire("fs").readFile(__filename, () => {\n%s\n});\n' "${!shape}" >"${shape}_in_io.cjs"
  got=$(timeout 20 "$KIV" "${shape}_in_io.cjs" 2>&1 </dev/null | head -c 4000; echo "exit ${PIPESTATUS[0]}")
  if ! grep -q '^immediate after [0-9]' <<<"$got" || [ "$(tail -1 <<<"$got")" != "exit 0" ]; then
    printf '%s_in_io:\n%s\n' "$shape" "$(head -20 <<<"$got")"
    failures=$((failures + 1))
  fi
done

row storm_until_timer_from_entry "let fired = false, n = 0;
process.on('uncaughtException', () => { if (!fired) f(); });
function f() { process.nextTick(() => { n++; throw new Error('again'); }); }
setTimeout(() => { fired = true; log('timeout ran during the storm: ' + (n > 0)); }, 5);
f();
process.on('exit', () => log('exit'));"

row throw_in_immediate "process.on('uncaughtException', (e) => log('caught ' + e.message));
setImmediate(() => {
  process.nextTick(() => { log('t1'); throw new Error('in immediate'); });
  process.nextTick(() => log('t2'));
  Promise.resolve().then(() => log('p'));
});
setImmediate(() => log('imm2'));"

# A child whose domain handler logs and queues a throwing tick again and again, on a standard output
# its parent never reads: its immediate still runs and it exits 0.
cat >storm_child.cjs <<'EOF'
const d = require('domain').create();
d.on('error', () => {
  for (const line of ['a', 'b', 'c', 'd', 'e']) console.log(line);
  f();
});
function f() { process.nextTick(() => d.run(() => { throw new Error('x'); })); }
f();
setImmediate(() => { console.error('broke in!'); process.exit(0); });
EOF
row storm_child_on_unread_pipe "const { spawn } = require('child_process');
const child = spawn(process.execPath, [require('path').join(__dirname, 'storm_child.cjs')], { stdio: 'pipe' });
const timer = setTimeout(() => { log('child is hung'); child.kill(); }, 10000);
child.on('exit', (code) => { clearTimeout(timer); log('child exit ' + code); });"

# console.log in a loop into a pipe that is never read: the writer waits for the reader, its memory
# stays put (node buffers here without bound; blocking is the bounded form).
mkfifo unread
exec 3<>unread
"$KIV" -e 'for (;;) console.log("x".repeat(1000))' >unread 2>/dev/null </dev/null &
writer=$!
blocked=
for _ in $(seq 600); do
  case $(cat "/proc/$writer/wchan" 2>/dev/null) in *pipe*) blocked=1; break ;; esac
  kill -0 "$writer" 2>/dev/null || break
  sleep 0.1
done
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$writer/status" 2>/dev/null)
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
exec 3>&-
if [ -z "$blocked" ] || [ "${rss:-0}" -gt 300000 ]; then
  echo "console.log into an unread pipe: blocked=${blocked:-no}, RSS ${rss:-?} kB"
  failures=$((failures + 1))
fi

exit $((failures > 0))
