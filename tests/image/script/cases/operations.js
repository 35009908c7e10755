// The chainable methods: each returns the same object, and its argument errors are thrown at once.
const image = new Kiv.Image("x.png");
const chained = [
  () => image.resize(100),
  () => image.resize(0),
  () => image.resize(100.9, -5),
  () => image.resize(300000, 300000),
  () => image.resize(100, undefined, { fit: "inside" }),
  () => image.resize(10, 10, { filter: null, fit: null, withoutEnlargement: 1 }),
  () => image.resize(10, 10, { filter: new String("mks2021") }),
  () => image.resize(10, 10, "not options"),
  () => image.rotate(-90),
  () => image.rotate(450),
  () => image.rotate(90.7),
  () => image.rotate(360),
  () => image.flip(),
  () => image.flop(1, 2),
  () => image.modulate(),
  () => image.modulate({ brightness: -1, saturation: Infinity }),
  () => image.modulate({ saturation: "2" }),
  () => image.jpeg({ quality: 0, progressive: true }),
  () => image.png({ colors: 1000, palette: true, dither: 0 }),
  () => image.webp({ lossless: "yes", quality: "90" }),
  () => image.heic(),
  () => image.avif(5),
];
console.log("chains:", chained.map(call => call() === image).join(" "));

const filters = ["box", "bilinear", "linear", "lanczos3", "mitchell", "nearest", "cubic", "lanczos2", "mks2013", "mks2021"];
console.log("filters:", filters.map(filter => image.resize(10, 10, { filter }) === image).join(" "));

const errors = [
  ["resize()", () => image.resize()],
  ["resize('100')", () => image.resize("100")],
  ["resize(null)", () => image.resize(null)],
  ["filter 'Box'", () => image.resize(1, 1, { filter: "Box" })],
  ["filter 3", () => image.resize(1, 1, { filter: 3 })],
  ["fit 'cover'", () => image.resize(100, 100, { fit: "cover" })],
  ["fit true", () => image.resize(100, 100, { fit: true })],
  ["filter getter throws", () => image.resize(1, 1, { get filter() { throw new Error("from the getter"); } })],
  ["rotate()", () => image.rotate()],
  ["rotate('90')", () => image.rotate("90")],
  ["rotate(45)", () => image.rotate(45)],
  ["rotate(NaN)", () => image.rotate(NaN)],
  ["rotate(Infinity)", () => image.rotate(Infinity)],
  ["colors getter throws", () => image.png({ get colors() { throw new Error("from the getter"); } })],
  ["brightness getter throws", () => image.modulate({ get brightness() { throw new Error("from the getter"); } })],
];
for (const [label, call] of errors) {
  try {
    call();
    console.log(label, "-> no error");
  } catch (error) {
    console.log(label, "->", error.name + ": " + error.message);
  }
}

// What the record holds shows in the output of a job.
const png = require("node:fs").readFileSync(require("node:path").join(import.meta.dir, "..", "fixtures", "gradient.png"));
const output = async make => {
  try {
    const bytes = await make(new Kiv.Image(png)).bytes();
    const { width, height, format } = await new Kiv.Image(bytes).metadata();
    return { size: `${width}x${height} ${format}`, length: bytes.length };
  } catch (error) {
    return { size: error.code };
  }
};
const observed = [
  ["resize(0)", image => image.resize(0)],
  ["resize(100.9, -5)", image => image.resize(100.9, -5)],
  ["resize(100, 100) then resize(50)", image => image.resize(100, 100).resize(50)],
  ["resize(300000, 300000)", image => image.resize(300000, 300000)],
  ["rotate(-90)", image => image.rotate(-90)],
  ["rotate(90) twice", image => image.rotate(90).rotate(90)],
  ["rotate(450).resize(10)", image => image.rotate(450).resize(10)],
  ["jpeg() with no options", image => image.jpeg()],
  ["webp() after png()", image => image.png().webp()],
  ["png() whose getter threw keeps jpeg", image => {
    image.jpeg();
    try {
      image.png({ get colors() { throw new Error("from the getter"); } });
    } catch {}
    return image;
  }],
];
for (const [label, make] of observed)
  console.log(label, "->", (await output(make)).size);
const lengths = async make => (await output(make)).length;
console.log("quality 0 smaller than 150:", await lengths(image => image.jpeg({ quality: 0 })) < await lengths(image => image.jpeg({ quality: 150 })));
console.log("quality carries over to webp:", await lengths(image => image.jpeg({ quality: 1 }).webp()) < await lengths(image => image.webp()));
