// node:string_decoder: writes split inside characters in each encoding, end, and the errors.
const { StringDecoder } = require("string_decoder");
const rows = {};
const splits = {
  utf8: [[0xE2], [0x82], [0xAC, 0x41]],
  "utf8 broken": [[0xE2, 0x41], [0xF0, 0x9F], [0x41]],
  "utf8 four-byte": [[0xF0], [0x9F, 0x98], [0x80]],
  utf16le: [[0x61], [0x00, 0x3D], [0xD8, 0x00], [0xDE]],
  base64: [[0x61], [0x62], [0x63, 0x64]],
  base64url: [[0xFB], [0xFF]],
  hex: [[0x01, 0xAB], [0xFF]],
  latin1: [[0xE9, 0x41]],
  ascii: [[0xE9, 0x41]],
};
for (const [label, chunks] of Object.entries(splits)) {
  const encoding = label.split(" ")[0];
  rows[`StringDecoder#write ${label}`] = () => {
    const decoder = new StringDecoder(encoding);
    return chunks.map((chunk) => decoder.write(Buffer.from(chunk))).concat(decoder.end());
  };
}
rows["StringDecoder#end with a last chunk"] = () => {
  const decoder = new StringDecoder("utf8");
  return [decoder.write(Buffer.from([0xE2, 0x82])), decoder.end(Buffer.from([0xAC]))];
};
rows["StringDecoder#end twice"] = () => {
  const decoder = new StringDecoder("utf16le");
  return [decoder.write(Buffer.from([0x3D, 0xD8])), decoder.end(), decoder.end()];
};
rows["StringDecoder#write a string"] = () => new StringDecoder().write("abc");
rows["StringDecoder#write a typed array"] = () => new StringDecoder("hex").write(new Uint16Array([0x4142]));
rows["StringDecoder#write a number"] = () => new StringDecoder().write(5);
rows["StringDecoder#write nothing"] = () => new StringDecoder().write();
rows["StringDecoder#end a number"] = () => new StringDecoder().end(5);
for (const encoding of [undefined, null, "UTF-8", "ucs2", "UTF16LE", "binary", "BASE64", "buffer", "nope", 5, ""]) {
  rows[`StringDecoder ${JSON.stringify(encoding) ?? "undefined"}`] = () => new StringDecoder(encoding).encoding;
}
rows["StringDecoder fields"] = () => {
  const decoder = new StringDecoder("utf8");
  decoder.write(Buffer.from([0xF0, 0x9F]));
  return [decoder.lastNeed, decoder.lastTotal, decoder.lastChar.length];
};
rows["StringDecoder called without new"] = () => StringDecoder("hex") instanceof StringDecoder;
// kiv's decoder is one native class with its own argument checks and encoding names.
const attemptDecode = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
// Broken and split characters, the decoder's state fields and text().
rows["utf8 invalid"] = () => { const d = new StringDecoder("utf8"); return [d.write(Buffer.from([0xff, 0xfe])), d.write(Buffer.from([0xc0, 0x80])), d.write(Buffer.from([0xed, 0xa0, 0x80])), d.write(Buffer.from([0xf4, 0x90, 0x80, 0x80])), d.write(Buffer.from([0xe2, 0x82])), d.end()]; };
rows["utf8 split four"] = () => { const d = new StringDecoder("utf8"); return [d.write(Buffer.from([0xf0])), d.write(Buffer.from([0x9f])), d.write(Buffer.from([0x92])), d.write(Buffer.from([0xa9, 0x41])), d.end()]; };
rows["utf16 surrogates"] = () => { const d = new StringDecoder("utf16le"); return [d.write(Buffer.from([0x3d, 0xd8, 0x4d])), d.write(Buffer.from([0xdc])), d.write(Buffer.from([0x3d, 0xd8])), d.end()]; };
rows["base64 remainder"] = () => { const d = new StringDecoder("base64"); return [d.write(Buffer.from("a")), d.write(Buffer.from("bc")), d.write(Buffer.from("d")), d.end(), d.end(Buffer.from("xy"))]; };
rows["lastNeed lastTotal lastChar"] = () => { const d = new StringDecoder("utf8"); d.write(Buffer.from([0xe2])); return [d.lastNeed, d.lastTotal, [...d.lastChar].slice(0, 4), typeof d.text, typeof d.fillLast]; };
rows["text"] = () => { const d = new StringDecoder("utf8"); return attemptDecode(() => [d.text(Buffer.from("héllo"), 2), d.end()]); };
const differences = {
  "StringDecoder#write nothing": "no argument is ERR_MISSING_ARGS 'Not enough arguments'",
  "StringDecoder#end a number": "end of a non-view is a plain TypeError 'Expected Uint8Array'",
  'StringDecoder "ucs2"': "the UTF-16 encoding's canonical name is ucs2",
  'StringDecoder "UTF16LE"': "the UTF-16 encoding's canonical name is ucs2",
  'StringDecoder ""': "an empty name is no encoding (ERR_UNKNOWN_ENCODING), only undefined and null mean utf8",
  "StringDecoder called without new": "a call without new makes a decoder, as construction does",
};
module.exports = { module: "string_decoder", rows, differences };
