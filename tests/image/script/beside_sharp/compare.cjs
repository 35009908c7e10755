// Under node: sharp does each case, and kiv's output (written by kiv_outputs.mjs) is compared with
// it: the same size, and pixels within a loose PSNR, since the two resamplers round differently.
const sharp = require("sharp");
const { join } = require("node:path");
const { cases, fixture } = require("./cases.cjs");
const out = process.argv[2];
(async () => {
  let failures = 0;
  for (const item of cases) {
    const reference = await item.sharp(sharp(fixture(item.input))).removeAlpha().raw().toBuffer({ resolveWithObject: true });
    const ours = await sharp(join(out, item.name + ".png")).removeAlpha().raw().toBuffer({ resolveWithObject: true });
    const size = `${ours.info.width}x${ours.info.height}`;
    if (size !== `${reference.info.width}x${reference.info.height}`) {
      console.log(`${item.name}: ${size}, sharp ${reference.info.width}x${reference.info.height}`);
      failures++;
      continue;
    }
    let squared = 0;
    for (let i = 0; i < ours.data.length; i++)
      squared += (ours.data[i] - reference.data[i]) ** 2;
    const mse = squared / ours.data.length;
    const psnr = mse === 0 ? Infinity : 10 * Math.log10(255 * 255 / mse);
    const minimum = item.minimum ?? 28;
    const ok = psnr >= minimum;
    if (!ok)
      failures++;
    console.log(`${item.name}: ${size} PSNR ${psnr === Infinity ? "identical" : psnr.toFixed(1) + " dB"}${ok ? "" : " (below " + minimum + ")"}`);
  }
  process.exit(failures ? 1 : 0);
})();
