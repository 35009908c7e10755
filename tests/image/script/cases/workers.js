// Image jobs of a worker thread settle on that thread; a worker that exits with jobs still running
// leaves the process unharmed.
import { readFileSync } from "node:fs";
import { join } from "node:path";

const bytes = readFileSync(join(import.meta.dir, "..", "fixtures", "gradient.png"));
const script = join(import.meta.dir, "image_worker.mjs");
const resized = await new Promise(resolve => {
  const worker = new Worker(script);
  worker.onmessage = ({ data }) => {
    worker.terminate();
    resolve(data);
  };
  worker.postMessage({ bytes });
});
console.log("worker resized", JSON.stringify(resized));
for (let round = 0; round < 4; round++) {
  await new Promise(resolve => {
    const worker = new Worker(script);
    worker.addEventListener("close", resolve);
    worker.postMessage({ bytes, exitWithJobs: true });
  });
}
console.log("workers exited with jobs running");
console.log("main thread still works", JSON.stringify(await new Kiv.Image(bytes).metadata()));
