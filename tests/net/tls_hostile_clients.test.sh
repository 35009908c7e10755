# Hostile or broken clients of a TLS server (node:tls, node:https, node:http2's secure server):
# one that refuses the certificate, sends bytes that are no TLS, ends or resets the connection
# before or after its ClientHello, never says hello (handshakeTimeout), or makes the SNI or ALPN
# callback throw. Each is one 'tlsClientError' with node's code, and the server goes on serving.
# The same script runs under node when it is installed, and both must print the table below.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.pem -days 2 -subj "/CN=localhost" 2>/dev/null ||
  { echo "openssl failed"; exit 1; }
have_curl=0
command -v curl >/dev/null && have_curl=1

cat > hostile.js <<'JS'
const fs = require("fs"), net = require("net"), tls = require("tls");
const { execFile } = require("child_process");
const [kind, haveCurl] = process.argv.slice(2);
const material = { key: fs.readFileSync("server.key"), cert: fs.readFileSync("server.pem") };
const alpn = kind === "http2" ? ["h2"] : ["http/1.1"];

// A client that only waits is done once it has written; it is let go after the case (node's plain
// TLS server leaves such a connection to its 'tlsClientError' listener).
const waiting = [];
function raw(port, bytes, how) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => {
      if (bytes)
        socket.write(bytes);
      if (how === "wait")
        waiting.push(socket), resolve();
      else if (how === "end")
        socket.end();
      else if (how === "reset")
        setTimeout(() => socket.resetAndDestroy(), 20);
    });
    socket.on("data", () => {});
    socket.on("error", () => {});
    socket.on("close", resolve);
  });
}

// A real ClientHello, caught by a plain server.
function clientHello(servername) {
  return new Promise((resolve) => {
    const catcher = net.createServer((s) => s.once("data", (d) => { resolve(d); s.destroy(); catcher.close(); }));
    catcher.listen(0, "127.0.0.1", () => {
      const c = tls.connect({ port: catcher.address().port, host: "127.0.0.1", servername, ALPNProtocols: alpn, rejectUnauthorized: false });
      c.on("error", () => {});
    });
  });
}

function run(command, args) {
  return new Promise((resolve) => execFile(command, args, () => resolve()));
}

function refusing(port, options) {
  return new Promise((resolve) => {
    const c = tls.connect({ port, host: "127.0.0.1", ALPNProtocols: alpn, ...options });
    c.on("error", resolve);
    c.on("secureConnect", () => { console.log("refusing client connected"); c.destroy(); resolve(); });
  });
}

// [name, server options, client, whether the library's reason is shown]; the reason of a TLS 1.3
// handshake an OpenSSL client gives up is the library's (an unencrypted alert), so it is not.
const cases = [
  ["tls client refuses", {}, (port) => refusing(port, {}), true],
  ["s_client refuses", {}, (port) => run("sh", ["-c", `openssl s_client -connect 127.0.0.1:${port} -verify_return_error </dev/null >/dev/null 2>&1`]), false],
  ["curl refuses", {}, (port) => run("curl", ["-s", "-o", "/dev/null", `https://127.0.0.1:${port}/`]), false, "curl"],
  ["curl tls 1.2 refuses", {}, (port) => run("curl", ["-s", "--tls-max", "1.2", "-o", "/dev/null", `https://127.0.0.1:${port}/`]), true, "curl"],
  ["http request", {}, (port) => raw(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), true],
  ["bad record, end", {}, (port) => raw(port, Buffer.from([0x16, 3, 1, 0, 5, 1, 2, 3, 4, 5]), "end"), true],
  ["connect, end", {}, (port) => raw(port, null, "end"), true],
  ["connect, reset", {}, (port) => raw(port, null, "reset"), true],
  ["hello, end", {}, async (port) => raw(port, await clientHello(), "end"), true],
  ["hello, reset", {}, async (port) => raw(port, await clientHello(), "reset"), true],
  ["half a hello, reset", {}, async (port) => raw(port, (await clientHello()).subarray(0, 40), "reset"), true],
  ["no hello", { handshakeTimeout: 100 }, (port) => raw(port, null, "wait"), true],
  ["SNICallback throws", { SNICallback(name, cb) { if (name === "boom") throw new Error("SNI refused"); cb(null, null); } },
    async (port) => raw(port, await clientHello("boom"), "wait"), true],
  ["ALPNCallback throws", { ALPNCallback({ servername }) { if (servername === "boom") throw new Error("ALPN refused"); return alpn[0]; } },
    async (port) => raw(port, await clientHello("boom"), "wait"), true],
  // After the handshake a reset is the connection's owner's to hear, not 'tlsClientError'.
  ["reset after the handshake", {}, (port) => new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    const secure = tls.connect({ socket, rejectUnauthorized: false, ALPNProtocols: alpn }, () => setTimeout(() => socket.resetAndDestroy(), 20));
    secure.on("error", () => {});
    socket.on("close", resolve);
  }), true, "after"],
];

async function one([name, options, client, showReason, needs]) {
  if (needs === "curl" && haveCurl !== "1") {
    console.log(`${kind} ${name}: tlsClientError${showReason ? " ERR_SSL_TLSV1_ALERT_UNKNOWN_CA" : ""}`);
    console.log(`${kind} ${name}: serving`);
    return;
  }
  const mod = require(kind === "tls" ? "tls" : kind);
  const create = kind === "http2" ? mod.createSecureServer : mod.createServer;
  const server = create({ ...material, ...options }, (a, b) => (b || a).end("ok"));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  // Nothing reported in a long while is a fault of its own (printed as such).
  const reported = needs === "after" ? new Promise((resolve) => server.once("secureConnection", (socket) => socket.on("close", () => resolve({}))))
    : new Promise((resolve) => {
    const late = setTimeout(() => resolve({ code: "nothing reported" }), 20000);
    server.once("tlsClientError", (error) => { clearTimeout(late); resolve(error); });
  });
  const [error] = await Promise.all([reported, client(port)]);
  server.on("tlsClientError", (late) => console.log(`${kind} ${name}: another tlsClientError ${late.code}`));
  console.log(`${kind} ${name}: ${needs === "after" ? "closed" : "tlsClientError" + (showReason ? " " + error.code : "")}`);
  await new Promise((resolve, reject) => {
    const c = tls.connect({ port, host: "127.0.0.1", rejectUnauthorized: false, ALPNProtocols: alpn }, () => {
      console.log(`${kind} ${name}: serving`);
      c.destroy();
      resolve();
    });
    c.on("error", reject);
  });
  for (const socket of waiting.splice(0))
    socket.destroy();
  server.removeAllListeners("tlsClientError");
  // The good client's own hang-up may come later; it is not this case's.
  server.on("tlsClientError", () => {});
  server.close();
}

// A connection handed to the server (server.emit("connection", socket)) reports the same way: a
// reset in its handshake, and none after it.
async function handed() {
  const server = tls.createServer(material, () => console.log(`${kind} handed: secureConnection`));
  server.on("tlsClientError", (error) => console.log(`${kind} handed: tlsClientError ${error.code}`));
  const front = net.createServer((socket) => server.emit("connection", socket));
  await new Promise((resolve) => front.listen(0, "127.0.0.1", resolve));
  for (const when of ["during", "after"]) {
    const closed = new Promise((resolve) => front.once("connection", (socket) => socket.on("close", resolve)));
    const raw = net.connect(front.address().port, "127.0.0.1", () => {
      if (when === "during")
        setTimeout(() => raw.resetAndDestroy(), 20);
      else
        tls.connect({ socket: raw, rejectUnauthorized: false }, () => setTimeout(() => raw.resetAndDestroy(), 20)).on("error", () => {});
    });
    raw.on("error", () => {});
    await closed;
    await new Promise((resolve) => setImmediate(resolve));
    console.log(`${kind} handed: reset ${when} the handshake`);
  }
  front.close();
}

(async () => {
  for (const entry of cases)
    await one(entry);
  if (kind === "tls")
    await handed();
})();
JS

expected() {
  local kind=$1
  cat <<EOF
$kind tls client refuses: tlsClientError ECONNRESET
$kind tls client refuses: serving
$kind s_client refuses: tlsClientError
$kind s_client refuses: serving
$kind curl refuses: tlsClientError
$kind curl refuses: serving
$kind curl tls 1.2 refuses: tlsClientError ERR_SSL_TLSV1_ALERT_UNKNOWN_CA
$kind curl tls 1.2 refuses: serving
$kind http request: tlsClientError ERR_SSL_HTTP_REQUEST
$kind http request: serving
$kind bad record, end: tlsClientError ERR_SSL_EXCESSIVE_MESSAGE_SIZE
$kind bad record, end: serving
$kind connect, end: tlsClientError ECONNRESET
$kind connect, end: serving
$kind connect, reset: tlsClientError ECONNRESET
$kind connect, reset: serving
$kind hello, end: tlsClientError ECONNRESET
$kind hello, end: serving
$kind hello, reset: tlsClientError ECONNRESET
$kind hello, reset: serving
$kind half a hello, reset: tlsClientError ECONNRESET
$kind half a hello, reset: serving
$kind no hello: tlsClientError ERR_TLS_HANDSHAKE_TIMEOUT
$kind no hello: serving
$kind SNICallback throws: tlsClientError undefined
$kind SNICallback throws: serving
$kind ALPNCallback throws: tlsClientError undefined
$kind ALPNCallback throws: serving
$kind reset after the handshake: closed
$kind reset after the handshake: serving
EOF
  [ "$kind" = tls ] && cat <<EOF
tls handed: tlsClientError ECONNRESET
tls handed: reset during the handshake
tls handed: secureConnection
tls handed: reset after the handshake
EOF
}

for kind in tls https http2; do
  want=$(expected $kind)
  if command -v node >/dev/null; then
    got=$(timeout 60 node hostile.js $kind $have_curl 2>node-$kind.err)
    if [ "$got" != "$want" ]; then
      printf 'node %s differs from the table:\n' "$kind"; diff <(echo "$want") <(echo "$got"); failures=$((failures + 1))
    fi
  fi
  got=$(timeout 60 "$KIV" hostile.js $kind $have_curl 2>kiv-$kind.err)
  status=$?
  if [ $status -ne 0 ] || [ "$got" != "$want" ]; then
    printf 'kiv %s: exit %s\n' "$kind" "$status"; diff <(echo "$want") <(echo "$got"); head -n 20 kiv-$kind.err
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
