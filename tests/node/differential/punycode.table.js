// node:punycode: encode and decode of labels (ASCII, mixed, astral, lone surrogates, long), the
// domain helpers (e-mail addresses, ideographic dots, upper-case prefixes) and the range errors of
// bad input.
const punycode = require("punycode");
const rows = {};
const labels = ["", "abc", "ma\u00f1ana", "\u00fc", "B\u00fccher", "\u65e5\u672c\u8a9e", "\ud83d\ude00emoji", "a-b-c", "\u041f\u0420\u0418\u0412\u0415\u0422",
  "\u00fcx\u00fc", "x".repeat(60) + "\u00e9", "\ud800lone", "ab\udc00", "\u0644\u064a\u0647\u0645\u0627\u0628\u062a\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064a\u061f"];
for (const label of labels) {
  rows[`encode ${JSON.stringify(label)}`] = () => punycode.encode(label);
  rows[`decode of encode ${JSON.stringify(label)}`] = () => punycode.decode(punycode.encode(label));
}
for (const text of ["maana-pta", "tda", "-> $1.00 <--", "egbpdaj6bu4bxfgehfvwxn", "\u0081", "ab-\u0081", "a", "99999999", "zzzzzzzzzz", "ls8h", "A-B", "-"]) {
  rows[`decode ${JSON.stringify(text)}`] = () => punycode.decode(text);
}
for (const domain of ["ma\u00f1ana.com", "user@b\u00fccher.de", "a@b@c.de", "\u4f8b\u3048\u3002\u30c6\u30b9\u30c8", "a\uff0eb\uff61c", "example.com", ""]) {
  rows[`toASCII ${JSON.stringify(domain)}`] = () => punycode.toASCII(domain);
}
for (const domain of ["xn--maana-pta.com", "XN--MAANA-PTA.com", "user@xn--bcher-kva.de", "xn--", "xn--a.com", "xn--ls8h.la", "plain.org"]) {
  rows[`toUnicode ${JSON.stringify(domain)}`] = () => punycode.toUnicode(domain);
}
rows["ucs2.decode pairs and lone surrogates"] = () => punycode.ucs2.decode("a\ud834\udf06\ud800b\udc00");
rows["ucs2.encode"] = () => punycode.ucs2.encode([0x61, 0x1d306, 0xd800]);
rows["ucs2.encode out of range"] = () => punycode.ucs2.encode([0x110000]);
rows["version"] = () => punycode.version;
rows["module keys"] = () => Object.keys(punycode);
const differences = {
  "ucs2.encode out of range": "the engine's own message for String.fromCodePoint of a value past U+10FFFF",
};
module.exports = { module: "punycode", rows, differences };
