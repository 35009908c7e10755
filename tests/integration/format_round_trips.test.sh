# Round trips of Kiv.YAML.stringify and Kiv.JSON5.stringify over tricky values (strings that read as
# numbers, booleans or null, keys with colons, "#" and quotes, multi-line and unicode text, -0,
# NaN/Infinity, nested empty containers, shared and cyclic objects) in every layout: the text must
# parse back to the same value with Kiv.YAML.parse / Kiv.JSON5.parse and, when node and the npm
# `yaml` package are installed, with that package (YAML, shared and cyclic objects keep their
# identity) and as a JavaScript expression under node (JSON5).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > values.js <<'EOF'
// Read by both sides: the values, and a description that shows -0, NaN and (when asked) which
// objects are one object. Kiv.YAML.parse gives copies for aliases, so its results are compared
// without identity.
const tricky = ["123", "1.5", "-1", "+1", "0x1F", "0o17", "0b101", "1e3", "1E+2", "1_000", ".5", "5.", "+.5", "-.5",
  "1:30", "12:30:45", "2001-12-14", "true", "True", "yes", "no", "on", "off", "y", "n", "null", "~", "Null", "NaN",
  "Infinity", "-Infinity", ".inf", "-.inf", "+.inf", ".nan", "+.nan", "0", "-0", "00", "007", "08", "1,000", "1.2.3",
  "", " ", "a: b", "a:b", "a #b", "a#b", "#x", "- x", "-", "--", "---", "...", "..", ".", "?", "? x", "x?", ":x", "x:",
  "@x", "`x", "%x", "!x", "&x", "*x", "|", ">", "[", "]", "{", "}", ",", "a,b", "'", "\"", "\\", "a\\nb",
  "line1\nline2", "trailing\n", "\n", "\r\n", "\t", "tab\tmid", " leading", "trailing ", "ünïcode", "日本語",
  "emoji 😀", "\u0000", "\u0000" + "1", "\u0007", "\u001b", "\u007f", "\u0080", "\u0085", "\u009f", "\u00a0",
  "\u2028", "\u2029", "\ufeff", "\ufeffbom", "x\ufeff", "\ufffe", "=", "<<", "!!str", "<tag>", "key: value: x",
  "a\t#b", "0.0.0.0", "1e", "e1", "+", "+.", "0x", "0xG", "+12e-3", "a - b", "a --- b", "a ...", "...a", "x ---",
  "http://x.y/z?a=1#f", "C:\\path", "'quoted'", "\"dq\"", "a'b", "$x", "__proto__", "constructor"];
const numbers = [0, -0, 1, -1, 1.5, -2.25, 1e21, 1e-7, 5e-324, 1.7976931348623157e308, 2 ** 53, -(2 ** 31), 2 ** 31, 0.1 + 0.2];
function values() {
  const shared = { v: 1 };
  const cyclic = { name: "c" };
  cyclic.self = cyclic;
  const ring = [1];
  ring.push(ring);
  const inner = { k: [shared] };
  return [
    ["strings", tricky],
    ["string keys", Object.fromEntries(tricky.map((s, i) => [s, i]))],
    ["string roots", tricky],
    ["numbers", numbers],
    ["empty containers", { a: {}, b: [], c: [[]], d: [{}], e: { f: {} }, g: [[[]]], h: [{}, []] }],
    ["nested", { list: [{ x: 1, y: [true, null, { z: "q" }] }, [1, [2, [3]]], { a: { b: { c: [] } } }], m: { n: "s" } }],
    ["items", [{ a: 1, b: 2 }, [1, 2], [{ c: 3, d: [4, 5] }], "s", [[[6, 7]]]]],
    ["shared", { a: shared, b: shared, c: [shared, inner, inner], d: inner }],
    ["cyclic", cyclic],
    ["ring", ring],
    ["multi-line", { text: "first\nsecond\n\nfourth\n", list: ["a\nb", "c\r\nd"] }],
  ];
}
function describe(value, identity = true, signedZero = true) {
  const ids = new Map();
  const walk = (v) => {
    if (typeof v === "number") return Object.is(v, -0) && signedZero ? "-0" : Number.isNaN(v) ? "NaN" : Number.isFinite(v) ? v : String(v);
    if (v === null || typeof v !== "object") return v;
    if (ids.has(v)) return "#ref" + ids.get(v);
    const id = identity ? ids.size : 0;
    if (identity) ids.set(v, id);
    if (Array.isArray(v)) return ["#" + id, ...v.map(walk)];
    const out = { "#id": id };
    for (const k of Object.keys(v)) out["k" + k] = walk(v[k]);
    return out;
  };
  return JSON.stringify(walk(value));
}
const layouts = { "yaml flow": undefined, "yaml 2": 2, "yaml 4": 4, "yaml 1": 1, "yaml 3": 3, "yaml text": "  " };
module.exports = { values, describe, layouts };
EOF


# Under kiv: each text, and whether Kiv's own parsers read it back; the texts go on for node.
cat > writer.js <<'EOF'
const { values, describe, layouts } = require("./values.js");
const texts = [];
let bad = 0;
const report = (what, text, got) => { bad++; console.log(what, JSON.stringify(text).slice(0, 300), "->", got.slice(0, 300)); };
for (const [name, value] of values()) {
  const cyclic = name === "cyclic" || name === "ring";
  const items = name === "string roots" ? value.map(s => [name + " " + JSON.stringify(s), s]) : [[name, value]];
  for (const [label, v] of items) {
    for (const [layout, space] of Object.entries(layouts)) {
      const text = Kiv.YAML.stringify(v, null, space);
      texts.push({ format: "yaml", label, layout, text, want: describe(v) });
      if (cyclic) continue;
      let got;
      try { got = describe(Kiv.YAML.parse(text), false); } catch (e) { got = "threw " + e.message; }
      if (got !== describe(v, false)) report(`kiv yaml ${layout} ${label}`, text, got);
    }
    if (cyclic) continue;
    for (const space of [undefined, 2, "\t"]) {
      const text = Kiv.JSON5.stringify(v, null, space);
      const want = describe(v, false, false);
      texts.push({ format: "json5", label, layout: String(space), text, want });
      let got;
      try { got = describe(Kiv.JSON5.parse(text), false, false); } catch (e) { got = "threw " + e.message; }
      if (got !== want) report(`kiv json5 ${space} ${label}`, text, got);
    }
  }
}
console.log("TEXTS " + JSON.stringify(texts));
console.log("kiv mismatches", bad);
EOF
"$KIV" run writer.js >writer.out 2>writer.err </dev/null
if [ "$(grep -v '^TEXTS ' writer.out)" != "kiv mismatches 0" ] || [ -s writer.err ]; then
  grep -v '^TEXTS ' writer.out
  cat writer.err
  failures=$((failures + 1))
fi

yaml_package=${KIV_NPM_PACKAGES_DIR:-}/node_modules/yaml
if ! command -v node >/dev/null || [ ! -d "$yaml_package" ]; then
  echo "node or the npm yaml package missing: only Kiv's parsers were checked"
  exit $((failures > 0))
fi

# Under node: the npm yaml package, and JSON5 text read as a JavaScript expression (an object
# literal's "__proto__" key sets the prototype there, so the row of keys is left to Kiv.JSON5.parse).
cat > reader.js <<'EOF'
const { describe } = require("./values.js");
const YAML = require(process.env.YAML_PACKAGE);
const line = require("fs").readFileSync(0, "utf8").split("\n").find(l => l.startsWith("TEXTS "));
let bad = 0;
for (const { format, label, layout, text, want } of JSON.parse(line.slice(6))) {
  if (format === "json5" && label === "string keys") continue;
  let got;
  try {
    got = format === "yaml" ? describe(YAML.parse(text, { maxAliasCount: -1 })) : describe((0, eval)("(" + text + ")"), false, false);
  } catch (e) { got = "threw " + e.message.split("\n")[0]; }
  if (got !== want) { bad++; console.log("node", format, layout, label, JSON.stringify(text).slice(0, 300), "->", got.slice(0, 300)); }
}
console.log("node mismatches", bad);
EOF
out=$(YAML_PACKAGE="$yaml_package" node reader.js <writer.out 2>&1)
if [ "$out" != "node mismatches 0" ]; then
  echo "$out"
  failures=$((failures + 1))
fi

exit $((failures > 0))
