// node:querystring: parse and stringify with every option, escape and unescape, the decode and
// encode aliases.
const querystring = require("querystring");
const rows = {};
const parses = [
  ["a=1&b=2"], ["a=1&a=2&a=3"], ["a"], ["=x"], ["a=%zz&b=%41"], ["a+b=c+d"], ["a=1;b=2", ";"], ["a:1,b:2", ",", ":"],
  ["&&a=1&&"], [""], ["__proto__=x&constructor=y"], ["a=%E2%82%AC"], ["a=%C3"], [5], [null], [{ toString: () => "q=1" }],
];
for (const args of parses) rows[`parse ${JSON.stringify(args)}`] = () => querystring.parse(...args);
rows["parse{maxKeys} 2"] = () => querystring.parse("a=1&b=2&c=3", null, null, { maxKeys: 2 });
rows["parse{maxKeys} 0 means all"] = () => querystring.parse("a=1&b=2&c=3", null, null, { maxKeys: 0 });
rows["parse{decodeURIComponent} custom"] = () => querystring.parse("a=%41", null, null, { decodeURIComponent: (s) => `<${s}>` });
rows["parse{decodeURIComponent} throwing falls back"] = () => querystring.parse("a=%E0%A4%A", null, null, { decodeURIComponent: decodeURIComponent });
rows["parse multi-char separators"] = () => querystring.parse("a=>1&&b=>2", "&&", "=>");
const stringifies = [
  [{ a: 1, b: "x y", c: true }], [{ a: [1, 2], b: [] }], [{ a: null, b: undefined, c: NaN, d: {} }], [{ "é": "€", "\u{1F600}": "x" }],
  [{ a: 1, b: 2 }, ";", ":"], ["str"], [null], [5], [{ a: 10n }], [{ a: "\uD800" }], [{ a: -0, b: Infinity }],
];
for (const args of stringifies) rows[`stringify ${JSON.stringify(args, (k, v) => typeof v === "bigint" ? `${v}n` : v)}`] = () => querystring.stringify(...args);
rows["stringify{encodeURIComponent} custom"] = () => querystring.stringify({ a: "b c" }, null, null, { encodeURIComponent: (s) => s.toUpperCase() });
rows["stringify lone surrogate throws"] = () => querystring.stringify({ a: "\uDC00x" });
for (const text of ["a b", "a+b", "%41%zz", "%E2%82%AC", "%", "%C3%28"]) rows[`unescape ${JSON.stringify(text)}`] = () => querystring.unescape(text);
rows["unescapeBuffer"] = () => querystring.unescapeBuffer("a%20b%zz+");
rows["unescapeBuffer decodeSpaces"] = () => querystring.unescapeBuffer("a+b", true);
for (const text of ["a b&c=d", "é€😀", "~!*()'", "", 12]) rows[`escape ${JSON.stringify(text)}`] = () => querystring.escape(text);
rows["escape lone surrogate"] = () => querystring.escape("\uD800");
rows["escape object"] = () => querystring.escape({ toString: () => "a b" });
rows["decode is parse"] = () => querystring.decode === querystring.parse;
rows["encode is stringify"] = () => querystring.encode === querystring.stringify;
rows["decode a=1"] = () => querystring.decode("a=1");
rows["encode a=1"] = () => querystring.encode({ a: 1 });
rows["decode{maxKeys}"] = () => querystring.decode("a&b", null, null, { maxKeys: 1 });
rows["encode{encodeURIComponent}"] = () => querystring.encode({ a: "b" }, null, null, { encodeURIComponent: () => "Z" });
rows["decode{decodeURIComponent}"] = () => querystring.decode("a=b", null, null, { decodeURIComponent: () => "Z" });
rows["module keys"] = () => Object.keys(querystring).sort();
// Text with a "%" but no valid %XX escape is kept as it is (its other characters too).
rows["parse stray percent"] = () => ["\u00e9%zz", "a%zz\u00e9=\u20ac%", "%=%", "\u00e9%41%zz", "\u00e9+%", "a%4=b%g1"].map((text) => querystring.parse(text));
module.exports = { module: "querystring", rows };
