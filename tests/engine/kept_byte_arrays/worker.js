// A worker's results in kept memory: one moved to the main thread stays whole after the worker is
// gone and its other results went back to the kept memory, which new results then reuse.
const { Worker } = require("worker_threads");
const { createHash } = require("crypto");
const digest = (bytes) => createHash("sha256").update(bytes).digest("hex").slice(0, 16);
const MiB = 1 << 20;
const source = `
  const { parentPort } = require("worker_threads");
  const enc = new TextEncoder();
  const held = [];
  for (let i = 0; i < 5; i++) held.push(enc.encode(String.fromCharCode(0x61 + i).repeat(10 * ${MiB}) + "é"));
  const moved = held[2];
  parentPort.postMessage(moved, [moved.buffer]);
  parentPort.postMessage(Buffer.from("x".repeat(3 * ${MiB}), "latin1"));
`;
const worker = new Worker(source, { eval: true });
const got = [];
worker.on("message", (bytes) => got.push(bytes));
worker.on("exit", (code) => {
  const [moved, copied] = got;
  const before = digest(moved);
  console.log("worker exit", code, moved.length, moved[0], before, copied.length, copied[5]);
  if (globalThis.Kiv) Kiv.gc(true);
  // New results take the kept memory the worker's results left; the moved one is not among it.
  const enc = new TextEncoder();
  const fresh = [];
  for (let i = 0; i < 12; i++) fresh.push(enc.encode("z".repeat(10 * MiB + 1)));
  console.log("after", digest(moved) === before, moved[0], moved[moved.length - 1], fresh.every((bytes) => bytes[7] === 0x7a && bytes.length === 10 * MiB + 1));
});
