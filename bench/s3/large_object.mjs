// One object over 5 GiB through the S3 client and back: a generated stream goes up with
// `Kiv.S3Client` (a multipart upload, since the size is not known ahead), is read back with `Kiv.s3`
// (the client the environment configures), and both sides' SHA-256 and sizes are compared. Nothing
// holds the object: the bytes are made and hashed as they pass. With S3_LARGE_FILE set, the bytes
// are first written to that file, which `Kiv.s3.write` then uploads (its size known ahead). Prints
// one line of JSON.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";

const total = Number(process.env.S3_LARGE_BYTES);
const key = "large-object";
const peak = () => Number(/VmHWM:\s+(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1]) * 1024;

// Chunks of 1 MiB whose bytes depend on their offset, so that a part out of place changes the hash.
const chunkSize = 1 << 20;
const base = new Uint8Array(chunkSize + 256).map((_, i) => (i * 31 + (i >> 8)) & 255);
function generated(hash) {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= total) return controller.close();
      const length = Math.min(chunkSize, total - at);
      const shift = (at / chunkSize) % 251;
      const chunk = base.slice(shift, shift + length);
      hash.update(chunk);
      at += length;
      controller.enqueue(chunk);
    },
  }, { highWaterMark: 0 });
}

const client = new Kiv.S3Client({
  accessKeyId: process.env.S3_ACCESS_KEY_ID, secretAccessKey: process.env.S3_SECRET_ACCESS_KEY,
  endpoint: process.env.S3_ENDPOINT, bucket: process.env.S3_BUCKET, region: process.env.S3_REGION,
});
const sent = createHash("sha256");
const local = process.env.S3_LARGE_FILE;
if (local) await Kiv.write(Kiv.file(local), generated(sent));
const started = performance.now();
const written = local ? await Kiv.s3.write(key, Kiv.file(local)) : await client.file(key).write(generated(sent));
const uploaded = performance.now();
const peakUpload = peak();
const sentHash = sent.digest("hex");

const stat = await Kiv.s3.file(key).stat();
const received = createHash("sha256");
let read = 0;
for await (const chunk of Kiv.s3.file(key).stream()) {
  received.update(chunk);
  read += chunk.length;
}
const downloaded = performance.now();
const receivedHash = received.digest("hex");
await Kiv.s3.file(key).delete();
console.log(JSON.stringify({
  from: local ? "file" : "stream", bytes: total, written, statSize: stat.size, read, sentHash, receivedHash,
  ok: written === total && stat.size === total && read === total && sentHash === receivedHash,
  uploadSeconds: +((uploaded - started) / 1000).toFixed(1), downloadSeconds: +((downloaded - uploaded) / 1000).toFixed(1),
  peakUploadMiB: Math.round(peakUpload / 1048576), peakMiB: Math.round(peak() / 1048576),
}));
