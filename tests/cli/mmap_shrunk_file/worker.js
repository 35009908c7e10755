// The mapping is a worker's, and so is the error: the worker's "error" event gets it and the
// worker ends with 1; the main thread goes on.
const { Worker } = require("worker_threads");
const worker = new Worker(`
const fs = require("fs");
const file = process.cwd() + "/worker.bin";
fs.writeFileSync(file, Buffer.alloc(65536, 1));
const mapping = Kiv.mmap(file);
fs.truncateSync(file, 10);
let total = 0;
for (let i = 20000; i < 30000; i++) total += mapping[i];
console.log("worker read", total);
`, { eval: true });
worker.on("error", (e) => console.log("worker error:", e.message.replace(process.cwd(), "."), e.path === process.cwd() + "/worker.bin"));
worker.on("exit", (code) => console.log("worker exit", code));
