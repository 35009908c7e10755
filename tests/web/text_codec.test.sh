# TextDecoder and TextEncoder: decoding by encoding (a table of byte sequences and the code units
# they give, streamed and whole, fatal and not), the constructor's checks and messages, and
# encode/encodeInto on 8-bit, 16-bit and ill-formed strings; atob and btoa as globals.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > decode.js <<'EOF2'
const hex = (s) => s.split("").map((c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")).join(" ");
const bytes = (t) => new Uint8Array(t.split(" ").filter(Boolean).map((b) => parseInt(b, 16)));
// [label, chunks ("|" separates streamed chunks), options]
const cases = [
  ["utf-8", "EF BB BF 61 E2 82 AC"],
  ["utf-8", "EF BB BF 61", { ignoreBOM: true }],
  ["utf-8", "E2 82|AC"],
  ["utf-8", "EF|BB BF 61"],
  ["utf-8", "61|EF BB BF"],
  ["utf-8", "E2 82"],
  ["utf-8", "F0 9F|98|80 41"],
  ["utf-8", "C0 80 ED A0 80 F4 90 80 80 E2 41"],
  ["utf-16le", "FF FE 41 00 3D D8|00 DE"],
  ["utf-16le", "41"],
  ["utf-16le", "41|00 42 00"],
  ["utf-16le", "FF|FE 41 00"],
  ["utf-16be", "FE|FF 00 41 FE FF"],
  ["utf-16le", "00 DC 3D D8"],
  ["utf-16be", "FE FF 00 41 D8 3D DE 00"],
  ["windows-1252", "80 81 41 FF"],
  ["latin1", "E9"],
  ["x-user-defined", "41 80 FF"],
  ["iso-8859-3", "41 A5 42"],
  ["iso-8859-7", "A4"],
  ["windows-874", "80"],
  ["koi8-u", "A4"],
  ["iso-8859-2", "A1 FF"],
  ["koi8-r", "C1 FF"],
  ["macintosh", "80 DB"],
  ["windows-1251", "C0 98"],
  ["x-mac-cyrillic", "80 FF"],
  ["windows-1258", "80 D2"],
  ["iso-8859-16", "A4"],
  ["ibm866", "80"],
  ["iso-8859-8-i", "E0"],
  ["shift_jis", "82 A0 80 F0 40 82 41"],
  ["shift_jis", "82|A0"],
  ["euc-jp", "8E B1 A4 A2 8F A2 AF"],
  ["euc-jp", "8F A1 41 A4 A2"],
  ["euc-kr", "B0|A1"],
  ["euc-kr", "B0"],
  ["big5", "88 62 A4 40 87 40"],
  ["gb18030", "81 30 81 30 84 31 A4 39 90 30 81 30 E3 32 9A 36 80"],
  ["gb18030", "81 30 41"],
  ["gbk", "80 A6 D9 A1 A1"],
  ["iso-2022-jp", "1B 24 42 30 21 1B 28 42 41"],
  ["iso-2022-jp", "1B 28 42 1B 28 42"],
  ["iso-2022-jp", "1B 24"],
  ["iso-2022-jp", "1B 28 80"],
];
// The replacement encoding's labels are refused, as the standard's TextDecoder does.
for (const label of ["replacement", "csiso2022kr", "hz-gb-2312", "iso-2022-cn"]) {
  try { new TextDecoder(label); console.log(label, "made"); } catch (e) { console.log(label, e.name, e.code); }
}
for (const [label, text, options] of cases) {
  for (const fatal of [false, true]) {
    const decoder = new TextDecoder(label, { ...options, fatal });
    const chunks = text.split("|");
    let out = "";
    try {
      chunks.forEach((c, i) => { out += decoder.decode(bytes(c), { stream: i < chunks.length - 1 }); });
      out = hex(out);
    } catch (e) { out = `${e.name} ${e.code}: ${e.message}`; }
    console.log(`${label} [${text}]${fatal ? " fatal" : ""}: ${out}`);
  }
}
EOF2
check_kiv decode 0 "replacement RangeError ERR_ENCODING_NOT_SUPPORTED
csiso2022kr RangeError ERR_ENCODING_NOT_SUPPORTED
hz-gb-2312 RangeError ERR_ENCODING_NOT_SUPPORTED
iso-2022-cn RangeError ERR_ENCODING_NOT_SUPPORTED
utf-8 [EF BB BF 61 E2 82 AC]: 0061 20AC
utf-8 [EF BB BF 61 E2 82 AC] fatal: 0061 20AC
utf-8 [EF BB BF 61]: FEFF 0061
utf-8 [EF BB BF 61] fatal: FEFF 0061
utf-8 [E2 82|AC]: 20AC
utf-8 [E2 82|AC] fatal: 20AC
utf-8 [EF|BB BF 61]: 0061
utf-8 [EF|BB BF 61] fatal: 0061
utf-8 [61|EF BB BF]: 0061 FEFF
utf-8 [61|EF BB BF] fatal: 0061 FEFF
utf-8 [E2 82]: FFFD
utf-8 [E2 82] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: Invalid byte sequence
utf-8 [F0 9F|98|80 41]: D83D DE00 0041
utf-8 [F0 9F|98|80 41] fatal: D83D DE00 0041
utf-8 [C0 80 ED A0 80 F4 90 80 80 E2 41]: FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD 0041
utf-8 [C0 80 ED A0 80 F4 90 80 80 E2 41] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: Invalid byte sequence
utf-16le [FF FE 41 00 3D D8|00 DE]: 0041 D83D DE00
utf-16le [FF FE 41 00 3D D8|00 DE] fatal: 0041 D83D DE00
utf-16le [41]: FFFD
utf-16le [41] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid UTF-16LE data
utf-16le [41|00 42 00]: 0041 0042
utf-16le [41|00 42 00] fatal: 0041 0042
utf-16le [FF|FE 41 00]: 0041
utf-16le [FF|FE 41 00] fatal: 0041
utf-16be [FE|FF 00 41 FE FF]: 0041 FEFF
utf-16be [FE|FF 00 41 FE FF] fatal: 0041 FEFF
utf-16le [00 DC 3D D8]: FFFD FFFD
utf-16le [00 DC 3D D8] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid UTF-16LE data
utf-16be [FE FF 00 41 D8 3D DE 00]: 0041 D83D DE00
utf-16be [FE FF 00 41 D8 3D DE 00] fatal: 0041 D83D DE00
windows-1252 [80 81 41 FF]: 20AC 0081 0041 00FF
windows-1252 [80 81 41 FF] fatal: 20AC 0081 0041 00FF
latin1 [E9]: 00E9
latin1 [E9] fatal: 00E9
x-user-defined [41 80 FF]: 0041 F780 F7FF
x-user-defined [41 80 FF] fatal: 0041 F780 F7FF
iso-8859-3 [41 A5 42]: 0041 FFFD 0042
iso-8859-3 [41 A5 42] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid iso-8859-3 data
iso-8859-7 [A4]: 20AC
iso-8859-7 [A4] fatal: 20AC
windows-874 [80]: 20AC
windows-874 [80] fatal: 20AC
koi8-u [A4]: 0454
koi8-u [A4] fatal: 0454
iso-8859-2 [A1 FF]: 0104 02D9
iso-8859-2 [A1 FF] fatal: 0104 02D9
koi8-r [C1 FF]: 0430 042A
koi8-r [C1 FF] fatal: 0430 042A
macintosh [80 DB]: 00C4 20AC
macintosh [80 DB] fatal: 00C4 20AC
windows-1251 [C0 98]: 0410 0098
windows-1251 [C0 98] fatal: 0410 0098
x-mac-cyrillic [80 FF]: 0410 20AC
x-mac-cyrillic [80 FF] fatal: 0410 20AC
windows-1258 [80 D2]: 20AC 0309
windows-1258 [80 D2] fatal: 20AC 0309
iso-8859-16 [A4]: 20AC
iso-8859-16 [A4] fatal: 20AC
ibm866 [80]: 0410
ibm866 [80] fatal: 0410
iso-8859-8-i [E0]: 05D0
iso-8859-8-i [E0] fatal: 05D0
shift_jis [82 A0 80 F0 40 82 41]: 3042 0080 E000 FFFD 0041
shift_jis [82 A0 80 F0 40 82 41] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid shift_jis data
shift_jis [82|A0]: 3042
shift_jis [82|A0] fatal: 3042
euc-jp [8E B1 A4 A2 8F A2 AF]: FF71 3042 02D8
euc-jp [8E B1 A4 A2 8F A2 AF] fatal: FF71 3042 02D8
euc-jp [8F A1 41 A4 A2]: FFFD 0041 3042
euc-jp [8F A1 41 A4 A2] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid euc-jp data
euc-kr [B0|A1]: AC00
euc-kr [B0|A1] fatal: AC00
euc-kr [B0]: FFFD
euc-kr [B0] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid euc-kr data
big5 [88 62 A4 40 87 40]: 00CA 0304 4E00 43F0
big5 [88 62 A4 40 87 40] fatal: 00CA 0304 4E00 43F0
gb18030 [81 30 81 30 84 31 A4 39 90 30 81 30 E3 32 9A 36 80]: 0080 FFFF D800 DC00 FFFD 20AC
gb18030 [81 30 81 30 84 31 A4 39 90 30 81 30 E3 32 9A 36 80] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid gb18030 data
gb18030 [81 30 41]: FFFD 0030 0041
gb18030 [81 30 41] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid gb18030 data
gbk [80 A6 D9 A1 A1]: 20AC FE10 3000
gbk [80 A6 D9 A1 A1] fatal: 20AC FE10 3000
iso-2022-jp [1B 24 42 30 21 1B 28 42 41]: 4E9C 0041
iso-2022-jp [1B 24 42 30 21 1B 28 42 41] fatal: 4E9C 0041
iso-2022-jp [1B 28 42 1B 28 42]: FFFD
iso-2022-jp [1B 28 42 1B 28 42] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid iso-2022-jp data
iso-2022-jp [1B 24]: FFFD 0024
iso-2022-jp [1B 24] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid iso-2022-jp data
iso-2022-jp [1B 28 80]: FFFD 0028 FFFD
iso-2022-jp [1B 28 80] fatal: TypeError ERR_ENCODING_INVALID_ENCODED_DATA: The encoded data was not valid iso-2022-jp data" "" run decode.js

cat > api.js <<'EOF2'
const log = (...a) => console.log(a.map(String).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const d = new TextDecoder("Shift-JIS", { fatal: 1 });
log(d.encoding, d.fatal, d.ignoreBOM, d.encoding === d.encoding, new TextDecoder().encoding, new TextDecoder("\f utf-16 \n").encoding);
for (const args of [["nope"], [" big5x"], [null], [1], ["utf-8", null], ["utf-8", 1], ["utf-8", { ignoreBOM: 1 }], ["l2"], ["iso_8859-11"]])
  log(JSON.stringify(args), attempt(() => new TextDecoder(...args).encoding));
log(attempt(() => TextDecoder("utf-8")));
log(attempt(() => new TextDecoder().decode("text")), JSON.stringify(new TextDecoder().decode()));
log(new TextDecoder().decode(new DataView(new Uint8Array([0x68, 0x69]).buffer)), new TextDecoder().decode(new Uint8Array([0x61, 0x68, 0x69]).subarray(1)));
log(attempt(() => TextDecoder.prototype.decode.call({})));
class Mine extends TextDecoder {}
log(new Mine("gbk").encoding, new Mine() instanceof TextDecoder, Object.prototype.toString.call(new TextEncoder()));
const e = new TextEncoder();
const hex = (u8) => [...u8].map((b) => b.toString(16).padStart(2, "0")).join(" ");
log(e.encoding, hex(e.encode()), hex(e.encode("h\u00e9")), hex(e.encode("a\ud83d\ude00\ud800b\udc00")), hex(e.encode(12)));
const big = "x".repeat(40) + "\u00e9";
log(e.encode(big).length, hex(e.encode(big).subarray(39)));
for (const [text, size] of [["h\u00e9llo", 2], ["h\u00e9llo", 3], ["a\ud83d\ude00", 4], ["a\ud83d\ude00", 5], ["\ud800z", 4]]) {
  const out = new Uint8Array(size).fill(0xAA);
  const r = e.encodeInto(text, out);
  log(JSON.stringify(text), size, r.read, r.written, hex(out));
}
log(attempt(() => e.encodeInto("x", [])));
// Long texts take the vector paths: encoded into every room size, each gives as many whole code
// points as fit, the bytes encode() gives for them, and nothing past the room (rooms up to twice
// the whole encoding, so that every path is met).
for (const [name, text] of [["ascii", "abcdefghij".repeat(7)], ["latin1", "caf\u00e9 cr\u00e8me br\u00fbl\u00e9e ".repeat(4)],
  ["cjk", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8".repeat(6)], ["pairs", "a\ud83d\ude00\u00e9\u4e16".repeat(12)],
  ["lone", "ab\ud800cd".repeat(10) + "\udc00"], ["pair at end", "x".repeat(40) + "\ud83d\ude00"]]) {
  const full = e.encode(text);
  let bad = 0;
  for (let room = 0; room <= 2 * full.length + 2; room++) {
    const out = new Uint8Array(room + 1).fill(0xAA);
    const r = e.encodeInto(text, out.subarray(0, room));
    const want = e.encode(text.slice(0, r.read));
    const pair = /[\ud800-\udbff]/.test(text[r.read]) && /[\udc00-\udfff]/.test(text[r.read + 1] || "");
    const next = r.read < text.length ? e.encode(text.slice(r.read, r.read + (pair ? 2 : 1))).length : Infinity;
    if (r.written !== want.length || want.some((v, i) => out[i] !== v) || out[room] !== 0xAA || r.written + next <= room) bad++;
  }
  log("encodeInto", name, text.length, full.length, bad);
}
// Results are plain objects of one shape; reshaping one leaves the next alone.
const shaped = e.encodeInto("h\u00e9", new Uint8Array(8));
log(Object.getPrototypeOf(shaped) === Object.prototype, Object.keys(shaped).join(), shaped.read, shaped.written);
shaped.extra = 1; delete shaped.read;
const next = e.encodeInto("x", new Uint8Array(8));
log(Object.keys(next).join(), next.read, next.written, JSON.stringify(shaped));
log(atob(" aG k= "), btoa("hi\u00ff"), attempt(() => btoa("\u0100")), attempt(() => atob("a")), atob === require("node:buffer").atob);
log(require("node:util").TextDecoder === TextDecoder, require("node:util").TextEncoder === TextEncoder);
EOF2
check_kiv api 0 'shift_jis true false true utf-8 utf-16le
["nope"] RangeError ERR_ENCODING_NOT_SUPPORTED: Unsupported encoding label "nope"
[" big5x"] RangeError ERR_ENCODING_NOT_SUPPORTED: Unsupported encoding label " big5x"
[null] TypeError ERR_INVALID_ARG_TYPE: TextDecoder(encoding) label is invalid
[1] TypeError ERR_INVALID_ARG_TYPE: TextDecoder(encoding) label is invalid
["utf-8",null] TypeError ERR_INVALID_ARG_TYPE: TextDecoder(options) is invalid
["utf-8",1] TypeError ERR_INVALID_ARG_TYPE: TextDecoder(options) is invalid
["utf-8",{"ignoreBOM":1}] TypeError ERR_INVALID_ARG_TYPE: TextDecoder(options) ignoreBOM is invalid. Expected boolean value
["l2"] iso-8859-2
["iso_8859-11"] RangeError ERR_ENCODING_NOT_SUPPORTED: Unsupported encoding label "iso_8859-11"
TypeError ERR_ILLEGAL_CONSTRUCTOR: Use `new TextDecoder(...)` instead of `TextDecoder(...)`
TypeError ERR_INVALID_ARG_TYPE: TextDecoder.decode expects an ArrayBuffer or TypedArray ""
hi hi
TypeError ERR_INVALID_THIS: Can only call TextDecoder.decode on instances of TextDecoder
gbk true [object TextEncoder]
utf-8  68 c3 a9 61 f0 9f 98 80 ef bf bd 62 ef bf bd 31 32
42 78 c3 a9
"héllo" 2 1 1 68 aa
"héllo" 3 2 3 68 c3 a9
"a😀" 4 1 1 61 aa aa aa
"a😀" 5 3 5 61 f0 9f 98 80
"\ud800z" 4 2 4 ef bf bd 7a
TypeError ERR_INVALID_ARG_TYPE: The "dest" argument must be an instance of Uint8Array. Received an instance of Array
encodeInto ascii 70 70 0
encodeInto latin1 72 88 0
encodeInto cjk 48 144 0
encodeInto pairs 60 120 0
encodeInto lone 51 73 0
encodeInto pair at end 42 44 0
true read,written 2 3
read,written 1 1 {"written":3,"extra":1}
hi aGn/ InvalidCharacterError 5: Invalid character InvalidCharacterError 5: The string to be decoded is not correctly encoded. true
true true' "" run api.js

# A streamed decode gives what the whole decode gives wherever the input is cut (every one cut,
# and a byte at a time), a byte-order mark and cut or malformed sequences included. An ASCII byte
# after a failed sequence is decoded again, as the Encoding Standard says (node drops it).
cat > cuts.js <<'EOF2'
const hex = (s) => s.split("").map((c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")).join(" ");
const cases = [
  ["utf-8", [0xEF, 0xBB, 0xBF, 0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98]],
  ["utf-16le", [0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 0x42]],
  ["utf-16be", [0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00, 0x00, 0x42, 0x00]],
  ["shift_jis", [0x41, 0x82, 0xA0, 0x88, 0x9F, 0xB1, 0x82, 0x41, 0xFF, 0x82]],
  ["iso-2022-jp", [0x41, 0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42, 0x42, 0x1B, 0x24]],
  ["gb18030", [0x41, 0xC4, 0xE3, 0x81, 0x30, 0x81, 0x30, 0x90, 0x30, 0x81, 0x30, 0x84]],
];
for (const [label, list] of cases) {
  const bytes = new Uint8Array(list);
  const whole = new TextDecoder(label).decode(bytes);
  const wrong = [];
  const decoder = new TextDecoder(label);
  for (let cut = 0; cut <= bytes.length; cut++) {
    const text = decoder.decode(bytes.subarray(0, cut), { stream: true }) + decoder.decode(bytes.subarray(cut));
    if (text !== whole) wrong.push(cut);
  }
  let single = "";
  for (let i = 0; i < bytes.length; i++) single += decoder.decode(bytes.subarray(i, i + 1), { stream: true });
  single += decoder.decode();
  console.log(`${label}: ${hex(whole)}; cuts that differ: [${wrong}]; byte by byte ${single === whole ? "same" : hex(single)}`);
}
EOF2
check_kiv cuts 0 "utf-8: 0061 00E9 20AC D83D DE00 FFFD FFFD FFFD FFFD; cuts that differ: []; byte by byte same
utf-16le: 0041 D83D DE00 FFFD FFFD; cuts that differ: []; byte by byte same
utf-16be: 0041 D83D DE00 FFFD 0042 FFFD; cuts that differ: []; byte by byte same
shift_jis: 0041 3042 4E9C FF71 FFFD 0041 FFFD FFFD; cuts that differ: []; byte by byte same
iso-2022-jp: 0041 3042 0042 FFFD 0024; cuts that differ: []; byte by byte same
gb18030: 0041 4F60 0080 D800 DC00 FFFD; cuts that differ: []; byte by byte same" "" run cuts.js

# encode and encodeInto against UTF-8 made by hand, one code point at a time: 8-bit and 16-bit
# texts of every length to 72 and around larger block sizes, a Latin-1 character, a lone lead or
# trail surrogate, a pair and a reversed pair at block edges, and rooms around the whole size.
cat > edges.js <<'EOF2'
// UTF-8 by hand, one code point at a time: lone surrogates become U+FFFD.
function reference(text) {
  const out = [];
  const units = [];
  for (let i = 0; i < text.length; i++) {
    let c = text.charCodeAt(i);
    let n = 1;
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00), n = 2;
    }
    if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
    const start = out.length;
    if (c < 0x80) out.push(c);
    else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    units.push([n, out.length - start]);
    i += n - 1;
  }
  return { bytes: out, units };
}
// What encodeInto must give for a room: whole code points while they fit.
function referenceInto(ref, room) {
  let read = 0, written = 0;
  for (const [n, size] of ref.units) {
    if (written + size > room) break;
    read += n, written += size;
  }
  return { read, written };
}
const enc = new TextEncoder();
const fillers = { ascii: "abcdefgh", latin1: "caf\u00e9 cr\u00e8me", greek: "\u03ba\u03b1\u03bb\u03b7", cjk: "\u65e5\u672c\u8a9e" };
const specials = { none: "", high: "\u00ff", lead: "\ud83d", trail: "\ude00", pair: "\ud83d\ude00", reversed: "\ude00\ud83d" };
const lengths = [];
for (let n = 0; n <= 72; n++) lengths.push(n);
for (const edge of [128, 256, 512, 1024]) lengths.push(edge - 1, edge, edge + 1);
const wrong = {};
let cases = 0;
for (const [kind, unit] of Object.entries(fillers)) {
  for (const [special, mark] of Object.entries(specials)) {
    for (const length of lengths) {
      const base = unit.repeat(Math.ceil(length / unit.length) + 1).slice(0, length);
      const places = new Set([0, 1, 7, 8, 15, 16, 31, 32, 63, 64, length >> 1, length - 2, length - 1, length].filter((p) => p >= 0 && p <= length));
      for (const place of special === "none" ? [0] : places) {
        const text = base.slice(0, place) + mark + base.slice(place);
        const ref = reference(text);
        cases++;
        const note = (what) => { (wrong[`${kind} ${special}`] ??= []).push(`${what}@${text.length}:${place}`); };
        const got = enc.encode(text);
        if (got.length !== ref.bytes.length || got.some((b, i) => b !== ref.bytes[i])) note("encode");
        const full = ref.bytes.length;
        for (const room of new Set([0, 1, 2, 3, full - 4, full - 3, full - 2, full - 1, full, full + 1, 3 * text.length, 3 * text.length + 1])) {
          if (room < 0) continue;
          const out = new Uint8Array(room + 4).fill(0xaa);
          const r = enc.encodeInto(text, out.subarray(0, room));
          const want = referenceInto(ref, room);
          if (r.read !== want.read || r.written !== want.written || out.slice(0, r.written).some((b, i) => b !== ref.bytes[i]) || out[room] !== 0xaa)
            note(`into ${room}`);
        }
      }
    }
  }
}
// encode() converts in pieces whose ends fall inside the text: a pair, a lone lead or a lone
// trail at every place of ASCII texts.
for (const length of [60, 200, 600]) {
  for (const [special, mark] of Object.entries({ pair: "\ud83d\ude00", lead: "\ud83d", trail: "\ude00" })) {
    for (let place = 0; place <= length; place++) {
      const text = "q".repeat(place) + mark + "q".repeat(length - place);
      const ref = reference(text).bytes;
      const got = enc.encode(text);
      cases++;
      if (got.length !== ref.length || got.some((b, i) => b !== ref[i])) (wrong[`every place ${special}`] ??= []).push(`${length}:${place}`);
    }
  }
}
console.log(cases > 2000 ? "cases ok" : `only ${cases} cases`);
for (const [key, list] of Object.entries(wrong)) console.log(key, list.length, list.slice(0, 6).join(" "));
EOF2
check_kiv edges 0 "cases ok" "" run edges.js

# encodeInto in a loop long enough for the optimising tiers, where the result of a string that
# goes whole is made in script and may be dropped: every case of a table (whole, cut by the room,
# a converted source, a rope, a lone surrogate, an offset view, a subclass of Uint8Array) gives,
# call after call, what its first call gave, and the bytes past `written` stay untouched.
cat > hot.js <<'EOF2'
class Bytes extends Uint8Array {}
const backing = new Uint8Array(64);
const cases = [
  ["h\u00e9llo", () => new Uint8Array(16)], ["h\u00e9llo", () => new Uint8Array(2)], ["\u65e5\u672c", () => new Uint8Array(4)],
  [12345, () => new Uint8Array(8)], [{ toString: () => "caf\u00e9" }, () => new Uint8Array(8)],
  ["ab\ud800", () => new Uint8Array(8)], ["a\ud83d\ude00", () => new Uint8Array(3)], ["", () => new Uint8Array(0)],
  ["xyz", () => backing.subarray(5, 7)], ["q\u00ff", () => new Bytes(5)],
];
const enc = new TextEncoder();
const first = [];
let differ = 0;
for (let i = 0; i < 30000; i++) {
  const k = i % cases.length;
  let [source, make] = cases[k];
  if (k === 1) source = "h\u00e9" + "llo".slice(i % 1);
  const out = make().fill(0xaa);
  const r = enc.encodeInto(source, out);
  const seen = `${r.read}/${r.written} ${Array.from(out).map((b) => b.toString(16)).join(" ")}`;
  if (i < cases.length) first.push(seen);
  else if (seen !== first[k]) differ++;
}
console.log(first.join("; "));
console.log("differ", differ);
EOF2
check_kiv hot 0 "5/6 68 c3 a9 6c 6c 6f aa aa aa aa aa aa aa aa aa aa; 1/1 68 aa; 1/3 e6 97 a5 aa; 5/5 31 32 33 34 35 aa aa aa; 4/5 63 61 66 c3 a9 aa aa aa; 3/5 61 62 ef bf bd aa aa aa; 1/1 61 aa aa; 0/0 ; 2/2 78 79; 2/3 71 c3 bf aa aa
differ 0" "" run hot.js

# The East Asian decoders take well-formed text through a loop straight into the result, and leave
# the rest to the byte decoder: each lead byte with each trail byte (behind ASCII, so the loop sees
# it) gives what the byte decoder gives when the same bytes come one at a time, fatal or not; and
# long texts of every pair that decodes, with the forms the loop leaves (gb18030's four bytes,
# EUC-JP's JIS X 0212), an error or a cut pair here and there, give the same whole in chunks of 7
# and of 1000 bytes, and past a megabyte.
cat > east_asian.js <<'EOF2'
const extras = { "euc-jp": [0x8f, 0xa2, 0xaf], gb18030: [0x81, 0x30, 0x81, 0x30], gbk: [0x81, 0x30, 0x81, 0x30], big5: [0x88, 0x62] };
for (const label of ["shift_jis", "euc-jp", "euc-kr", "big5", "gbk", "gb18030"]) {
  const loose = new TextDecoder(label), strict = new TextDecoder(label, { fatal: true }), stream = new TextDecoder(label);
  const fatalOf = (bytes) => { try { return strict.decode(bytes); } catch (e) { return e.code; } };
  const prefix = new Uint8Array(16).fill(0x61);
  const wrong = [];
  const valid = [];
  const ends = []; // where a character ends
  let run = 1;
  for (let lead = 0x80; lead <= 0xff; lead++) {
    for (let trail = 0; trail <= 0xff; trail++) {
      const bytes = new Uint8Array([...prefix, lead, trail, 0x41, 0x42]);
      const whole = loose.decode(bytes);
      let bytewise = "a".repeat(16);
      for (let i = 16; i < bytes.length; i++) bytewise += stream.decode(bytes.subarray(i, i + 1), { stream: i + 1 < bytes.length });
      if (whole !== bytewise || fatalOf(bytes) !== (bytewise.includes("\ufffd") ? "ERR_ENCODING_INVALID_ENCODED_DATA" : bytewise))
        wrong.push(`${lead.toString(16)} ${trail.toString(16)}`);
      const alone = loose.decode(new Uint8Array([lead, trail]));
      if (trail < 0x40 || alone.includes("\ufffd") || bytewise !== "a".repeat(16) + alone + "AB") continue;
      valid.push(lead, trail);
      if (trail % 16 === 0) for (let k = 0; k < run; k++, run = run % 19 + 1) valid.push(0x20 + (k * 7) % 90);
      ends.push(valid.length);
    }
  }
  const chunked = (bytes, size) => {
    let out = "";
    for (let i = 0; i < bytes.length; i += size) out += stream.decode(bytes.subarray(i, i + size), { stream: i + size < bytes.length });
    return out;
  };
  const at = (fraction, inserted) => {
    const end = ends[Math.floor(ends.length * fraction)];
    return [...valid.slice(0, end), ...inserted, ...valid.slice(end)];
  };
  const texts = { valid, "rare form": at(0.5, extras[label] || []), "bad lead": at(0.2, [0xff]), "bad trail": at(0.7, [0x81, 0x20]),
    "cut at end": [...valid, 0x81], large: Array(Math.ceil(1200000 / valid.length)).fill(valid).flat() };
  const lines = [];
  for (const [name, list] of Object.entries(texts)) {
    const bytes = new Uint8Array(list);
    const whole = loose.decode(bytes);
    const fatal = fatalOf(bytes);
    lines.push(`${name} ${bytes.length} ${whole.length} ${[...whole].filter((c) => c === "\ufffd").length} ${chunked(bytes, 7) === whole} ${chunked(bytes, 1000) === whole} ${fatal === whole ? "same" : fatal}`);
  }
  console.log(label, wrong.length ? `wrong ${wrong.slice(0, 8).join("; ")}` : "pairs ok", "|", lines.join(" | "));
}
EOF2
check_kiv east_asian 0 "shift_jis pairs ok | valid 57081 47477 0 true true same | rare form 57081 47477 0 true true same | bad lead 57082 47478 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | bad trail 57083 47479 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | cut at end 57082 47478 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | large 1255782 1044494 0 true true same
euc-jp pairs ok | valid 22284 14885 0 true true same | rare form 22287 14886 0 true true same | bad lead 22285 14886 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | bad trail 22286 14887 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | cut at end 22285 14886 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | large 1203336 803790 0 true true same
euc-kr pairs ok | valid 50721 33673 0 true true same | rare form 50721 33673 0 true true same | bad lead 50722 33674 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | bad trail 50723 33675 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | cut at end 50722 33674 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | large 1217304 808152 0 true true same
big5 pairs ok | valid 57480 40603 0 true true same | rare form 57482 40605 0 true true same | bad lead 57481 40604 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | bad trail 57482 40605 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | cut at end 57481 40604 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | large 1207080 852663 0 true true same
gbk pairs ok | valid 76833 52893 0 true true same | rare form 76837 52894 0 true true same | bad lead 76834 52894 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | bad trail 76835 52895 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | cut at end 76834 52894 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | large 1229328 846288 0 true true same
gb18030 pairs ok | valid 76833 52893 0 true true same | rare form 76837 52894 0 true true same | bad lead 76834 52894 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | bad trail 76835 52895 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | cut at end 76834 52894 1 true true ERR_ENCODING_INVALID_ENCODED_DATA | large 1229328 846288 0 true true same" "" run east_asian.js

cat > single.js <<'EOF2'
// Single-byte decoding is one character per byte, wherever a character outside Latin-1 (or an
// unmapped byte) falls: the whole decode equals the bytes decoded one at a time.
const labels = ["windows-1252", "iso-8859-2", "iso-8859-3", "koi8-r", "x-user-defined", "windows-874", "macintosh"];
const lengths = [1, 2, 7, 8, 31, 32, 33, 63, 64, 65, 96, 100];
const probes = [0x41, 0x80, 0x81, 0x9f, 0xa0, 0xa5, 0xe9, 0xff];
const wrong = [];
let cases = 0;
for (const label of labels) {
  const one = [];
  const loose = new TextDecoder(label);
  const strict = new TextDecoder(label, { fatal: true });
  for (let b = 0; b < 256; b++) one.push(loose.decode(new Uint8Array([b])));
  for (const fill of [0x61, 0xe9, 0xa0]) {
    for (const length of lengths) {
      for (const probe of probes) {
        for (const place of new Set([0, 1, 15, 16, 31, 32, 33, length >> 1, length - 1].filter((p) => p >= 0 && p < length))) {
          const bytes = new Uint8Array(length).fill(fill);
          bytes[place] = probe;
          const want = Array.from(bytes, (b) => one[b]).join("");
          cases++;
          if (loose.decode(bytes) !== want) wrong.push(`${label} ${fill} ${length} ${probe}@${place}`);
          let fatal;
          try { fatal = strict.decode(bytes); } catch (e) { fatal = e.code; }
          if (fatal !== (want.includes("\ufffd") ? "ERR_ENCODING_INVALID_ENCODED_DATA" : want)) wrong.push(`fatal ${label} ${fill} ${length} ${probe}@${place}: ${fatal}`);
        }
      }
    }
  }
}
console.log(cases > 5000 ? "cases ok" : `only ${cases} cases`, wrong.length ? wrong.slice(0, 8).join("; ") : "none wrong");
// A decoded Latin-1 text encodes to the UTF-8 of its characters, all 256 bytes through each path.
const all = new Uint8Array(256 * 40).map((_, i) => i % 256);
const text = new TextDecoder("latin1").decode(all);
const utf8 = new TextEncoder().encode(text);
console.log(text.length, utf8.length, new TextDecoder().decode(utf8) === text, text.codePointAt(0x80) === 0x20ac, text.codePointAt(0x81) === 0x81);
EOF2
check_kiv single 0 "cases ok none wrong
10240 16040 true true true" "" run single.js

exit $((failures > 0))
