// Encoding names as toString and Buffer.from read them: every name in lower, upper and mixed case,
// and near misses changed at each position (the last of a 9-letter name too), cut short, lengthened
// or with a NUL byte, each giving its encoding or ERR_UNKNOWN_ENCODING. Then base64 of both
// alphabets at lengths the vector decoders take, with a character of the other alphabet early, late
// and last, with whitespace, with bad characters, and cut at each length of its last group.
const bytes = Buffer.from([0x68, 0xc3, 0xa9, 0xff, 0x00, 0x7e, 0x41]);
function show(name) {
  let out;
  try { out = bytes.toString(name); out = JSON.stringify(out); }
  catch (e) { out = e.code; }
  let from;
  try { from = Buffer.from("aGk-_w", name).toString("hex"); }
  catch (e) { from = e.code; }
  console.log(JSON.stringify(name), out, from);
}
const names = ["utf8", "utf-8", "hex", "base64", "latin1", "binary", "ascii", "ucs2", "ucs-2", "utf16le", "utf-16le", "base64url"];
for (const name of names) {
  show(name);
  show(name.toUpperCase());
  show(name[0].toUpperCase() + name.slice(1));
  for (let i = 0; i < name.length; i++)
    show(name.slice(0, i) + String.fromCharCode(name.charCodeAt(i) ^ 1) + name.slice(i + 1));
  show(name.slice(0, -1));
  show(name + "x");
  show(name + "\0");
  show("\0" + name.slice(1));
}
for (const name of ["", "u", "ut", "utf", "base64urls", "utf\u20ac", "latin\u0131", "LATİN1"]) show(name);

const data = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 37 + 11) & 0xff));
const standard = data.toString("base64"), url = data.toString("base64url");
const cases = {
  standard, url, unpadded: standard.replace(/=+$/, ""),
  "url early": standard.slice(0, 5) + url.slice(5), "url late": url.slice(0, 380) + standard.slice(380),
  "url last": standard.slice(0, -2).replace(/.$/, "-"), spaces: standard.replace(/(.{76})/g, "$1\n "),
  "bad chars": standard.slice(0, 200) + "*!" + standard.slice(200), "inner pad": standard.slice(0, 100) + "=" + standard.slice(100),
};
for (let cut = 1; cut <= 4; cut++) cases[`cut ${cut}`] = standard.slice(0, 396 + cut);
for (const [name, text] of Object.entries(cases))
  for (const encoding of ["base64", "base64url"]) {
    const b = Buffer.from(text, encoding);
    console.log(name, encoding, b.length, require("crypto").createHash("sha1").update(b).digest("hex"));
  }
