# Kiv.YAML.stringify and Kiv.JSON5.stringify: flow and block layouts, anchors and aliases for shared
# and cyclic objects, the quoting of strings, the indentation argument, skipped values and the
# errors; each row prints its result as JSON text so layout characters stay visible.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > cases.ts <<'EOF'
const shared = { v: 1 };
const cyclic: any = { name: "c" };
cyclic.self = cyclic;
const sharedA = { a: 1 }, sharedB = { b: 2 };
const rows: [string, () => unknown][] = [
  ["yaml flow", () => Kiv.YAML.stringify({ a: 1, b: [1, 2] })],
  ["yaml block", () => Kiv.YAML.stringify({ a: 1, b: [1, 2] }, null, 2)],
  ["yaml nested block", () => Kiv.YAML.stringify({ list: [{ x: 1, y: [true, null] }], m: { n: "s" } }, undefined, 2)],
  ["yaml cycle", () => Kiv.YAML.stringify(cyclic)],
  ["yaml shared", () => Kiv.YAML.stringify({ cfg: shared, other: shared })],
  ["yaml shared names", () => Kiv.YAML.stringify({ p: { x: sharedA }, q: { x: sharedB }, r: [sharedA, sharedB], "a b": shared, s: shared })],
  ["yaml shared items", () => Kiv.YAML.stringify([shared, shared, sharedA, sharedA])],
  ["yaml skipped", () => [Kiv.YAML.stringify([undefined, () => 1]), Kiv.YAML.stringify([undefined], null, 2), Kiv.YAML.stringify({ a: undefined, s: Symbol("s") })]],
  ["yaml quoted", () => ["yes", "1.5", "-x", "a: b", "x #y", "", "end ", "a\nb", "+.inf", "0x1F", ".", "a ---", "...", "say \"hi\"", "\u2028", "tab\there"].map(s => Kiv.YAML.stringify(s))],
  ["yaml plain", () => ["hello world", "a:b", "x-y", "\u00a9", "12a", "1e2e3", "0x", "ünïcode"].map(s => Kiv.YAML.stringify(s))],
  ["yaml numbers", () => [1, -7, 1.5, -0, Infinity, -Infinity, NaN, 1e21, new Number(3)].map(n => Kiv.YAML.stringify(n))],
  ["yaml wrappers", () => Kiv.YAML.stringify({ s: new String("yes"), b: new Boolean(false) })],
  ["yaml text indent", () => Kiv.YAML.stringify({ a: { b: 1 } }, null, "->->->->->->")],
  ["yaml wide indent", () => Kiv.YAML.stringify({ a: { b: 1 } }, null, 20)],
  ["yaml undefined", () => [Kiv.YAML.stringify(undefined), Kiv.YAML.stringify(() => 1), Kiv.YAML.stringify(Symbol())]],
  ["yaml empty", () => [Kiv.YAML.stringify({}), Kiv.YAML.stringify([], null, 2), Kiv.YAML.stringify(null)]],
  ["yaml round trip", () => JSON.stringify(Kiv.YAML.parse(Kiv.YAML.stringify({ k: ["yes", "1.5", "a: b", 3, { deep: "x y" }] }, null, 2)))],
  ["json5 compact", () => Kiv.JSON5.stringify({ a: 1, b: "x", c: [1, undefined] })],
  ["json5 indented", () => Kiv.JSON5.stringify({ a: 1 }, null, 2)],
  ["json5 nested", () => Kiv.JSON5.stringify({ list: [1, { k: null }], e: [], o: {} }, null, "\t")],
  ["json5 keys", () => Kiv.JSON5.stringify({ "a-b": 1, "1x": 2, _ok$: 3, café: 4, "": 5, class: 6 })],
  ["json5 strings", () => Kiv.JSON5.stringify("it's \\ \0 \u2028 \u0001 \"q\" \n")],
  ["json5 numbers", () => Kiv.JSON5.stringify([NaN, Infinity, -Infinity, 0.5, -0, 1e21])],
  ["json5 space forms", () => [Kiv.JSON5.stringify([1], null, 20), Kiv.JSON5.stringify([1], null, "abcdefghijklmn"), Kiv.JSON5.stringify([1], null, ""), Kiv.JSON5.stringify([1], null, 0), Kiv.JSON5.stringify([1], null, -3), Kiv.JSON5.stringify([1], null, new Number(1))]],
  ["json5 skipped", () => [Kiv.JSON5.stringify(undefined), Kiv.JSON5.stringify({ f() {}, u: undefined, s: Symbol() }), Kiv.JSON5.stringify([() => 1, Symbol()])]],
  ["json5 round trip", () => JSON.stringify(Kiv.JSON5.parse(Kiv.JSON5.stringify({ "k-1": ["it's", 2, { n: null }], t: true }, null, 2)))],
  ["json5 date", () => Kiv.JSON5.stringify(new Date(0))],
  ["yaml item widths", () => [Kiv.YAML.stringify([{ a: 1, b: [2, { c: 3 }] }, [4, 5]], null, 4), Kiv.YAML.stringify([{ a: 1, b: 2 }, [3]], null, 1), Kiv.YAML.stringify([{ a: 1, b: 2 }], null, "   ")]],
  ["yaml byte order mark", () => Kiv.YAML.stringify(["\ufeffx", "a\ufeff"])],
  ["json5 nul before digit", () => Kiv.JSON5.stringify(["\u00001", "\u0000a", "\u0000"])],
];
const errors: [string, () => unknown][] = [
  ["yaml bigint", () => Kiv.YAML.stringify({ a: [1n] })],
  ["yaml bigint object", () => Kiv.YAML.stringify(Object(2n))],
  ["yaml replacer", () => Kiv.YAML.stringify({}, () => 1)],
  ["json5 bigint", () => Kiv.JSON5.stringify(1n)],
  ["json5 cycle", () => Kiv.JSON5.stringify(cyclic)],
  ["json5 replacer", () => Kiv.JSON5.stringify({}, ["a"])],
  ["yaml getter", () => Kiv.YAML.stringify({ get g() { throw new TypeError("from getter"); } })],
  ["json5 revoked proxy", () => { const { proxy, revoke } = Proxy.revocable([], {}); revoke(); return Kiv.JSON5.stringify({ p: proxy }); }],
  ["json5 proxy", () => Kiv.JSON5.stringify([new Proxy([1, 2], {}), new Proxy({ a: 1 }, {})])],
  ["json5 deep", () => { let v: any = 1; for (let i = 0; i < 200000; i++) v = [v]; return Kiv.JSON5.stringify(v); }],
  ["yaml deep", () => { let v: any = 1; for (let i = 0; i < 200000; i++) v = { v }; return Kiv.YAML.stringify(v); }],
];
for (const [name, row] of rows) console.log(name, JSON.stringify(row()));
for (const [name, row] of errors) {
  try { console.log(name, "returned", JSON.stringify(row())); } catch (e) { console.log(name, (e as Error).name, (e as Error).message); }
}
console.log(Kiv.YAML.stringify.length, Kiv.JSON5.stringify.length, Kiv.YAML.stringify.name);
EOF

want=$(cat <<'EOF'
yaml flow "{a: 1,b: [1,2]}"
yaml block "a: 1\nb: \n  - 1\n  - 2"
yaml nested block "list: \n  - x: 1\n    \"y\": \n      - true\n      - null\nm: \n  \"n\": s"
yaml cycle "&root {name: c,self: *root}"
yaml shared "{cfg: &cfg {v: 1},other: *cfg}"
yaml shared names "{p: {x: &x {a: 1}},q: {x: &x1 {b: 2}},r: [*x,*x1],a b: &value0 {v: 1},s: *value0}"
yaml shared items "[&item0 {v: 1},*item0,&item1 {a: 1},*item1]"
yaml skipped ["[]","[]","{}"]
yaml quoted ["\"yes\"","\"1.5\"","\"-x\"","\"a: b\"","\"x #y\"","\"\"","\"end \"","\"a\\nb\"","\"+.inf\"","\"0x1F\"","\".\"","\"a ---\"","\"...\"","\"say \\\"hi\\\"\"","\"\\L\"","\"tab\\there\""]
yaml plain ["hello world","a:b","x-y","©","12a","1e2e3","0x","ünïcode"]
yaml numbers ["1","-7","1.5","-0",".inf","-.inf",".nan","1e+21","3"]
yaml wrappers "{s: \"yes\",b: false}"
yaml text indent "a: \n->->->->->b: 1"
yaml wide indent "a: \n          b: 1"
yaml undefined [null,null,null]
yaml empty ["{}","[]","null"]
yaml round trip "{\"k\":[\"yes\",\"1.5\",\"a: b\",3,{\"deep\":\"x y\"}]}"
json5 compact "{a:1,b:'x',c:[1,null]}"
json5 indented "{\n  a: 1,\n}"
json5 nested "{\n\tlist: [\n\t\t1,\n\t\t{\n\t\t\tk: null,\n\t\t},\n\t],\n\te: [],\n\to: {},\n}"
json5 keys "{'a-b':1,'1x':2,_ok$:3,café:4,'':5,class:6}"
json5 strings "'it\\'s \\\\ \\0 \\u2028 \\x01 \"q\" \\n'"
json5 numbers "[NaN,Infinity,-Infinity,0.5,0,1e+21]"
json5 space forms ["[\n          1,\n]","[\nabcdefghij1,\n]","[1]","[1]","[1]","[\n 1,\n]"]
json5 skipped [null,"{}","[null,null]"]
json5 round trip "{\"k-1\":[\"it's\",2,{\"n\":null}],\"t\":true}"
json5 date "{}"
yaml item widths ["-   a: 1\n    b: \n        - 2\n        -   c: 3\n-   - 4\n    - 5","- \n a: 1\n b: 2\n- \n - 3","-  a: 1\n   b: 2"]
yaml byte order mark "[\"﻿x\",a﻿]"
json5 nul before digit "['\\x001','\\0a','\\0']"
yaml bigint Error YAML.stringify cannot serialize BigInt
yaml bigint object Error YAML.stringify cannot serialize BigInt
yaml replacer Error YAML.stringify does not support the replacer argument
json5 bigint Error JSON5.stringify cannot serialize BigInt
json5 cycle Error Converting circular structure to JSON5
json5 replacer Error JSON5.stringify does not support the replacer argument
yaml getter TypeError from getter
json5 revoked proxy TypeError Array.isArray cannot be called on a Proxy that has been revoked
json5 proxy returned "[[1,2],{a:1}]"
json5 deep RangeError Maximum call stack size exceeded
yaml deep RangeError Maximum call stack size exceeded
3 3 stringify
EOF
)
check_run writers 0 "$want" "" cases.ts

# Getters that return fresh objects, with collections between the calls: no object may be taken
# for one met before (a reused address), so the text equals that of a plain copy, and the one
# object that really is shared keeps its anchor and aliases.
cat > getters_gc.js <<'EOF'
const shared = { s: 1 };
const source = {};
let calls = 0;
for (let i = 0; i < 2000; i++)
  Object.defineProperty(source, "k" + i, { enumerable: true, get() { if (++calls % 50 === 0) gc(); return i % 500 === 0 ? shared : { v: i }; } });
const plain = { ...source };
for (const [name, write] of [["yaml", Kiv.YAML.stringify], ["yaml block", (v) => Kiv.YAML.stringify(v, null, 2)], ["json5", Kiv.JSON5.stringify]]) {
  calls = 0;
  const text = write(source);
  const marks = text.match(/[&*]\w+/g) || [];
  console.log(name, calls, text === write(plain), marks.length, marks.slice(0, 6).join(" "));
}
EOF
check_kiv getters-gc 0 "yaml 4000 true 4 &k0 *k0 *k0 *k0
yaml block 4000 true 4 &k0 *k0 *k0 *k0
json5 2000 true 0 " "" --expose-gc getters_gc.js

exit $((failures > 0))
