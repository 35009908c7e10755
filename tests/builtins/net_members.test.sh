# Members of node:net's objects that programs reach into, as node has them. A listening server's
# _connectionKey ("<family>:<address>:<port>" as asked, and "-1:<path>:-1" for a pipe), the key
# cluster shares handles under.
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
# A socket's idle timer goes through socket._onTimeout, which a program may wrap; the handle's
# writeQueueSize is what it has not handed to the system (0 once a small write went out).
cat > on_timeout.js <<'JS'
const net = require("net");
const server = net.createServer((c) => {
  const original = c._onTimeout;
  c._onTimeout = function () { console.log("wrapped", typeof original); return original.call(this); };
  c.setTimeout(50, () => { console.log("timeout", c._handle.writeQueueSize); c.destroy(); server.close(); });
  c.write("x", () => console.log("written", typeof c._handle.writeQueueSize));
}).listen(0, "127.0.0.1", () => net.connect(server.address().port, "127.0.0.1").on("data", () => {}).on("error", () => {}));
JS
want='written number
wrapped function
timeout 0'
check_run on_timeout 0 "$want" "" on_timeout.js
if command -v node > /dev/null; then
  got=$(node on_timeout.js 2>&1)
  [ "$got" = "$want" ] || { printf 'on_timeout under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
