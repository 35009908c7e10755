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
