// The Kiv.Image side of bench/image_resize_vs_sharp.sh, the same work as image_resize_sharp.cjs
// through the script interface (jobs on the worker pool, results back on the script thread):
//   kiv image_resize_kiv.mjs <width> <parallel> <file>...
const [width, parallel, ...files] = process.argv.slice(2);
const times = new Array(files.length);
let next = 0;
const worker = async () => {
  for (let i; (i = next++) < files.length; ) {
    const start = performance.now();
    const out = await new Kiv.Image(files[i]).resize(+width).jpeg({ quality: 80 }).bytes();
    times[i] = performance.now() - start;
    if (!out.length) throw new Error("empty output");
  }
};
const start = performance.now();
await Promise.all(Array.from({ length: +parallel }, worker));
const wall = performance.now() - start;
times.sort((a, b) => a - b);
console.log(`median ${times[times.length >> 1].toFixed(2)} ms per photo, batch ${wall.toFixed(1)} ms (${files.length} photos, ${parallel} in flight)`);
