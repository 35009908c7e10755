# Timer orders that the same-millisecond chains must keep, compared with node running the same
# module. Each program arms timers, then busy-waits, so that those it means to fire together are due
# at one check, where both runtimes fire by deadline, then arming order. Timers that compete later
# have delays far apart, and each chain is armed after the ones due before it, so a loaded machine
# (a pause while arming or firing) does not change the order.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
passed=0

if ! command -v node >/dev/null; then
  echo "skip: node is not installed"
  exit 0
fi

# row <name> <module source> [extension]: kiv prints what node prints (standard output; both exit
# 0). The file is an ES module unless the extension is cjs.
row() {
  local name=$1 file="$1.${3:-mjs}"
  printf '%s\n%s\n' 'const out = [];
const wait = (ms) => { const end = Date.now() + ms; while (Date.now() < end); };
process.on("exit", () => console.log(out.join(" ")));' "$2" >"$file"
  local want got status
  want=$(node "$file" 2>/dev/null)
  got=$(timeout 20 "$KIV" "$file" 2>/dev/null </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    printf '%s: exit %s\n--- kiv:\n%s\n--- node:\n%s\n' "$name" "$status" "$got" "$want"
    failures=$((failures + 1))
  else
    passed=$((passed + 1))
  fi
}

# Delays that all mean 1 ms, "4" and 4.0, and 13 ms: three chains, members cleared from a callback
# of the first (a head, a middle, a tail, a later member of its own chain) and from the main script.
# Each chain is armed after the one before it, so a pause while arming keeps the order.
row chains_cleared_in_the_drain '
const t = {};
const arm = (name, delay) => { t[name] = setTimeout(() => out.push(name), delay); };
[["a0", 0], ["a1", -3], ["a2", NaN], ["a3", "x"], ["a4", 0.4], ["a5", null]].forEach(([n, d]) => arm(n, d));
t.first = setTimeout(() => {
  out.push("first");
  for (const name of ["a5", "a7", "b0", "b2", "c3"]) clearTimeout(t[name]);
}, 1);
["a6", "a7", "a8"].forEach((n) => arm(n, 1));
[["b0", "4"], ["b1", 4.0], ["b2", 4], ["b3", 4]].forEach(([n, d]) => arm(n, d));
["c0", "c1", "c2", "c3"].forEach((n) => arm(n, 13));
clearTimeout(t.a3);
wait(30);'

# A due timer refreshed by an earlier one of the drain waits for its new deadline: after the others
# due now and after the immediate armed meanwhile; one refreshed in the main script goes behind the
# rest of its chain.
row refreshed_in_and_before_the_drain '
const g = [1, 2, 3, 4].map((i) => setTimeout(() => out.push("g" + i), 200));
g[1].refresh();
let b;
setTimeout(() => { out.push("A"); b.refresh(); setImmediate(() => out.push("imm")); }, 1);
b = setTimeout(() => out.push("B"), 1);
setTimeout(() => out.push("C"), 4);
wait(10);'

# Timers armed by a callback never fire in the drain that armed them, however long it runs, and
# fire before the immediates only when due at the next check.
row armed_in_a_callback '
setTimeout(() => {
  out.push("A");
  setTimeout(() => out.push("X1"), 1);
  setTimeout(() => out.push("Y30"), 30);
  setTimeout(() => out.push("X1b"), 0);
  setImmediate(() => out.push("imm"));
  wait(5);
}, 1);
setTimeout(() => out.push("C"), 1);
setTimeout(() => out.push("D"), 2);
wait(10);'

# Intervals of one delay keep their arming order run after run, with a timeout of that delay armed
# between them and intervals cleared from each other.
row intervals_in_one_chain '
const runs = {};
const every = (name, times) => {
  runs[name] = 0;
  const h = setInterval(() => { out.push(name + runs[name]); if (++runs[name] === times) clearInterval(h); }, 5);
  return h;
};
every("i", 3);
setTimeout(() => out.push("t"), 5);
const j = every("j", 9);
every("k", 2);
setTimeout(() => { out.push("stop j"); clearInterval(j); }, 11);
wait(8);'

# Clearing from a next tick or a microtask of an earlier callback stops a timer due in the same
# drain; a next tick and a microtask run between every two callbacks.
row cleared_between_callbacks '
const t = {};
t.A = setTimeout(() => {
  out.push("A");
  process.nextTick(() => { out.push("tick"); clearTimeout(t.B); });
  Promise.resolve().then(() => { out.push("micro"); clearTimeout(t.D); });
}, 1);
t.B = setTimeout(() => out.push("B"), 1);
t.C = setTimeout(() => { out.push("C"); queueMicrotask(() => out.push("C micro")); }, 1);
t.D = setTimeout(() => out.push("D"), 2);
t.E = setTimeout(() => out.push("E"), 2);
wait(10);'

# An unreferenced member of a chain fires while a referenced timer keeps the process; one that
# outlives every referenced timer never fires; ref() takes one back.
row unreferenced_members '
setTimeout(() => out.push("a"), 1);
setTimeout(() => out.push("b"), 1).unref();
const c = setTimeout(() => out.push("c"), 1);
c.unref();
c.ref();
setTimeout(() => out.push("late"), 200).unref();
setTimeout(() => {
  out.push("d");
  setTimeout(() => out.push("e"), 5).unref();
  setTimeout(() => out.push("f"), 20);
}, 4);
wait(10);'

# Deadlines 256 ms apart share a chain slot: each millisecond keeps its own order and members.
row milliseconds_256_apart '
const t = [];
for (let i = 0; i < 6; i++) t.push(setTimeout(() => out.push((i % 2 ? "late" : "soon") + i), i % 2 ? 266 : 10));
clearTimeout(t[2]);
clearTimeout(t[5]);
setTimeout(() => {
  out.push("at10");
  t[3].refresh();
  setTimeout(() => out.push("armed+100"), 100);
}, 10);
wait(20);'

# AbortSignal.timeout shares the chain of its millisecond with setTimeout: the aborts and the
# timeouts fire in arming order, each followed by its microtask or next tick; an unreferenced later
# one does not keep the process.
row abort_signal_timeouts_among_timeouts '
const t = [];
for (let i = 0; i < 6; i++) {
  if (i % 2) {
    AbortSignal.timeout(5).addEventListener("abort", () => { out.push("abort" + i); queueMicrotask(() => out.push("m" + i)); });
  } else {
    t.push(setTimeout(() => { out.push("timeout" + i); process.nextTick(() => out.push("tick" + i)); }, 5));
  }
}
clearTimeout(t[1]);
AbortSignal.timeout(300).onabort = () => out.push("late abort");
setTimeout(() => out.push("last"), 20);
wait(10);'

# A fractional delay counts its whole milliseconds: 3.9, 3.5 and 3 make one chain in arming order,
# and 1.5 goes with 1; delays out of range or not numbers mean 1 ms.
row fractional_and_odd_delays '
for (const d of [1, 1.5, 2 ** 31, Infinity, -Infinity, "1e3x", 2 ** 32 + 5, [1], {}, 1.999, 3.9, 3.5, 3, "  7 "])
  setTimeout(() => out.push(String(d)), d);
wait(15);'

# A timer's number (and its text) clears it like the timer itself: a middle and the tail of a chain
# from its first callback, another member from the main script, an interval from its own callback.
row cleared_by_number '
const ids = [];
for (let i = 0; i < 6; i++)
  ids.push(+setTimeout(() => { out.push("t" + i); if (i === 0) { clearTimeout(ids[2]); clearTimeout(String(ids[5])); } }, 3));
clearTimeout(ids[4]);
const iv = setInterval(() => { out.push("iv"); clearInterval(+iv); }, 3);
wait(10);'

# Top-level await: timers armed on both sides of an await keep their arming order; the
# module resumed from a timer's promise arms a timer that is already due when it returns, and the
# immediate armed with it still runs first.
row top_level_await_between_timers '
setTimeout(() => out.push("a"), 200);
await null;
setTimeout(() => out.push("b"), 200);
setImmediate(() => out.push("imm1"));
await new Promise((resolve) => setTimeout(() => { out.push("r"); resolve(); }, 5));
out.push("resumed");
setTimeout(() => out.push("c"), 1);
setImmediate(() => out.push("imm2"));
wait(3);
process.nextTick(() => out.push("tick"));'

# 20,000 timers on 42 delays (pairs 256 ms apart share chain slots), 4,000 of them refreshed or
# cleared from the main script: each delay fires exactly its live timers, refreshed ones last.
row many_timers_few_delays '
let seed = 7;
const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >>> 8) % n; };
const timers = [], expected = new Map(), fired = new Map();
for (let i = 0; i < 20000; i++) {
  const d = rnd(21) + (rnd(4) === 0 ? 256 : 0);
  timers.push({ d, t: setTimeout(() => fired.get(d).push(i), d) });
  if (!expected.has(d)) { expected.set(d, []); fired.set(d, []); }
  expected.get(d).push(i);
}
for (let k = 0; k < 4000; k++) {
  const i = rnd(timers.length), { d, t } = timers[i], list = expected.get(d);
  if (!list.includes(i)) continue;
  list.splice(list.indexOf(i), 1);
  if (rnd(3) === 0) clearTimeout(t);
  else { t.refresh(); list.push(i); }
}
wait(25);
process.prependListener("exit", () => {
  let same = true, count = 0, live = 0;
  for (const [d, list] of expected) {
    count += fired.get(d).length;
    live += list.length;
    if (list.join() !== fired.get(d).join()) same = false;
  }
  out.push(`fired ${count} of ${live}, each delay in order: ${same}`);
});'

# Timers armed from beforeExit bring the loop back, twice, each round's chain in arming order after
# its immediate.
# The loop starts afresh after 'beforeExit': timers already due fire before the immediates queued
# with them (the busy wait makes them due whatever the machine's load).
row armed_before_exit '
let rounds = 0;
process.on("beforeExit", () => {
  if (rounds++ >= 2) return;
  out.push("beforeExit" + rounds);
  const t = [1, 2, 3].map((i) => setTimeout(() => out.push(`r${rounds}t${i}`), 2));
  clearTimeout(t[1]);
  setImmediate(() => out.push("imm" + rounds));
  wait(5);
});
setTimeout(() => out.push("main"), 1);'

# A CommonJS entry runs before the loop starts, so its due timers come before its immediates; an ES
# module entry runs inside a turn, so its immediates come first. Later turns alternate the same way.
order_from_the_entry='
setImmediate(() => {
  out.push("imm");
  setImmediate(() => out.push("imm2"));
  setTimeout(() => out.push("t2"), 1);
  wait(5);
});
setTimeout(() => out.push("t"), 1);
wait(5);'
row entry_commonjs "$order_from_the_entry" cjs
row entry_module "$order_from_the_entry"

echo "passed: $passed"
exit $((failures > 0))
