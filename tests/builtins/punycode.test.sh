# node:punycode: encoding and decoding domain names and labels, ucs2 and the error of bad input; the
# output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > punycode.cjs <<'EOF2'
const p = require("punycode");
console.log(p.version, p.toASCII("ma\u00f1ana.com"), p.toUnicode("xn--maana-pta.com") === "ma\u00f1ana.com", p.encode("\u00fc"), p.ucs2.decode("\ud834\udf06").join(), Object.keys(p).join());
try { p.decode("\u0081"); } catch (e) { console.log(e.name, e.message); }
EOF2
check_run punycode 0 "2.1.0 xn--maana-pta.com true tda 119558 version,ucs2,decode,encode,toASCII,toUnicode
RangeError Invalid input" "" punycode.cjs
exit $((failures > 0))
