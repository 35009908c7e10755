# A program that keeps allocating lets the engine's collector timers fire from the event loop (the
# full collection's timer asks for the memory-pressure handler, which holds a timer on the main run
# loop): both a timer chain and an immediate chain run to their end.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > timers.mjs <<'JS'
let n = 0; const junk = [];
function step() {
  for (let i = 0; i < 20; i++) junk.push(new Array(3000).fill(0));
  if (junk.length > 1000) junk.length = 0;
  if (++n < 600) setTimeout(step, 1); else console.log("timers", n);
}
step();
JS
check_run timer_chain 0 "timers 600" "" timers.mjs

cat > immediates.mjs <<'JS'
let n = 0; const junk = [];
function step() {
  for (let i = 0; i < 20; i++) junk.push(new Array(3000).fill(0));
  if (junk.length > 1000) junk.length = 0;
  if (++n < 6000) setImmediate(step); else console.log("immediates", n);
}
step();
JS
check_run immediate_chain 0 "immediates 6000" "" immediates.mjs

# A collection the controller asks for just before a long sleep finishes during it when the loop
# gives up its heap access while it waits; KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS says how many
# waits after each request do (0: none, so it waits for the thread to wake).
cat > sleep.mjs <<'JS'
let finalized = 0;
const registry = new FinalizationRegistry(() => finalized++);
(() => { for (let i = 0; i < 2000; i++) registry.register({ i, pad: new Array(20).fill(i) }, i); })();
setTimeout(() => console.log("finalized while asleep:", finalized > 0), 1500);
JS
while read -r setting finalized; do
  [ "$setting" = unset ] && value= || value=$setting
  KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS=$value check_run "sleep_setting_$setting" 0 "finalized while asleep: $finalized" "" sleep.mjs
done <<'CASES'
unset true
1 true
0 false
CASES
exit $((failures > 0))
