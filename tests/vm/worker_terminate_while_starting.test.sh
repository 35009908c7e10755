# Workers terminated while their first built-ins are still being made (Buffer's class, Blob and
# File, the message port a transfer brings): the process sees every exit and goes on, as node
# does. A termination that arrived in the middle of such a value used to leave it half made (a
# crash reading a prototype that was never read, or a built-in function that did not compile).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat > storm.cjs <<'JS'
const { Worker, MessageChannel } = require("worker_threads");
const body = `const { Blob, File } = require("buffer");
  new File([Buffer.from("x")], "a.txt"); new Blob(["y"]); new URL("http://a/b").searchParams;
  new TextEncoder().encodeInto("z", new Uint8Array(4)); new EventTarget().dispatchEvent(new Event("e"));
  require("worker_threads").parentPort.on("message", () => {});`;
const rounds = 60;
let exits = 0;
for (let i = 0; i < rounds; i++) {
  const w = new Worker(body, { eval: true });
  w.on("exit", () => { if (++exits === rounds) console.log("exits", exits); });
  // At once, after a turn, or a little later: the worker is caught at each point of its start.
  const stop = () => {
    const { port1 } = new MessageChannel();
    w.postMessage({ port1 }, [port1]);
    w.terminate();
  };
  if (i % 3 === 0) stop();
  else if (i % 3 === 1) setImmediate(stop);
  else setTimeout(stop, i % 7);
}
JS

for round in 1 2 3 4 5; do
  check_run "storm_$round" 0 "exits 60" "" storm.cjs
done
if command -v node >/dev/null; then
  printf 'exits 60\n' > storm.out
  check_node_output storm.cjs storm.out
fi
exit $((failures > 0))
