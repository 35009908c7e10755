// Data-file cases read through both roads a script has: Kiv.TOML/YAML/JSON5/JSONC.parse over the
// text, and `import` of a file holding the same bytes. Both must give the same value or both fail.
//   kiv data_files.mjs list           prints "<file name> <hex of the text's UTF-8 bytes>" per case
//   kiv data_files.mjs check <folder> reads every case both ways from the files written there

import { same } from "./data_values.mjs";

const deep = "[".repeat(100000);
const fails = { fails: true };
const rangeError = { fails: RangeError };

const cases = [
  // Empty keys (the import road crashed on them).
  ["toml", "empty-key", '"" = 1\n', { "": 1 }],
  ["toml", "empty-table", '[""]\nx = 1\n', { "": { x: 1 } }],
  ["toml", "empty-subtable", '[a.""]\nx = 1\n', { a: { "": { x: 1 } } }],
  ["toml", "empty-inline-key", 'a = {"" = 1}\n', { a: { "": 1 } }],
  ["toml", "empty-dotted-key", 'a."" = 1\n', { a: { "": 1 } }],
  // An escaped surrogate is that one code unit (not three replacement characters).
  ["toml", "escaped-surrogate", 'a = "\\uD800"\n', { a: "\ud800" }],
  ["toml", "deep", `a = ${deep}`, rangeError],
  // The dialect as the README describes it.
  ["toml", "newline-after-quotes", 'a = """\nx"""\n', { a: "\nx" }],
  ["toml", "line-ending-backslash", 'a = """x\\\n   y"""\n', { a: "x   y" }],
  ["toml", "bare-word-inf", "a = inf\n", { a: "inf" }],
  ["toml", "signed-inf", "a = -inf\n", fails],
  ["toml", "date", "d = 1979-05-27\n", fails],
  ["toml", "escape-U", 'a = "\\U0001F600"\n', { a: "U0001F600" }],
  ["toml", "quote-beside-delimiters", "a = ''''one quote''''\n", fails],
  ["toml", "basic-quote-beside-delimiters", 'a = """"one quote""""\n', fails],
  ["toml", "dashed-number-key", "34-11 = 23\n", fails],
  ["toml", "dash-key", "-key = 1\n", fails],
  ["toml", "digits-then-letters-key", "1key = 1\n", fails],
  ["toml", "number-segments", "[x.1.2]\n", fails],
  ["toml", "number-segment-after-dot", "a.1 = 2\n", fails],
  ["toml", "number-key", "1.2 = 3\n", { "1.2": 3 }],
  ["toml", "array-key-assigned-again", "a = [1]\na = 2\n", { a: [1, 2] }],
  ["toml", "byte-order-mark", "\ufeffa = 1\n", { a: 1 }],
  ["toml", "header-at-end", "[t]", fails],

  // A key that is a tag with no content (yaml-test-suite WZ62), and keys that are no strings.
  ["yaml", "tag-without-content-key", "!!str : bar\n", { "": "bar" }],
  ["yaml", "null-key", ": b\n", { null: "b" }],
  ["yaml", "sequence-key", "? [a, [b, c], ~]\n: d\n", { "a,b,c,": "d" }],
  ["yaml", "mapping-key", "? {x: 1}\n: d\n", { "[object Object]": "d" }],
  ["yaml", "scalar-keys", "1.5: x\ntrue: y\n0x10: z\n", { "1.5": "x", true: "y", 16: "z" }],
  // A NUL is refused wherever it stands, never taken as the end of the text.
  ["yaml", "nul-line", "a: 1\0\nb: [[[", fails],
  ["yaml", "nul-in-scalar", "a: x\0y", fails],
  ["yaml", "nul-in-comment", "a: 1 # c\0\nb: [[[", fails],
  ["yaml", "nul-single-quoted", "a: 'x\0y'\n", fails],
  ["yaml", "escaped-nul", 'a: "x\\0y"\n', { a: "x\0y" }],
  // Only a plain << merges.
  ["yaml", "double-quoted-merge-key", '"<<": [1]\n', { "<<": [1] }],
  ["yaml", "single-quoted-merge-key", "'<<': {a: 1}\n", { "<<": { a: 1 } }],
  ["yaml", "plain-merge-key", "a: &a {x: 1}\nb:\n  <<: *a\n  y: 2\n", { a: { x: 1 }, b: { x: 1, y: 2 } }],
  ["yaml", "written-merge-key", Kiv.YAML.stringify({ "<<": [1], k: { "<<": "v" } }), { "<<": [1], k: { "<<": "v" } }],
  // YAML reads JSON: surrogate pairs are one character; a lone surrogate stays refused.
  ["yaml", "surrogate-pair", '{"e": "\\ud83d\\ude00"}', { e: "\u{1F600}" }],
  ["yaml", "lone-surrogate", '"\\ud800"', fails],
  ["yaml", "alias-is-one-object", "a: &x {k: 1}\nb: *x\n", { a: { k: 1 }, b: { k: 1 } }, value => value.a === value.b],
  ["yaml", "deep", deep, rangeError],

  ["json5", "nul-after-value", "1\0 garbage [[[", fails],
  ["json5", "nul-in-string", '"x\0y"', "x\0y"],
  ["json5", "lone-surrogate", "'\\ud800'", "\ud800"],
  ["json5", "surrogate-pair", "'\\ud83d\\ude00'", "\u{1F600}"],
  ["json5", "keyword-keys", "{true: 1, null: 2, '': 3}", { true: 1, null: 2, "": 3 }],
  ["json5", "deep", deep, rangeError],

  ["jsonc", "nul-after-value", "1\0 garbage", fails],
  ["jsonc", "comments-and-commas", '{"a": [1, 2,], /* b */ "": 3,}', { a: [1, 2], "": 3 }],
  ["jsonc", "deep", deep, rangeError],
];

const parsers = { toml: Kiv.TOML.parse, yaml: Kiv.YAML.parse, json5: Kiv.JSON5.parse, jsonc: Kiv.JSONC.parse };

function hex(text) {
  let out = "";
  for (const c of text) {
    const cp = c.codePointAt(0);
    const bytes = cp < 0x80 ? [cp]
      : cp < 0x800 ? [0xc0 | (cp >> 6), 0x80 | (cp & 63)]
      : cp < 0x10000 ? [0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63)]
      : [0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 63), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63)];
    out += bytes.map(b => b.toString(16).padStart(2, "0")).join("");
  }
  return out;
}

// JSON.stringify shows control characters and lone surrogates as escapes.
const show = value => {
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
};

const fileName = (format, name) => `${name}.${format}`;
const [mode, folder] = process.argv.slice(2);
if (mode === "list") {
  for (const [format, name, text] of cases)
    console.log(`${fileName(format, name)} ${hex(text)}`);
} else {
  let failed = 0;
  for (const [format, name, text, want, check] of cases) {
    const roads = {
      parse: async () => parsers[format](text),
      import: async () => (await import(`${folder}/${fileName(format, name)}`)).default,
    };
    for (const [road, read] of Object.entries(roads)) {
      let outcome;
      try {
        const value = await read();
        if (want.fails)
          outcome = `gave ${show(value)} where it must fail`;
        else if (!same(value, want) || (check && !check(value)))
          outcome = `gave ${show(value)}, not ${show(want)}`;
      } catch (error) {
        if (!want.fails)
          outcome = `threw ${error?.name}: ${error?.message}`;
        else if (want.fails !== true && !(error instanceof want.fails))
          outcome = `threw ${error?.name}: ${error?.message}, not a ${want.fails.name}`;
      }
      if (outcome) {
        failed++;
        console.log(`${format} ${name} (${road}): ${outcome}`);
      }
    }
  }
  console.log(failed ? `${failed} failed` : "all passed");
  process.exitCode = failed ? 1 : 0;
}
