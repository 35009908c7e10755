# The order in which synchronous code, next-tick callbacks, promise jobs, queueMicrotask callbacks,
# timers and immediates run, compared with node running the same module. A row whose feature kiv
# does not have yet is skipped with the reason printed; node must be installed.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1
failures=0
skipped=0
passed=0

if ! command -v node >/dev/null; then
  echo "skip: node is not installed"
  exit 0
fi

# What kiv has, probed once: printing through console.log, and process.nextTick.
printf 'console.log("probe");\n' >probe.mjs
has_console=$(timeout 10 "$KIV" probe.mjs 2>/dev/null)
printf 'console.log(typeof process === "object" && typeof process.nextTick);\n' >probe.mjs
has_next_tick=$(timeout 10 "$KIV" probe.mjs 2>/dev/null)

# row <name> <needs: - or nextTick> <module source>
row() {
  local name=$1 needs=$2 source=$3
  if [ "$has_console" != "probe" ]; then
    echo "skip: $name (console.log does not print yet)"
    skipped=$((skipped + 1))
    return
  fi
  if [ "$needs" = nextTick ] && [ "$has_next_tick" != "function" ]; then
    echo "skip: $name (process.nextTick is missing)"
    skipped=$((skipped + 1))
    return
  fi
  printf 'const log = (s) => console.log(s);\n%s\n' "$source" >"$name.mjs"
  local want got status
  want=$(node "$name.mjs" 2>&1)
  got=$(timeout 20 "$KIV" "$name.mjs" 2>&1 </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    printf '%s: exit %s\n--- kiv:\n%s\n--- node:\n%s\n' "$name" "$status" "$got" "$want"
    failures=$((failures + 1))
  else
    passed=$((passed + 1))
  fi
}

row sync - "log('a'); log('b');"
row promise_after_sync - "Promise.resolve().then(() => log('p')); log('s');"
row microtasks_in_queue_order - "queueMicrotask(() => log('q1')); Promise.resolve().then(() => log('p1')); queueMicrotask(() => log('q2'));"
row next_tick_in_module nextTick "Promise.resolve().then(() => log('p')); process.nextTick(() => log('t')); log('s');"
row next_tick_in_timer nextTick "setTimeout(() => { Promise.resolve().then(() => log('p')); process.nextTick(() => log('n')); log('t'); }, 0);"
row timers_zero_and_one - "setTimeout(() => log('t1'), 1); setTimeout(() => log('t0'), 0); setTimeout(() => log('t2'), 2);"
row immediate_before_timer_from_timer - "setTimeout(() => { setTimeout(() => log('t'), 0); setImmediate(() => log('i')); }, 0);"
row nested_timers - "setTimeout(() => { log('a'); setTimeout(() => log('c'), 0); Promise.resolve().then(() => log('b')); }, 0);"
row microtasks_between_timers - "setTimeout(() => { log('t1'); Promise.resolve().then(() => log('p1')); }, 1); setTimeout(() => log('t2'), 1);"
row microtasks_between_immediates - "setImmediate(() => { log('i1'); queueMicrotask(() => log('q1')); }); setImmediate(() => log('i2'));"
row immediate_chain - "setImmediate(() => { log('i1'); setImmediate(() => log('i3')); }); setImmediate(() => log('i2'));"
row interval_cleared_inside - "let n = 0; const iv = setInterval(() => { log('i' + (++n)); if (n === 3) clearInterval(iv); }, 1);"
row unrefd_timer - "setTimeout(() => log('never'), 50).unref(); log('end');"
row refd_again - "const t = setTimeout(() => log('ran'), 10); t.unref(); t.ref();"
row timer_from_microtask - "Promise.resolve().then(() => setTimeout(() => log('t'), 0)); setTimeout(() => log('t0'), 0);"
row timer_arguments - "setTimeout((a, b) => log(a + b), 0, 1, 2); setImmediate((x) => log(x), 'i');"
row clear_by_number - "const t = setTimeout(() => log('x'), 1); clearTimeout(+t); log(typeof +t);"
row repeat_set_in_callback - "let n = 0; const t = setTimeout(() => { log('r' + (++n)); if (n === 1) t._repeat = 1; if (n === 3) t._repeat = null; }, 1);"

echo "event order: $passed passed, $skipped skipped, $failures failed"
exit $((failures > 0))
