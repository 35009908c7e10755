import { Worker, isMainThread, parentPort } from "node:worker_threads";
if (isMainThread) {
  const results = await Promise.all([0, 1].map((n) => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: n });
    worker.once("message", resolve);
    worker.once("error", reject);
  })));
  const { xxh64 } = await import("@node-rs/xxhash");
  console.log(results.join("\n"), xxh64("main").toString(16));
} else {
  const { xxh64 } = await import("@node-rs/xxhash");
  const { pack, unpack } = await import("msgpackr");
  const sharp = (await import("sharp")).default;
  const { transform } = await import("lightningcss");
  const meta = await sharp({ create: { width: 3, height: 2, channels: 3, background: "red" } }).png().toBuffer().then((b) => sharp(b).metadata());
  const css = transform({ filename: "a.css", code: Buffer.from(".a{color:red}"), minify: true }).code.toString();
  parentPort.postMessage([xxh64("worker").toString(16), unpack(pack({ s: "é".repeat(30) })).s.length, meta.width, css].join(" "));
}
