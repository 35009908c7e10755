// Deterministic 12-megapixel test photos for bench/image_resize_vs_sharp.sh: smooth colour fields
// with fine texture and noise, JPEG at quality 90 (4:2:0), written once to a folder.
//   node image_make_photos.cjs <addons dir> <folder> <count>
const path = require("path");
const fs = require("fs");
const [addons, folder, count] = process.argv.slice(2);
const sharp = require(path.join(addons, "node_modules", "sharp"));
const width = 4000, height = 3000;
(async () => {
  fs.mkdirSync(folder, { recursive: true });
  let seed = 1;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 255;
  for (let n = 0; n < +count; n++) {
    const file = path.join(folder, `photo-${String(n).padStart(3, "0")}.jpg`);
    if (fs.existsSync(file)) continue;
    const raw = Buffer.alloc(width * height * 3);
    for (let y = 0, i = 0; y < height; y++) {
      for (let x = 0; x < width; x++, i += 3) {
        const u = x / width, v = y / height, noise = random() / 16;
        raw[i] = 128 + 90 * Math.sin(u * (6 + n) + v * 3) + 20 * Math.sin(x * 0.3) + noise;
        raw[i + 1] = 60 + 150 * u * v + 25 * Math.cos(y * 0.23 + n) + noise;
        raw[i + 2] = 128 + 100 * Math.cos(v * 5 - u * (4 + n % 3)) + noise;
      }
    }
    await sharp(raw, { raw: { width, height, channels: 3 } }).jpeg({ quality: 90 }).toFile(file);
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
