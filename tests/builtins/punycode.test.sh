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
# Loading node:punycode warns (DEP0040) only under --pending-deprecation or
# NODE_PENDING_DEPRECATION=1, and node:url's domain helpers do not load it for an ASCII domain.
cat > pending.cjs <<'EOF2'
process.on("warning", (w) => console.log(w.name, w.code, w.message));
const url = require("url");
console.log(url.domainToUnicode("example.com"), url.format(new URL("http://example.com/"), { unicode: true }));
require("punycode");
require("punycode");
EOF2
for mode in plain option env; do
  case $mode in
  plain) out=$("$KIV" pending.cjs 2>"$work/pending.err") ;;
  option) out=$("$KIV" --pending-deprecation pending.cjs 2>"$work/pending.err") ;;
  env) out=$(NODE_PENDING_DEPRECATION=1 "$KIV" pending.cjs 2>"$work/pending.err") ;;
  esac
  want="example.com http://example.com/"
  [ "$mode" = plain ] || want="$want
DeprecationWarning DEP0040 The \`punycode\` module is deprecated. Please use a userland alternative instead."
  if [ "$out" != "$want" ]; then
    printf 'pending deprecation (%s):\n--- got:\n%s\n--- wanted:\n%s\n' "$mode" "$out" "$want"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
