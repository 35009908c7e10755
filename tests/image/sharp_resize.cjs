// Resizes one raw RGBA file with each of sharp's kernels, for the comparison in
// image_sharp_test.cpp: node sharp_resize.cjs <addons dir> <input.rgba> <w> <h> <out w> <out h> <out prefix>
const path = require("path");
const fs = require("fs");
const [addons, input, width, height, outWidth, outHeight, prefix] = process.argv.slice(2);
const sharp = require(path.join(addons, "node_modules", "sharp"));
const kernels = ["nearest", "linear", "cubic", "mitchell", "lanczos2", "lanczos3", "mks2013", "mks2021"];
(async () => {
  const raw = { width: +width, height: +height, channels: 4 };
  for (const kernel of kernels) {
    const out = await sharp(fs.readFileSync(input), { raw })
      .resize(+outWidth, +outHeight, { kernel, fit: "fill" })
      .raw()
      .toBuffer();
    fs.writeFileSync(`${prefix}${kernel}.rgba`, out);
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
