// fs.read answered at once (the page cache has the file, a pipe has bytes) completes on the
// thread without a worker, and one that would wait goes to a worker: either way the callback comes
// later, never inside the call, with node's counts, bytes and errors; positions given leave the
// descriptor's own; a file that cannot tell (/proc) and a FIFO with nothing yet read as before.
const fs = require("fs");
const path = require("path");
const { spawn } = require("child_process");
const dir = fs.mkdtempSync(path.join(require("os").tmpdir(), "fs-read-at-once-"));
const file = path.join(dir, "data");
const content = Buffer.from(Array.from({ length: 200000 }, (_, i) => (i * 7) % 251));
fs.writeFileSync(file, content);
fs.readFileSync(file);  // in the page cache

const read = (fd, buffer, offset, length, position) => new Promise((resolve) => {
  let returned = false;
  fs.read(fd, buffer, offset, length, position, (error, count, target) => {
    resolve({ error: error ? `${error.code} ${error.syscall}` : null, count, same: target === buffer, later: returned });
  });
  returned = true;
});

async function main() {
  const fd = fs.openSync(file, "r");
  const cases = [
    ["from the descriptor's position", 65536, 0, 65536, null],
    ["the next bytes", 65536, 0, 65536, -1],
    ["at a position", 1000, 10, 990, 150000],
    ["across the end", 65536, 0, 65536, 190000],
    ["past the end", 100, 0, 100, 500000],
    ["nothing asked", 10, 0, 0, 0],
  ];
  for (const [name, size, offset, length, position] of cases) {
    const buffer = Buffer.alloc(size);
    const result = await read(fd, buffer, offset, length, position);
    const start = position === null || position === -1 ? null : position;
    const expected = start === null ? null : content.subarray(start, start + result.count);
    const matches = expected ? buffer.subarray(offset, offset + result.count).equals(expected) : "-";
    console.log(name, JSON.stringify(result), matches);
  }
  // The two reads from the descriptor's position took the first 128 KiB, in order.
  const rest = Buffer.alloc(200000);
  const tail = await read(fd, rest, 0, rest.length, null);
  console.log("the rest", tail.count, rest.subarray(0, tail.count).equals(content.subarray(131072)));
  fs.closeSync(fd);

  // Errors come from the read itself, as node's.
  const writeOnly = fs.openSync(path.join(dir, "written"), "w");
  console.log("write-only", JSON.stringify(await read(writeOnly, Buffer.alloc(10), 0, 10, null)));
  fs.closeSync(writeOnly);
  const directory = fs.openSync(dir, "r");
  console.log("a directory", JSON.stringify(await read(directory, Buffer.alloc(10), 0, 10, null)));
  fs.closeSync(directory);

  // A file the kernel cannot answer without waiting for.
  const proc = fs.openSync("/proc/self/stat", "r");
  const status = Buffer.alloc(4096);
  const fromProc = await read(proc, status, 0, 4096, null);
  console.log("/proc", fromProc.error, fromProc.count > 10, fromProc.later, /^\d+ \(/.test(status.toString("latin1", 0, fromProc.count)));
  fs.closeSync(proc);

  // A FIFO: the bytes it has, then a read that waits for the writer's next word, then its end.
  const fifo = path.join(dir, "fifo");
  require("child_process").execFileSync("mkfifo", [fifo]);
  const child = spawn("sh", ["-c", `exec 3>"${fifo}"; printf first >&3; sleep 0.3; printf second >&3`], { stdio: "ignore" });
  const closed = new Promise((resolve) => child.on("close", resolve));
  const pipeFd = fs.openSync(fifo, "r");
  await new Promise((resolve) => setTimeout(resolve, 100));
  const words = [];
  for (let i = 0; i < 3; i++) {
    const buffer = Buffer.alloc(64);
    const got = await read(pipeFd, buffer, 0, 64, null);
    words.push(`${got.error ?? "ok"} ${got.count} ${buffer.toString("latin1", 0, got.count)} ${got.later}`);
  }
  console.log("fifo", words.join(" | "));
  fs.closeSync(pipeFd);
  await closed;

  // Many reads at once of one file: every one its own bytes.
  const many = fs.openSync(file, "r");
  const results = await Promise.all(Array.from({ length: 64 }, (_, i) => {
    const buffer = Buffer.alloc(3000);
    return read(many, buffer, 0, 3000, i * 3000).then((r) => r.count === 3000 && buffer.equals(content.subarray(i * 3000, i * 3000 + 3000)));
  }));
  console.log("64 at once", results.every(Boolean));
  fs.closeSync(many);

  // A stream of the file gives it whole, in node's 64 KiB chunks.
  const chunks = [];
  await new Promise((resolve) => fs.createReadStream(file).on("data", (c) => chunks.push(c)).on("end", resolve));
  console.log("stream", chunks.map((c) => c.length).join(" "), Buffer.concat(chunks).equals(content));
  fs.rmSync(dir, { recursive: true });
}
main();
