const sharp = require("sharp");
const crypto = require("crypto");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pipeline } = require("stream/promises");
const digest = (buffer) => crypto.createHash("sha256").update(buffer).digest("hex").slice(0, 16);
(async () => {
  // A gradient made here, so nothing is read from outside the test.
  const width = 64, height = 48, raw = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) raw.set([x * 4, y * 5, (x + y) * 2], (y * width + x) * 3);
  const png = await sharp(raw, { raw: { width, height, channels: 3 } }).png({ compressionLevel: 9 }).toBuffer();
  console.log("png", png.length, digest(png));
  const meta = await sharp(png).metadata();
  console.log(meta.format, meta.width, meta.height, meta.channels, meta.space, meta.depth, meta.hasAlpha);
  const { data, info } = await sharp(png).resize(16, 12).raw().toBuffer({ resolveWithObject: true });
  console.log("resized", JSON.stringify(info), digest(data));
  const jpeg = await sharp(png).flip().jpeg({ quality: 80 }).toBuffer();
  const jpegMeta = await sharp(jpeg).metadata();
  console.log("jpeg", jpegMeta.format, jpegMeta.width, jpegMeta.height, digest(await sharp(jpeg).raw().toBuffer()));
  const webp = await sharp(png).rotate(90).webp({ lossless: true }).toBuffer();
  console.log("webp", (await sharp(webp).metadata()).width, digest(await sharp(webp).raw().toBuffer()));
  const stats = await sharp(png).stats();
  console.log("stats", stats.channels.map((c) => [c.min, c.max, c.mean.toFixed(3)].join("/")).join(" "), stats.isOpaque);
  const composed = await sharp({ create: { width: 20, height: 20, channels: 4, background: { r: 10, g: 20, b: 30, alpha: 1 } } })
    .composite([{ input: await sharp(png).resize(10, 10).toBuffer(), top: 5, left: 5 }]).png().toBuffer();
  console.log("composed", digest(await sharp(composed).raw().toBuffer()));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "sharp-"));
  fs.writeFileSync(path.join(dir, "in.png"), png);
  await pipeline(fs.createReadStream(path.join(dir, "in.png")), sharp().greyscale().resize(32).png(), fs.createWriteStream(path.join(dir, "out.png")));
  const out = await sharp(path.join(dir, "out.png")).metadata();
  console.log("stream", out.width, out.height, out.channels, digest(await sharp(path.join(dir, "out.png")).raw().toBuffer()));
  const info2 = await sharp(png).extract({ left: 2, top: 3, width: 10, height: 8 }).toFile(path.join(dir, "cut.webp"));
  console.log("file", info2.format, info2.width, info2.height);
  const many = await Promise.all(Array.from({ length: 12 }, (_, i) => sharp(png).resize(8 + i).raw().toBuffer()));
  console.log("parallel", many.map((b) => b.length).join(","));
  try { await sharp(Buffer.from("not an image")).metadata(); } catch (error) { console.log("error", error.message); }
  sharp(png).resize(4, 4).toBuffer((error, buffer, information) => console.log("callback", error, information.width, buffer.length > 0));
  console.log("concurrency", sharp.concurrency() > 0, typeof sharp.versions.vips, sharp.format.png.output.buffer);
  fs.rmSync(dir, { recursive: true });
})();
