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
exit $((failures > 0))
