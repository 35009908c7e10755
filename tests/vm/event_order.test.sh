# The order in which synchronous code, next-tick callbacks, promise jobs, queueMicrotask callbacks,
# timers and immediates run, compared with node running the same module. A row whose feature kiv
# does not have yet is skipped with the reason printed; node must be installed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
skipped=0
passed=0

if ! command -v node >/dev/null; then
  echo "skip: node is not installed"
  exit 0
fi

# What kiv has, probed once each: printing through console.log, the timer globals, and what a row
# names in its `needs` column (a global function, or process.<name>).
probe() {
  printf 'console.log(%s);\n' "$1" >probe.mjs
  timeout 10 "$KIV" probe.mjs 2>/dev/null
}
has_console=$(probe '"probe"')
has_timers=$(probe 'typeof setTimeout')
declare -A has

# Whether kiv has what a row needs; prints the reason and counts the row as skipped otherwise.
runnable() {
  local name=$1 needs=$2 reason=
  if [ "$has_console" != "probe" ]; then
    reason="console.log does not print yet"
  elif [ "$has_timers" != "function" ]; then
    reason="the timer globals are not installed"
  elif [ "$needs" != - ]; then
    local expression="typeof $needs"
    case $needs in process.*) expression="typeof process === 'object' && typeof $needs" ;; esac
    [ -n "${has[$needs]+set}" ] || has[$needs]=$(probe "$expression")
    [ "${has[$needs]}" = function ] || reason="$needs is missing"
  fi
  if [ -n "$reason" ]; then
    echo "skip: $name ($reason)"
    skipped=$((skipped + 1))
    return 1
  fi
}

compare() {
  local name=$1 want=$2 got=$3 status=$4
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    printf '%s: exit %s\n--- kiv:\n%s\n--- wanted:\n%s\n' "$name" "$status" "$got" "$want"
    failures=$((failures + 1))
  else
    passed=$((passed + 1))
  fi
}

# row <name> <needs: - or the global it needs> <module source>: kiv prints what node prints.
row() {
  local name=$1 needs=$2 source=$3
  runnable "$name" "$needs" || return
  printf 'const log = (s) => console.log(s);\n%s\n' "$source" >"$name.mjs"
  local want got status
  want=$(node "$name.mjs" 2>&1)
  got=$(timeout 20 "$KIV" "$name.mjs" 2>&1 </dev/null)
  status=$?
  compare "$name" "$want" "$got" "$status"
}

# expect <name> <needs> <expected standard output> <module source>: for behaviour newer than the
# installed node (the negative and NaN delay warnings came with Node 24).
expect() {
  local name=$1 needs=$2 want=$3 source=$4
  runnable "$name" "$needs" || return
  printf 'const log = (s) => console.log(s);\n%s\n' "$source" >"$name.mjs"
  local got status
  got=$(timeout 20 "$KIV" "$name.mjs" 2>/dev/null </dev/null)
  status=$?
  compare "$name" "$want" "$got" "$status"
}

row sync - "log('a'); log('b');"
row promise_after_sync - "Promise.resolve().then(() => log('p')); log('s');"
row microtasks_in_queue_order queueMicrotask "queueMicrotask(() => log('q1')); Promise.resolve().then(() => log('p1')); queueMicrotask(() => log('q2'));"
row next_tick_in_module process.nextTick "Promise.resolve().then(() => log('p')); process.nextTick(() => log('t')); log('s');"
row next_tick_in_timer process.nextTick "setTimeout(() => { Promise.resolve().then(() => log('p')); process.nextTick(() => log('n')); log('t'); }, 0);"
row timers_zero_and_one - "setTimeout(() => log('t1'), 1); setTimeout(() => log('t0'), 0); setTimeout(() => log('t2'), 2);"
row immediate_before_timer_from_timer - "setTimeout(() => { setTimeout(() => log('t'), 0); setImmediate(() => log('i')); }, 0);"
row nested_timers - "setTimeout(() => { log('a'); setTimeout(() => log('c'), 0); Promise.resolve().then(() => log('b')); }, 0);"
row microtasks_between_timers - "setTimeout(() => { log('t1'); Promise.resolve().then(() => log('p1')); }, 1); setTimeout(() => log('t2'), 1);"
row microtasks_between_immediates queueMicrotask "setImmediate(() => { log('i1'); queueMicrotask(() => log('q1')); }); setImmediate(() => log('i2'));"
row immediate_chain - "setImmediate(() => { log('i1'); setImmediate(() => log('i3')); }); setImmediate(() => log('i2'));"
row interval_cleared_inside - "let n = 0; const iv = setInterval(() => { log('i' + (++n)); if (n === 3) clearInterval(iv); }, 1);"
row unrefd_timer - "setTimeout(() => log('never'), 50).unref(); log('end');"
row refd_again - "const t = setTimeout(() => log('ran'), 10); t.unref(); t.ref();"
row timer_from_microtask - "Promise.resolve().then(() => setTimeout(() => log('t'), 0)); setTimeout(() => log('t0'), 0);"
row timer_arguments - "setTimeout((a, b) => log(a + b), 0, 1, 2); setImmediate((x) => log(x), 'i');"
row clear_by_number - "const t = setTimeout(() => log('x'), 1); clearTimeout(+t); log(typeof +t);"
row repeat_set_in_callback - "let n = 0; const t = setTimeout(() => { log('r' + (++n)); if (n === 1) t._repeat = 1; if (n === 3) t._repeat = null; }, 1);"
row throwing_callbacks_keep_intervals process.on "process.on('uncaughtException', (e) => log('caught ' + e.message)); let n = 0; const iv = setInterval(() => { n++; if (n === 3) clearInterval(iv); throw new Error('e' + n); }, 1); setImmediate(() => { throw new Error('imm'); }); setTimeout(() => log('after'), 300);"
# Ticks: every argument count reaches the callback as given (with `this` undefined), one that throws
# leaves the rest of the queue running after the handler, a tick queued by a tick runs before the
# promise jobs, and one with more arguments than the fast calls take keeps its async context.
row tick_arguments process.nextTick "for (let n = 0; n <= 5; n++) process.nextTick(function (...a) { log(n + ':' + arguments.length + ':' + a.join(',') + ':' + (this === globalThis || this === undefined)); }, ...[1, 2, 3, 4, 5].slice(0, n));"
row tick_throws_then_queue_goes_on process.on "process.on('uncaughtException', (e) => log('caught ' + e.message)); process.nextTick(() => log('t1')); process.nextTick(() => { process.nextTick(() => log('queued by thrower')); throw new Error('t2'); }); process.nextTick(() => log('t3')); Promise.resolve().then(() => log('p')); setTimeout(() => log('timer'), 1);"
row tick_from_tick_before_promises process.nextTick "process.nextTick(() => { log('a'); Promise.resolve().then(() => log('p')); process.nextTick(() => { log('b'); process.nextTick(() => log('c')); }); }); process.nextTick(() => log('a2'));"
row tick_async_context process.nextTick "const { AsyncLocalStorage } = await import('node:async_hooks'); const als = new AsyncLocalStorage(); als.run('s1', () => process.nextTick((a, b, c, d, e) => log(als.getStore() + a + b + c + d + e), 1, 2, 3, 4, 5)); als.run('s2', () => process.nextTick((a) => log(als.getStore() + a), 1)); process.nextTick(() => log(String(als.getStore())));"
row this_is_the_timer - "const t = setTimeout(function () { log(this === t); log(t.hasRef()); }, 1); const i = setImmediate(function () { log(this === i); });"

expect delay_warnings process.on "sync
TimeoutNegativeWarning | -5 is a negative number. / Timeout duration was set to 1.
TimeoutOverflowWarning | 2147483648 does not fit into a 32-bit signed integer. / Timeout duration was set to 1.
TimeoutOverflowWarning | 2147483648 does not fit into a 32-bit signed integer. / Timeout duration was set to 1.
TimeoutOverflowWarning | Infinity does not fit into a 32-bit signed integer. / Timeout duration was set to 1.
TimeoutNaNWarning | NaN is not a number. / Timeout duration was set to 1.
TimeoutOverflowWarning | 2147483647.5 does not fit into a 32-bit signed integer. / Timeout duration was set to 1.
TimeoutOverflowWarning | 1000000000000000000000 does not fit into a 32-bit signed integer. / Timeout duration was set to 1." "process.on('warning', (w) => log(w.name + ' | ' + w.message.replace('\\n', ' / ')));
for (const d of [-5, -6, 2 ** 31, 2 ** 31, Infinity, NaN, NaN, undefined, 'abc', 2147483647.5, -Infinity, 1e21, 0.5, -0, 2147483647]) clearTimeout(setTimeout(() => {}, d));
log('sync');"
# A numeric id never clears an immediate.
expect ids_start_at_one - "1
2
3
immediate
cleared" "log(+setTimeout(() => log('timeout'), 1)); log(+setImmediate(() => log('immediate'))); log(+setInterval(() => log('interval'), 1)); clearTimeout(1); clearImmediate(2); clearInterval('3'); setTimeout(() => log('cleared'), 5);"

echo "event order: $passed passed, $skipped skipped, $failures failed"
exit $((failures > 0))
