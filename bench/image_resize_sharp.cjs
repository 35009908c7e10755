// The sharp side of bench/image_resize_vs_sharp.sh, the same work as image_resize_driver.cpp:
//   node image_resize_sharp.cjs <addons dir> <width> <parallel> <file>...
const path = require("path");
const [addons, width, parallel, ...files] = process.argv.slice(2);
const sharp = require(path.join(addons, "node_modules", "sharp"));
sharp.cache(false);
(async () => {
  const times = new Array(files.length);
  let next = 0;
  const worker = async () => {
    for (let i; (i = next++) < files.length; ) {
      const start = process.hrtime.bigint();
      const out = await sharp(files[i]).resize(+width, null, { kernel: "lanczos3" }).jpeg({ quality: 80 }).toBuffer();
      times[i] = Number(process.hrtime.bigint() - start) / 1e6;
      if (!out.length) throw new Error("empty output");
    }
  };
  const start = process.hrtime.bigint();
  await Promise.all(Array.from({ length: +parallel }, worker));
  const wall = Number(process.hrtime.bigint() - start) / 1e6;
  times.sort((a, b) => a - b);
  console.log(`median ${times[times.length >> 1].toFixed(2)} ms per photo, batch ${wall.toFixed(1)} ms (${files.length} photos, ${parallel} in flight, ${sharp.concurrency()} vips threads)`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
