// node:buffer: Buffer's statics and methods over every encoding, the reads and writes of each
// width with their range errors, and the module's helpers.
const buffer = require("buffer");
const { Buffer } = buffer;
const rows = {};
const encodings = ["utf8", "utf-8", "utf16le", "ucs2", "latin1", "binary", "ascii", "base64", "base64url", "hex"];
const text = "héllo €😀 \u0000\uD800";
for (const encoding of encodings) {
  rows[`Buffer.from string ${encoding}`] = () => Buffer.from(text, encoding);
  rows[`Buffer#toString ${encoding}`] = () => Buffer.from([0x68, 0xC3, 0xA9, 0xFF, 0x00, 0xE2, 0x82, 0xAC, 0x80, 0x7F, 0x3D]).toString(encoding);
  rows[`Buffer.byteLength ${encoding}`] = () => Buffer.byteLength(text, encoding);
  rows[`Buffer#write ${encoding}`] = () => { const b = Buffer.alloc(8); return [b.write("aé€z", 1, encoding), b]; };
}
rows["Buffer.from base64 loose"] = () => [Buffer.from("aGk=\n ZA", "base64"), Buffer.from("a-_b", "base64"), Buffer.from("aGk", "base64url"), Buffer.from("%%aGk", "base64")];
rows["Buffer.from hex odd"] = () => [Buffer.from("abc", "hex"), Buffer.from("zz11", "hex"), Buffer.from("11zz22", "hex")];
rows["Buffer.from array"] = () => Buffer.from([1, 256, -1, 1.7, "2", null, "x"]);
rows["Buffer.from arrayBuffer slice"] = () => Buffer.from(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2);
rows["Buffer.from arrayBuffer out of range"] = () => Buffer.from(new ArrayBuffer(2), 3);
rows["Buffer.from arrayBuffer bad length"] = () => Buffer.from(new ArrayBuffer(2), 0, 5);
rows["Buffer.from buffer copies"] = () => { const a = Buffer.from("ab"); const b = Buffer.from(a); b[0] = 0; return [a, b]; };
rows["Buffer.from object valueOf"] = () => Buffer.from({ valueOf() { return "vo"; } });
rows["Buffer.from toPrimitive"] = () => Buffer.from({ [Symbol.toPrimitive]() { return "tp"; } }, "utf8");
rows["Buffer.from array-like"] = () => Buffer.from({ length: 2, 0: 5, 1: 6 });
rows["Buffer.from Buffer JSON"] = () => Buffer.from({ type: "Buffer", data: [1, 2] });
rows["Buffer.from number"] = () => Buffer.from(5);
rows["Buffer.from nothing"] = () => Buffer.from();
rows["Buffer.from bad encoding"] = () => Buffer.from("x", "nope");
rows["Buffer.from typed array"] = () => Buffer.from(new Uint16Array([0x102, 0x304]));
rows["Buffer.alloc"] = () => [Buffer.alloc(3), Buffer.alloc(3, 1), Buffer.alloc(5, "ab"), Buffer.alloc(4, "aGk=", "base64"), Buffer.alloc(2, Buffer.from([9])), Buffer.alloc(0, "x")];
rows["Buffer.alloc bad size"] = () => [-1, "3", NaN, 2 ** 53].map((n) => { try { return Buffer.alloc(n).length; } catch (e) { return [e.name, e.code, e.message]; } });
// How a received string is quoted in the message: raw in apostrophes, as JSON when it holds one.
rows["Buffer.alloc bad size strings"] = () => ["a".repeat(40), "it's", 'say "hi"', `both ' and "`, "nul\0x\n\t", "x".repeat(20) + "'\n\u0001", "back\\slash'", "\ud800'"].map((n) => { try { return Buffer.alloc(n).length; } catch (e) { return [e.code, e.message]; } });
rows["Buffer.alloc bad fill"] = () => Buffer.alloc(2, "zz", "hex");
rows["Buffer.allocUnsafe"] = () => [Buffer.allocUnsafe(3).length, Buffer.allocUnsafe(0).length];
rows["Buffer.allocUnsafe bad"] = () => Buffer.allocUnsafe(-5);
rows["Buffer.allocUnsafeSlow"] = () => Buffer.allocUnsafeSlow(4).length;
rows["Buffer.allocUnsafeSlow bad"] = () => Buffer.allocUnsafeSlow("1");
rows["Buffer.byteLength views"] = () => [Buffer.byteLength(new Uint32Array(3)), Buffer.byteLength(new ArrayBuffer(7)), Buffer.byteLength(new DataView(new ArrayBuffer(2)))];
rows["Buffer.byteLength bad"] = () => Buffer.byteLength(5);
rows["Buffer.compare"] = () => [Buffer.compare(Buffer.from("a"), Buffer.from("b")), Buffer.compare(Buffer.from("b"), Buffer.from("a")), Buffer.compare(Buffer.from("ab"), Buffer.from("ab")), Buffer.compare(new Uint8Array([1]), Buffer.from([1, 2]))];
rows["Buffer.compare bad"] = () => Buffer.compare("a", Buffer.from("a"));
rows["Buffer.concat"] = () => [Buffer.concat([Buffer.from("a"), new Uint8Array([98])]), Buffer.concat([Buffer.from("abc")], 2), Buffer.concat([Buffer.from("a")], 3), Buffer.concat([])];
rows["Buffer.concat bad"] = () => Buffer.concat([Buffer.from("a"), "b"]);
rows["Buffer.concat bad list"] = () => Buffer.concat("ab");
rows["Buffer.copyBytesFrom"] = () => [Buffer.copyBytesFrom(new Uint16Array([1, 2, 3]), 1, 1), Buffer.copyBytesFrom(new Uint8Array([1, 2]))];
rows["Buffer.copyBytesFrom bad"] = () => Buffer.copyBytesFrom([1]);
rows["Buffer.isBuffer"] = () => [Buffer.isBuffer(Buffer.alloc(1)), Buffer.isBuffer(new Uint8Array(1)), Buffer.isBuffer(null)];
rows["Buffer.isEncoding"] = () => ["utf8", "UTF-8", "Hex", "buffer", "", null, "ucs-2", "latin1", "base64URL"].map((e) => Buffer.isEncoding(e));
rows["Buffer.of"] = () => Buffer.of(1, 2, 300);
rows["Buffer.poolSize"] = () => Buffer.poolSize;
const sample = () => Buffer.from([0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF0, 0xFF]);
const reads = ["readUInt8", "readInt8", "readUInt16LE", "readUInt16BE", "readInt16LE", "readInt16BE", "readUInt32LE", "readUInt32BE", "readInt32LE", "readInt32BE",
  "readFloatLE", "readFloatBE", "readDoubleLE", "readDoubleBE", "readBigUInt64LE", "readBigUInt64BE", "readBigInt64LE", "readBigInt64BE",
  "readUint8", "readUint16LE", "readUint16BE", "readUint32LE", "readUint32BE", "readBigUint64LE", "readBigUint64BE"];
for (const name of reads) {
  rows[`Buffer#${name}`] = () => [sample()[name](), sample()[name](2)];
  rows[`Buffer#${name} out of range`] = () => sample()[name](9);
  rows[`Buffer#${name} bad offset`] = () => sample()[name](1.5);
  rows[`Buffer#${name} string offset`] = () => sample()[name]("1");
}
for (const name of ["readUIntLE", "readUIntBE", "readIntLE", "readIntBE", "readUintLE", "readUintBE"]) {
  rows[`Buffer#${name}`] = () => [1, 3, 6].map((width) => sample()[name](2, width));
  rows[`Buffer#${name} bad width`] = () => sample()[name](0, 7);
  rows[`Buffer#${name} out of range`] = () => sample()[name](8, 4);
}
const writes = {
  writeUInt8: [255, 256, -1], writeInt8: [-128, 127, 128], writeUInt16LE: [65535, 65536], writeUInt16BE: [258, -1], writeInt16LE: [-32768, 40000], writeInt16BE: [-2],
  writeUInt32LE: [2 ** 32 - 1, 2 ** 32], writeUInt32BE: [1], writeInt32LE: [-(2 ** 31), 2 ** 31], writeInt32BE: [-1],
  writeFloatLE: [1.5, NaN, 1e40], writeFloatBE: [-0], writeDoubleLE: [Math.PI], writeDoubleBE: [Infinity],
  writeBigUInt64LE: [2n ** 64n - 1n, -1n, 1], writeBigUInt64BE: [5n], writeBigInt64LE: [-(2n ** 63n), 2n ** 63n], writeBigInt64BE: [-1n],
  writeUint8: [7], writeUint16LE: [7], writeUint16BE: [7], writeUint32LE: [7], writeUint32BE: [7], writeBigUint64LE: [7n], writeBigUint64BE: [7n],
};
for (const [name, values] of Object.entries(writes)) {
  for (const v of values) rows[`Buffer#${name} ${typeof v === "bigint" ? `${v}n` : Object.is(v, -0) ? "-0" : v}`] = () => { const b = Buffer.alloc(10); return [b[name](v, 1), b]; };
  rows[`Buffer#${name} out of range offset`] = () => Buffer.alloc(2)[name](typeof values[0] === "bigint" ? 1n : 1, 8);
}
for (const name of ["writeUIntLE", "writeUIntBE", "writeIntLE", "writeIntBE", "writeUintLE", "writeUintBE"]) {
  rows[`Buffer#${name}`] = () => { const b = Buffer.alloc(8); return [b[name](0x123456, 1, 3), b[name](name.includes("Int") && !name.includes("UInt") && !name.includes("Uint") ? -2 : 2, 4, 1), b]; };
  rows[`Buffer#${name} too big`] = () => Buffer.alloc(8)[name](2 ** 24, 0, 3);
  rows[`Buffer#${name} bad width`] = () => Buffer.alloc(8)[name](1, 0, 0);
}
rows["Buffer#compare ranges"] = () => { const a = Buffer.from("abcdef"), b = Buffer.from("xcdx"); return [a.compare(b, 1, 3, 2, 4), a.compare(b), a.compare(a)]; };
rows["Buffer#compare bad range"] = () => Buffer.from("ab").compare(Buffer.from("ab"), 0, 5);
rows["Buffer#compare bad target"] = () => Buffer.from("ab").compare("ab");
rows["Buffer#copy"] = () => { const t = Buffer.alloc(6, 0x2E); return [Buffer.from("abcdef").copy(t, 1, 2, 4), t, Buffer.from("ab").copy(t, 10), Buffer.from("ab").copy(t, 0, 5)]; };
rows["Buffer#copy bad"] = () => Buffer.from("ab").copy(Buffer.alloc(2), -1);
rows["Buffer#equals"] = () => [Buffer.from("a").equals(Buffer.from("a")), Buffer.from("a").equals(new Uint8Array([98]))];
rows["Buffer#equals bad"] = () => Buffer.from("a").equals("a");
rows["Buffer#fill"] = () => [Buffer.alloc(5).fill("ab", 1), Buffer.alloc(4).fill(0x101), Buffer.alloc(4).fill("€"), Buffer.alloc(3).fill(""), Buffer.alloc(4).fill("aGk=", "base64"), Buffer.alloc(3).fill(Buffer.from([1, 2]))];
rows["Buffer#fill bad hex"] = () => Buffer.alloc(3).fill("zz", "hex");
rows["Buffer#fill bad range"] = () => Buffer.alloc(3).fill(1, 0, 5);
rows["Buffer#fill bad encoding"] = () => Buffer.alloc(3).fill("a", "nope");
const haystack = () => Buffer.from("abc€abc€");
rows["Buffer#indexOf"] = () => [haystack().indexOf("c"), haystack().indexOf("c", 3), haystack().indexOf("€", -4), haystack().indexOf(0x61, 1), haystack().indexOf(Buffer.from("bc")), haystack().indexOf(""), haystack().indexOf("", 99), haystack().indexOf("YWJj", 0, "base64"), haystack().indexOf("6263", "hex"), haystack().indexOf("z")];
rows["Buffer#lastIndexOf"] = () => [haystack().lastIndexOf("abc"), haystack().lastIndexOf("abc", 5), haystack().lastIndexOf(0x62, -5), haystack().lastIndexOf(""), haystack().lastIndexOf("b", null)];
rows["Buffer#includes"] = () => [haystack().includes("€"), haystack().includes("x"), haystack().includes(97, 9)];
rows["Buffer#indexOf bad"] = () => haystack().indexOf({});
rows["Buffer#indexOf utf16le"] = () => Buffer.from("abcd", "utf16le").indexOf("cd", 0, "utf16le");
rows["Buffer#slice and subarray"] = () => { const b = Buffer.from("abcdef"); const s = b.slice(1, -1); s[0] = 0x5A; return [s, b.subarray(-2), b.subarray(4, 2), b.slice("1", "3"), b]; };
rows["Buffer#swap16"] = () => Buffer.from([1, 2, 3, 4]).swap16();
rows["Buffer#swap32"] = () => Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]).swap32();
rows["Buffer#swap64"] = () => Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]).swap64();
rows["Buffer#swap16 bad size"] = () => Buffer.from([1, 2, 3]).swap16();
rows["Buffer#swap32 bad size"] = () => Buffer.from([1, 2]).swap32();
rows["Buffer#swap64 bad size"] = () => Buffer.from([1, 2]).swap64();
rows["Buffer#toJSON"] = () => Buffer.from("ab").toJSON();
rows["Buffer#toString ranges"] = () => { const b = Buffer.from("héllo"); return [b.toString("utf8", 1, 3), b.toString(undefined, -1, 99), b.toString("hex", 3, 1), b.toString("latin1", "1")]; };
rows["Buffer#toString bad encoding"] = () => Buffer.from("a").toString("nope");
rows["Buffer#write ranges"] = () => { const b = Buffer.alloc(4); return [b.write("abcdef"), b.write("xy", 3), b.write("zz", 1, 1), b.write("€", 2), b]; };
rows["Buffer#write bad offset"] = () => Buffer.alloc(2).write("a", 5);
rows["Buffer#write bad string"] = () => Buffer.alloc(2).write(1);
rows["Buffer#inspect"] = () => [require("util").inspect(Buffer.from("abc")), require("util").inspect(Buffer.alloc(60)), require("util").inspect(Object.assign(Buffer.from("a"), { extra: 1 }))];
rows["Buffer#toLocaleString"] = () => Buffer.from("ab").toLocaleString();
rows["Buffer#readUInt8 no argument is 0"] = () => Buffer.from([9]).readUInt8();
rows["Buffer#length"] = () => Buffer.from("€").length;
rows["Buffer prototype chain"] = () => [Object.getPrototypeOf(Buffer.prototype) === Uint8Array.prototype, Buffer.alloc(1) instanceof Uint8Array, Buffer.name, Buffer.length];
rows["Buffer called"] = () => Buffer("ab");
rows["Buffer called with a number"] = () => Buffer(2);
rows["atob"] = () => [buffer.atob("aGk="), buffer.atob(" aG k= "), buffer.atob("aGk")];
rows["atob bad"] = () => buffer.atob("a");
rows["atob nothing"] = () => buffer.atob();
rows["btoa"] = () => [buffer.btoa("hi"), buffer.btoa("ÿ"), buffer.btoa(5)];
rows["btoa bad"] = () => buffer.btoa("€");
rows["isAscii"] = () => [buffer.isAscii(Buffer.from("abc")), buffer.isAscii(Buffer.from("é")), buffer.isAscii(new ArrayBuffer(1))];
rows["isAscii bad"] = () => buffer.isAscii("abc");
rows["isUtf8"] = () => [buffer.isUtf8(Buffer.from("é")), buffer.isUtf8(Buffer.from([0xC3])), buffer.isUtf8(new Uint8Array())];
rows["isUtf8 bad"] = () => buffer.isUtf8([1]);
rows["transcode"] = () => [buffer.transcode(Buffer.from("€a"), "utf8", "utf16le"), buffer.transcode(Buffer.from("é"), "utf8", "latin1"), buffer.transcode(Buffer.from("€"), "utf8", "ascii"), buffer.transcode(Buffer.from("a\0", "ucs2"), "ucs2", "utf8")];
rows["transcode bad"] = () => buffer.transcode(Buffer.from("a"), "utf8", "hex");
rows["transcode bad source"] = () => buffer.transcode("a", "utf8", "latin1");
rows["constants"] = () => [buffer.constants.MAX_LENGTH === buffer.kMaxLength, buffer.constants.MAX_STRING_LENGTH === buffer.kStringMaxLength, typeof buffer.kMaxLength];
rows["INSPECT_MAX_BYTES"] = () => buffer.INSPECT_MAX_BYTES;
rows["SlowBuffer"] = () => { const b = buffer.SlowBuffer(3); return [b.length, Buffer.isBuffer(b)]; };
rows["Blob"] = async () => { const b = new buffer.Blob(["ab", new Uint8Array([99])], { type: "Text/Plain" }); return [b.size, b.type, await b.text(), await b.slice(1, 2).text(), b.slice(-1).size, new Uint8Array(await b.arrayBuffer())]; };
rows["Blob{endings}"] = async () => [await new buffer.Blob(["a\r\nb\n"], { endings: "native" }).text(), await new buffer.Blob(["a\r\n"], { endings: "transparent" }).text()];
rows["Blob{endings} bad"] = () => new buffer.Blob([], { endings: "x" });
rows["Blob{type}"] = () => [new buffer.Blob([], { type: "a/\u0001" }).type, new buffer.Blob([], { type: "ÄB" }).type];
rows["Blob bad parts"] = () => new buffer.Blob("ab");
rows["Blob#stream"] = async () => { const chunks = []; for await (const c of new buffer.Blob(["xyz"]).stream()) chunks.push(c); return chunks; };
rows["Blob#bytes"] = () => typeof new buffer.Blob(["a"]).bytes;
rows["File"] = () => { const f = new buffer.File(["ab"], "n.txt", { type: "text/plain", lastModified: 42 }); return [f.name, f.size, f.type, f.lastModified, f instanceof buffer.Blob]; };
rows["File{lastModified} default"] = () => typeof new buffer.File([], "x").lastModified;
rows["File bad"] = () => new buffer.File([]);
rows["resolveObjectURL"] = () => [buffer.resolveObjectURL("blob:nodedata:nope"), buffer.resolveObjectURL("x")];
// Blob and File, the limits, and argument checks of the statics and methods not covered above.
const attemptBuf = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const settleBuf = (promise) => promise.then((value) => ["ok", value], (error) => [error.name, error.code, error.message]);
rows["Blob#size Blob#type"] = () => { const b = new buffer.Blob(["ab", Buffer.from("cd"), new Uint8Array([0x65])], { type: "Text/Plain" }); return [b.size, b.type, new buffer.Blob().size, new buffer.Blob([], { type: "a\u0001b" }).type]; };
rows["Blob#text Blob#arrayBuffer"] = async () => { const b = new buffer.Blob(["héllo"]); return [await b.text(), Buffer.from(await b.arrayBuffer()).toString("hex")]; };
rows["Blob#slice"] = async () => { const b = new buffer.Blob(["0123456789"]); return [await b.slice(2, 5).text(), await b.slice(-3).text(), await b.slice(5, 2).text(), b.slice(0, 1, "x/y").type, await b.slice("2").text()]; };
rows["Blob#stream"] = async () => { const chunks = []; for await (const c of new buffer.Blob(["stream"]).stream()) chunks.push(Buffer.from(c).toString()); return chunks.join(""); };
rows["Blob of a Blob"] = async () => { const inner = new buffer.Blob(["in"]); return await new buffer.Blob([inner, "-", inner]).text(); };
rows["Blob{endings}"] = async () => [await new buffer.Blob(["a\nb"], { endings: "native" }).text(), await new buffer.Blob(["a\r\nb"], { endings: "transparent" }).text()];
rows["File#name File#lastModified"] = () => { const f = new buffer.File(["x"], "a.txt", { lastModified: 42, type: "text/plain" }); return [f.name, f.lastModified, f.type, f.size, f instanceof buffer.Blob, Object.prototype.toString.call(f)]; };
rows["File{type}{endings}"] = async () => { const f = new buffer.File(["a\nb"], "n", { type: "X/Y", endings: "transparent" }); return [f.type, await f.text()]; };
rows["File missing arguments"] = () => [attemptBuf(() => new buffer.File()), attemptBuf(() => new buffer.File(["x"])).slice(0, 2)];
rows["File name conversion"] = () => [new buffer.File([], 5).name, new buffer.File([], null).name, typeof new buffer.File([], "n").lastModified];
rows["kMaxLength kStringMaxLength"] = () => [buffer.kMaxLength === buffer.constants.MAX_LENGTH, buffer.kStringMaxLength === buffer.constants.MAX_STRING_LENGTH, typeof buffer.constants.MAX_LENGTH];
rows["constants.MAX_LENGTH constants.MAX_STRING_LENGTH"] = () => [buffer.constants.MAX_LENGTH >= 2 ** 32, buffer.constants.MAX_STRING_LENGTH > 2 ** 28];
rows["Buffer#reverse"] = () => [Buffer.from([1, 2, 3]).reverse(), Buffer.from([1, 2, 3]).reverse() instanceof Buffer];
rows["Buffer#subarray"] = () => { const b = Buffer.from("abcdef"); const s = b.subarray(1, -1); s[0] = 0x5a; return [s.toString(), b.toString(), s instanceof Buffer, b.subarray(4, 2).length, b.subarray(-100).length, b.subarray("1", "3").toString()]; };
rows["Buffer.alloc bad"] = () => [-1, "5", NaN, 2 ** 53, 1.5, undefined].map((n) => attemptBuf(() => Buffer.alloc(n).length));
rows["Buffer.alloc fill"] = () => [Buffer.alloc(5, "ab"), Buffer.alloc(4, 0x101), Buffer.alloc(3, "6869", "hex"), attemptBuf(() => Buffer.alloc(2, "zz", "hex")), attemptBuf(() => Buffer.alloc(2, "", "bogus")), Buffer.alloc(3, "")];
rows["Buffer.allocUnsafe bad"] = () => [-1, "5", {}].map((n) => attemptBuf(() => Buffer.allocUnsafe(n)));
rows["Buffer.from bad"] = () => [5, null, undefined, {}, Symbol("s"), () => {}, { length: 2, 0: 1, 1: 2 }, { valueOf() { return "vo"; } }, { [Symbol.toPrimitive]() { return "tp"; } }, { type: "Buffer", data: [1, 2] }].map((v) => attemptBuf(() => Buffer.from(v)));
rows["Buffer.from ArrayBuffer range"] = () => { const ab = new ArrayBuffer(8); return [attemptBuf(() => Buffer.from(ab, 9)), attemptBuf(() => Buffer.from(ab, 2, 10)), Buffer.from(ab, 2, 3).length, Buffer.from(ab, "1").length, attemptBuf(() => Buffer.from(ab, -1))]; };
rows["Buffer.concat bad"] = () => [attemptBuf(() => Buffer.concat("x")), attemptBuf(() => Buffer.concat([1])), attemptBuf(() => Buffer.concat([Buffer.from("a")], -1)), Buffer.concat([Buffer.from("ab"), new Uint8Array([0x63])], 5), Buffer.concat([], 0).length];
rows["Buffer.compare bad"] = () => [attemptBuf(() => Buffer.compare("a", Buffer.alloc(1))), attemptBuf(() => Buffer.compare(Buffer.alloc(1), 1))];
rows["Buffer#compare ranges"] = () => { const a = Buffer.from("abcdef"), b = Buffer.from("cde"); return [a.compare(b, 0, 3, 2, 5), attemptBuf(() => a.compare(b, -1)), attemptBuf(() => a.compare(b, 0, 10)), attemptBuf(() => a.compare("x"))]; };
rows["Buffer#copy ranges"] = () => { const a = Buffer.from("abcdef"); const t = Buffer.alloc(4); return [a.copy(t, 1, 2), t.toString("latin1"), attemptBuf(() => a.copy(t, -1)), a.copy(t, 0, 10), attemptBuf(() => a.copy("x")), a.copy(t, 0, 0, 100)]; };
rows["Buffer#fill bad"] = () => { const b = Buffer.alloc(4); return [attemptBuf(() => b.fill("a", -1)), attemptBuf(() => b.fill("a", 0, 5)), attemptBuf(() => b.fill("zz", "hex")), attemptBuf(() => b.fill("a", 0, 4, "bogus")), b.fill("ab", 1).toString(), b.fill(0x100 + 0x41).toString(), attemptBuf(() => b.fill({}))]; };
rows["Buffer#indexOf kinds"] = () => { const b = Buffer.from("abcabc"); return [b.indexOf("c"), b.indexOf("c", 3), b.indexOf(0x62), b.indexOf(Buffer.from("bc"), -3), b.indexOf("", 2), b.indexOf("6263", 0, "hex"), b.lastIndexOf("a"), b.lastIndexOf("a", -4), b.includes("ca"), attemptBuf(() => b.indexOf({})), b.indexOf("a", "1"), b.indexOf("a", NaN)]; };
rows["Buffer#toJSON Buffer#equals"] = () => [Buffer.from("ab").toJSON(), Buffer.from("ab").equals(new Uint8Array([0x61, 0x62])), attemptBuf(() => Buffer.from("a").equals("a"))];
rows["Buffer#toString ranges"] = () => { const b = Buffer.from("abcdef"); return [b.toString("utf8", 2), b.toString("utf8", 2, 4), b.toString("utf8", -1, 100), b.toString("utf8", 4, 2), b.toString(undefined, 1), attemptBuf(() => b.toString("bogus"))]; };
rows["Buffer#readUInt8 bad offsets"] = () => { const b = Buffer.alloc(4); return [-1, 4, 1.5, "1", null, NaN].map((o) => attemptBuf(() => b.readUInt8(o))); };
rows["Buffer#readIntLE byteLength"] = () => { const b = Buffer.from([1, 2, 3, 4, 5, 6, 7]); return [0, 1, 6, 7, "2"].map((n) => attemptBuf(() => b.readIntLE(0, n))); };
rows["Buffer#writeUInt16LE out of range"] = () => { const b = Buffer.alloc(4); return [65536, -1, 1.5, "1"].map((v) => attemptBuf(() => b.writeUInt16LE(v, 0))); };
rows["Buffer#writeDoubleBE Buffer#readFloatLE"] = () => { const b = Buffer.alloc(8); b.writeDoubleBE(Math.PI); return [b.readDoubleBE(), b.writeFloatLE(1.5, 4), b.readFloatLE(4), attemptBuf(() => b.writeFloatLE(1, 5))]; };
rows["Buffer#toLocaleString Buffer#inspect"] = () => [Buffer.from("ab").toLocaleString(), require("util").inspect(Buffer.from("abcdef")), require("util").inspect(Buffer.alloc(60))];
rows["INSPECT_MAX_BYTES"] = () => { const before = buffer.INSPECT_MAX_BYTES; buffer.INSPECT_MAX_BYTES = 2; const s = require("util").inspect(Buffer.from("abcd")); buffer.INSPECT_MAX_BYTES = before; return [before, s, attemptBuf(() => { buffer.INSPECT_MAX_BYTES = -1; })]; };
rows["transcode"] = () => [buffer.transcode(Buffer.from("h€"), "utf8", "utf16le"), buffer.transcode(Buffer.from("h€"), "utf8", "latin1"), buffer.transcode(Buffer.from("hi"), "ascii", "ucs2"), attemptBuf(() => buffer.transcode(Buffer.from("a"), "utf8", "bogus")), attemptBuf(() => buffer.transcode("a", "utf8", "latin1"))];
rows["isUtf8 isAscii"] = () => [buffer.isUtf8(Buffer.from("h€")), buffer.isUtf8(Buffer.from([0xff])), buffer.isAscii(Buffer.from("abc")), buffer.isAscii(Buffer.from("é")), attemptBuf(() => buffer.isUtf8("x")), buffer.isUtf8(new ArrayBuffer(2))];
rows["atob btoa"] = () => [buffer.btoa("hi"), buffer.atob("aGk="), attemptBuf(() => buffer.btoa("€")), attemptBuf(() => buffer.atob("#")), buffer.atob(" aG k= "), attemptBuf(() => buffer.atob())];
rows["resolveObjectURL"] = () => [buffer.resolveObjectURL("blob:nodedata:nope"), buffer.resolveObjectURL("x"), buffer.resolveObjectURL(5)];
rows["SlowBuffer"] = () => [buffer.SlowBuffer(3).length, buffer.SlowBuffer(3) instanceof Buffer, attemptBuf(() => buffer.SlowBuffer(-1))];
rows["Buffer.poolSize Buffer.isEncoding"] = () => [Buffer.poolSize, ["utf8", "UTF-8", "Hex", "binary", "bogus", "", 5, null, "utf16-le"].map((e) => Buffer.isEncoding(e))];
rows["Buffer.copyBytesFrom"] = () => [Buffer.copyBytesFrom(new Uint16Array([1, 2, 3]), 1, 1), attemptBuf(() => Buffer.copyBytesFrom([1])), attemptBuf(() => Buffer.copyBytesFrom(new Uint8Array(2), -1)), Buffer.copyBytesFrom(new Uint8Array([1, 2]), 5)];

// Each encoding name (good, odd and bad) through from, toString, byteLength and isEncoding; the
// range and type checks of every reader, writer, copy, fill, compare, indexOf and slice; the
// module's helpers and Blob and File.
const attemptBytes = (call) => { try { const v = call(); return ["ok", Buffer.isBuffer(v) ? v.toString("hex") : v]; } catch (error) { return [error.name, error.code, error.message]; } };
const sixteen = () => Buffer.from("0123456789abcdef");
const allEncodings = ["utf8", "utf-8", "UTF8", "ucs2", "ucs-2", "utf16le", "utf-16le", "latin1", "binary", "base64", "base64url", "hex", "ascii", "bogus", "", undefined, null, 1];
for (const e of allEncodings) rows[`Buffer.from string in ${e}`] = () => attemptBytes(() => Buffer.from("hé€😀 ab", e));
for (const e of allEncodings) rows[`Buffer#toString in ${e}`] = () => attemptBytes(() => Buffer.from([0x68, 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xff, 0x00, 0x41]).toString(e));
for (const e of allEncodings) rows[`Buffer.byteLength in ${e}`] = () => attemptBytes(() => Buffer.byteLength("hé€😀 ab==", e));
for (const e of allEncodings) rows[`Buffer.isEncoding of ${e}`] = () => Buffer.isEncoding(e);
rows["Buffer.from hex odd more"] = () => ["abc", "zz", "a", "0g12", "ABCD", " ab"].map((s) => Buffer.from(s, "hex").toString("hex"));
rows["Buffer.from base64 odd"] = () => ["YQ", "YQ=", "YQ==", "Y Q = =", "YQ==YQ", "-_-_", "+/+/", "Y", "====", "YWJj\nZGVm", "%%%YQ"].map((s) => Buffer.from(s, "base64").toString("hex"));
rows["Buffer.from base64url odd"] = () => ["YQ", "-_-_", "+/+/", "YQ=="].map((s) => Buffer.from(s, "base64url").toString("hex"));
rows["Buffer.from kinds"] = () => [[1, 2, 256, -1, 1.5, "3", null], new Uint16Array([1, 0x1234]), new Uint8Array([5]).buffer, { length: 2, 0: 7, 1: 8 }, { type: "Buffer", data: [1, 2] }, new String("ab"), { valueOf() { return "xy"; } }, { [Symbol.toPrimitive]() { return "zz"; } }].map((v) => attemptBytes(() => Buffer.from(v)));
rows["Buffer.from bad more"] = () => [undefined, null, 1, true, Symbol.for("x"), {}, () => {}].map((v) => attemptBytes(() => Buffer.from(v)));
rows["Buffer.from arrayBuffer offsets"] = () => { const ab = new ArrayBuffer(8); return [attemptBytes(() => Buffer.from(ab, 2, 3).length), attemptBytes(() => Buffer.from(ab, 9)), attemptBytes(() => Buffer.from(ab, 2, 10)), attemptBytes(() => Buffer.from(ab, -1)), attemptBytes(() => Buffer.from(ab, "1", "2").length), attemptBytes(() => Buffer.from(ab, NaN, NaN).length)]; };
rows["Buffer.alloc more"] = () => [attemptBytes(() => Buffer.alloc(3, "ab")), attemptBytes(() => Buffer.alloc(3, "")), attemptBytes(() => Buffer.alloc(4, "ab", "hex")), attemptBytes(() => Buffer.alloc(4, "zz", "hex")), attemptBytes(() => Buffer.alloc(3, 257)), attemptBytes(() => Buffer.alloc(3, Buffer.from("xy"))), attemptBytes(() => Buffer.alloc(3, new Uint8Array())), attemptBytes(() => Buffer.alloc(-1)), attemptBytes(() => Buffer.alloc("1")), attemptBytes(() => Buffer.alloc(NaN)), attemptBytes(() => Buffer.alloc(1.5)), attemptBytes(() => Buffer.alloc(2 ** 53)), attemptBytes(() => Buffer.alloc(2, "a", "bogus"))];
rows["Buffer.allocUnsafe more"] = () => [attemptBytes(() => Buffer.allocUnsafe(3).length), attemptBytes(() => Buffer.allocUnsafe(-1)), attemptBytes(() => Buffer.allocUnsafeSlow(2).length), attemptBytes(() => Buffer.allocUnsafe()), attemptBytes(() => Buffer.allocUnsafe(null))];
rows["Buffer.concat more"] = () => [attemptBytes(() => Buffer.concat([Buffer.from("a"), new Uint8Array([98])])), attemptBytes(() => Buffer.concat([Buffer.from("abc")], 2)), attemptBytes(() => Buffer.concat([Buffer.from("abc")], 5)), attemptBytes(() => Buffer.concat([])), attemptBytes(() => Buffer.concat([1])), attemptBytes(() => Buffer.concat("a")), attemptBytes(() => Buffer.concat([Buffer.from("a")], -1)), attemptBytes(() => Buffer.concat([Buffer.from("a")], "1"))];
rows["Buffer.compare more"] = () => [attemptBytes(() => Buffer.compare(Buffer.from("a"), Buffer.from("b"))), attemptBytes(() => Buffer.compare(Buffer.from("a"), "b")), attemptBytes(() => Buffer.compare(new Uint8Array([1]), new Uint8Array([1])))];
rows["Buffer#compare ranges more"] = () => [attemptBytes(() => sixteen().compare(sixteen(), 0, 4, 0, 4)), attemptBytes(() => sixteen().compare(sixteen(), -1)), attemptBytes(() => sixteen().compare(sixteen(), 0, 100)), attemptBytes(() => sixteen().compare(sixteen(), 5, 2)), attemptBytes(() => sixteen().compare(sixteen(), undefined, undefined, 2, 1)), attemptBytes(() => sixteen().compare("x")), attemptBytes(() => sixteen().compare(sixteen(), "1"))];
rows["Buffer#equals more"] = () => [attemptBytes(() => sixteen().equals(sixteen())), attemptBytes(() => sixteen().equals("x")), attemptBytes(() => sixteen().equals(new Uint8Array(16)))];
rows["Buffer#copy more"] = () => [attemptBytes(() => { const t = Buffer.alloc(4); return [sixteen().copy(t, 1, 2, 10), t]; }), attemptBytes(() => sixteen().copy(Buffer.alloc(2), -1)), attemptBytes(() => sixteen().copy(Buffer.alloc(2), 0, -1)), attemptBytes(() => sixteen().copy(Buffer.alloc(2), 0, 0, -1)), attemptBytes(() => sixteen().copy(Buffer.alloc(2), 5)), attemptBytes(() => sixteen().copy("x")), attemptBytes(() => sixteen().copy(Buffer.alloc(2), "1")), attemptBytes(() => sixteen().copy(Buffer.alloc(2), 0, 20))];
rows["Buffer#fill more"] = () => [attemptBytes(() => Buffer.alloc(5).fill("ab", 1)), attemptBytes(() => Buffer.alloc(5).fill("ab", 1, 3)), attemptBytes(() => Buffer.alloc(5).fill("", 1)), attemptBytes(() => Buffer.alloc(5).fill(0x101)), attemptBytes(() => Buffer.alloc(5).fill("zz", "hex")), attemptBytes(() => Buffer.alloc(5).fill("a", -1)), attemptBytes(() => Buffer.alloc(5).fill("a", 0, 6)), attemptBytes(() => Buffer.alloc(5).fill("a", 3, 1)), attemptBytes(() => Buffer.alloc(5).fill("a", "bogus")), attemptBytes(() => Buffer.alloc(5).fill({})), attemptBytes(() => Buffer.alloc(5).fill(true)), attemptBytes(() => Buffer.alloc(5).fill(1.9)), attemptBytes(() => Buffer.alloc(5).fill(Buffer.from("xy"), 1))];
rows["Buffer#indexOf more"] = () => [sixteen().indexOf("5"), sixteen().indexOf("5", 6), sixteen().indexOf("5", -11), sixteen().indexOf(0x35), sixteen().indexOf(Buffer.from("ab")), sixteen().indexOf(""), sixteen().indexOf("", 20), sixteen().indexOf("", -20), sixteen().indexOf("61", "hex"), sixteen().indexOf("a", 0, "latin1"), sixteen().lastIndexOf("a"), sixteen().lastIndexOf("0", -17), sixteen().lastIndexOf(""), sixteen().lastIndexOf("", 3), sixteen().includes("f"), attemptBytes(() => sixteen().indexOf({})), attemptBytes(() => sixteen().indexOf("a", 0, "bogus")), sixteen().indexOf(new Uint8Array([0x66])), sixteen().indexOf(256 + 0x30), sixteen().indexOf(-208), sixteen().indexOf("a", null), sixteen().indexOf("a", "x"), sixteen().indexOf("a", 1.5), sixteen().lastIndexOf("a", undefined), sixteen().lastIndexOf("a", null), sixteen().lastIndexOf("a", NaN)];
rows["Buffer#slice subarray"] = () => [sixteen().slice(2, 4).toString(), sixteen().slice(-3).toString(), sixteen().slice(4, 2).toString(), sixteen().subarray("2", "4").toString(), sixteen().slice(NaN, 3).toString(), sixteen().slice(1.7, 3.2).toString(), sixteen().subarray(-100, 100).length];
rows["Buffer#toString ranges more"] = () => [sixteen().toString("utf8", 2, 4), sixteen().toString("utf8", -1, 3), sixteen().toString("utf8", 4, 2), sixteen().toString("utf8", 0, 100), sixteen().toString(undefined, 1), sixteen().toString("hex", "1", "3"), sixteen().toString("utf8", NaN, NaN)];
rows["Buffer#write"] = () => [attemptBytes(() => { const x = Buffer.alloc(6); return [x.write("abc", 1), x]; }), attemptBytes(() => { const x = Buffer.alloc(6); return [x.write("abcdef", 1, 2), x]; }), attemptBytes(() => { const x = Buffer.alloc(6); return [x.write("6162", 0, "hex"), x]; }), attemptBytes(() => { const x = Buffer.alloc(6); return [x.write("abc", "latin1"), x]; }), attemptBytes(() => { const x = Buffer.alloc(6); return [x.write("abc", 1, "ucs2"), x]; }), attemptBytes(() => Buffer.alloc(6).write("a", 7)), attemptBytes(() => Buffer.alloc(6).write("a", -1)), attemptBytes(() => Buffer.alloc(6).write("a", 0, 10)), attemptBytes(() => Buffer.alloc(6).write(1)), attemptBytes(() => Buffer.alloc(6).write("a", 0, 1, "bogus")), attemptBytes(() => { const x = Buffer.alloc(3); return [x.write("€€"), x]; }), attemptBytes(() => { const x = Buffer.alloc(6); return [x.write("zz1", "hex"), x]; })];
const intReaders = [["readUInt8", 1], ["readInt8", 1], ["readUInt16LE", 2], ["readUInt16BE", 2], ["readInt16LE", 2], ["readInt32BE", 4], ["readUInt32LE", 4], ["readFloatLE", 4], ["readDoubleBE", 8], ["readBigInt64LE", 8], ["readBigUInt64BE", 8]];
for (const [m] of intReaders) rows[`Buffer#${m} offsets`] = () => [undefined, 0, 1, 15, 16, -1, 1.5, "1", NaN, null, 2 ** 53].map((o) => attemptBytes(() => { const v = Buffer.from([0xff, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14])[m](o); return typeof v === "bigint" ? String(v) : v; }));
for (const m of ["readUIntLE", "readUIntBE", "readIntLE", "readIntBE"]) rows[`Buffer#${m}`] = () => [[0, 1], [0, 6], [0, 7], [0, 0], [10, 6], [11, 6], [0], [-1, 2], [0, "2"], [1.5, 2]].map((a) => attemptBytes(() => Buffer.from([0xff, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14])[m](...a)));
const intWriters = [["writeUInt8", 255, 256, -1], ["writeInt8", 127, 128, -129], ["writeUInt16LE", 65535, 65536, -1], ["writeInt16BE", -32768, 32768, -32769], ["writeUInt32BE", 2 ** 32 - 1, 2 ** 32, -1], ["writeInt32LE", -(2 ** 31), 2 ** 31, 1.5], ["writeFloatBE", 1.5, Infinity, NaN], ["writeDoubleLE", 1e300, -0, "x"]];
for (const [m, ...vals] of intWriters) rows[`Buffer#${m}`] = () => [...vals, "5", null, undefined, {}].map((v) => attemptBytes(() => { const x = Buffer.alloc(8); const r = x[m](v, 1); return [r, x.toString("hex")]; })).concat([attemptBytes(() => Buffer.alloc(2)[m](1, 8)), attemptBytes(() => Buffer.alloc(8)[m](1, -1)), attemptBytes(() => Buffer.alloc(8)[m](1, "1"))]);
for (const m of ["writeBigInt64LE", "writeBigUInt64BE"]) rows[`Buffer#${m}`] = () => [1n, -1n, 2n ** 64n, -(2n ** 63n) - 1n, 1, "1"].map((v) => attemptBytes(() => { const x = Buffer.alloc(8); x[m](v); return x.toString("hex"); }));
for (const m of ["writeUIntLE", "writeIntBE"]) rows[`Buffer#${m}`] = () => [[1, 0, 1], [256, 0, 1], [-1, 0, 6], [2 ** 48, 0, 6], [1, 0, 7], [1, 0, 0], [1, 3, 6], [1, "0", 2]].map((a) => attemptBytes(() => { const x = Buffer.alloc(8); const r = x[m](...a); return [r, x.toString("hex")]; }));
rows["Buffer#swap"] = () => [attemptBytes(() => Buffer.from("abcd").swap16().toString()), attemptBytes(() => Buffer.from("abc").swap16()), attemptBytes(() => Buffer.from("abcdefgh").swap32().toString()), attemptBytes(() => Buffer.from("abcdef").swap32()), attemptBytes(() => Buffer.from("abcdefgh").swap64().toString()), attemptBytes(() => Buffer.from("abcd").swap64())];
rows["Buffer#toJSON inspect"] = () => [Buffer.from("ab").toJSON(), JSON.stringify(Buffer.from("ab")), require("util").inspect(Buffer.from("abc")), require("util").inspect(Buffer.alloc(60)), require("util").inspect(Object.assign(Buffer.from("a"), { x: 1 })), String(Buffer.from("ab")), Buffer.from("ab").toLocaleString === Buffer.from("ab").toString];
rows["Buffer props"] = () => [Buffer.poolSize, typeof Buffer.of, Buffer.of(1, 2).toString("hex"), Buffer.length, Buffer.name, Buffer.from("a").parent === Buffer.from("a").buffer, typeof Buffer.from("a").offset, Buffer.isBuffer(new Uint8Array()), Buffer.isBuffer(), Object.getPrototypeOf(Buffer.prototype) === Uint8Array.prototype, Buffer.from("a") instanceof Uint8Array];
rows["Buffer call without new"] = () => [attemptBytes(() => Buffer(2).length), attemptBytes(() => Buffer("ab").toString()), attemptBytes(() => new Buffer(2).length), attemptBytes(() => Buffer(-1))];
rows["Buffer iterate"] = () => [[...Buffer.from("ab")], [...Buffer.from("ab").entries()], [...Buffer.from("ab").keys()], [...Buffer.from("ab").values()]];
rows["transcode more"] = () => [["utf8", "ucs2"], ["ucs2", "utf8"], ["utf8", "latin1"], ["latin1", "utf8"], ["utf8", "ascii"], ["utf8", "bogus"], ["utf16le", "utf8"]].map(([f, t]) => attemptBytes(() => buffer.transcode(Buffer.from("hé€", f === "ucs2" || f === "utf16le" ? "ucs2" : "utf8"), f, t))).concat([attemptBytes(() => buffer.transcode("x", "utf8", "ucs2"))]);
rows["isUtf8 isAscii more"] = () => [buffer.isUtf8(Buffer.from("hé")), buffer.isUtf8(Buffer.from([0xff])), buffer.isAscii(Buffer.from("ab")), buffer.isAscii(Buffer.from("é")), attemptBytes(() => buffer.isUtf8("x")), attemptBytes(() => buffer.isAscii(1)), buffer.isUtf8(new ArrayBuffer(2)), buffer.isUtf8(new Uint8Array(0))];
rows["atob btoa more"] = () => [buffer.btoa("ab"), attemptBytes(() => buffer.btoa("€")), buffer.atob("YWI="), buffer.atob(" Y W I = "), attemptBytes(() => buffer.atob("Y")), attemptBytes(() => buffer.atob("*")), buffer.atob("YWI"), attemptBytes(() => buffer.atob()), attemptBytes(() => buffer.btoa()), buffer.atob(null), buffer.btoa(null), buffer.btoa(1)];
rows["constants more"] = () => [buffer.constants.MAX_LENGTH === buffer.kMaxLength, typeof buffer.constants.MAX_STRING_LENGTH, require("buffer").INSPECT_MAX_BYTES, typeof buffer.SlowBuffer, Object.keys(require("buffer")).sort()];
rows["Blob more"] = async () => { const bl = new buffer.Blob(["ab", new Uint8Array([99]), new buffer.Blob(["d"])], { type: "Text/Plain" }); return [bl.size, bl.type, await bl.text(), Buffer.from(await bl.arrayBuffer()).toString(), await bl.slice(1, 3).text(), bl.slice(-1).size, bl.slice(1, 2, "x/y").type, Object.prototype.toString.call(bl)]; };
rows["Blob bad"] = () => [attemptBytes(() => new buffer.Blob("ab")), attemptBytes(() => new buffer.Blob([1, 2])), attemptBytes(() => new buffer.Blob([], { endings: "bogus" })), attemptBytes(() => new buffer.Blob([], 1)), attemptBytes(() => new buffer.Blob(null))];
rows["File more"] = () => { const f = new buffer.File(["ab"], "n.txt", { type: "a/b", lastModified: 5 }); return [f.name, f.size, f.type, f.lastModified, Object.prototype.toString.call(f), f instanceof buffer.Blob, attemptBytes(() => new buffer.File(["a"]))]; };
rows["resolveObjectURL more"] = () => [buffer.resolveObjectURL("blob:nodedata:nothing"), buffer.resolveObjectURL("bogus"), attemptBytes(() => buffer.resolveObjectURL())];
rows["Buffer#readUInt8 aliases"] = () => ["readUint8", "readUint16LE", "readUint32BE", "writeUint8", "writeUint16BE", "readBigUint64LE", "writeBigUint64BE", "readUintLE", "writeUintBE"].map((m) => typeof Buffer.prototype[m]);
rows["Buffer#asciiSlice etc"] = () => ["asciiSlice", "base64Slice", "latin1Slice", "hexSlice", "ucs2Slice", "utf8Slice", "asciiWrite", "base64Write", "latin1Write", "hexWrite", "ucs2Write", "utf8Write", "base64urlSlice", "base64urlWrite", "toLocaleString", "inspect"].map((m) => typeof Buffer.prototype[m]);
rows["Buffer#utf8Write"] = () => [attemptBytes(() => { const x = Buffer.alloc(4); return [x.utf8Write("ab", 1), x]; }), attemptBytes(() => Buffer.from("abc").latin1Slice(1, 2)), attemptBytes(() => Buffer.from("abc").hexSlice()), attemptBytes(() => Buffer.from("abc").utf8Slice(2, 1)), attemptBytes(() => Buffer.from("abc").asciiSlice(-1))];

// A lone surrogate is written as U+FFFD (3 bytes) and counted so: a buffer or a Content-Length
// sized by byteLength holds the whole text, and a hash of the text is that of its bytes.
rows["Buffer.byteLength lone surrogates"] = () => ["\ud800", "a\ud800b", "\udfff\ud800", "x\ud83d\ude00", "\ud83d".repeat(40) + "z"].map((text) => {
  const sized = Buffer.alloc(Buffer.byteLength(text));
  return [Buffer.byteLength(text), Buffer.byteLength(text, "utf-8"), Buffer.from(text).length, sized.write(text), sized.toString("hex").slice(0, 24),
    require("crypto").createHash("sha1").update(text).digest("hex")];
});
rows["Buffer#write Buffer#fill lone high surrogate"] = () => [Buffer.alloc(4, "\ud800"), Buffer.alloc(5).fill("\ud800", 1), Buffer.alloc(4).fill("a\ud800")].map((b) => b.toString("hex"))
  .concat([1, 2, 3, 4].map((size) => { const b = Buffer.alloc(size); return [b.write("\ud800"), b.toString("hex"), b.utf8Write("\ud800", 0)]; }));
// A text longer than the range fills it with its leading bytes, the last character cut.
rows["Buffer#fill text longer than the range"] = () => [["iy\u00e9\u00e9", "utf16le"], ["3(?\u00e99\u00e9", "utf8"], ["\u4e00\u4e01", "utf8"], ["ab\ud83d\ude00", "utf8"], ["\u00e9\u00e9\u00e9\u00e9", "latin1"], ["ab", "utf16le"], ["\u4e00x", "ucs2"]]
  .map(([text, encoding]) => [1, 2, 3, 5, 7].map((size) => { try { return Buffer.alloc(size).fill(text, encoding).toString("hex"); } catch (error) { return error.code; } }).concat(Buffer.alloc(5, text, encoding).toString("hex")));

const differences = {
  "Buffer#writeBigUInt64LE 1": "the native 64-bit writers check the value's type (ERR_INVALID_ARG_TYPE) before the arithmetic",
  "Buffer#swap16 bad size": "swap's size error has the code ERR_OUT_OF_RANGE",
  "Buffer#swap32 bad size": "swap's size error has the code ERR_OUT_OF_RANGE",
  "Buffer#swap64 bad size": "swap's size error has the code ERR_OUT_OF_RANGE",
  "Buffer#write bad string": "write checks its string as validateString does, with the usual argument message",
  "Blob{endings} bad": "the Web Blob's own option message names the allowed values",
  "Blob bad parts": "the Web Blob's own message names its blobParts argument",
  "Buffer#write": "write checks its string as validateString does, with the usual argument message",
  "Buffer#writeBigInt64LE": "the native 64-bit writers check the value's type (ERR_INVALID_ARG_TYPE) before the arithmetic",
  "Buffer#writeBigUInt64BE": "the native 64-bit writers check the value's type (ERR_INVALID_ARG_TYPE) before the arithmetic",
  "Buffer#swap": "swap's size error has the code ERR_OUT_OF_RANGE",
  "Buffer call without new": "the constructor's size error is the shared range error, whose text reads '>= 0 and <='",
  "Blob bad": "the Web Blob's own messages name its blobParts argument and the allowed endings, and say 'of type object' for options",
  "Buffer#utf8Write": "the slice methods' own range texts ('start must be a positive integer')",
  "Buffer props": "Buffers are not cut from a shared pool (Buffer.poolSize is read by nothing), so two small Buffers never share an ArrayBuffer",
};
module.exports = { module: "buffer", rows, differences };
