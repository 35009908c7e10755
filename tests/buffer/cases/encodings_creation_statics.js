// Encoding names, byte lengths and conversions; the constructor's dispatch; alloc, allocUnsafe,
// compare, concat and copyBytesFrom with their errors.
// Each line prints a label and the result (bytes as <a,b>) or the error's name, code and message.
const show = (label, f) => {
  let out;
  try { const v = f(); out = Buffer.isBuffer(v) ? `<${[...v].join(",")}>` : typeof v === "string" ? JSON.stringify(v) : String(v); }
  catch (e) { out = `${e.name} ${e.code} ${e.message.split(". Received")[0]}`; }
  console.log(label + ": " + out);
};
// encodings
for (const n of ["UTF-8", "Binary", "utf-16le", "buffer", "utf16-le", "", 1, "ucs-2", "BASE64URL", "hex", "latin1", "ascii"]) show("isEncoding " + n, () => Buffer.isEncoding(n));
show("bl aGk=", () => Buffer.byteLength("aGk=", "base64"));
show("bl aGk", () => Buffer.byteLength("aGk", "base64"));
show("bl abc hex", () => Buffer.byteLength("abc", "hex"));
show("bl e9", () => Buffer.byteLength("\u00e9"));
show("bl emoji", () => Buffer.byteLength("\u{1F600}"));
show("bl d800", () => Buffer.byteLength("\ud800"));
show("bl nope", () => Buffer.byteLength("abc", "nope"));
show("bl none", () => Buffer.byteLength());
show("bl obj", () => Buffer.byteLength({}));
show("bl ab", () => Buffer.byteLength(new ArrayBuffer(7)));
show("bl u16", () => Buffer.byteLength(new Uint16Array(3)));
show("b64 nl", () => Buffer.from("aGk=\n", "base64"));
show("b64 sp", () => Buffer.from("a G k", "base64"));
show("b64 twice", () => Buffer.from("aGk=aGk=", "base64"));
show("b64 url", () => Buffer.from("-_-_", "base64"));
show("b64 std", () => Buffer.from("+/+/", "base64"));
show("b64 one", () => Buffer.from("a", "base64"));
for (const h of ["0g1f", "1f0g", "abc", "AbCd"]) show("hex " + h, () => Buffer.from(h, "hex"));
show("latin1 141", () => Buffer.from("\u0141", "latin1"));
show("ascii e9", () => Buffer.from("\u00e9", "ascii"));
show("utf8 fffe41", () => Buffer.from([0xff, 0xfe, 0x41]).toString());
show("utf8 e282", () => Buffer.from([0xe2, 0x82]).toString());
show("utf16 abc", () => Buffer.from([0x61, 0x62, 0x63]).toString("utf16le").charCodeAt(0));
show("ascii e9 dec", () => Buffer.from([0xe9]).toString("ascii"));
show("fbff b64", () => Buffer.from([0xfb, 0xff]).toString("base64"));
show("fbff b64url", () => Buffer.from([0xfb, 0xff]).toString("base64url"));
show("alloc ab", () => Buffer.alloc(5, "ab"));
show("alloc euro", () => Buffer.alloc(2, "\u20ac"));
show("alloc e9 utf8 1", () => Buffer.alloc(1, "\u00e9"));
show("alloc e9 ascii", () => Buffer.alloc(4, "\u00e9", "ascii"));
// constructor
show("new 5", () => new Buffer(5)); show("B 5", () => Buffer(5));
show("B 5 utf8", () => Buffer(5, "utf8")); show("B 5.7", () => Buffer(5.7));
show("B -1", () => Buffer(-1)); show("B 2^32+1", () => Buffer(2 ** 32 + 1)); show("B NaN", () => Buffer(NaN)); show("B -0", () => Buffer(-0));
show("B undefined", () => Buffer(undefined)); show("B null", () => Buffer(null)); show("B true", () => Buffer(true));
show("u16", () => new Buffer(new Uint16Array([1, 257, 65535])));
const ab = new ArrayBuffer(4);
show("ab 2", () => { const b = new Buffer(ab, 2); b[0] = 9; return new Uint8Array(ab)[2] + "," + b.length; });
show("ab 4", () => new Buffer(ab, 4).length); show("ab 5", () => new Buffer(ab, 5)); show("ab -5", () => new Buffer(ab, -5).length);
show("ab len", () => new Buffer(ab, 1, 4));
show("str 123", () => new Buffer("abc", 123)); show("str nope", () => new Buffer("abc", "nope")); show("String obj", () => new Buffer(new String("hi")));
show("arr", () => new Buffer([1, "2", 300, -1, null]));
show("from json", () => Buffer.from({ type: "Buffer", data: [1, 2] }));
show("from len0", () => Buffer.from({ length: 0 })); show("from len3s", () => Buffer.from({ length: "3" })); show("from 5", () => Buffer.from(5));
show("poolSize", () => Buffer.poolSize);
show("toStringTag", () => Object.prototype.toString.call(Buffer.alloc(1)));
show("ctor", () => Buffer.prototype.constructor === Buffer); show("proto", () => Object.getPrototypeOf(Buffer) === Uint8Array);
show("aliases", () => [Buffer.prototype.toLocaleString === Buffer.prototype.toString, Buffer.prototype.readUint8 === Buffer.prototype.readUInt8, Buffer.prototype.slice !== Buffer.prototype.subarray].join());
class B extends Buffer {}
show("subclass", () => Object.getPrototypeOf(new B(3)) === Buffer.prototype);
// statics
show("alloc 0 nope", () => Buffer.alloc(0, "zz", "nope")); show("alloc 3 nope", () => Buffer.alloc(3, "zz", "nope")); show("alloc enc 5", () => Buffer.alloc(3, "a", 5));
for (const f of [257, -1, 1.9, true, undefined]) show("alloc fill " + f, () => Buffer.alloc(4, f));
show("alloc u16", () => Buffer.alloc(5, new Uint16Array([0x0201]))); show("alloc u8 0", () => Buffer.alloc(5, new Uint8Array(0)));
show("alloc empty str", () => Buffer.alloc(3, ""));
show("allocUnsafe 2^32+1", () => Buffer.allocUnsafe(2 ** 32 + 1)); show("allocUnsafe '5'", () => Buffer.allocUnsafe("5"));
show("new alloc", () => new Buffer.alloc(2)); show("new concat", () => new Buffer.concat([]));
show("cmp u16", () => Buffer.compare(new Uint16Array([1]), Buffer.from([1, 0]))); show("cmp short", () => Buffer.compare(Buffer.from([1]), Buffer.from([1, 0])));
show("cmp bad", () => Buffer.compare(1, Buffer.alloc(1)));
show("concat()", () => Buffer.concat()); show("concat [] 10", () => Buffer.concat([], 10));
const b12 = Buffer.from([1, 2]);
show("concat 4", () => Buffer.concat([b12], 4)); show("concat 1", () => Buffer.concat([b12], 1)); show("concat u16", () => Buffer.concat([new Uint16Array(1)]));
show("concat -0.5", () => Buffer.concat([b12], -0.5)); show("concat -1", () => Buffer.concat([b12], -1)); show("concat '3'", () => Buffer.concat([b12], "3"));
show("concat notarr", () => Buffer.concat("x"));
show("cbf 1 1", () => Buffer.copyBytesFrom(new Uint16Array([1, 2, 3]), 1, 1)); show("cbf 5", () => Buffer.copyBytesFrom(new Uint16Array([1, 2]), 5)); show("cbf -1", () => Buffer.copyBytesFrom(new Uint16Array([1]), -1));
show("cbf bad", () => Buffer.copyBytesFrom([1]));
// concat of lists either side of 64 items, and which of two faulty items is reported.
{
  const parts = (n) => Array.from({ length: n }, (_, i) => Buffer.from([i & 0xff]));
  for (const n of [63, 64, 65, 200])
    show(`concat ${n}`, () => { const out = Buffer.concat(parts(n)); return out.length === n && out.every((x, i) => x === (i & 0xff)) ? "ok" : "wrong"; });
  for (const n of [64, 65]) {
    const list = parts(n); list[n - 1] = "x";
    show(`concat ${n} last bad`, () => Buffer.concat(list));
  }
  const detached = new ArrayBuffer(4), gone = new Uint8Array(detached);
  structuredClone(detached, { transfer: [detached] });
  show("concat detached then bad", () => Buffer.concat([gone, 1]));
  show("concat bad then detached", () => Buffer.concat([1, gone]));
  // A proxy of an array is an array: its items come through its traps.
  show("concat proxy", () => Buffer.concat(new Proxy([Buffer.from([1]), new Uint8Array([2, 3])], {})));
  show("concat proxy 70", () => Buffer.concat(new Proxy(parts(70), {})).length);
  show("concat proxy bad", () => Buffer.concat(new Proxy([Buffer.from([1]), "x"], {})));
  show("concat proxy object", () => Buffer.concat(new Proxy({ length: 1, 0: Buffer.from([1]) }, {})));
}
// The edges of the size, offset and length checks: fractions, signed zero, infinities and the bounds.
for (const v of [-0, 1e-300, 7.9, 2 ** 32 + 0.5, Infinity, -Infinity, NaN, null]) {
  show("alloc size " + v, () => Buffer.alloc(v).length);
  show("allocUnsafe size " + v, () => Buffer.allocUnsafe(v).length);
}
for (const v of [-0, 1.5, 3, 4, Infinity, NaN, 2 ** 53 - 1, 2 ** 53, "1"]) {
  show("cbf offset " + v, () => Buffer.copyBytesFrom(new Uint8Array(4), v).length);
  show("cbf length " + v, () => Buffer.copyBytesFrom(new Uint8Array(4), 0, v).length);
  show("write offset " + v, () => Buffer.alloc(4).write("ab", v));
}
// Concatenated parts of 2 KB and more, at every place in a 64-byte line against the result's.
{
  const big = Buffer.alloc(70000);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 8)) & 255;
  for (const [lead, start, length] of [[0, 0, 2048], [1, 0, 2047], [1, 1, 2049], [16, 0, 65536], [3, 5, 4099], [0, 63, 69937], [7, 40, 200], [64, 1, 10000]]) {
    show(`concat lines ${lead} ${start} ${length}`, () => {
      const part = big.subarray(start, start + length);
      const joined = Buffer.concat([Buffer.alloc(lead, 9), part, part, Buffer.from([5])]);
      let same = joined.length === lead + 2 * length + 1 && joined[joined.length - 1] === 5;
      for (let i = 0; i < length && same; i++) same = joined[lead + i] === part[i] && joined[lead + length + i] === part[i];
      return same;
    });
  }
}
