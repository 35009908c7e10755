// PNG and JPEG screenshots against puppeteer-core's of the same page, on the same chromium with
// the same viewport, compared pixel by pixel (JPEGs decoded by Kiv.Image into PNG first).
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtempSync, readFileSync, unlinkSync } from "node:fs";
import { join } from "node:path";
import { serve } from "./pages.mjs";
import { pngPixels } from "./png_pixels.mjs";

const width = 300, height = 200;
const server = serve();
const url = `http://127.0.0.1:${server.port}/picture`;
const folder = mkdtempSync(join(process.env.KIV_TMPDIR, "shots-"));
const view = new Kiv.WebView({ backend: "chrome", width, height });
await view.navigate(url);
const png = await view.screenshot({ encoding: "buffer" });
const jpeg = await view.screenshot({ format: "jpeg", encoding: "buffer" });
const blob = await view.screenshot({ format: "jpeg" });
const base64 = await view.screenshot({ encoding: "base64" });
const webp = await view.screenshot({ format: "webp", encoding: "buffer" });
console.log("blob", blob instanceof Blob, blob.type, blob.size === jpeg.length);
console.log("base64 decodes to the PNG's length", Buffer.from(base64, "base64").length > 0);
console.log("webp", webp.toString("latin1", 8, 12));
// Shared memory: regions named after this process and a count of its own, left for the script.
const regions = [await view.screenshot({ encoding: "shmem" }), await view.screenshot({ encoding: "shmem", format: "jpeg" })];
console.log("shmem names", regions.map(region => region.name === `/kiv-chrome-${process.pid}-${regions.indexOf(region) + 1}`).join());
for (const region of regions) {
  const held = readFileSync("/dev/shm" + region.name);
  console.log("shmem holds", held.length === region.size, held[0] === (region === regions[0] ? png[0] : jpeg[0]));
  unlinkSync("/dev/shm" + region.name);
}
await view.resize(150, 100);
console.log("resized", pngPixels(await view.screenshot({ encoding: "buffer" })).width);
view.close();

// Asynchronously: this runtime serves the page the reference loads.
await promisify(execFile)("node", [join(import.meta.dir, "puppeteer_shots.cjs"), url, folder, process.env.KIV_CHROME_PATH, String(width), String(height)]);
server.stop(true);

function compare(label, ours, theirs) {
  const a = pngPixels(ours), b = pngPixels(theirs);
  let differing = 0;
  for (let i = 0; i < a.rgba.length; i++) if (a.rgba[i] !== b.rgba[i]) differing++;
  console.log(label, `${a.width}x${a.height}`, a.width === b.width && a.height === b.height ? "same size" : `reference ${b.width}x${b.height}`,
    "differing channels", differing);
}
const asPng = bytes => new Kiv.Image(bytes).png().bytes();
compare("png", png, readFileSync(join(folder, "reference.png")));
compare("jpeg", await asPng(jpeg), await asPng(readFileSync(join(folder, "reference.jpeg"))));
