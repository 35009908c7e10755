// Large results of TextEncoder.encode and Buffer: bytes, lengths and kinds, at sizes around the
// size from which they are made in kept memory (2 MiB), and after that memory was used before.
const { createHash } = require("crypto");
const MiB = 1 << 20;
const digest = (bytes) => createHash("sha256").update(bytes).digest("hex").slice(0, 16);
const long = (unit, units) => unit.repeat(Math.ceil(units / unit.length)).slice(0, units);
// Node keeps a spaced base64 result in a larger buffer; kiv's is exact. Both hold the bytes.
const describe = (name, bytes, exact = true) => {
  const kind = Object.prototype.toString.call(bytes) + (Buffer.isBuffer(bytes) ? " Buffer" : "");
  const room = exact ? bytes.buffer.byteLength : bytes.buffer.byteLength >= bytes.length;
  console.log(name, bytes.length, bytes.byteOffset, room, kind, digest(bytes));
};
const enc = new TextEncoder();
const sizes = [2 * MiB - 1, 2 * MiB, 2 * MiB + 1, 3 * MiB + 5, 10 * MiB];
for (let round = 0; round < 2; round++) {
  for (const size of sizes) {
    const ascii = long("plain ascii text, ", size);
    const latin1 = long("café crème brûlée ", size);
    const cjk = long("日本語のテキスト", Math.ceil(size / 3));
    const lone = "x".repeat(size - 1) + "\ud800";
    describe(`encode ascii ${size}`, enc.encode(ascii));
    describe(`encode latin1 ${size}`, enc.encode(latin1));
    describe(`encode cjk ${size}`, enc.encode(cjk));
    describe(`encode lone ${size}`, enc.encode(lone));
    describe(`from utf8 ${size}`, Buffer.from(cjk));
    describe(`from latin1 ${size}`, Buffer.from(latin1, "latin1"));
    describe(`from ucs2 ${size}`, Buffer.from(ascii.slice(0, size >> 1), "ucs2"));
    const bytes = Buffer.from(ascii);
    describe(`from base64 ${size}`, Buffer.from(bytes.toString("base64"), "base64"));
    describe(`from base64 spaced ${size}`, Buffer.from(bytes.toString("base64").replace(/(.{76})/g, "$1\n"), "base64"), false);
    describe(`from hex ${size}`, Buffer.from(bytes.toString("hex"), "hex"));
    describe(`alloc fill ${size}`, Buffer.alloc(size, "ab"));
    describe(`concat ${size}`, Buffer.concat([bytes, bytes.subarray(0, 99)]));
    const unsafe = Buffer.allocUnsafe(size).fill(7);
    describe(`allocUnsafe ${size}`, unsafe);
    // The memory stays the result's own: writes, views and a copy of its buffer.
    const result = enc.encode(ascii);
    result[0] = 0x41;
    result.fill(0x42, size - 3);
    const copy = result.buffer.slice(1, 9);
    console.log("own", result[0], result[size - 1], new Uint8Array(copy).join(","), new DataView(result.buffer).getUint8(2));
  }
}
