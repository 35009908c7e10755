# node:tls between the client's hello and the server's certificate, with certificates made here: an
# SNICallback that answers later (another certificate, the server's own, an error), stapled OCSP
# responses answered later (kiv and node on either end), signature algorithms (the shared list,
# no overlap, and what openssl s_client is signed with), an RSA and an ECDSA certificate on one
# server (the one the preferences choose, with getCipher's versions), ALPNCallback (a choice, a
# refusal, a name the client never offered), and contexts the library refuses failing where they
# are made.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20
if ! command -v openssl >/dev/null || ! command -v node >/dev/null; then
  echo "skip: openssl or node is not installed"
  exit 0
fi
make_cert() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1-key.pem" -out "$1-cert.pem" -days 2 -subj "/CN=$2" \
    -addext "subjectAltName=DNS:$2" 2>/dev/null || { echo "openssl failed"; exit 1; }
}
make_cert main localhost
make_cert other other.test
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ec-key.pem -out ec-cert.pem -days 2 \
  -subj "/CN=ec.test" 2>/dev/null
openssl req -x509 -newkey rsa:512 -nodes -keyout small-key.pem -out small-cert.pem -days 2 -subj "/CN=small" 2>/dev/null

# SNICallback answering on a later turn: each name gets what the callback answers, on the server's
# own sockets and on streams handed to it as connections (TLS over the stream).
cat > sni.cjs <<'JS'
const tls = require("tls");
const net = require("net");
const fs = require("fs");
const other = tls.createSecureContext({ key: fs.readFileSync("other-key.pem"), cert: fs.readFileSync("other-cert.pem") });
const server = tls.createServer({ key: fs.readFileSync("main-key.pem"), cert: fs.readFileSync("main-cert.pem"),
  SNICallback(name, cb) {
    setTimeout(() => {
      if (name === "other.test") cb(null, other);
      else if (name === "bad.test") cb(new Error("no such name"));
      else cb(null, null);
    }, 30);
  } }, (s) => s.end("hi " + s.servername));
server.on("tlsClientError", (e) => console.log("server refused", e.message));
const listening = process.argv[2] === "stream" ? net.createServer((socket) => server.emit("connection", socket)) : server;
const names = ["other.test", "own.test", "bad.test"];
listening.listen(0, "127.0.0.1", function next() {
  const name = names.shift();
  if (!name) return listening.close();
  const c = tls.connect({ port: listening.address().port, host: "127.0.0.1", servername: name, rejectUnauthorized: false }, () => {
    let data = "";
    c.on("data", (d) => data += d).on("end", () => { console.log(name, c.getPeerCertificate().subject.CN, data); next(); });
  });
  c.on("error", (e) => { console.log(name, "client error", e.code || e.message); setTimeout(next, 50); });
});
JS
for mode in socket stream; do
  check_kiv "sni-$mode" 0 "other.test other.test hi other.test
own.test localhost hi own.test
server refused no such name
bad.test client error ECONNRESET" "" run sni.cjs "$mode"
done

# Stapled responses: the server answers the client's request later; kiv and node on each end.
cat > ocsp-server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("main-key.pem"), cert: fs.readFileSync("main-cert.pem") }, (s) => s.end());
let asked = 0;
server.on("OCSPRequest", (cert, issuer, cb) => {
  asked++;
  // Self-signed: the issuer is the leaf.
  console.error("request", Buffer.isBuffer(cert), issuer === null || cert.equals(issuer));
  setTimeout(cb, 30, null, asked === 1 ? Buffer.from("stapled " + asked) : null);
});
// The shell ends it once the client is done: a lifetime of its own ran out before a slow client came.
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
cat > ocsp-client.cjs <<'JS'
const tls = require("tls");
const port = Number(process.argv[2]);
const asks = [true, true, false];
(function next() {
  if (asks.length === 0) return;
  const requestOCSP = asks.shift();
  const c = tls.connect({ port, host: "127.0.0.1", rejectUnauthorized: false, requestOCSP }, () => c.end());
  c.on("OCSPResponse", (response) => console.log("response", requestOCSP, response === null ? null : response.toString()));
  c.on("close", next);
})();
JS
ocsp_pair() {
  local server_host=$1 client_host=$2
  $server_host ocsp-server.cjs > ocsp-server.out 2>ocsp-server.err &
  local pid=$!
  wait_for_lines ocsp-server.out 1 || echo "OCSP server did not start: $(cat ocsp-server.err)"
  local got=$(timeout 10 $client_host ocsp-client.cjs "$(head -1 ocsp-server.out)" 2>&1)
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  echo "$got / $(tr '\n' ' ' < ocsp-server.err)"
}
want="response true stapled 1
response true null / request true true request true true "
for pair in "$KIV node" "node $KIV" "$KIV $KIV"; do
  got=$(ocsp_pair $pair)
  [ "$got" = "$want" ] || { echo "OCSP between ${pair/$KIV/kiv}: $got"; failures=$((failures + 1)); }
done

# Signature algorithms: the list both ends share (the server asks for the client's certificate, so
# both sign), and a server that shares none with the client fails both ends.
cat > sigalgs.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("main-key.pem"), cert = fs.readFileSync("main-cert.pem");
const cases = [
  ["RSA-PSS+SHA256:RSA-PSS+SHA512:RSA+SHA256", "RSA+SHA256:RSA-PSS+SHA256"],
  ["rsa_pss_rsae_sha384", "RSA-PSS+SHA384"],
  ["RSA-PSS+SHA384", "RSA+SHA256"],
];
(function next() {
  const [client, own] = cases.shift() || [];
  if (!client) return;
  const server = tls.createServer({ key, cert, ca: cert, requestCert: true, sigalgs: own }, (s) => {
    console.log(client, "/", own, "->", s.getSharedSigalgs().join(","));
    s.end();
  });
  server.on("tlsClientError", (e) => console.log(client, "/", own, "-> server error", !!e));
  server.listen(0, "127.0.0.1", () => {
    const c = tls.connect({ port: server.address().port, host: "127.0.0.1", key, cert, rejectUnauthorized: false, sigalgs: client });
    c.on("secureConnect", () => c.end());
    c.on("error", () => {});
    c.on("close", () => { server.close(); next(); });
  });
})();
JS
check_run sigalgs 0 "RSA-PSS+SHA256:RSA-PSS+SHA512:RSA+SHA256 / RSA+SHA256:RSA-PSS+SHA256 -> RSA+SHA256,RSA-PSS+SHA256
rsa_pss_rsae_sha384 / RSA-PSS+SHA384 -> RSA-PSS+SHA384
RSA-PSS+SHA384 / RSA+SHA256 -> server error true" "" sigalgs.cjs

# What s_client is signed with follows the server's list.
cat > sigalgs-server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("main-key.pem"), cert: fs.readFileSync("main-cert.pem"), sigalgs: process.argv[2],
  maxVersion: "TLSv1.2" }, (s) => s.end());
server.on("tlsClientError", () => {});
// The shell ends it once s_client is done.
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
for row in "RSA-PSS+SHA384|Peer signature type: RSA-PSS" "RSA+SHA512|Peer signature type: RSA$"; do
  list=${row%%|*} want=${row#*|}
  "$KIV" sigalgs-server.cjs "$list" > sigalgs-server.out 2>&1 &
  pid=$!
  wait_for_lines sigalgs-server.out 1 || echo "sigalgs server did not start"
  echo | timeout 10 openssl s_client -connect "127.0.0.1:$(head -1 sigalgs-server.out)" > s_client.out 2>&1
  answer=$(grep -E "^Peer signature type|^Peer signing digest" s_client.out)
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  echo "$answer" | grep -qE "$want" || {
    printf 's_client against sigalgs %s: %s\n--- s_client:\n%s\n--- server:\n%s\n' "$list" "$answer" "$(tail -n 15 s_client.out)" "$(cat sigalgs-server.out)"
    failures=$((failures + 1))
  }
done

# Two certificates, keys in another order: the server's preferences (its cipher order, its
# signature algorithms on TLS 1.3) choose among the key types the client accepts.
cat > multi.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: [fs.readFileSync("ec-key.pem"), fs.readFileSync("main-key.pem")],
  cert: [fs.readFileSync("main-cert.pem"), fs.readFileSync("ec-cert.pem")] }, (s) => s.end());
const rows = [
  { maxVersion: "TLSv1.2", ciphers: "ECDHE-ECDSA-AES128-GCM-SHA256" },
  { maxVersion: "TLSv1.2", ciphers: "ECDHE-RSA-AES128-GCM-SHA256" },
  { maxVersion: "TLSv1.2", ciphers: "ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA" },
  { maxVersion: "TLSv1.2", ciphers: "AES128-SHA" },
  { maxVersion: "TLSv1.3", sigalgs: "RSA-PSS+SHA256" },
  { maxVersion: "TLSv1.3", sigalgs: "RSA-PSS+SHA256:ECDSA+SHA256" },
];
server.listen(0, "127.0.0.1", function next() {
  const row = rows.shift();
  if (!row) return server.close();
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false, ...row }, () => {
    const cipher = c.getCipher();
    console.log(row.ciphers || row.sigalgs, "->", c.getPeerCertificate().subject.CN, row.ciphers ? cipher.name : "", cipher.version);
    c.end();
  });
  c.on("error", (e) => console.log(row.ciphers || row.sigalgs, "->", e.code));
  c.on("close", next);
});
JS
check_run multi 0 "ECDHE-ECDSA-AES128-GCM-SHA256 -> ec.test ECDHE-ECDSA-AES128-GCM-SHA256 TLSv1.2
ECDHE-RSA-AES128-GCM-SHA256 -> localhost ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2
ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA -> ec.test ECDHE-ECDSA-AES128-SHA TLSv1.0
AES128-SHA -> localhost AES128-SHA SSLv3
RSA-PSS+SHA256 -> localhost  TLSv1.3
RSA-PSS+SHA256:ECDSA+SHA256 -> ec.test  TLSv1.3" "" multi.cjs

# ALPNCallback chooses among the offered names; undefined refuses them all; a name the client did
# not offer fails the handshake with node's error; it cannot come with ALPNProtocols.
cat > alpn.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("main-key.pem"), cert = fs.readFileSync("main-cert.pem");
try {
  tls.createServer({ key, cert, ALPNProtocols: ["h2"], ALPNCallback: () => "h2" });
} catch (e) { console.log(e.code); }
const answers = [({ protocols }) => protocols[1], () => undefined, () => "nope"];
const server = tls.createServer({ key, cert, ALPNCallback: (info) => {
  console.log("offered", info.servername, info.protocols.join(","));
  return server.answer(info);
} }, (s) => { console.log("chosen", s.alpnProtocol); s.end(); });
server.on("tlsClientError", (e) => console.log("server refused", e.code));
server.listen(0, "127.0.0.1", function next() {
  server.answer = answers.shift();
  if (!server.answer) return server.close();
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "alpn.test", rejectUnauthorized: false,
    ALPNProtocols: ["a", "b"] }, () => c.end());
  c.on("error", () => {});
  c.on("close", () => setTimeout(next, 20));
});
JS
check_run alpn 0 "ERR_TLS_ALPN_CALLBACK_WITH_PROTOCOLS
offered alpn.test a,b
chosen b
offered alpn.test a,b
server refused ERR_SSL_NO_APPLICATION_PROTOCOL
offered alpn.test a,b
server refused ERR_TLS_ALPN_CALLBACK_INVALID_RESULT" "" alpn.cjs

# A configuration the library refuses fails where it is made, not at the first connection.
cat > eager.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const small = { key: fs.readFileSync("small-key.pem"), cert: fs.readFileSync("small-cert.pem") };
const rows = [
  ["small key", () => tls.createServer(small)],
  ["small key, SECLEVEL=0", () => tls.createServer({ ...small, ciphers: "DEFAULT:@SECLEVEL=0" })],
  ["small key context", () => tls.createSecureContext(small)],
  ["key not PEM", () => tls.createSecureContext({ key: "not a key", cert: fs.readFileSync("main-cert.pem") })],
  ["setSecureContext", () => tls.createServer({}).setSecureContext(small)],
  ["unknown sigalgs", () => tls.createSecureContext({ sigalgs: "NOPE+SHA1" })],
  ["empty sigalgs", () => tls.createSecureContext({ sigalgs: "" })],
];
for (const [name, make] of rows) {
  try {
    make();
    console.log(name, "made");
  } catch (e) {
    console.log(name, "refused", /key too small/.test(e.message) ? "key too small" : e.code || "error");
  }
}
JS
check_run eager 0 "small key refused key too small
small key, SECLEVEL=0 made
small key context refused key too small
key not PEM refused ERR_OSSL_UNSUPPORTED
setSecureContext refused key too small
unknown sigalgs refused error
empty sigalgs refused ERR_INVALID_ARG_VALUE" "" eager.cjs

exit $((failures > 0))
