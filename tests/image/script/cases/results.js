// Terminal methods: metadata, every delivery form, writes, and the errors a job reports.
import { mkdtempSync, writeFileSync, readFileSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const fixture = name => join(import.meta.dir, "..", "fixtures", name);
const describe = value => typeof value === "string" && value.length < 100 ? value : value instanceof Uint8Array ? (Buffer.isBuffer(value) ? "Buffer" : "Uint8Array")
  : value instanceof Blob ? `Blob(${value.type})` : typeof value;
const outcome = async (label, promise) => {
  try {
    const value = await promise;
    console.log(label, "->", typeof value === "object" && !(value instanceof Uint8Array) && !(value instanceof Blob) ? JSON.stringify(value) : describe(value));
    return value;
  } catch (error) {
    console.log(label, "->", error.name + (error.code ? " " + error.code : "") + (error.syscall ? " " + error.syscall : "") + ": " + error.message);
  }
};
const sizeOf = async bytes => JSON.stringify(await new Kiv.Image(bytes).metadata());

// metadata() of paths and of bytes in memory; the size getters follow it.
for (const name of ["gradient.png", "gradient.jpg", "gradient.webp", "orientation6.jpg"]) {
  await outcome(name + " path", new Kiv.Image(fixture(name)).metadata());
  const image = new Kiv.Image(readFileSync(fixture(name)));
  console.log(name, "before", image.width, image.height);
  await outcome(name + " bytes", image.metadata());
  console.log(name, "after", image.width, image.height);
}
await outcome("orientation6.jpg autoOrient false", new Kiv.Image(fixture("orientation6.jpg"), { autoOrient: false }).metadata());

// resize, then each delivery form.
const png = readFileSync(fixture("gradient.png"));
const resized = () => new Kiv.Image(png).resize(20);
const bytes = await outcome("bytes()", resized().bytes());
console.log("  ", await sizeOf(bytes));
const buffer = await outcome("toBuffer()", resized().toBuffer());
console.log("  ", await sizeOf(buffer), Buffer.compare(bytes, buffer) === 0);
await outcome("buffer()", resized().buffer());
const blob = await outcome("blob()", resized().webp().blob());
console.log("  ", await sizeOf(await blob.bytes()));
const base64 = await outcome("toBase64()", resized().toBase64());
console.log("  ", base64 === Buffer.from(bytes).toString("base64"));
const url = await outcome("dataurl()", resized().dataurl());
console.log("  ", url === "data:image/png;base64," + base64);
const jpegUrl = await resized().jpeg({ quality: 50 }).dataurl();
console.log("jpeg dataurl", jpegUrl.slice(0, 23));

const folder = mkdtempSync(join(tmpdir(), "kiv-image-"));
for (const [label, make, name] of [
  ["write(out.JPG)", () => resized(), "out.JPG"],
  ["png().write(out.jpg)", () => resized().png(), "png.jpg"],
  ["write(out.gif)", () => resized(), "out.gif"],
  ["write(Kiv.file)", () => resized().webp(), "file.webp"],
]) {
  const destination = name === "file.webp" ? Kiv.file(join(folder, name)) : join(folder, name);
  const written = await outcome(label, make().write(destination));
  console.log("  ", typeof written, await sizeOf(readFileSync(join(folder, name))));
}
for (const [label, call] of [["write()", image => image.write()], ["write(null)", image => image.write(null)], ["placeholder('x')", image => image.placeholder("x")]]) {
  try {
    call(resized());
  } catch (error) {
    console.log(label, "->", error.message);
  }
}
await outcome("write({})", resized().write({}));

// A script buffer is read when a job is built, not when the Image is made; the operations are
// copied then too, so a later call does not reach a job already started.
const late = new Uint8Array(png.length);
const lateImage = new Kiv.Image(late);
late.set(png);
await outcome("bytes written after construction", lateImage.metadata());
const started = lateImage.bytes();
lateImage.resize(10);
await outcome("resize after bytes()", started.then(sizeOf));
await outcome("the next job resizes", lateImage.bytes().then(sizeOf));

// A placeholder is a PNG data URL; the size getters then hold the placeholder's size.
const previewed = new Kiv.Image(png);
const preview = await previewed.placeholder();
console.log("placeholder", preview.startsWith("data:image/png;base64,"), previewed.width < 40, (await new Kiv.Image(png).placeholder("dataurl")).startsWith("data:image/png;"));
await outcome("placeholder size", new Kiv.Image(Buffer.from(preview.slice(22), "base64")).metadata().then(meta => JSON.stringify([meta.width, meta.height]) === JSON.stringify([previewed.width, previewed.height]) ? "matches the getters" : "differs"));
await outcome("palette png", new Kiv.Image(png).png({ palette: true, colors: 4, dither: true }).bytes().then(sizeOf));
await outcome("heic output", new Kiv.Image(png).heic().bytes());
await outcome("avif output", new Kiv.Image(png).avif().bytes());

// The order of chained calls does not matter: rotate 90, then resize the rotated image.
await outcome("resize then rotate", resized().resize(16, 8).rotate(90).bytes().then(sizeOf));
await outcome("rotate then resize", new Kiv.Image(png).rotate(90).resize(16, 8).bytes().then(sizeOf));
await outcome("fit inside", new Kiv.Image(png).resize(20, 20, { fit: "inside" }).bytes().then(sizeOf));
await outcome("without enlargement", new Kiv.Image(png).resize(400, 400, { withoutEnlargement: true }).bytes().then(sizeOf));

// Failures reject with a code (image errors) or a SystemError.
await outcome("text bytes", new Kiv.Image(Buffer.from("not an image at all")).bytes());
await outcome("text metadata", new Kiv.Image(Buffer.from("not an image at all")).metadata());
await outcome("truncated png", new Kiv.Image(png.subarray(0, 60)).bytes());
await outcome("missing path", new Kiv.Image("missing.png").metadata());
await outcome("directory", new Kiv.Image("..").bytes());
await outcome("maxPixels -5", new Kiv.Image(png, { maxPixels: -5 }).bytes());
await outcome("maxPixels '10'", new Kiv.Image(png, { maxPixels: "10" }).bytes().then(() => "default limit"));
await outcome("empty buffer bytes", new Kiv.Image(new ArrayBuffer(0)).bytes());
await outcome("empty buffer metadata", new Kiv.Image(new ArrayBuffer(0)).metadata());
const transferred = png.buffer.slice(png.byteOffset, png.byteOffset + png.byteLength);
const detached = new Kiv.Image(transferred);
structuredClone(transferred, { transfer: [transferred] });
await outcome("transferred buffer", detached.png().bytes());
const failed = new Kiv.Image("missing.png");
await failed.bytes().catch(() => {});
console.log("failed job keeps", failed.width, failed.height);

// A Blob source: read once, then its bytes stay with the image.
const copy = join(folder, "copy.png");
copyFileSync(fixture("gradient.png"), copy);
const fromFile = Kiv.file(copy).image();
await outcome("Kiv.file image", fromFile.metadata());
writeFileSync(copy, readFileSync(fixture("gradient.jpg")));
await outcome("after the file changed", fromFile.metadata());
await outcome("Blob.prototype.image resize", new Blob([png]).image().resize(10).bytes().then(sizeOf));

// Request and Response bodies are encoded on the spot.
const response = new Response(new Kiv.Image(png).resize(10).webp());
console.log("Response", response.headers.get("content-type"), await sizeOf(new Uint8Array(await response.arrayBuffer())));
const request = new Request("http://localhost/", { method: "POST", body: new Kiv.Image(png).jpeg() });
console.log("Request", request.headers.get("content-type"), await sizeOf(new Uint8Array(await request.arrayBuffer())));
const body = new Kiv.Image(png).png();
new Response(body);
console.log("body size", body.width, body.height);
for (const [label, make] of [
  ["missing path body", () => new Kiv.Image("missing.png")],
  ["fd Blob body", () => Kiv.file(0).image()],
  ["text body", () => new Kiv.Image(Buffer.from("plain text"))],
]) {
  try {
    new Response(make());
    console.log(label, "-> no error");
  } catch (error) {
    console.log(label, "->", error.name + (error.code ? " " + error.code : "") + ": " + error.message);
  }
}
