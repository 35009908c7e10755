# node:tls over script streams, with certificates made here: TLS over a stream.Duplex pair (both
# ends kiv), tls.connect({ socket }) over a node:net socket to openssl's s_server, and a
# STARTTLS-style upgrade of a plain socket after a clear-text exchange, kiv against node both ways.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }

cat > pair.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const { Duplex } = require("stream");
// Two streams, each writing into the other's readable side.
function pair() {
  const a = new Duplex({ read() {}, write(chunk, encoding, cb) { b.push(chunk); cb(); }, final(cb) { b.push(null); cb(); } });
  const b = new Duplex({ read() {}, write(chunk, encoding, cb) { a.push(chunk); cb(); }, final(cb) { a.push(null); cb(); } });
  return [a, b];
}
const [clientSide, serverSide] = pair();
const cert = fs.readFileSync("cert.pem");
const server = new tls.TLSSocket(serverSide, { isServer: true, key: fs.readFileSync("key.pem"), cert, ALPNProtocols: ["h2", "x"] });
server.on("secure", () => console.log("server secure", server.alpnProtocol));
server.on("data", (d) => server.write(String(d).toUpperCase()));
server.on("end", () => server.end());
const client = tls.connect({ socket: clientSide, host: "localhost", ca: cert, ALPNProtocols: ["x"] }, () => {
  console.log("client secure", client.authorized, client.alpnProtocol, client.getProtocol(), client.getPeerCertificate().subject.CN);
  client.write("hello over a duplex");
});
client.on("data", (d) => { console.log("client got", String(d)); client.end(); });
client.on("close", () => {
  console.log("client closed");
  // A certificate for another name is refused as over a kernel socket.
  const [c2, s2] = pair();
  new tls.TLSSocket(s2, { isServer: true, key: fs.readFileSync("key.pem"), cert }).on("error", () => {});
  tls.connect({ socket: c2, host: "other.example", ca: cert }).on("error", (e) => console.log("wrong name", e.code));
});
JS
check_run pair 0 'client secure true x TLSv1.3 localhost
server secure x
client got HELLO OVER A DUPLEX
client closed
wrong name ERR_TLS_CERT_ALTNAME_INVALID' "" pair.cjs

# A stream destroyed under a session closes it, even with data the session has not handed out yet
# (a socket nobody reads waits for its reader before it ends).
cat > carrier_gone.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const { Duplex } = require("stream");
const a = new Duplex({ read() {}, write(chunk, encoding, cb) { b.push(chunk); cb(); } });
const b = new Duplex({ read() {}, write(chunk, encoding, cb) { a.push(chunk); cb(); } });
const server = new tls.TLSSocket(b, { isServer: true, key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") });
server.on("close", () => console.log("server closed", server.readableLength, b.destroyed));
const client = tls.connect({ socket: a, rejectUnauthorized: false }, () => client.write("unread", () => setTimeout(() => b.destroy(), 50)));
client.on("error", () => {});
JS
check_run carrier_gone 0 'server closed 6 true' "" carrier_gone.cjs

# Each record the peer sends is its own 'data' (as node's), over a kernel socket and over a script
# stream: eight 512-byte records written at once must not merge into one chunk.
cat > records.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const { Duplex } = require("stream");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
function onSecure(s) { s.setMaxSendFragment(512); s.end(Buffer.alloc(4096, 1)); }
function count(label, c, next) {
  const sizes = [];
  c.on("data", (d) => sizes.push(d.length));
  c.on("end", () => { console.log(label, sizes.length, sizes.every((n) => n === 512)); next(); });
}
const server = tls.createServer({ key, cert }, onSecure).listen(0, () => {
  count("kernel", tls.connect({ port: server.address().port, rejectUnauthorized: false }), () => {
    server.close();
    const a = new Duplex({ read() {}, write(chunk, encoding, cb) { b.push(chunk); cb(); }, final(cb) { b.push(null); cb(); } });
    const b = new Duplex({ read() {}, write(chunk, encoding, cb) { a.push(chunk); cb(); }, final(cb) { a.push(null); cb(); } });
    new tls.TLSSocket(b, { isServer: true, key, cert }).on("secure", function () { onSecure(this); });
    count("stream", tls.connect({ socket: a, rejectUnauthorized: false }), () => {});
  });
});
JS
check_run records 0 'kernel 8 true
stream 8 true' "" records.cjs

# A TLS socket handed to another server as a connection carries a session inside its own (an HTTP
# CONNECT tunnel), and its old reader no longer sees the inner session's records.
cat > nested.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const inner = tls.createServer({ key, cert }, (s) => s.on("data", (d) => s.end("inner " + d)));
const outer = tls.createServer({ key, cert }, (s) => {
  const seen = [];
  s.on("data", (d) => { seen.push(String(d)); inner.emit("connection", s); });
  s.on("close", () => { console.log("outer reader saw", seen.join()); outer.close(); });
}).listen(0, () => {
  const down = tls.connect({ port: outer.address().port, rejectUnauthorized: false }, () => {
    down.write("CONNECT");
    const up = tls.connect({ socket: down, rejectUnauthorized: false }, () => up.write("hello"));
    up.on("data", (d) => console.log("client got", String(d)));
    up.on("close", () => down.destroy());
  });
});
JS
check_run nested 0 'client got inner hello
outer reader saw CONNECT' "" nested.cjs

# A node:net socket given as `socket`, to s_server, which reverses each line it gets.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
openssl s_server -accept "$port" -cert cert.pem -key key.pem -rev -naccept 1 -quiet >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do ss -ltn 2>/dev/null | grep -q ":$port " && break; sleep 0.1; done
cat > over_net.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const plain = net.connect(Number(process.argv[2]), "127.0.0.1");
const c = tls.connect({ socket: plain, host: "localhost", ca: require("fs").readFileSync("cert.pem") }, () => {
  console.log("secure", c.authorized, c.encrypted, typeof c.remotePort);
  c.write("stressed\n");
});
c.on("data", (d) => { if (String(d).includes("desserts")) { console.log("reversed", String(d).trim()); c.destroy(); } });
c.on("close", () => console.log("closed", plain.destroyed));
JS
check_kiv over_net 0 'secure true true number
reversed desserts
closed true' "" over_net.cjs "$port"
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null

# STARTTLS: a clear-text greeting, then both ends upgrade the same connection.
cat > starttls_server.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const fs = require("fs");
const context = tls.createSecureContext({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") });
const server = net.createServer((plain) => {
  plain.once("data", (line) => {
    if (String(line) !== "STARTTLS\n") return plain.destroy();
    plain.write("GO\n", () => {
      const secure = new tls.TLSSocket(plain, { isServer: true, secureContext: context });
      secure.on("data", (d) => { secure.end("secret " + d); server.close(); });
    });
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
cat > starttls_client.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const plain = net.connect(Number(process.argv[2]), "127.0.0.1", () => plain.write("STARTTLS\n"));
plain.once("data", (line) => {
  const c = tls.connect({ socket: plain, host: "localhost", ca: require("fs").readFileSync("cert.pem") }, () => c.write("message"));
  let got = "";
  c.on("data", (d) => (got += d));
  c.on("end", () => console.log(String(line).trim(), got, c.authorized));
});
JS
for pair in "$KIV $KIV" "$KIV node" "node $KIV"; do
  set -- $pair
  command -v "$1" >/dev/null && command -v "$2" >/dev/null || continue
  # Emptied here, not by the server's redirection: that runs in the child, which may truncate the
  # file after the wait below has already read the previous pair's port from it.
  : > port.txt
  "$1" starttls_server.cjs > port.txt 2>server.err &
  server=$!
  wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
  got=$(timeout 20 "$2" starttls_client.cjs "$(head -1 port.txt)" 2>&1)
  [ "$got" = "GO secret message true" ] || { echo "STARTTLS $1 server, $2 client: $got"; failures=$((failures + 1)); }
  wait "$server"
done
# A client TLSSocket made with `new` says nothing until started (tls.connect starts it), as in node:
# over a PassThrough, which echoes what it is given, an early hello came back as a protocol error.
# Its handle names the stream's wrapper, whose class http2-wrapper takes when it loads.
cat > unstarted.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const { PassThrough } = require("stream");
const echo = new PassThrough();
let written = 0;
echo.on("data", (chunk) => { written += chunk.length; });
const socket = new tls.TLSSocket(echo);
socket.on("error", (error) => console.log("error", error.code));
const wrap = socket._handle._parentWrap;
console.log(wrap.constructor.name, wrap.constructor.prototype instanceof net.Socket, wrap.stream === echo);
setTimeout(() => console.log("written", written, socket._secureEstablished), 100);
JS
check_kiv unstarted 0 "JSStreamSocket true true
written 0 false" "" unstarted.cjs
# A session over a node:net socket takes the connection with it when it closes: a reset that comes
# after both close_notify alerts (a server closing with our alert unread, as PostgreSQL does) reaches
# no one, where the socket used to go on reading with no error listener and crash the program.
cat > reset_server.py <<'PY'
import socket, ssl, struct
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("cert.pem", "key.pem")
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
listener.settimeout(10)
raw, _ = listener.accept()
raw.settimeout(10)
conn = context.wrap_socket(raw, server_side=True)
conn.recv(100)
conn.sendall(b"bye")
plain = conn.unwrap()
plain.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
plain.close()
PY
cat > reset_client.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const plain = net.connect(Number(process.argv[2]), "127.0.0.1", () => {
  const c = tls.connect({ socket: plain, host: "localhost", ca: require("fs").readFileSync("cert.pem") }, () => c.write("hi"));
  c.on("data", (d) => console.log("got", String(d)));
  c.on("error", (e) => console.log("tls error", e.code));
  c.on("close", () => console.log("tls closed"));
});
plain.on("close", () => setTimeout(() => console.log("plain closed"), 100));
JS
if command -v python3 >/dev/null && start_server reset_port.txt python3 reset_server.py; then
  check_kiv reset_after_close 0 'got bye
tls closed
plain closed' "" run reset_client.cjs "$(head -1 reset_port.txt)"
fi
# Once the session and its node:net socket have closed, the socket is the script's again: the failure
# of a new connection on it reaches the script (it was swallowed by a listener the session left).
cat > carrier_reuse.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const fs = require("fs");
const cert = fs.readFileSync("cert.pem");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert }, (s) => s.end("bye"));
server.listen(0, "127.0.0.1", () => {
  const plain = net.connect(server.address().port, "127.0.0.1", () => {
    const session = tls.connect({ socket: plain, host: "localhost", ca: cert });
    session.on("data", (d) => console.log("got", String(d)));
    session.on("end", () => session.end());
  });
  plain.once("close", () => {
    server.close();
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const port = probe.address().port;
      probe.close(() => plain.connect(port, "127.0.0.1"));
    });
  });
});
process.on("uncaughtException", (e) => console.log("uncaught", e.code));
JS
check_kiv carrier_reuse 0 "got bye
uncaught ECONNREFUSED" "" run carrier_reuse.cjs
exit $((failures > 0))
