// JSON.stringify over a table of values around and well past the engine's 8 KB first buffer, with
// escapes, two-byte text, lone surrogates, nesting, toJSON, replacers and gaps, and JSON.parse's
// short string values. Prints one line per case (short results whole, long ones as length and
// hash); json_results.out is node's output.
"use strict";

// FNV-1a over UTF-16 code units: exact for any string, lone surrogates included.
function hash(s, h = 0x811c9dc5) {
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0;
  return h;
}
const printable = (s) => s.replace(/[^\x20-\x7e]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
function show(s) {
  if (s === undefined) return "undefined";
  if (s.length <= 120) return printable(s);
  return `length ${s.length} hash ${hash(s).toString(16)} ends ${printable(s.slice(-24))}`;
}
function run(name, make) {
  let line;
  try {
    line = show(make());
  } catch (e) {
    line = `threw ${e.name}`;
  }
  console.log(`${name}: ${line}`);
}
// Every length from `from` to `to`: one line with the summed length and a hash over all results.
function sweep(name, from, to, make) {
  let h = 0x811c9dc5, total = 0;
  try {
    for (let n = from; n <= to; n++) {
      const s = JSON.stringify(make(n));
      total += s.length;
      h = hash(s, hash("|", h));
    }
    console.log(`${name} ${from}..${to}: total ${total} hash ${h.toString(16)}`);
  } catch (e) {
    console.log(`${name}: threw ${e.name}`);
  }
}

const tail = [1, -2, 3.25, -0, 1e21, 1e-7, true, false, null, undefined, "s", "q\"b\\n\n", { k: 7, "": [] }, [[], {}], 2147483647, -2147483648, 4294967296, 0.1, 5e-324];
const tail16 = ["\u4e2d\u6587", "\ud83d\ude00", "a\u00e9b", 12, "\u2028\u2029"];
const x = (n) => "x".repeat(n);

// The first buffer ends inside each kind of token in turn.
sweep("ascii boundary", 8100, 8200, (n) => [x(n), ...tail]);
sweep("object boundary", 8100, 8200, (n) => ({ pad: x(n), a: tail, b: { c: "d", e: [null, false] } }));
sweep("escape boundary", 8150, 8200, (n) => [x(n), "\u0000\u001f\"\\\b\f\n\r\t\u007f", x(3)]);
sweep("key boundary", 8150, 8200, (n) => ({ [x(n)]: 1, ["k" + x(n % 7)]: "v", ["\"q" + n]: 2 }));
// Two-byte text first (a 16-bit result from the start) and last (found after the first buffer).
sweep("two-byte first", 8100, 8200, (n) => ["\u4e2d", x(n), ...tail, ...tail16]);
sweep("two-byte last", 8100, 8200, (n) => [x(n), ...tail, ...tail16]);
sweep("two-byte keys", 8150, 8200, (n) => ({ pad: x(n), "\u043a\u043b\u044e\u0447": "\u0437\u043d\u0430\u0447", "\u00e9": 1 }));
sweep("lone surrogates", 8150, 8200, (n) => [x(n), "\ud800", "a\udfffb", "\udc00\ud800", "\ud83d\ude00"]);

// The serve bench's body shape at 10 KB, 100 KB and 1 MB.
function items(bytes) {
  const o = { items: [] };
  let i = 0, size = 11;
  while (size < bytes) {
    const item = { id: i, name: "item " + i, price: i * 1.5, tags: ["a", "b"], ok: i % 2 === 0, none: null };
    size += JSON.stringify(item).length + 1;
    o.items.push(item);
    i++;
  }
  return o;
}
const kb10 = items(10240), kb100 = items(102400), mb1 = items(1048576);
run("10 KB", () => JSON.stringify(kb10));
run("100 KB", () => JSON.stringify(kb100));
run("1 MB", () => JSON.stringify(mb1));
run("1 MB pretty", () => JSON.stringify(mb1, null, 2));
run("1 MB string", () => JSON.stringify(x(1 << 20)));
run("1 MB escapes", () => JSON.stringify("\"\\\n\u0001".repeat(1 << 18)));
run("1 MB two-byte", () => JSON.stringify("\u4e2d\ud83d\ude00\ud800".repeat(1 << 18)));
run("100 KB then two-byte", () => JSON.stringify([kb100, "\u4e2d"]));
run("100 KB two-byte key", () => JSON.stringify({ a: kb100, "\u4e2d": 1 }));
run("round trip 1 MB", () => JSON.stringify(JSON.parse(JSON.stringify(mb1))));
run("nested 2000", () => JSON.stringify(JSON.parse("[".repeat(2000) + "]".repeat(2000))));
run("nested objects 1000", () => { let o = { v: x(20) }; for (let i = 0; i < 1000; i++) o = { o, i }; return JSON.stringify(o); });

// Numbers, and values that are skipped or become null.
run("numbers", () => JSON.stringify([-0, 0, 1e21, 1e20, 1e-7, 1.5e-6, NaN, Infinity, -Infinity, 5e-324, Number.MAX_VALUE, -1.5, 2 ** 31, -(2 ** 31), 2 ** 53, 123456789012]));
run("skipped", () => JSON.stringify({ u: undefined, f() {}, s: Symbol("s"), [Symbol("k")]: 1, a: [undefined, () => 1, Symbol("t")], z: 0 }));
run("top level", () => [JSON.stringify(undefined), JSON.stringify(() => 1), JSON.stringify("s"), JSON.stringify(null)].join(" "));
run("holes", () => JSON.stringify([1, , 3, , ]));
run("bigint", () => JSON.stringify({ a: x(9000), b: 1n }));
run("wrappers", () => JSON.stringify([new Number(3), new String("s"), new Boolean(false), Object("two")]));
run("dates", () => JSON.stringify({ d: new Date(0), pad: x(9000), e: new Date(Date.UTC(2020, 1, 29)) }));
run("integer keys first", () => JSON.stringify({ b: 1, 2: 2, a: 3, 1: 4, [x(9000)]: 5 }));
run("null prototype", () => JSON.stringify(Object.assign(Object.create(null), { a: 1, pad: x(9000) })));
run("class instance", () => JSON.stringify([new (class P { constructor() { this.p = 1; } })(), x(9000)]));
run("getter", () => JSON.stringify({ pad: x(9000), get g() { return "got"; } }));
run("deleted property", () => { const o = { a: 1, b: 2, pad: x(9000), c: 3 }; delete o.b; return JSON.stringify(o); });
run("array property", () => { const a = [1, 2]; a.extra = 3; return JSON.stringify([a, x(9000)]); });
run("cycle late", () => { const o = { pad: x(20000) }; o.self = { back: o }; return JSON.stringify(o); });
run("cycle in array", () => { const a = [x(9000)]; a.push(a); return JSON.stringify(a); });

// toJSON on an object, an array, a prototype (added and removed again) and past the first buffer.
run("toJSON", () => JSON.stringify({ a: { toJSON(k) { return "to " + k; } }, pad: x(9000) }));
run("toJSON array", () => { const a = [1]; a.toJSON = () => "arr"; return JSON.stringify([x(9000), a]); });
run("toJSON prototype", () => {
  Object.prototype.toJSON = function () { return "proto"; };
  try { return JSON.stringify({ a: 1 }) + " " + JSON.stringify([{ b: 2 }]); } finally { delete Object.prototype.toJSON; }
});
run("toJSON removed", () => JSON.stringify({ a: 1, pad: x(9000) }));

// Replacers and gaps.
run("replacer function", () => JSON.stringify(kb100, (k, v) => (typeof v === "number" ? v * 2 : k === "tags" ? undefined : v)));
run("replacer array", () => JSON.stringify(kb100, ["items", "name", "ok", 1]));
run("replacer small", () => JSON.stringify({ a: 1, b: [1, 2], c: { a: 3, d: 4 } }, ["a", "c"]));
run("gap 2", () => JSON.stringify({ a: [1, { b: "c" }], d: {}, e: [] }, null, 2));
run("gap tab", () => JSON.stringify([1, [2, [3]]], null, "\t"));
run("gap long", () => JSON.stringify({ a: [1] }, null, "0123456789abcdef"));
run("gap 20", () => JSON.stringify({ a: [1] }, null, 20));
run("gap 100 KB", () => JSON.stringify(kb100, null, 4));
run("gap object", () => JSON.stringify({ a: 1 }, null, new String("--")));

// JSON.parse's short string values (up to a dozen characters, escaped, two-byte, lone surrogates)
// compare, key objects and maps, and switch as the same strings written in the program do.
const shortValues = ["", "a", "ab", "abc", "item 1", "ten chars!", "eleven char", "twelve chars", "a\nb", "\u00e9t\u00e9", "\u4e2d\u6587", "\ud800", "x\udfff", "\"q\"", "\\"];
run("parse short values", () => {
  const parsed = JSON.parse(JSON.stringify(shortValues));
  const same = parsed.map((v, i) => v === shortValues[i] && v.length === shortValues[i].length);
  const keyed = {};
  const map = new Map();
  parsed.forEach((v, i) => { keyed[v] = i; map.set(v, i); });
  const looked = shortValues.map((v) => keyed[v] === map.get(v));
  const kinds = JSON.parse('["active","pending","active","x"]').map((v) => { switch (v) { case "active": return 1; case "pending": return 2; default: return 0; } });
  return JSON.stringify([same.every(Boolean), looked.every(Boolean), Object.keys(keyed).length, kinds, JSON.stringify(parsed) === JSON.stringify(shortValues)]);
});
run("parse repeated values", () => {
  const parsed = JSON.parse(JSON.stringify(Array.from({ length: 3000 }, (_, i) => ({ s: ["ok", "fail", "ok!"][i % 3], n: "n" + (i % 7) }))));
  const counts = {};
  for (const { s, n } of parsed) counts[s + n] = (counts[s + n] || 0) + 1;
  return JSON.stringify(counts);
});
