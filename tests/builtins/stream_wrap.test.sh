# node:_stream_wrap: a net.Socket over a plain duplex. Bytes travel both ways chunk by chunk, the
# end and destruction pass between the two sides, and decoded text from the stream is refused.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > wrap.js <<'JS'
const { Duplex } = require("stream");
const JSStreamSocket = require("_stream_wrap");
const net = require("net");
const results = [];
process.on("warning", (w) => results.push(`warning ${w.code}`));

// A duplex that records what it is written and pushes what the test gives it.
function makeInner() {
  const inner = new Duplex({
    read() {},
    write(chunk, encoding, cb) { inner.written.push(chunk.toString()); cb(); },
    final(cb) { inner.finished = true; cb(); },
  });
  inner.written = [];
  return inner;
}

const inner = makeInner();
const socket = new JSStreamSocket(inner);
const got = [];
socket.on("data", (chunk) => got.push(chunk.toString()));
socket.on("end", () => {
  results.push(`socket ${socket instanceof net.Socket} ${JSStreamSocket.StreamWrap === JSStreamSocket} end after ${got.join("+")}`);
});
socket.on("close", () => {
  results.push(`inner written ${inner.written.join("+")} finished ${inner.finished} destroyed ${inner.destroyed}`);
  stringChunk();
});
socket.write("hello ");
socket.write(Buffer.from("world"));
socket.end("!");
inner.push(Buffer.from("one"));
setImmediate(() => { inner.push(Buffer.from("two")); inner.push(null); });

// Decoded text cannot travel as a socket's bytes.
function stringChunk() {
  const inner = makeInner();
  const socket = new JSStreamSocket(inner);
  socket.on("error", (error) => {
    results.push(`string chunk ${error.code} ${error.message}`);
    destroyBoth();
  });
  inner.setEncoding("utf8");
  inner.push("text");
}

// Destroying the socket destroys the stream it wraps; an error of the stream reaches the socket.
function destroyBoth() {
  const inner = makeInner();
  const socket = new JSStreamSocket(inner);
  socket.on("close", () => {
    results.push(`destroyed inner ${inner.destroyed}`);
    const other = makeInner();
    const wrapped = new JSStreamSocket(other);
    wrapped.on("error", (error) => results.push(`inner error ${error.message}`));
    wrapped.on("close", () => results.push(`closed ${wrapped.destroyed}`));
    other.destroy(new Error("boom"));
  });
  socket.destroy();
}
process.on("exit", () => console.log(results.join("\n")));
JS
check_kiv wrap 0 'warning DEP0125
socket true true end after one+two
inner written hello +world+! finished true destroyed true
string chunk ERR_STREAM_WRAP Stream has StringDecoder set or is in objectMode
destroyed inner true
inner error boom
closed true' "DEP0125" wrap.js

# A client TLS session over a wrapped socket: the wrapper is connected from the start.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  >/dev/null 2>&1 || { echo "openssl could not make a certificate"; exit 1; }
cat > tls_over_wrap.js <<'JS'
const tls = require("tls");
const net = require("net");
const fs = require("fs");
const StreamWrap = require("_stream_wrap");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (socket) => {
  socket.end("hello over tls");
});
server.listen(0, "127.0.0.1", () => {
  const raw = net.connect(server.address().port, "127.0.0.1", () => {
    const secure = tls.connect({ socket: new StreamWrap(raw), rejectUnauthorized: false }, () => {
      let text = "";
      secure.on("data", (d) => (text += d));
      secure.on("end", () => { console.log(text); server.close(); });
    });
    secure.on("error", (e) => { console.log("error " + e.message); process.exit(1); });
  });
});
setTimeout(() => { console.log("timed out"); process.exit(2); }, 10000).unref();
JS
check_kiv tls_over_wrap 0 'hello over tls' "" tls_over_wrap.js

exit $((failures > 0))
