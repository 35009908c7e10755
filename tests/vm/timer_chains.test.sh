# Timers that share a delay (armed together, so on one millisecond) fire in the order they were
# armed, whatever is cleared, refreshed or re-armed among them, and an unreferenced one among them
# neither holds the process nor stops the others. Each row is a module, the exit code and the
# exact output (node prints the same).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# row <name> <exit code> <stdout> <module source>
row() {
  printf '%s\n' "$4" > "$1.mjs"
  check_run "$1" "$2" "$3" "" "$1.mjs"
}

row same_delay_arming_order 0 "3000 in arming order" '
const fired = [];
for (let i = 0; i < 3000; i++) setTimeout(() => fired.push(i), i % 7);
process.on("exit", () => {
  const last = new Map();
  let kept = fired.length === 3000;
  for (const i of fired) {
    if (last.get(i % 7) > i) kept = false;
    last.set(i % 7, i);
  }
  console.log(fired.length, kept ? "in arming order" : "out of order");
});'

row cleared_and_refreshed 0 "g2 g4 g1" '
const out = [];
const group = [];
for (let i = 0; i < 6; i++) group.push(setTimeout(() => out.push("g" + i), 30));
clearTimeout(group[0]);
clearTimeout(group[3]);
clearTimeout(group[5]);
group[1].refresh();
process.on("exit", () => console.log(out.join(" ")));'

row interval_among_timeouts 0 "iv after iv iv" '
const out = [];
let ticks = 0;
const iv = setInterval(() => { out.push("iv"); if (++ticks === 3) clearInterval(iv); }, 30);
setTimeout(() => out.push("after"), 30);
process.on("exit", () => console.log(out.join(" ")));'

row first_clears_the_rest 0 "first" '
const timers = [];
for (let i = 0; i < 100; i++)
  timers.push(setTimeout(() => { console.log(i === 0 ? "first" : "cleared one fired"); for (const t of timers) clearTimeout(t); }, 10));'

row unreferenced_member 0 "a b c" '
const out = [];
setTimeout(() => out.push("a"), 20);
setTimeout(() => out.push("b"), 20).unref();
setTimeout(() => out.push("c"), 20);
setTimeout(() => out.push("never"), 5000).unref();
process.on("exit", () => console.log(out.join(" ")));'

exit $((failures > 0))
