// transcode, atob and btoa; Buffers over shared, resizable and detached memory; iterables,
// array-likes and objects that convert.
// Each line prints a label and the result (bytes as <a,b>) or the error's name, code and message.
const show = (label, f) => {
  let out;
  try { const v = f(); out = Buffer.isBuffer(v) ? `<${[...v].join(",")}>` : typeof v === "string" ? JSON.stringify(v) : typeof v === "bigint" ? v + "n" : String(v); }
  catch (e) { out = `${e.name} ${e.code} ${e.message.split(". Received")[0]}`; }
  console.log(label + ": " + out);
};
const m = require("buffer");
const t = (b, f, to) => show(`transcode ${f} ${to}`, () => m.transcode(Buffer.from(b), f, to));
t([0xe9, 0x41], "latin1", "ascii"); t([0xe9, 0x41], "ascii", "utf8"); t([0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xff], "utf8", "latin1"); t([0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xff], "utf8", "ascii");
t([0xc3, 0xa9, 0xe2, 0x82, 0xac], "utf8", "ucs2"); t([0x00, 0xd8, 0x41, 0], "ucs2", "utf8"); t([0xe9], "latin1", "utf8"); t([0xe9], "binary", "utf16le"); t([1], "hex", "utf8");
t([0xe9], "latin1", "latin1"); t([0xe9, 0x80], "utf8", "utf8"); t([0x41], "ucs2", "utf8"); t([0xf0, 0x9f, 0x98, 0x80], "utf8", "latin1"); t([0x3d, 0xd8, 0x00, 0xde], "utf16le", "utf8");
show("transcode str", () => m.transcode("x", "utf8", "ascii")); show("transcode empty", () => m.transcode(Buffer.alloc(0), "hex", "x"));
show("atob", () => m.atob(" aGk= ")); show("btoa", () => m.btoa("hi"));
for (const x of ["a", "ab=c", "aGk", "a===", "\u0100", "aG\tk=", "aGk==", "aGk=a", "YQ", "YQ==", ""]) show("atob " + JSON.stringify(x), () => m.atob(x));
show("btoa 100", () => m.btoa("\u0100")); show("btoa e9", () => m.btoa("\u00e9")); show("btoa()", () => m.btoa()); show("atob()", () => m.atob()); show("btoa null", () => m.btoa(null));
show("atob name", () => { try { m.atob("*"); } catch (e) { return e instanceof DOMException && e.name; } });
// shared and resizable memory
const rab = new ArrayBuffer(4, { maxByteLength: 16 });
show("resizable", () => { const b = Buffer.from(rab); rab.resize(8); const l1 = b.length; rab.resize(2); return l1 + "," + b.length + "," + Buffer.isBuffer(b); });
show("resizable offset", () => { const r = new ArrayBuffer(4, { maxByteLength: 16 }); const b = Buffer.from(r, 1); r.resize(10); return b.length; });
show("sab", () => { const s = new SharedArrayBuffer(4); const b = Buffer.from(s); b[0] = 7; return new Uint8Array(s)[0] + "," + b.buffer === s; });
show("sab slice", () => { const s = new SharedArrayBuffer(4); return Buffer.from(s).slice(1).length; });
show("resizable slice", () => { const r = new ArrayBuffer(4, { maxByteLength: 16 }); return Buffer.from(r).subarray(1, 3).length; });
// detached
const detach = (b) => { structuredClone(b.buffer, { transfer: [b.buffer] }); return b; };
show("detached new", () => new Buffer(detach(new Uint8Array(4))));
show("detached ab", () => { const ab = new ArrayBuffer(4); structuredClone(ab, { transfer: [ab] }); return new Buffer(ab); });
show("detached toString", () => detach(Buffer.alloc(4)).toString());
show("detached write", () => detach(Buffer.alloc(4)).utf8Write("a"));
show("detached swap", () => detach(Buffer.alloc(4)).swap16());
show("detached slice", () => detach(Buffer.alloc(4)).slice(0));
show("detached equals", () => Buffer.alloc(1).equals(detach(new Uint8Array(4))));
show("detached compare", () => Buffer.compare(detach(new Uint8Array(4)), Buffer.alloc(1)));
show("detached concat", () => Buffer.concat([detach(new Uint8Array(4))]));
show("detached fill", () => Buffer.alloc(2).fill(detach(new Uint8Array(4))));
show("detached indexOf", () => detach(Buffer.alloc(4)).indexOf(1));
// iterables and array-likes
show("iterable", () => new Buffer(new Set([1, 2, 300])));
show("array-like", () => Buffer.from({ length: 2, 0: 5, 1: 6 }));
show("from u16", () => Buffer.from(new Uint16Array([1, 2])));
show("from buffer copy", () => { const a = Buffer.from([1]); const b = Buffer.from(a); b[0] = 2; return a[0]; });
show("from ab len", () => Buffer.from(new ArrayBuffer(8), 2, 3).length);
show("from toPrimitive", () => Buffer.from({ [Symbol.toPrimitive]: () => "xy" }));
show("from valueOf", () => Buffer.from({ valueOf: () => "ab" }));
show("from null", () => Buffer.from(null));
show("global", () => globalThis.Buffer === m.Buffer && typeof Buffer.from);
show("esm", () => typeof m.default);
