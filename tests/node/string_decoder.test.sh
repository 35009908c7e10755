# node:string_decoder: characters split across writes in every stateful encoding (UTF-8 sequences,
# broken ones, UTF-16 units and surrogate pairs, base64 groups), end and text, the argument errors,
# the old call-on-an-object form, and Readable.setEncoding decoding through it.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > decoder.js <<'EOF2'
const { StringDecoder } = require("string_decoder");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? JSON.stringify(x) : String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
let d = new StringDecoder();
log(d.write(Buffer.from([0xE2])), d.write(Buffer.from([0x82])), d.write(Buffer.from([0xAC])));
log(d.write(Buffer.from([0xE2, 0x82])), d.write(Buffer.from([0x41])));
log(d.write(Buffer.from([0xE2])), d.end(), d.lastNeed);
log(d.write(Buffer.from([0xF0, 0x9F])), d.lastNeed, d.lastTotal, d.lastChar.subarray(0, 2).toString("hex"), d.lastChar.length, d.write(Buffer.from([0x98, 0x80, 0x61])));
d = new StringDecoder("ucs2");
log(d.write(Buffer.from([0x61, 0x00, 0x62])), d.write(Buffer.from([0x00])), d.write(Buffer.from([0x3D, 0xD8])), d.write(Buffer.from([0x00, 0xDE])), d.end(Buffer.from([0x3D, 0xD8])));
d = new StringDecoder("base64");
log(d.write(Buffer.from("abcd")), d.lastNeed, d.lastTotal, d.end(), d.write(Buffer.from("ab")), d.end(Buffer.from("c")));
d = new StringDecoder("hex");
log(d.write(Buffer.from([1, 255])), d.end(Buffer.from([2])), d.end());
log(new StringDecoder("UTF-16LE").encoding, new StringDecoder("binary").encoding, new StringDecoder(null).encoding, attempt(() => new StringDecoder("buffer")), attempt(() => new StringDecoder(5)));
d = new StringDecoder("latin1");
log(d.write("abc"), attempt(() => d.end("abc")), attempt(() => d.write()), attempt(() => d.write(5)), d.text(Buffer.from("xyz"), 3), d.text(Buffer.from("xyz"), -1), d.text(Buffer.from("xyz"), 1));
const obj = {};
log(StringDecoder.call(obj, "hex") === obj, obj.encoding, Object.keys(obj).length, StringDecoder.prototype.write.call(obj, Buffer.from([10])));
log(attempt(() => StringDecoder.prototype.write.call({}, Buffer.from([1]))), Object.prototype.toString.call(new StringDecoder()), StringDecoder.length, StringDecoder("utf8") instanceof StringDecoder);
class Sub extends StringDecoder {}
log(new Sub("hex") instanceof Sub, new Sub("hex").write(Buffer.from([1])));
d = new StringDecoder("utf8");
log(d.write(Buffer.from([0xF0, 0x9F, 0x98])), d.write(Buffer.from([0x41])), d.end(Buffer.from([0xC3])), d.write(new Uint16Array([0x41])));
const { Readable } = require("stream");
const r = new Readable({ read() {} }); r.setEncoding("utf8"); let got = ""; r.on("data", (c) => got += c + "|"); r.on("end", () => log(got));
r.push(Buffer.from([0xE2, 0x82])); r.push(Buffer.from([0xAC, 0x41])); r.push(null);
EOF2
check_kiv decoder 0 '"" "" "€"
"" "�A"
"" "�" 0
"" 2 4 "f09f" 4 "😀a"
"a" "b" "" "😀" "\ud83d"
"YWJj" 2 3 "ZA==" "" "YWJj"
"01ff" "02" ""
"ucs2" "latin1" "utf8" "TypeError ERR_UNKNOWN_ENCODING: Unknown encoding: buffer" "TypeError ERR_UNKNOWN_ENCODING: Unknown encoding: 5"
"abc" "TypeError undefined: Expected Uint8Array" "TypeError ERR_MISSING_ARGS: Not enough arguments" "TypeError ERR_INVALID_ARG_TYPE: The \"buf\" argument must be an instance of Buffer, TypedArray, or DataView. Received type number (5)" "" "" "yz"
true "hex" 0 "0a"
"TypeError ERR_INVALID_THIS: Can only call StringDecoder.write on instances of StringDecoder" "[object StringDecoder]" 0 true
true "01"
"" "�A" "�" "A\u0000"
"€A|"' "" run decoder.js

exit $((failures > 0))
