// Views around the size where the engine stops keeping the elements in its own heap: reading
// .buffer moves the bytes out, and every view of them (slices, views made on .buffer, clones,
// transfers, a worker's copy) must keep seeing the same bytes, with collections in between.
// Each line prints a label and what it found.
const { Worker } = require("node:worker_threads");
const sizes = [999, 1000, 1024, 1025, 4096, 8000, 8001];
const pattern = (n, seed) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + seed) & 0xff);
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const makers = {
  alloc: (n) => Buffer.alloc(n),
  allocUnsafe: (n) => Buffer.allocUnsafe(n),
  "from latin1": (n) => Buffer.from("x".repeat(n), "latin1"),
  "from base64": (n) => Buffer.from(Buffer.alloc(n).toString("base64"), "base64"),
  Uint8Array: (n) => new Uint8Array(n),
  Uint16Array: (n) => new Uint16Array(n >> 1),
  Float64Array: (n) => new Float64Array(n >> 3),
};
// Garbage that forces young collections while the views are held.
const churn = () => { let s = 0; for (let i = 0; i < 20000; i++) s += Buffer.alloc(1500).length + "y".repeat(700).length; return s; };
const bytesOf = (v) => new Uint8Array(v.buffer, v.byteOffset, v.byteLength);

for (const [name, make] of Object.entries(makers)) {
  const found = [];
  for (const n of sizes) {
    const view = make(n);
    const bytes = bytesOf(view); // reads .buffer: the bytes may move now
    bytes.set(pattern(bytes.length, n));
    const head = view.subarray(1, 9);
    churn();
    const ok = [
      view.byteLength === bytes.length,
      view.byteOffset + view.byteLength <= view.buffer.byteLength,
      same(bytesOf(view), pattern(bytes.length, n)),
      same(bytesOf(head), pattern(bytes.length, n).subarray(head.BYTES_PER_ELEMENT, 9 * head.BYTES_PER_ELEMENT)),
    ];
    // Writes through each view show in the others.
    head[0] = 5;
    bytes[bytes.length - 1] ^= 0xff;
    churn();
    ok.push(view[1] === 5, bytesOf(view)[bytes.length - 1] === (pattern(bytes.length, n)[bytes.length - 1] ^ 0xff));
    found.push(`${n}:${ok.map(Number).join("")}`);
  }
  console.log(`${name}: ${found.join(" ")}`);
}

// Slices taken before .buffer is read share memory with it afterwards.
for (const n of sizes) {
  const b = Buffer.alloc(n, 3);
  const slice = b.slice(n - 4);
  const u8 = new Uint8Array(n).fill(3);
  const sub = u8.subarray(n - 4);
  churn();
  const ab = b.buffer, uab = u8.buffer;
  new Uint8Array(ab, b.byteOffset)[n - 1] = 9;
  new Uint8Array(uab)[n - 1] = 9;
  churn();
  console.log(`slice then buffer ${n}: ${slice[3]} ${sub[3]} ${b.buffer === ab} ${u8.buffer === uab}`);
}

// Copies and transfers of views that never had their .buffer read.
for (const n of sizes) {
  const b = Buffer.from(pattern(n, 1));
  const clone = structuredClone(b);
  const u8 = new Uint8Array(pattern(n, 2));
  const moved = structuredClone(u8, { transfer: [u8.buffer] });
  const t = new Uint8Array(pattern(n, 3));
  // node 20, which wrote the expected lines, has no ArrayBuffer.prototype.transfer: the same move.
  const tb = ArrayBuffer.prototype.transfer ? t.buffer.transfer() : structuredClone(t.buffer, { transfer: [t.buffer] });
  churn();
  console.log(`copies ${n}: clone ${clone.constructor.name} ${same(clone, pattern(n, 1))} transfer ${u8.length} ${same(moved, pattern(n, 2))} buffer.transfer ${t.length} ${tb.byteLength} ${same(new Uint8Array(tb), pattern(n, 3))}`);
}

// A worker receives copies and transferred memory of each size intact.
const toWorker = () => new Promise((resolve, reject) => {
  const worker = new Worker(`
    const { parentPort } = require("node:worker_threads");
    parentPort.on("message", ({ n, copy, moved }) => {
      let sum = 0;
      for (const v of [copy, moved]) for (let i = 0; i < v.length; i++) sum = (sum + v[i] * (i + 1)) % 1000003;
      parentPort.postMessage(n + ":" + copy.length + "," + moved.length + "," + sum);
    });`, { eval: true });
  const replies = [];
  worker.on("error", reject);
  worker.on("message", (line) => {
    replies.push(line);
    if (replies.length === sizes.length) worker.terminate().then(() => resolve("worker " + replies.join(" ")));
  });
  for (const n of sizes) {
    const copy = Buffer.from(pattern(n, 4));
    const moved = new Uint8Array(pattern(n, 5));
    worker.postMessage({ n, copy, moved }, [moved.buffer]);
    if (moved.length !== 0) console.log(`transferred view ${n} still has ${moved.length} bytes`);
  }
});

// The file system reads and writes the bytes where they are when the call starts, even when .buffer
// is read (and the bytes move) while the call is in flight.
const fs = require("node:fs");
const path = require("node:path");
const file = path.join(require("node:os").tmpdir(), `kiv-view-memory-${process.pid}`);
const fd = fs.openSync(file, "w+");
const roundTrip = (n) => new Promise((resolve, reject) => {
  const out = Buffer.from(pattern(n, 6));
  fs.write(fd, out, 0, n, 0, (error) => {
    if (error) return reject(error);
    const into = Buffer.alloc(n);
    fs.read(fd, into, 0, n, 0, (error, count) => error ? reject(error) : resolve(`${n}:${count},${same(into, pattern(n, 6))}`));
    void into.buffer;
    churn();
  });
  void out.buffer;
  churn();
});
(async () => {
  console.log(await toWorker());
  const lines = [];
  for (const n of sizes) lines.push(await roundTrip(n));
  fs.closeSync(fd);
  fs.unlinkSync(file);
  console.log("fs " + lines.join(" "));
})();
