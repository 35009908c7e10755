// yaml: documents with anchors, aliases, merge keys, comments, several documents, custom tags and errors.
// The package's browser build: its node build reads Buffer from node:buffer, not built yet here.
import YAML, { parse, stringify, parseDocument, parseAllDocuments, isMap, isSeq, isScalar, Document, YAMLMap, Scalar, visit, type Tags } from "./node_modules/yaml/browser/index.js";

const text = `# service settings
defaults: &defaults
  adapter: postgres
  host: localhost
  pool: 5
development:
  <<: *defaults
  database: dev_db
test: &test
  <<: *defaults
  database: test_db
  pool: 2
mirror: *test
list: [1, 2.5, -3e2, 0x1f, 0o17, .inf, -.inf, .nan, true, ~, "str", 'single']
folded: >
  one
  two

  three
literal: |
  keep
    indent
dates: 2001-12-14
multi: "line\\nbreak \\u00e9"
`;
const doc = parse(text, { merge: true });
console.log("parsed:", JSON.stringify(doc));
console.log("alias identity:", doc.mirror === doc.test);
console.log("stringify:\n" + stringify(doc));
console.log("stringify options:\n" + stringify({ a: [1, { b: "x: y", c: null }], "key with space": "multi\nline", n: 1e21, empty: [], deep: { e: {} } }, { indent: 4, lineWidth: 20 }));

const shared = { name: "shared" };
console.log("aliases out:\n" + stringify({ first: shared, second: shared, list: [shared] }));

const d = parseDocument(`# top comment
key: value # trailing
seq:
  - a   # item a
  - b
nested: { x: 1, y: [2, 3] }
`);
d.set("added", 42);
d.setIn(["nested", "z"], "new");
(d.get("seq") as any).add("c");
console.log("document round trip:\n" + d.toString());
console.log("node kinds:", isMap(d.contents), isSeq(d.get("seq")), isScalar(d.get("key", true)), d.getIn(["nested", "y", 1]), d.hasIn(["nested", "x"]));
const seenScalars: string[] = [];
visit(d, { Scalar(_key, node) { if (typeof node.value === "string") seenScalars.push(node.value); } });
console.log("visit:", seenScalars.join(","));

const docs = parseAllDocuments("---\na: 1\n---\n- x\n- y\n...\n---\nplain\n");
console.log("documents:", Array.isArray(docs) && docs.map((x) => JSON.stringify(x.toJS())).join(" | "));

const yaml11 = parse("on: yes\noff: no\noctal: 0755\nsexa: 1:30\nbin: 0b101\nts: 2001-12-14t21:59:43.10-05:00\nset: !!set { a, b }\nomap: !!omap [ x: 1, y: 2 ]\n", { version: "1.1" });
console.log("yaml 1.1:", JSON.stringify(yaml11, (_k, v) => (v instanceof Set ? [...v] : v instanceof Map ? [...v] : v)));
const core = parse("on: yes\noctal: 0o755\nnum: 012\n");
console.log("yaml 1.2:", JSON.stringify(core));

const money: Tags[number] = {
  tag: "!money",
  identify: (v: unknown) => false,
  resolve: (str: string) => ({ cents: Math.round(parseFloat(str) * 100) }),
};
console.log("custom tag:", JSON.stringify(parse("price: !money 12.34\n", { customTags: [money] })));

for (const bad of ["a: b: c", "key: [1, 2", "- a\nb: c", "a: 1\na: 2", "x: *missing"]) {
  const errDoc = parseDocument(bad);
  console.log("error", JSON.stringify(bad), "->", errDoc.errors.map((e) => `${e.name} ${e.code} ${JSON.stringify(e.linePos)}`).join("; "));
}
try {
  parse("key: [1, 2");
} catch (e) {
  console.log("thrown:", (e as Error).name, (e as Error).message);
}
const warnDoc = parseDocument("%FOO bar\n---\nx: 1\n");
console.log("warnings:", warnDoc.warnings.map((w) => `${w.code}: ${w.message.split("\n")[0]}`).join("; "));

const built = new Document({ title: "made", items: [1, 2] });
(built.contents as YAMLMap).commentBefore = " generated";
const title = built.get("title", true) as Scalar;
title.type = Scalar.QUOTE_DOUBLE;
console.log("built:\n" + built.toString());
console.log("namespace default:", typeof YAML.parse === "function" && YAML.stringify([1]) === "- 1\n");
console.log("reviver:", JSON.stringify(parse("a: 1\nb: 2\n", (key, value) => (typeof value === "number" ? value * 10 : value))));
console.log("json schema:", JSON.stringify(parse('{"a": true, "b": null}', { schema: "json" })));
