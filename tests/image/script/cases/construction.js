// new Image(input, options): the accepted inputs, the errors for the others, and the objects made.
const show = (label, make) => {
  try {
    const image = make();
    console.log(label, "->", image instanceof Kiv.Image, image.width, image.height);
  } catch (error) {
    console.log(label, "->", error.name + (error.code ? " " + error.code : "") + ": " + error.message);
  }
};
const rows = [
  ["no argument", () => new Kiv.Image()],
  ["null", () => new Kiv.Image(null)],
  ["undefined", () => new Kiv.Image(undefined)],
  ["number", () => new Kiv.Image(42)],
  ["boolean", () => new Kiv.Image(true)],
  ["plain object", () => new Kiv.Image({})],
  ["path", () => new Kiv.Image("x.png")],
  ["empty path", () => new Kiv.Image("")],
  ["String object", () => new Kiv.Image(new String("x.png"))],
  ["upper-case DATA: is a path", () => new Kiv.Image("DATA:image/png;base64,AAAA")],
  ["data: without comma", () => new Kiv.Image("data:")],
  ["data: comma before 12", () => new Kiv.Image("data:,abc")],
  ["data: not base64", () => new Kiv.Image("data:image/png,abc")],
  ["data: base64", () => new Kiv.Image("data:;base64,AAAA")],
  ["data: base64 with line breaks", () => new Kiv.Image("data:;base64,AA\r\nAA")],
  ["data: base64 with a space", () => new Kiv.Image("data:;base64,AA AA")],
  ["data: url-safe alphabet", () => new Kiv.Image("data:;base64,-_-_")],
  ["ArrayBuffer", () => new Kiv.Image(new ArrayBuffer(8))],
  ["Uint8Array", () => new Kiv.Image(new Uint8Array(8))],
  ["DataView", () => new Kiv.Image(new DataView(new ArrayBuffer(8)))],
  ["resizable ArrayBuffer", () => new Kiv.Image(new ArrayBuffer(8, { maxByteLength: 16 }))],
  ["view of a resizable buffer", () => new Kiv.Image(new Uint8Array(new ArrayBuffer(8, { maxByteLength: 16 })))],
  ["view of a shared buffer", () => new Kiv.Image(new Uint8Array(new SharedArrayBuffer(8)))],
  ["slice of a resizable buffer", () => new Kiv.Image(new ArrayBuffer(8, { maxByteLength: 16 }).slice())],
  ["Blob", () => new Kiv.Image(new Blob(["abc"]))],
  ["empty Blob", () => new Kiv.Image(new Blob([]))],
  ["File", () => new Kiv.Image(new File(["abc"], "a.png"))],
  ["Kiv.file", () => new Kiv.Image(Kiv.file("missing.png"))],
  ["options getter throws", () => new Kiv.Image("x.png", { get maxPixels() { throw new Error("getter"); } })],
  ["options not an object", () => new Kiv.Image("x.png", 5)],
  ["Blob.prototype.image", () => new Blob(["abc"]).image()],
  ["Blob.prototype.image options first", () => new Blob(["abc"]).image({ get maxPixels() { throw new Error("read first"); } })],
];
for (const [label, make] of rows)
  show(label, make);

show("called without new", () => Kiv.Image("x.png"));
for (const member of ["bytes", "resize", "metadata"]) {
  try {
    Kiv.Image.prototype[member].call({});
  } catch (error) {
    console.log("foreign receiver", member, "->", error.name, error.code);
  }
}
try {
  Blob.prototype.image.call({});
} catch (error) {
  console.log("Blob.prototype.image on a foreign receiver ->", error.name, error.code);
}
const prototype = Kiv.Image.prototype;
console.log(Object.getOwnPropertyNames(prototype).filter(name => name !== "constructor").sort().map(name => {
  const descriptor = Object.getOwnPropertyDescriptor(prototype, name);
  return typeof descriptor.value === "function" ? `${name}/${descriptor.value.length}` : name;
}).join(" "));
console.log(["backend", "clipboardChangeCount", "fromClipboard", "hasClipboardImage"].map(name => name + ":" + typeof Kiv.Image[name]).join(" "));
console.log("clipboard", Kiv.Image.fromClipboard(), Kiv.Image.hasClipboardImage(), Kiv.Image.clipboardChangeCount());

// Image.backend: "system" by default, "kiv" or "system" on request, anything else refused.
console.log("backend", Kiv.Image.backend);
for (const value of ["kiv", "system", "other", 1, new String("kiv")]) {
  try {
    Kiv.Image.backend = value;
    console.log("backend =", JSON.stringify(value), "->", Kiv.Image.backend);
  } catch (error) {
    console.log("backend =", JSON.stringify(value), "->", error.message);
  }
}
