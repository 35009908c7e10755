// readFileSync and writeFileSync of a path, the calls that read into the result and write from the
// data in place: text in every encoding around the sizes where the reading changes (empty, the
// 16 KB kept on the stack, larger), files of no stated size, each kind of data written, the mode of
// a file a read creates, and the errors in node's order.
const fs = require("fs");
const path = require("path");
const crypto = require("crypto");
const dir = fs.mkdtempSync(path.join(require("os").tmpdir(), "fs-whole-"));
const file = (name) => path.join(dir, name);
const digest = (value) => crypto.createHash("sha256").update(value).digest("hex").slice(0, 16);
const show = (e) => `${e.code} ${e.syscall ?? ""}`.trim();

// Contents: ASCII, UTF-8 of two, three and four bytes a character, bytes that are no UTF-8.
const contents = {
  empty: Buffer.alloc(0),
  ascii: Buffer.from("plain text\n".repeat(100)),
  utf8: Buffer.from("é€😀 ".repeat(50)),
  invalid: Buffer.from([0x61, 0xff, 0xc3, 0x28, 0xe2, 0x82, 0x62, 0xf0, 0x9f, 0x98]),
  stack: Buffer.alloc(16384, "ab"),
  past_stack: Buffer.concat([Buffer.alloc(16383, "x"), Buffer.from("é")]),
  large: Buffer.alloc(1 << 20, "0123456789€"),
};
const encodings = ["utf8", "latin1", "ascii", "hex", "base64", "base64url", "ucs2"];
for (const [name, bytes] of Object.entries(contents)) {
  fs.writeFileSync(file(name), bytes);
  const row = encodings.map((encoding) => {
    const text = fs.readFileSync(file(name), encoding);
    return `${encoding} ${text.length} ${digest(text)}`;
  });
  console.log(name, fs.readFileSync(file(name)).equals(bytes), row.join(", "));
}

// A file of no stated size is read to its end.
const status = fs.readFileSync("/proc/self/status", "utf8");
console.log("proc", status.startsWith("Name:"), status.endsWith("\n"));

// Each kind of data written, read back as bytes.
const written = {
  buffer: Buffer.from("bytes"),
  ascii: "text",
  latin1: "café ".repeat(10),
  two_byte: "€ and 😀",
  lone_surrogate: "a\ud800b",
  empty: "",
  uint16: new Uint16Array([0x6968, 0x2121]),
  data_view: new DataView(new TextEncoder().encode("view of bytes").buffer, 8, 5),
};
for (const [name, data] of Object.entries(written)) {
  fs.writeFileSync(file("w-" + name), data);
  console.log("write", name, fs.readFileSync(file("w-" + name)).toString("hex"));
}
fs.writeFileSync(file("w-ascii"), "more", { flag: "a" });
console.log("append", fs.readFileSync(file("w-ascii"), "utf8"));

// A flag that creates the file read creates it as writeFileSync would, readable and writable.
for (const [name, options] of [["bytes", { flag: "a+" }], ["text", { flag: "a+", encoding: "utf8" }]]) {
  fs.readFileSync(file("created-" + name), options);
  console.log("created by read", name, (fs.statSync(file("created-" + name)).mode & 0o777) === (0o666 & ~process.umask()));
}

// Options are read from the object as given: inherited ones count, a missing or undefined one is
// the call's default, and the encoding of written text is applied to it.
const optionCases = [
  ["flag undefined", { flag: undefined }],
  ["encoding undefined", { encoding: undefined }],
  ["encoding null", { encoding: null }],
  ["mode undefined", { mode: undefined }],
  ["inherited encoding", Object.create({ encoding: "utf8" })],
  ["latin1 in object", { encoding: "latin1" }],
  ["hex in object", { encoding: "hex" }],
  ["buffer", { encoding: "buffer" }],
];
for (const [name, options] of optionCases) {
  try {
    fs.writeFileSync(file("options"), "6869é", options);
    const back = fs.readFileSync(file("options"), options);
    console.log("options", name, typeof back === "string" ? back : back.toString("hex"));
  } catch (e) {
    console.log("options", name, e.code);
  }
}

// Errors: the encoding is checked before the path, the open fails before any read.
const failures = [
  ["missing", () => fs.readFileSync(file("none"), "utf8")],
  ["folder", () => fs.readFileSync(dir, "utf8")],
  ["folder bytes", () => fs.readFileSync(dir)],
  ["bad encoding", () => fs.readFileSync(file("none"), "no-such")],
  ["bad encoding in object", () => fs.readFileSync(file("a\0b"), { encoding: "no-such" })],
  ["bad signal", () => fs.readFileSync(file("none"), { signal: 1 })],
  ["bad flag", () => fs.readFileSync(file("none"), { flag: "no-such" })],
  ["flag in object", () => fs.readFileSync(file("none"), { flag: "r" })],
  ["null byte", () => fs.readFileSync(file("a\0b"), "utf8")],
  ["write to folder", () => fs.writeFileSync(dir, "x")],
  ["write to missing folder", () => fs.writeFileSync(file("none/x"), Buffer.from("x"))],
];
for (const [name, call] of failures) {
  try {
    call();
    console.log(name, "no error");
  } catch (e) {
    console.log(name, show(e));
  }
}
fs.rmSync(dir, { recursive: true });
