#!/usr/bin/env bash
# Messages against node, microseconds per message: round trips between a MessageChannel's two
# ports in one thread (node-style `on` listeners and `addEventListener` listeners) and with a
# worker that answers each message of its parent, COUNT one after another (each sent once the
# answer to the previous one arrived); and a burst of BURST messages posted at once to one port
# (what each costs to send and hear). The best of ROUNDS runs.
# Usage: bench/message_port_vs_node.sh [path to kiv]
#   (default: build/kiv; COUNT, BURST and ROUNDS choose)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work

cat > "$work/ports.cjs" <<'JS'
const { MessageChannel, Worker } = require("worker_threads");
const count = Number(process.env.COUNT || 20000);
const burst = Number(process.env.BURST || 100000);
const rows = [];
function trips(name, setup) {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    let left = count;
    const { send, close } = setup(() => {
      if (--left > 0) return send(left);
      rows.push([name, Number(process.hrtime.bigint() - start) / count]);
      close();
      resolve();
    });
    send(left);
  });
}
function channel(useEvents) {
  return (answered) => {
    const { port1, port2 } = new MessageChannel();
    if (useEvents) {
      port2.addEventListener("message", (event) => port2.postMessage(event.data));
      port1.addEventListener("message", answered);
      port1.start();
      port2.start();
    } else {
      port2.on("message", (value) => port2.postMessage(value));
      port1.on("message", answered);
    }
    return { send: (value) => port1.postMessage({ value }), close: () => { port1.close(); port2.close(); } };
  };
}
function worker(answered) {
  const child = new Worker("require('worker_threads').parentPort.on('message', (v) => require('worker_threads').parentPort.postMessage(v));", { eval: true });
  child.on("message", answered);
  return { send: (value) => child.postMessage({ value }), close: () => child.terminate() };
}
function flood(name, useEvents) {
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    let heard = 0;
    const start = process.hrtime.bigint();
    const listener = () => {
      if (++heard < burst) return;
      rows.push([name, Number(process.hrtime.bigint() - start) / burst]);
      port1.close();
      resolve();
    };
    if (useEvents) port1.addEventListener("message", listener);
    else port1.on("message", listener);
    port1.start();
    for (let i = 0; i < burst; i++) port2.postMessage(i);
  });
}
(async () => {
  await flood("burst, on", false);
  await flood("burst, addEventListener", true);
  await trips("channel, on", channel(false));
  await trips("channel, addEventListener", channel(true));
  await trips("worker, on", worker);
  console.log(JSON.stringify({ rows }));
})();
JS

bench_rows_vs_node "$work/ports.cjs" "Messages (${COUNT:-20000} round trips, bursts of ${BURST:-100000})" "us" 1000
