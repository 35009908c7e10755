// Each case runs a small operation many times, so that it reaches the baseline, optimizing and top
// tiers (the test lowers their thresholds), and prints a digest of its results. The operations reach
// the engine's shared stubs: property caches of every kind (own, prototype, missing, getters,
// setters, custom values, proxies, transitions, `in`, `delete`, `instanceof`,
// string and symbol keys, private brands), native calls and constructors, polymorphic and virtual
// calls, tail calls and exceptions thrown from compiled code.
"use strict";
const rounds = 3000;
const results = [];
function run(name, body) {
  let digest = 0;
  let error = "";
  try {
    for (let i = 0; i < rounds; i++) digest = (digest * 31 + (body(i) | 0)) | 0;
  } catch (e) {
    error = ` threw ${e && e.name}`;
  }
  results.push(`${name}: ${digest}${error}`);
}

class Base { constructor() { this.own = 1; } get viaGetter() { return 2; } set viaSetter(v) { this.stored = v; } }
Base.prototype.onProto = 3;
class Derived extends Base { #secret = 4; static has(o) { return #secret in o; } read() { return this.#secret; } }
const sym = Symbol("k");
const shapes = [new Base(), new Derived(), { own: 5, onProto: 6 }, Object.create(Base.prototype)];

run("get own / prototype / missing", (i) => { const o = shapes[i & 3]; return (o.own | 0) + (o.onProto | 0) + (o.absent === undefined ? 7 : 0); });
run("getter and setter", (i) => { const o = shapes[i & 1]; o.viaSetter = i; return o.viaGetter + o.stored; });
const sloppySet = new Function("o", "v", "o.viaSetter = v; o.loose = v; return o.stored + o.loose;");
run("sloppy setter", (i) => sloppySet(shapes[i & 1], i));
run("transitions", (i) => { const o = {}; o.a = i; o.b = i + 1; if (i & 1) o.c = 2; for (let k = 0; k < (i & 7); k++) o["p" + k] = k; return o.a + o.b + (o.c | 0) + Object.keys(o).length; });
run("out-of-line growth", (i) => { const o = { x: 1 }; for (let k = 0; k < 12; k++) o["q" + ((i + k) % 20)] = k; return Object.keys(o).length; });
run("in / delete by id", (i) => { const o = { a: 1, b: 2 }; if (i & 1) delete o.a; return ("a" in o ? 1 : 0) + ("b" in o ? 2 : 0) + ("z" in o ? 4 : 0) + (delete o.z ? 8 : 0); });
run("delete non-configurable", (i) => { const o = Object.freeze({ a: i }); try { delete o.a; return 0; } catch { return 1; } });
const keys = ["own", "onProto", "nothing", "viaGetter"];
run("get by string / symbol key", (i) => { const o = shapes[i & 1]; o[sym] = i; return (o[keys[i & 3]] | 0) + o[sym]; });
run("put / in / delete by key", (i) => { const o = {}; const k = keys[i & 3]; o[k] = i; o[sym] = 1; const r = (k in o ? 1 : 0) + (sym in o ? 2 : 0); delete o[k]; delete o[sym]; return r + (k in o ? 4 : 0); });
run("instanceof", (i) => (shapes[i & 3] instanceof Derived ? 1 : 0) + (shapes[i & 3] instanceof Base ? 2 : 0) + ([] instanceof Derived ? 4 : 0));
run("private brand", (i) => { const d = new Derived(); return d.read() + (Derived.has(d) ? 1 : 0) + (Derived.has(shapes[i & 1]) ? 2 : 0); });
const proxy = new Proxy({ a: 1 }, { get: (t, k) => (k === "a" ? 10 : 20) });
run("proxy get", (i) => proxy.a + proxy["b" + (i & 1)]);
const re = /(a)(b)?/;
run("custom values", (i) => { const match = re.exec(i & 1 ? "ab" : "a"); return match.length + RegExp.$1.length + RegExp.lastMatch.length; });
// A match whose result is unused still sets the last-match statics; each case calls the matcher
// directly so that the top tier sees the call (and its unused result) in the function itself.
const reGlobal = /(a)(b)?/g;
const matchInputs = ["ab", "xa", "zabqa", "a", "none"];
const statics = () => RegExp.lastMatch.length + 3 * RegExp.$1.length + 7 * RegExp.$2.length + 11 * RegExp.lastParen.length + 13 * RegExp.leftContext.length + 17 * RegExp.rightContext.length;
run("statics after unused exec", (i) => { re.exec(matchInputs[i % 5]); return statics(); });
run("statics after unused exec of two strings", (i) => { re.exec(i & 1 ? "ab" : "a"); return RegExp.lastMatch.length === (i & 1 ? 2 : 1) ? 0 : 1; });
run("statics after unused test", (i) => { re.test(matchInputs[i % 5]); return statics(); });
run("statics after unused match", (i) => { matchInputs[i % 5].match(re); return statics(); });
run("statics after unused global match", (i) => { matchInputs[i % 5].match(reGlobal); return statics(); });
run("statics after unused replace", (i) => { matchInputs[i % 5].replace(re, "-"); return statics(); });
run("statics after unused search", (i) => { matchInputs[i % 5].search(re); return statics(); });
run("native calls and constructors", (i) => Math.max(i, 3) + new Array(i & 7).length + String.fromCharCode(65 + (i & 7)).charCodeAt(0) + [1, 2, 3].indexOf(i % 4));
const fns = [(x) => x + 1, (x) => x * 2, function (x) { return x - 3; }, (x) => x ^ 5, Math.abs, (x) => x, (x) => -x, Number];
run("polymorphic and virtual calls", (i) => fns[i & 7](i) + fns[(i * 7) & 7].call(null, i));
function makeAdder(n) { return (x) => x + n; }
const closures = Array.from({ length: 16 }, (_, n) => makeAdder(n));
run("closure calls", (i) => closures[i & 15](i));
run("constructs", (i) => { const C = i & 1 ? Base : Derived; return new C().own + new Map([[i, 1]]).size; });
function countDown(n, acc) { return n === 0 ? acc : countDown(n - 1, acc + n); }
run("tail calls", (i) => countDown(i & 63, 0));
function thrower(i) { if (i % 97 === 0) throw new TypeError("x"); return i; }
run("exceptions from compiled code", (i) => { try { return thrower(i); } catch (e) { return e instanceof TypeError ? -1 : -2; } });
function deep(n) { return n === 0 ? 0 : 1 + deep(n - 1); }
run("stack overflow caught", (i) => { if (i % 500) return 0; try { return deep(1e9); } catch (e) { return e instanceof RangeError ? 1 : 2; } });
run("out of memory error", (i) => { if (i % 1000) return 0; try { "x".repeat(2 ** 31); return 0; } catch (e) { return e instanceof RangeError ? 1 : 2; } });

for (const line of results) console.log(line);
