// indexOf, lastIndexOf and includes; the receiver check; compare, copy, equals, fill, swaps,
// slice, toString, write and inspect with their argument shapes and errors.
// Each line prints a label and the result (bytes as <a,b>) or the error's name, code and message.
const show = (label, f) => {
  let out;
  try { const v = f(); out = Buffer.isBuffer(v) ? `<${[...v].join(",")}>` : typeof v === "string" ? JSON.stringify(v) : typeof v === "bigint" ? v + "n" : String(v); }
  catch (e) { out = `${e.name} ${e.code} ${e.message.split(". Received")[0]}`; }
  console.log(label + ": " + out);
};
const abc = Buffer.from("abc"), abcabc = Buffer.from("abcabc");
show("empty idx {}", () => Buffer.alloc(0).indexOf({})); show("idx {}", () => Buffer.alloc(1).indexOf({}));
show("idx 354", () => abc.indexOf(354)); show("idx c -1", () => abc.indexOf("c", -1)); show("idx '' 10", () => abc.indexOf("", 10)); show("idx '' -10", () => abc.indexOf("", -10));
show("idx b latin1", () => abc.indexOf("b", "latin1")); show("idx b nope", () => abc.indexOf("b", 0, "nope")); show("idx buf nope", () => abc.indexOf(Buffer.from("b"), 0, "nope"));
show("lidx abc", () => abcabc.lastIndexOf("abc")); show("lidx abc 2", () => abcabc.lastIndexOf("abc", 2)); show("lidx 99 -1", () => abcabc.lastIndexOf(99, -1)); show("lidx c -100", () => abcabc.lastIndexOf("c", -100));
show("ucs2", () => Buffer.from("ab", "utf16le").indexOf("b", 0, "utf16le"));
show("ucs2 odd", () => Buffer.from([0, 0x61, 0]).indexOf("a", 0, "ucs2"));
show("e9 from 1", () => Buffer.from("\u00e9").indexOf("\u00e9", 1));
show("includes", () => abc.includes("bc")); show("includes u8", () => abc.includes(new Uint8Array([99])));
show("idx u16 needle", () => abc.indexOf(new Uint16Array([1])));
// receiver checks
show("cmp plain", () => Buffer.prototype.compare.call(new Uint8Array(2), Buffer.alloc(2)));
show("fill []", () => Buffer.prototype.fill.call([], 1)); show("subarray {}", () => Buffer.prototype.subarray.call({}));
show("null this", () => Buffer.prototype.toString.call(null));
const a = Buffer.from([1, 2, 3, 4]), b = Buffer.from([1, 2, 3, 5]);
show("cmp 0 10", () => a.compare(b, 0, 10)); show("cmp 1.5", () => a.compare(b, 1.5)); show("cmp '1'", () => a.compare(b, "1"));
show("cmp both bad", () => a.compare(b, "x", 0, 0, "y"));
show("cmp12 123", () => Buffer.from([1, 2]).compare(Buffer.from([1, 2, 3]))); show("cmp123 12", () => Buffer.from([1, 2, 3]).compare(Buffer.from([1, 2])));
show("cmp 2233", () => a.compare(b, 2, 2, 3, 3)); show("cmp 1233", () => a.compare(b, 1, 2, 3, 3)); show("cmp 2201", () => a.compare(b, 2, 2, 0, 1));
show("cmp bad target", () => a.compare(new Uint16Array(2)));
const t = () => Buffer.alloc(10);
show("copy Inf", () => { const x = t(); a.copy(x, Infinity); return x; }); show("copy -1", () => a.copy(t(), -1)); show("copy 1e9", () => a.copy(t(), 0, 0, 1e9));
show("copy 100", () => a.copy(t(), 100)); show("copy u16", () => a.copy(new Uint16Array(2))); show("copy bad", () => a.copy({}));
show("copy self", () => { const x = Buffer.from([1, 2, 3, 4, 5]); x.copy(x, 1, 0, 4); return x; });
show("equals()", () => a.equals()); show("equals undef", () => a.equals(undefined)); show("equals u16", () => Buffer.from([1]).equals(new Uint16Array([1])));
show("equals same", () => a.equals(Buffer.from([1, 2, 3, 4])));
show("fill ''", () => Buffer.alloc(4, 1).fill("")); show("fill zz hex", () => Buffer.alloc(4).fill("zz", "hex")); show("fill u8 0", () => Buffer.alloc(4).fill(new Uint8Array(0)));
for (const v of [257, -1, 1.9, undefined]) show("fill " + v, () => Buffer.alloc(4).fill(v));
show("fill a latin1", () => Buffer.alloc(4).fill("a", "latin1")); show("fill ab hex ignored", () => Buffer.alloc(4).fill("ab", undefined, undefined, "hex"));
show("fill 1 u 2", () => Buffer.alloc(4).fill(1, undefined, 2)); show("fill 1 1 2 utf8 99", () => Buffer.alloc(4).fill(1, 1, 2, "utf8", 99));
show("fill 3 1", () => Buffer.alloc(4).fill(1, 3, 1)); show("fill NaN", () => Buffer.alloc(4).fill(1, NaN)); show("fill 0 5", () => Buffer.alloc(4).fill(1, 0, 5)); show("fill 2^32", () => Buffer.alloc(4).fill(1, 4294967296));
show("fill abc", () => Buffer.alloc(7).fill("abc")); show("fill view", () => Buffer.alloc(7).fill(new Uint16Array([0x0201])));
show("fill bigint", () => Buffer.alloc(2).fill(1n));
show("swap16 3", () => Buffer.alloc(3).swap16()); show("swap32", () => Buffer.from([1, 2, 3, 4]).swap32()); show("swap64 0", () => Buffer.alloc(0).swap64());
show("swap16", () => Buffer.from([1, 2, 3, 4]).swap16()); show("swap64", () => Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]).swap64());
show("swap16 big", () => { const x = Buffer.alloc(66); for (let i = 0; i < 66; i++) x[i] = i; x.swap16(); return x[0] + "," + x[1] + "," + x[64] + "," + x[65]; });
show("swap32 big", () => { const x = Buffer.alloc(68); for (let i = 0; i < 68; i++) x[i] = i; x.swap32(); return [...x.subarray(60)].join(); });
show("swap64 big", () => { const x = Buffer.alloc(136); for (let i = 0; i < 136; i++) x[i] = i; x.swap64(); return [...x.subarray(120)].join(); });
const s = Buffer.from([1, 2, 3, 4]);
show("slice -2", () => s.slice(-2)); show("slice 2 1", () => s.slice(2, 1)); show("slice '1'", () => s.slice("1")); show("slice NaN 2", () => s.slice(NaN, 2));
show("slice shares", () => { const x = s.slice(1); x[0] = 9; return s[1]; });
show("ts 123", () => Buffer.alloc(0).toString(123)); show("ts nope", () => abc.toString("nope")); show("ts u 1", () => abc.toString(undefined, 1));
// A lone name written in the source, on every kind of receiver.
for (const [label, self] of [["u8", new Uint8Array([104, 0xe9, 0xff])], ["u16", new Uint16Array([0x6968])], ["{}", {}], ["null", null],
  ["detached", (() => { const b = Buffer.alloc(4, 1); structuredClone(b.buffer, { transfer: [b.buffer] }); return b; })()],
  ["shrunk", (() => { const m = new ArrayBuffer(8, { maxByteLength: 16 }); const b = Buffer.from(m, 2); new Uint8Array(m).fill(0x61); m.resize(5); return b; })()]])
  for (const [name, f] of [["latin1", () => Buffer.prototype.toString.call(self, "latin1")], ["base64", () => Buffer.prototype.toString.call(self, "base64")], ["hex", () => Buffer.prototype.toString.call(self, "hex")]])
    show(`ts ${label} ${name}`, f);
show("ts utf8 5", () => abc.toString("utf8", 5)); show("ts utf8 -1 2", () => abc.toString("utf8", -1, 2)); show("ts 0 null", () => abc.toString("utf8", 0, null));
show("write abcdef", () => Buffer.alloc(4).write("abcdef")); show("write ab 1", () => { const x = Buffer.alloc(4); return x.write("ab", 1) + ";" + [...x]; });
show("write ab 5", () => Buffer.alloc(4).write("ab", 5)); show("write ab 0 5", () => Buffer.alloc(4).write("ab", 0, 5));
show("write hex", () => { const x = Buffer.alloc(4); return x.write("6162", "hex") + ";" + [...x]; }); show("write 0 hex", () => { const x = Buffer.alloc(4); return x.write("6162", 0, "hex") + ";" + [...x]; });
show("write 1", () => Buffer.alloc(4).write(1)); show("write 1 utf8", () => Buffer.alloc(4).write(1, "utf8")); show("write ab u 1 hex", () => Buffer.alloc(4).write("ab", undefined, 1, "hex"));
show("write 1 2 hex", () => { const x = Buffer.alloc(4); return x.write("ffff", 1, 2, "hex") + ";" + [...x]; });
show("inspect", () => Buffer.from([1, 2, 255]).inspect()); show("inspect empty", () => Buffer.alloc(0).inspect());
show("inspect 51", () => Buffer.alloc(51).inspect().slice(-20)); show("inspect 60", () => Buffer.alloc(60).inspect().slice(-20));
show("inspect x", () => { const x = Buffer.from([1]); x.x = 1; return x.inspect(0, {}) + " " + x.inspect(); });
show("INSPECT_MAX_BYTES 0", () => { const m = require("buffer"); m.INSPECT_MAX_BYTES = 0; const r = Buffer.from([1, 2, 3]).inspect(); m.INSPECT_MAX_BYTES = 50; return r; });
show("INSPECT_MAX_BYTES bad", () => { require("buffer").INSPECT_MAX_BYTES = -1; });
show("INSPECT_MAX_BYTES str", () => { require("buffer").INSPECT_MAX_BYTES = "1"; });
// One-byte searches of every length around the 16-byte first block, from views at odd offsets
// whose neighbouring bytes hold the byte too: a match never comes from outside the view.
{
  const backing = Buffer.alloc(80, 7);
  for (const [length, at] of [[0, -1], [1, 0], [1, -1], [15, 14], [16, 15], [16, -1], [17, 16], [17, -1], [33, 32], [33, 17], [40, 0], [40, -1]]) {
    const view = backing.subarray(3, 3 + length).fill(0);
    if (at >= 0) view[at] = 7;
    show(`byte len ${length} at ${at}`, () => [view.indexOf(7), view.includes(7), view.indexOf(7 + 256), view.indexOf(-249), view.indexOf(0)].join(" "));
    backing.fill(7);
  }
  show("byte u8 receiver", () => Buffer.prototype.indexOf.call(new Uint8Array([1, 2, 3, 2]), 2));
  const detached = new ArrayBuffer(8), detachedView = Buffer.from(detached);
  structuredClone(detached, { transfer: [detached] });
  show("byte detached", () => [detachedView.indexOf(0), detachedView.includes(0)].join(" "));
  show("byte 2.5", () => Buffer.from([0, 2]).indexOf(2.5)); show("byte -0", () => Buffer.from([1, 0]).indexOf(-0));
}
