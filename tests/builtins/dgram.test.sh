# node:dgram on loopback: bind, send and receive with the sender's address, the send queue of an
# unbound socket (bound on first send), connect/disconnect and remoteAddress, 100 packets in a
# burst, node's errors; and a kiv socket answering a node socket and the reverse.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > echo.cjs <<'JS'
const dgram = require("dgram");
const server = dgram.createSocket("udp4");
let burst = 0;
server.on("message", (msg, rinfo) => {
  if (String(msg) === "burst") {
    if (++burst === 100) console.log("burst all 100");
    return;
  }
  console.log("server got", String(msg), rinfo.family, rinfo.size, rinfo.address);
  server.send("pong:" + msg, rinfo.port, rinfo.address);
});
server.on("listening", () => {
  const a = server.address();
  console.log("listening", a.address, a.family, typeof a.port);
  const client = dgram.createSocket("udp4");
  client.send("hi", a.port, "localhost", (err, n) => console.log("sent", err, n));
  client.once("message", (m) => {
    console.log("client got", String(m));
    client.connect(a.port, "127.0.0.1", () => {
      console.log("connected", client.remoteAddress().port === a.port);
      try { client.send("x", 0, 1, a.port, "127.0.0.1"); } catch (e) { console.log("send with address", e.code); }
      client.send(["ag", Buffer.from("ain")]);
      client.once("message", (m2) => {
        console.log("client got", String(m2));
        client.disconnect();
        try { client.remoteAddress(); } catch (e) { console.log("after disconnect", e.code); }
        for (let i = 0; i < 100; i++) client.send("burst", a.port, "127.0.0.1");
        setTimeout(() => { client.close(() => console.log("client closed")); server.close(); }, 300);
      });
    });
  });
});
server.bind(0, "127.0.0.1");
JS
check_run echo 0 'listening 127.0.0.1 IPv4 number
sent null 2
server got hi IPv4 2 127.0.0.1
client got pong:hi
connected true
send with address ERR_SOCKET_DGRAM_IS_CONNECTED
server got again IPv4 5 127.0.0.1
client got pong:again
after disconnect ERR_SOCKET_DGRAM_NOT_CONNECTED
burst all 100
client closed' "" echo.cjs

cat > errors.cjs <<'JS'
const dgram = require("dgram");
for (const bad of [() => dgram.createSocket("udp5"), () => dgram.createSocket("udp4").connect(0),
                   () => dgram.createSocket("udp4").send("x", 0, "127.0.0.1"), () => dgram.createSocket("udp4").setTTL("x"),
                   () => dgram.createSocket("udp4").setBroadcast(true), () => dgram.createSocket("udp4").address(),
                   () => dgram.createSocket("udp4").setRecvBufferSize(-1)]) {
  // (The port message is the shared validator's.)
  try { bad(); } catch (e) { console.log("throws", e.code, e.code === "ERR_SOCKET_BAD_PORT" ? "-" : e.message); }
}
const s = dgram.createSocket("udp4");
s.bind(0, "127.0.0.1", () => {
  try { s.bind(0); } catch (e) { console.log("bind twice", e.code); }
  console.log(s.getRecvBufferSize() > 0, s.getSendQueueSize(), s.getSendQueueCount());
  s.setBroadcast(true);
  console.log("ttl", s.setTTL(5));
  s.close();
  try { s.close(); } catch (e) { console.log("close twice", e.code); }
});
// An unreferenced socket lets the process end.
dgram.createSocket("udp4").bind(0).unref();
JS
check_run errors 0 'throws ERR_SOCKET_BAD_TYPE Bad socket type specified. Valid types are: udp4, udp6
throws ERR_SOCKET_BAD_PORT -
throws ERR_SOCKET_BAD_PORT -
throws ERR_INVALID_ARG_TYPE The "ttl" argument must be of type number. Received type string ('"'"'x'"'"')
throws EBADF setBroadcast EBADF
throws EBADF getsockname EBADF
throws ERR_SOCKET_BAD_BUFFER_SIZE Buffer size must be a positive integer
bind twice ERR_SOCKET_ALREADY_BOUND
true 0 0
ttl 5
close twice ERR_SOCKET_DGRAM_NOT_RUNNING' "" errors.cjs

if command -v node >/dev/null; then
  cat > server.cjs <<'JS'
const dgram = require("dgram");
const s = dgram.createSocket("udp4");
s.on("message", (m, r) => { s.send("echo " + m, r.port, r.address, () => s.close()); });
s.bind(0, "127.0.0.1", () => console.log(s.address().port));
JS
  cat > client.cjs <<'JS'
const dgram = require("dgram");
const c = dgram.createSocket("udp4");
c.on("message", (m) => { console.log(String(m)); c.close(); });
c.send("ping", Number(process.argv[2]), "127.0.0.1");
JS
  for pair in "$KIV node" "node $KIV"; do
    set -- $pair
    "$1" server.cjs > port.txt 2>server.err &
    server=$!
    wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
    out=$(timeout 10 "$2" client.cjs "$(head -1 port.txt)" 2>&1)
    wait "$server"
    if [ "$out" != "echo ping" ]; then
      echo "$1 server, $2 client: $out"
      failures=$((failures + 1))
    fi
  done
fi

# The lookup runs for addresses too: the socket's own, or dns.lookup as it is when the bind happens.
cat > lookup_ip.cjs <<'EOF2'
const dgram = require("dgram");
const dns = require("dns");
const own = dgram.createSocket({ type: "udp4", lookup(host, family, cb) { console.log("own", host, family); dns.lookup(host, family, cb); } });
own.bind(0, "127.0.0.1", () => {
  own.close();
  const original = dns.lookup;
  dns.lookup = (host, family, cb) => { console.log("default", host); dns.lookup = original; original(host, family, cb); };
  const plain = dgram.createSocket("udp4");
  plain.bind(0, () => plain.close());
});
EOF2
check_run lookup_ip 0 "own 127.0.0.1 4
default 0.0.0.0" "" lookup_ip.cjs

# Binding to a descriptor: what is not a datagram socket is refused, and the caller's descriptor
# stays open.
cat > bind_fd.cjs <<'EOF2'
const dgram = require("dgram");
const fs = require("fs");
const net = require("net");
const file = fs.openSync(__filename, "r");
for (const [name, fd] of [["file", file], ["closed", 9999]]) {
  try { dgram.createSocket("udp4").bind({ fd }); } catch (e) { console.log(name, e.code, e.message); }
}
console.log("file open", fs.fstatSync(file).isFile());
const server = net.createServer().listen(0, "127.0.0.1", () => {
  const tcp = dgram.createSocket("udp4");
  tcp.on("error", (e) => {
    console.log("tcp", e.code);
    server.close(() => console.log("server closed"));
  });
  tcp.bind({ fd: server._handle.fd });
});
EOF2
check_run bind_fd 0 "file ERR_INVALID_FD_TYPE Unsupported fd type: FILE
closed ERR_INVALID_FD_TYPE Unsupported fd type: UNKNOWN
file open true
tcp EINVAL
server closed" "" bind_fd.cjs

# A throw in a socket's listener or callback is the program's: process 'uncaughtException' hears it
# as a throw, not as a rejection nor as the socket's 'error', as in node.
cat > listener_throws.cjs <<'EOF2'
const dgram = require("dgram");
const which = process.argv[2];
process.on("unhandledRejection", (e) => { console.log(which, "rejection", e.message); process.exit(0); });
process.on("uncaughtException", (e, origin) => { console.log(which, origin, e.code || e.message); process.exit(0); });
const s = dgram.createSocket("udp4");
if (which === "queued send") {
  s.send("x", 9, "127.0.0.1", () => { throw new Error("from send callback"); });
} else if (which === "bind error" || which === "error listener") {
  s.bind(0, "127.0.0.1", () => {
    const b = dgram.createSocket("udp4");
    if (which === "error listener") b.on("error", (e) => { throw new Error("from error listener " + e.code); });
    b.bind(s.address().port, "127.0.0.1");
  });
} else {
  // A 'message' listener's throw is not the socket's 'error'.
  s.on("error", (e) => console.log("socket error", e.message));
  s.on("listening", () => {
    if (which === "listening") throw new Error("from listening");
    dgram.createSocket("udp4").send("x", s.address().port, "127.0.0.1");
  });
  s.on("message", () => { throw new Error("from message"); });
  s.bind(0, "127.0.0.1");
}
EOF2
for which in listening message "queued send" "bind error" "error listener"; do
  want=$(printf '%s uncaughtException %s' "$which" "$(case $which in
    listening) echo "from listening" ;; message) echo "from message" ;; "queued send") echo "from send callback" ;;
    "bind error") echo EADDRINUSE ;; *) echo "from error listener EADDRINUSE" ;; esac)")
  check_timeout=20 check_kiv "throws $which" 0 "$want" "" run listener_throws.cjs "$which"
  if command -v node >/dev/null && [ "$(timeout 20 node listener_throws.cjs "$which" 2>&1)" != "$want" ]; then
    echo "listener_throws $which: node prints otherwise"; failures=$((failures + 1))
  fi
done

exit $((failures > 0))
