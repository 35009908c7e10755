// lodash through its default import (CommonJS from ES) and through createRequire, with the
// per-method files and the functional build.
import _ from "lodash";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const viaRequire: typeof _ = require("lodash");
const chunk: typeof _.chunk = require("lodash/chunk");
const fp = require("lodash/fp");

interface User { name: string; age: number; team: string; tags?: string[] }
const users: User[] = [
  { name: "ann", age: 31, team: "red", tags: ["a", "b"] },
  { name: "bob", age: 25, team: "blue" },
  { name: "cid", age: 31, team: "red", tags: ["c"] },
  { name: "dee", age: 19, team: "green" },
];

console.log("same module:", viaRequire === _, _.VERSION === viaRequire.VERSION);
console.log("chunk:", JSON.stringify(chunk([1, 2, 3, 4, 5], 2)));
console.log("groupBy:", JSON.stringify(_.mapValues(_.groupBy(users, "team"), (g) => g.map((u) => u.name))));
console.log("sortBy:", _.sortBy(users, ["age", (u: User) => -u.name.charCodeAt(0)]).map((u) => u.name).join(","));
console.log("orderBy:", _.orderBy(users, ["age", "name"], ["desc", "asc"]).map((u) => u.name).join(","));
console.log("partition:", JSON.stringify(_.partition(users, (u) => u.age > 30).map((p) => p.length)));
console.log("keyBy/countBy:", JSON.stringify(_.keys(_.keyBy(users, "name"))), JSON.stringify(_.countBy(users, "age")));
console.log("chain:", _.chain(users).filter("tags").flatMap("tags").uniq().sort().reverse().join("-").value());
console.log("get/set:", _.get({ a: [{ b: { c: 3 } }] }, "a[0].b.c"), JSON.stringify(_.set({}, "x.y[1].z", 7)));
console.log("has/pick/omit:", _.has({ a: { b: 1 } }, ["a", "b"]), JSON.stringify(_.pick({ a: 1, b: 2, c: 3 }, ["a", "c"])), JSON.stringify(_.omit({ a: 1, b: 2, c: 3 }, "b")));
const deep = { a: [1, { b: 2 }], d: new Date(Date.UTC(2020, 0, 2)), r: /x+/gi, m: new Map([["k", 1]]), s: new Set([1, 2]) };
const copy = _.cloneDeep(deep);
console.log("cloneDeep:", copy !== deep, copy.a[1] !== deep.a[1], _.isEqual(copy, deep), copy.d.toISOString(), String(copy.r), copy.m.get("k"), copy.s.has(2));
const cyclic: any = { name: "loop" };
cyclic.self = cyclic;
const cyclicCopy = _.cloneDeep(cyclic);
console.log("cyclic clone:", cyclicCopy.self === cyclicCopy, cyclicCopy !== cyclic);
console.log("merge:", JSON.stringify(_.merge({ a: [{ x: 1 }], b: { c: 1 } }, { a: [{ y: 2 }], b: { d: 2 } })));
console.log("mergeWith:", JSON.stringify(_.mergeWith({ a: [1] }, { a: [2] }, (o: unknown, s: unknown) => (Array.isArray(o) ? o.concat(s) : undefined))));
console.log("defaultsDeep:", JSON.stringify(_.defaultsDeep({ a: { b: 2 } }, { a: { b: 1, c: 3 } })));
console.log("isEqual:", _.isEqual({ a: [1, 2, { b: NaN }] }, { a: [1, 2, { b: NaN }] }), _.isEqual([1, 2], [2, 1]), _.isEqual(new Set([1]), new Set([1])));
console.log("types:", _.isPlainObject({}), _.isPlainObject(new Date()), _.isTypedArray(new Uint8Array(2)), _.isArrayBuffer(new ArrayBuffer(1)), _.isMap(new Map()), _.isDate(new Date()), _.isRegExp(/a/), _.isSet(new Set()));
console.log("strings:", _.camelCase("Foo Bar-baz_qux"), _.kebabCase("fooBarBaz"), _.snakeCase("Foo Bar"), _.startCase("--foo-bar--"), _.capitalize("hELLO"));
console.log("words/pad/trunc:", JSON.stringify(_.words("fred, barney, & pebbles")), JSON.stringify(_.padStart("7", 3, "0")), _.truncate("hi-diddly-ho there, neighborino", { length: 24, separator: " " }));
console.log("escape:", _.escape("<a href=\"x\">&'</a>"), _.unescape("&lt;b&gt;&amp;&#39;"), _.escapeRegExp("[lodash](https://lodash.com/)"));
const compiled = _.template("hello <%= user %>! <% _.forEach(items, function(i) { %><li><%- i %></li><% }); %>");
console.log("template:", compiled({ user: "fred", items: ["<a>", "b"] }));
const interp = _.template("${ greeting }, ${ name.toUpperCase() }");
console.log("template es:", interp({ greeting: "hi", name: "barney" }));
try {
  _.template("<%= a.b %>")({});
} catch (e) {
  console.log("template error:", (e as Error).constructor.name);
}
console.log("numbers:", _.range(0, 20, 5).join(","), _.clamp(-10, -5, 5), _.inRange(3, 2, 4), _.sum([4, 2, 8, 6]), _.meanBy(users, "age"), _.round(4.006, 2), _.floor(0.046, 2));
console.log("arrays:", JSON.stringify(_.zip(["a", "b"], [1, 2], [true, false])), JSON.stringify(_.unzip([["a", 1], ["b", 2]])), JSON.stringify(_.difference([2, 1, 3], [2, 3])), JSON.stringify(_.intersectionBy([2.1, 1.2], [2.3, 3.4], Math.floor)), JSON.stringify(_.flattenDeep([1, [2, [3, [4]], 5]])), JSON.stringify(_.uniqBy([{ x: 1 }, { x: 2 }, { x: 1 }], "x")));
console.log("objects:", JSON.stringify(_.invert({ a: 1, b: 2 })), JSON.stringify(_.mapKeys({ a: 1, b: 2 }, (v, k) => k + v)), JSON.stringify(_.toPairs({ a: 1, b: 2 })), JSON.stringify(_.fromPairs([["x", 1]])), JSON.stringify(_.transform([2, 3, 4], (r: number[], n) => { r.push(n * n); return n % 2 == 0; }, [])));
const memo = _.memoize((n: number) => n * 2);
memo(2); memo(2);
console.log("memoize:", memo.cache.has(2), memo.cache.get(2));
let calls = 0;
const once = _.once(() => ++calls);
once(); once();
const curried = _.curry((a: number, b: number, c: number) => a + b + c);
console.log("functions:", calls, curried(1)(2)(3), curried(1, 2)(3), _.partial((a: string, b: string) => a + b, "x")("y"), _.flow([(x: number) => x + 1, (x: number) => x * 10])(1), _.negate(Boolean)(0));
console.log("fp:", fp.map((n: number) => n * 3)([1, 2, 3]).join(","), fp.flow(fp.filter((n: number) => n % 2), fp.sum)([1, 2, 3, 4, 5]), fp.get("a.b")({ a: { b: "deep" } }), JSON.stringify(fp.set("a.b", 2)({ a: { b: 1 } })));
console.log("uniqueId:", _.uniqueId("id_"), _.uniqueId("id_"));

// Timers: debounce and throttle on real (short) waits. The order holds for calls made together: a
// pause of the process among them (4 ms puts the defer after the delay, 30 ms gives the throttle a
// second leading call) makes that attempt void, and it is made again.
function timers(attempt: number) {
  const seen: string[] = [];
  const started = performance.now();
  const debounced = _.debounce((x: string) => seen.push("d:" + x), 20);
  debounced("1"); debounced("2"); debounced("3");
  const throttled = _.throttle((x: string) => seen.push("t:" + x), 30);
  throttled("a"); throttled("b"); throttled("c");
  _.delay((x: string) => seen.push("delay:" + x), 5, "z");
  _.defer(() => seen.push("defer"));
  if (performance.now() - started > 3 && attempt < 20) {
    debounced.cancel();
    throttled.cancel();
    return setTimeout(() => timers(attempt + 1), 50);
  }
  setTimeout(() => {
    console.log("timers:", seen.join(","));
    const cancelled = _.debounce(() => seen.push("never"), 5);
    cancelled();
    cancelled.cancel();
    setTimeout(() => console.log("cancelled:", !seen.includes("never")), 20);
  }, 100);
}
timers(1);
