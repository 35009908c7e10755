# A listening node:net server has node's _connectionKey ("<family>:<address>:<port>" as asked, and
# "-1:<path>:-1" for a pipe), the key cluster shares handles under; it had none.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > key.js <<JS
const net = require("net");
const rows = [[0], [0, "127.0.0.1"], [0, "::1"], [{ port: 0, host: "::" }], [{ path: "$PWD/key.sock" }]];
(function next(i) {
  if (i === rows.length) return;
  const s = net.createServer().listen(...rows[i], () => {
    console.log(s._connectionKey.replace("$PWD", "DIR"));
    s.close(() => next(i + 1));
  });
})(0);
JS
want='6::::0
4:127.0.0.1:0
6:::1:0
6::::0
-1:DIR/key.sock:-1'
check_run key 0 "$want" "" key.js
if command -v node > /dev/null; then
  got=$(node key.js 2>&1)
  [ "$got" = "$want" ] || { printf 'node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
