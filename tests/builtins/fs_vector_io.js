// fs.readv/writev, their Sync twins and FileHandle.readv/writev: each call is one vectored system
// call (IOV_MAX buffers at a time), so concurrent appends keep each call's buffers together; a short
// write on a pipe reports what went out; positions, results and errors are node's.
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const dir = fs.mkdtempSync(path.join(require("os").tmpdir(), "fs-vector-"));
const file = (name) => path.join(dir, name);
const bufs = (...texts) => texts.map((t) => Buffer.from(t));
const show = (e) => (e ? `${e.code} ${e.syscall}` : "ok");

async function main() {
  // Eight writev calls at once onto one O_APPEND file, 50 buffers each: every call's buffers land
  // together.
  const shared = fs.openSync(file("append"), "a");
  await Promise.all("ABCDEFGH".split("").map((letter) => new Promise((resolve) => {
    const parts = Array.from({ length: 50 }, (_, i) => Buffer.from(letter + (i % 10)));
    fs.writev(shared, parts, (e, n) => resolve(n));
  })));
  fs.closeSync(shared);
  const appended = fs.readFileSync(file("append"), "latin1");
  const letters = appended.replace(/\d/g, "");
  const runs = letters.match(/(.)\1*/g);
  console.log("append", appended.length, runs.length, runs.every((run) => run.length === 50));

  // Positions: a given one leaves the descriptor's own; one that is no safe integer of 0 or more
  // (a fraction, -5, a string, a bigint, Infinity) writes at the descriptor's own, as node.
  const positioned = file("positions");
  fs.writeFileSync(positioned, "0123456789");
  let fd = fs.openSync(positioned, "r+");
  const rows = [];
  for (const position of [2, null, undefined, 1.5, -5, "3", 3n, Infinity, 2 ** 53]) {
    const n = fs.writevSync(fd, bufs("a", "b"), position);
    rows.push(`${typeof position} ${String(position)}: ${n} ${fs.readFileSync(positioned, "latin1")}`);
  }
  console.log(rows.join("\n"));
  const [a, b] = [Buffer.alloc(3), Buffer.alloc(4)];
  console.log("readvSync at 1", fs.readvSync(fd, [a, b], 1), a.toString(), b.toString());
  console.log("readvSync at the end", fs.readvSync(fd, [a, b]));
  console.log("readvSync past the end", fs.readvSync(fd, [a], 1000));
  fs.closeSync(fd);

  // The callback gets (null, bytes, the same array); a failure (error, 0, the array).
  fd = fs.openSync(positioned, "r+");
  const list = bufs("xy", "", "z");
  await new Promise((resolve) => fs.writev(fd, list, 4, (e, n, back) => {
    console.log("writev", show(e), n, back === list, fs.readFileSync(positioned, "latin1"));
    resolve();
  }));
  const into = [Buffer.alloc(2), new Uint16Array(2), new DataView(new ArrayBuffer(3))];
  await new Promise((resolve) => fs.readv(fd, into, 3, (e, n, back) => {
    console.log("readv", show(e), n, back === into, Buffer.from(into[0]).toString(),
      Buffer.from(into[1].buffer).toString(), Buffer.from(into[2].buffer).toString());
    resolve();
  }));
  await new Promise((resolve) => fs.readv(fd, [Buffer.alloc(4)], (e, n) => { console.log("readv at own", show(e), n); resolve(); }));
  const missing = bufs("q");
  await new Promise((resolve) => fs.writev(12345, missing, (e, n, back) => { console.log("writev bad fd", show(e), n, back === missing); resolve(); }));
  await new Promise((resolve) => fs.readv(12345, missing, 0, (e, n, back) => { console.log("readv bad fd", show(e), n, back === missing); resolve(); }));
  await new Promise((resolve) => fs.readv(fd, [], (e, n) => { console.log("readv nothing", show(e), n); resolve(); }));
  await new Promise((resolve) => fs.writev(fd, [], (e, n) => { console.log("writev nothing", show(e), n); resolve(); }));
  for (const call of [() => fs.readvSync(fd, []), () => fs.writevSync(fd, []), () => fs.writevSync(12345, missing), () => fs.readvSync(12345, missing)])
    try { console.log("sync", call()); } catch (e) { console.log("sync", show(e)); }
  fs.closeSync(fd);

  // A view into the middle of its buffer is read and written at its own bytes.
  const big = Buffer.from("..........");
  const middle = big.subarray(3, 6);
  fs.writeFileSync(file("views"), "");
  fd = fs.openSync(file("views"), "r+");
  fs.writevSync(fd, [middle, new Uint8Array([65, 66]), new Float64Array(1)], 0);
  fs.readvSync(fd, [middle], 8);
  console.log("views", big.toString("latin1").replace(/\0/g, "0"), fs.fstatSync(fd).size);
  fs.closeSync(fd);

  // More buffers than one system call takes (IOV_MAX is 1024): a write takes all of them, in
  // order; a read is one call, as node's, so it fills the first 1024 (a short read).
  const many = Array.from({ length: 2500 }, (_, i) => Buffer.from(String.fromCharCode(97 + (i % 26))));
  fd = fs.openSync(file("many"), "w+");
  const wantMany = many.map(String).join("");
  console.log("many writevSync", fs.writevSync(fd, many, 0), fs.readFileSync(file("many"), "latin1") === wantMany);
  const back = Array.from({ length: 2500 }, () => Buffer.alloc(1));
  console.log("many readvSync", fs.readvSync(fd, back, 0), back.map(String).join("") === wantMany);
  const handle = await fs.promises.open(file("many"), "r+");
  const written = await handle.writev(many.slice().reverse(), 0);
  const backAgain = Array.from({ length: 2600 }, () => Buffer.alloc(1));
  const read = await handle.readv(backAgain, 0);
  console.log("many FileHandle", Object.getPrototypeOf(written), Object.keys(written).join(), written.bytesWritten, Object.getPrototypeOf(read), Object.keys(read).join(), read.bytesRead,
    backAgain.slice(0, 2500).map(String).join("") === [...wantMany].reverse().join(""), backAgain[2500][0]);
  await handle.close();
  fs.closeSync(fd);

  // WebAssembly memory: read into and written from on the pool all the same.
  const memory = new WebAssembly.Memory({ initial: 1 });
  const heap = new Uint8Array(memory.buffer);
  heap.set(Buffer.from("memory"), 10);
  fd = fs.openSync(file("wasm"), "w+");
  await new Promise((resolve) => fs.writev(fd, [heap.subarray(10, 13), heap.subarray(13, 16)], 0, (e, n) => { console.log("wasm writev", show(e), n); resolve(); }));
  await new Promise((resolve) => fs.readv(fd, [heap.subarray(100, 102), heap.subarray(200, 204)], 0, (e, n) => {
    console.log("wasm readv", show(e), n, Buffer.from(heap.subarray(100, 102)).toString(), Buffer.from(heap.subarray(200, 204)).toString());
    resolve();
  }));
  fs.closeSync(fd);

  // A pipe that cannot take all: the bytes that went in are reported, and the next write fails
  // with EAGAIN; a read gives them back in order across the views.
  const fifo = file("fifo");
  execFileSync("mkfifo", [fifo]);
  const pipe = fs.openSync(fifo, fs.constants.O_RDWR | fs.constants.O_NONBLOCK);
  const pattern = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 7 + seed) & 255));
  const parts = [pattern(40000, 1), pattern(40000, 2)];
  const put = fs.writevSync(pipe, parts);
  console.log("pipe short write", put);
  try { fs.writevSync(pipe, bufs("more")); } catch (e) { console.log("pipe full", show(e)); }
  const out = [Buffer.alloc(30000), Buffer.alloc(50000)];
  const got = fs.readvSync(pipe, out);
  console.log("pipe read", got, Buffer.concat(out).subarray(0, got).equals(Buffer.concat(parts).subarray(0, put)));
  try { fs.readvSync(pipe, out); } catch (e) { console.log("pipe empty", show(e)); }
  fs.closeSync(pipe);

  // A blocking FIFO with a reader: more than the pipe holds goes through whole, in order.
  const reader = fs.createReadStream(fifo);
  const chunks = [];
  reader.on("data", (chunk) => chunks.push(chunk));
  const ended = new Promise((resolve) => reader.on("end", resolve));
  // Both opens wait on the pool for the other end.
  const writer = await new Promise((resolve) => fs.open(fifo, "w", (e, opened) => resolve(opened)));
  const large = Array.from({ length: 300 }, (_, i) => pattern(700, i));
  await new Promise((resolve) => fs.writev(writer, large, (e, n) => { console.log("fifo writev", show(e), n); resolve(); }));
  fs.closeSync(writer);
  await ended;
  console.log("fifo read", Buffer.concat(chunks).equals(Buffer.concat(large)));

  // A WriteStream hands corked chunks to writev.
  const stream = fs.createWriteStream(file("stream"));
  stream.cork();
  for (let i = 0; i < 1000; i++) stream.write(`${i},`);
  stream.uncork();
  await new Promise((resolve) => stream.end(resolve));
  const text = fs.readFileSync(file("stream"), "latin1");
  console.log("stream", stream.bytesWritten, text === Array.from({ length: 1000 }, (_, i) => `${i},`).join(""));

  fs.rmSync(dir, { recursive: true });
}
main();
