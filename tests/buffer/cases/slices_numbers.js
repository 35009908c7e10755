// The per-encoding slices and writes, the 64-bit writes, the numeric readers and writers written in
// script, toJSON, the accessors and node:buffer's own exports.
// Each line prints a label and the result (bytes as <a,b>) or the error's name, code and message.
const show = (label, f) => {
  let out;
  try { const v = f(); out = Buffer.isBuffer(v) ? `<${[...v].join(",")}>` : typeof v === "string" ? JSON.stringify(v) : typeof v === "bigint" ? v + "n" : typeof v === "object" && v ? JSON.stringify(v) : String(v); }
  catch (e) { out = `${e.name} ${e.code} ${e.message.split(". Received")[0]}`; }
  console.log(label + ": " + out);
};
const abc = Buffer.from("abc");
show("hexSlice u16", () => Buffer.prototype.hexSlice.call(new Uint16Array([0x0102]))); show("utf8Slice {}", () => Buffer.prototype.utf8Slice.call({}));
show("l1 1", () => abc.latin1Slice(1)); show("l1 2 1", () => abc.latin1Slice(2, 1)); show("l1 -1", () => abc.latin1Slice(-1)); show("l1 0 4", () => abc.latin1Slice(0, 4));
show("l1 4", () => abc.latin1Slice(4)); show("l1 empty -1", () => Buffer.alloc(0).latin1Slice(-1)); show("l1 0.9 2.9", () => abc.latin1Slice(0.9, 2.9));
const w = (n, f) => { const x = Buffer.alloc(n); const r = f(x); return r + ";" + [...x]; };
show("u8w ab 1", () => w(4, (x) => x.utf8Write("ab", 1))); show("u8w ab 5", () => w(4, (x) => x.utf8Write("ab", 5))); show("u8w abcd 1 4", () => w(4, (x) => x.utf8Write("abcd", 1, 4)));
show("u8w NaN 2", () => w(4, (x) => x.utf8Write("abcd", NaN, 2))); show("u8w 12", () => w(4, (x) => x.utf8Write(12)));
show("u8w e9 1", () => w(1, (x) => x.utf8Write("\u00e9"))); show("u8w ae9 2", () => w(2, (x) => x.utf8Write("a\u00e9"))); show("u8w a d800", () => w(4, (x) => x.utf8Write("a\ud800")));
show("u8w dc00", () => w(3, (x) => x.utf8Write("\udc00"))); show("u8w d800", () => w(3, (x) => x.utf8Write("\ud800"))); show("u8w euro 2", () => w(2, (x) => x.utf8Write("\u20ac")));
show("ucs2w 3", () => w(3, (x) => x.ucs2Write("ab"))); show("ucs2w 4", () => w(4, (x) => x.ucs2Write("ab")));
show("asciiw e9", () => w(2, (x) => x.asciiWrite("\u00e9"))); show("latin1w e9", () => w(2, (x) => x.latin1Write("\u00e9")));
show("hexw 01zz02", () => w(4, (x) => x.hexWrite("01zz02"))); show("hexw 1 0102", () => w(1, (x) => x.hexWrite("0102"))); show("hexw abc", () => w(4, (x) => x.hexWrite("abc")));
show("b64w", () => w(2, (x) => x.base64Write("AAECAw==")));
show("wbi -1", () => w(8, (x) => x.writeBigInt64LE(-1n))); show("wbi BE 1", () => w(8, (x) => x.writeBigInt64BE(1n))); show("wbi 2^63", () => w(8, (x) => x.writeBigInt64LE(2n ** 63n)));
show("wbu -1", () => w(8, (x) => x.writeBigUInt64LE(-1n))); show("wbu max", () => w(8, (x) => x.writeBigUInt64LE(2n ** 64n - 1n))); show("wbi 1", () => w(8, (x) => x.writeBigInt64LE(1)));
show("wbi 7", () => w(7, (x) => x.writeBigInt64LE(0n))); show("wbi 16 9", () => w(16, (x) => x.writeBigInt64LE(0n, 9))); show("wbi 16 -1", () => w(16, (x) => x.writeBigInt64LE(0n, -1)));
show("wbi 1.5", () => w(16, (x) => x.writeBigInt64LE(0n, 1.5))); show("wbi '1'", () => w(16, (x) => x.writeBigInt64LE(0n, "1"))); show("wbi 8", () => w(16, (x) => x.writeBigInt64LE(0n, 8)).split(";")[0]);
show("wbi 7 val", () => w(7, (x) => x.writeBigInt64LE(1)));
show("wbu alias", () => Buffer.prototype.writeBigUint64LE === Buffer.prototype.writeBigUInt64LE);
// readers/writers
const r = Buffer.from([0xff, 0xff, 0xfe, 1, 2, 3]);
show("readUInt8()", () => r.readUInt8()); show("rU16LE last", () => r.readUInt16LE(r.length - 1)); show("rU16LE 1b", () => Buffer.alloc(1).readUInt16LE(0));
show("readIntBE 3", () => r.readIntBE(0, 3)); show("readUIntBE 3", () => r.readUIntBE(0, 3)); show("readIntLE 6", () => Buffer.alloc(6, 0xff).readIntLE(0, 6));
show("readIntBE(0)", () => r.readIntBE(0)); show("readIntBE 0 7", () => r.readIntBE(0, 7)); show("readIntBE u 2", () => r.readIntBE(undefined, 2));
show("readUIntLE 5", () => r.readUIntLE(1, 5)); show("readIntLE 5", () => r.readIntLE(0, 5)); show("readUIntBE 6", () => r.readUIntBE(0, 6)); show("readIntBE 6", () => r.readIntBE(0, 6));
show("readIntLE 3", () => r.readIntLE(0, 3)); show("readUIntLE 3", () => r.readUIntLE(0, 3)); show("readIntBE 5", () => r.readIntBE(0, 5));
show("wU8 256", () => w(2, (x) => x.writeUInt8(256, 0))); show("wU8 NaN", () => w(2, (x) => x.writeUInt8(NaN, 0))); show("wI16LE 1.9", () => w(2, (x) => x.writeInt16LE(1.9, 0)));
show("wUIntBE 2^40", () => w(6, (x) => x.writeUIntBE(2 ** 40, 0, 6))); show("wIntLE -1 5", () => w(5, (x) => x.writeIntLE(-1, 0, 5))); show("wUIntBE 1 7", () => w(7, (x) => x.writeUIntBE(1, 0, 7)));
show("wIntBE 3", () => w(3, (x) => x.writeIntBE(-2, 0, 3))); show("wUIntLE 3", () => w(3, (x) => x.writeUIntLE(0x123456, 0, 3))); show("wIntLE 6", () => w(6, (x) => x.writeIntLE(-2, 0, 6)));
show("wUIntBE 5 big", () => w(5, (x) => x.writeUIntBE(2 ** 40, 0, 5))); show("wIntBE 5 big", () => w(5, (x) => x.writeIntBE(2 ** 39, 0, 5)));
show("wI32 range", () => w(4, (x) => x.writeInt32LE(2 ** 31))); show("wU16 offset", () => w(4, (x) => x.writeUInt16BE(1, 3))); show("wU16 off str", () => w(4, (x) => x.writeUInt16BE(1, "1")));
show("wDouble str", () => w(8, (x) => x.writeDoubleLE("1.5"))); show("rInt32", () => Buffer.from([1, 0, 0, 0]).readInt32()); show("wUint16 alias", () => Buffer.prototype.writeUint16 === Buffer.prototype.writeUInt16);
show("rFloatBE", () => Buffer.from([0x3f, 0x80, 0, 0]).readFloatBE()); show("rDoubleLE off", () => Buffer.alloc(8).readDoubleLE(1)); show("rBigU64BE", () => Buffer.alloc(8, 1).readBigUInt64BE());
show("rBigI64", () => Buffer.alloc(8, 0xff).readBigInt64()); show("rU32 1.5", () => Buffer.alloc(8).readUInt32LE(1.5)); show("rU8 '0'", () => Buffer.alloc(8).readUInt8("0"));
show("wFloat off", () => w(4, (x) => x.writeFloatBE(1, 1))); show("wInt8 -129", () => w(1, (x) => x.writeInt8(-129)));
show("toJSON", () => Buffer.from([1, 2, 3]).toJSON()); show("from json empty", () => Buffer.from({ type: "Buffer", data: [] }));
show("from len x", () => Buffer.from({ length: "x" })); show("from String", () => Buffer.from(new String("ab")).equals(Buffer.from("ab")));
show("isBuffer u8", () => Buffer.isBuffer(new Uint8Array(1))); show("offset getter", () => Object.getOwnPropertyDescriptor(Buffer.prototype, "offset").get.call({}));
show("parent", () => Buffer.alloc(2).parent instanceof ArrayBuffer); show("offset", () => Buffer.from(new ArrayBuffer(8), 3).offset);
const m = require("buffer");
show("mod keys", () => Object.keys(m).sort().join());
show("SlowBuffer", () => [m.SlowBuffer(4).length, new m.SlowBuffer(2).length, m.SlowBuffer.name, m.SlowBuffer.length].join());
show("kStringMaxLength", () => [m.kStringMaxLength, m.constants.MAX_LENGTH, m.constants.MAX_STRING_LENGTH].join());
show("isAscii", () => [m.isAscii(Buffer.from("abc")), m.isAscii(Buffer.from("\u00e9")), m.isUtf8(Buffer.from([0xc3, 0xa9])), m.isUtf8(Buffer.from([0xff])), m.isUtf8(new ArrayBuffer(2))].join());
show("isAscii bad", () => m.isAscii("x"));
