// Many jobs at once, on many images and on one, with collections in between: every promise settles
// once, and a script buffer that a job reads stays attached until the job is done.
import { readFileSync } from "node:fs";
import { join } from "node:path";

const png = readFileSync(join(import.meta.dir, "..", "fixtures", "gradient.png"));
const jpeg = readFileSync(join(import.meta.dir, "..", "fixtures", "gradient.jpg"));

const jobs = [];
for (let i = 0; i < 200; i++)
  jobs.push(new Kiv.Image(i % 2 ? png : jpeg).resize(8 + (i % 16)).png().bytes().then(bytes => bytes.length > 0));
const shared = new Kiv.Image(png);
for (let i = 0; i < 50; i++)
  jobs.push(shared.resize(4 + (i % 8)).jpeg().toBuffer().then(bytes => bytes.length > 0));
Kiv.gc(true);
const settled = await Promise.allSettled(jobs);
console.log("fulfilled", settled.filter(entry => entry.status === "fulfilled" && entry.value).length, "of", jobs.length);
console.log("shared image size", shared.width > 0 && shared.height > 0);

// The buffer a job reads is pinned: it cannot be transferred away meanwhile, and changing its
// bytes cannot take the job's memory away.
const buffer = png.buffer.slice(png.byteOffset, png.byteOffset + png.byteLength);
const pinned = new Kiv.Image(buffer);
const running = pinned.bytes();
let transferError = "none";
try {
  structuredClone(buffer, { transfer: [buffer] });
} catch (error) {
  transferError = error.name;
}
new Uint8Array(buffer).fill(0, 100);
const result = await running.then(() => "settled", error => error.code ? "settled" : "bad " + error);
console.log("while pinned: transfer", transferError, "| job", result, "| buffer length", buffer.byteLength);
structuredClone(buffer, { transfer: [buffer] });
await pinned.bytes().catch(error => console.log("after the job:", error.code));

// Small views live inside their cell: the job reads a copy.
const small = new Uint8Array(png.subarray(0, 64));
await new Kiv.Image(small).bytes().catch(error => console.log("small view:", error.code));

// Images nothing refers to any more are collected once their jobs are done.
for (let round = 0; round < 3; round++) {
  const batch = [];
  for (let i = 0; i < 100; i++)
    batch.push(new Kiv.Image(png).resize(5).bytes());
  Kiv.gc(true);
  await Promise.all(batch);
}
Kiv.gc(true);
console.log("rounds done");
