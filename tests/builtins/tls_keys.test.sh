# node:tls key material and checks: the 'keylog' lines of a kiv client match what openssl's
# s_server logs for the same connection (TLS 1.3 and 1.2), and a kiv server's lines match its kiv
# client's; session ticket keys (a session made by one server resumes on another with the same
# keys, not on one with its own, until setTicketKeys gives them); cipher lists with the library's
# groups and levels, a TLS 1.3-only list; node's identity check text and a caller's own check;
# renegotiate() refused and disabled; options that need engines; pre-shared keys between kiv
# peers, against s_server -psk and from s_client -psk, an unknown identity refused; handshake
# failures with the library's reason in node's words.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }
openssl req -x509 -newkey rsa:2048 -nodes -keyout cnkey.pem -out cncert.pem -days 2 -subj "/CN=agent1" 2>/dev/null \
  || { echo "openssl failed"; exit 1; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do ss -ltn 2>/dev/null | grep -q ":$1 " && return 0; sleep 0.1; done; return 1; }

cat > keylog.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const lines = [];
const c = tls.connect({ port: Number(process.argv[2]), host: "127.0.0.1", rejectUnauthorized: false, maxVersion: process.argv[3] }, () => {
  setTimeout(() => c.end(), 200);
});
c.on("keylog", (line) => lines.push(line.toString()));
c.on("close", () => fs.writeFileSync("kiv.keylog", lines.join("")));
JS
for version in TLSv1.3 TLSv1.2; do
  port=$(free_port)
  rm -f s_server.keylog kiv.keylog
  openssl s_server -accept "$port" -cert cert.pem -key key.pem -keylogfile s_server.keylog -naccept 1 -quiet >/dev/null 2>&1 &
  server=$!
  wait_port "$port" || echo "s_server did not start"
  check_kiv "keylog-$version" 0 "" "" keylog.cjs "$port" "$version"
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
  want=$(grep -v '^#' s_server.keylog 2>/dev/null | sort)
  got=$(sort kiv.keylog 2>/dev/null)
  if [ -z "$got" ] || [ "$got" != "$want" ]; then
    printf 'keylog %s: kiv and s_server differ\n--- kiv:\n%s\n--- s_server:\n%s\n' "$version" "$got" "$want"
    failures=$((failures + 1))
  fi
done

cat > keylog_server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (s) => s.end("x"));
const serverLines = [], clientLines = [];
server.on("keylog", (line, socket) => serverLines.push([line.toString(), socket instanceof tls.TLSSocket]));
server.listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false });
  c.on("keylog", (line) => clientLines.push(line.toString()));
  c.on("data", () => {});
  c.on("close", () => {
    server.close();
    const same = serverLines.map(([line]) => line).sort().join("") === clientLines.sort().join("");
    console.log(serverLines.length, clientLines.length, same, serverLines.every(([, socket]) => socket));
  });
});
JS
check_kiv keylog-server 0 '5 5 true true' "" keylog_server.cjs

cat > tickets.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const keys = Buffer.alloc(48, 7);
function server(options) {
  return new Promise((resolve) => {
    const s = tls.createServer({ key, cert, ...options }, (c) => c.end("x"));
    s.listen(0, "127.0.0.1", () => resolve(s));
  });
}
function connect(port, session) {
  return new Promise((resolve) => {
    let got = null, reused = null;
    const c = tls.connect({ port, host: "127.0.0.1", rejectUnauthorized: false, session }, () => (reused = c.isSessionReused()));
    c.once("session", (s) => (got = s));
    c.on("data", () => {});
    c.on("close", () => resolve({ reused, session: got }));
  });
}
(async () => {
  const a = await server({ ticketKeys: keys }), b = await server({ ticketKeys: keys }), c = await server({});
  console.log("keys", a.getTicketKeys().equals(keys), c.getTicketKeys().length, c.getTicketKeys().equals(keys));
  const first = await connect(a.address().port);
  console.log("first", first.reused, !!first.session);
  console.log("same keys", (await connect(b.address().port, first.session)).reused);
  console.log("other keys", (await connect(c.address().port, first.session)).reused);
  c.setTicketKeys(keys);
  console.log("after setTicketKeys", (await connect(c.address().port, first.session)).reused);
  for (const bad of [Buffer.alloc(47), "x".repeat(48)]) {
    try { c.setTicketKeys(bad); } catch (e) { console.log("bad keys", e.code); }
  }
  try { tls.createServer({ key, cert, ticketKeys: Buffer.alloc(10) }); } catch (e) { console.log("bad option", e.code); }
  for (const s of [a, b, c]) s.close();
})();
JS
check_kiv tickets 0 'keys true 48 false
first false true
same keys true
other keys false
after setTicketKeys true
bad keys ERR_INVALID_ARG_VALUE
bad keys ERR_INVALID_ARG_TYPE
bad option ERR_INVALID_ARG_VALUE' "" tickets.cjs

cat > checks.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const cnKey = fs.readFileSync("cnkey.pem"), cnCert = fs.readFileSync("cncert.pem");
function attempt(label, fn) {
  try { fn(); console.log(label, "ok"); } catch (e) { console.log(label, e.code); }
}
attempt("ALL@SECLEVEL=0", () => tls.createServer({ key, cert, ciphers: "ALL@SECLEVEL=0" }));
attempt("PSK+HIGH", () => tls.createServer({ key, cert, ciphers: "PSK+HIGH" }));
attempt("FOO", () => tls.createServer({ key, cert, ciphers: "FOO" }));
// Suites node's library has and this one lacks are no error: no TLS 1.2 suite is left, as there.
for (const name of ["AES128-SHA256", "ECDHE-ECDSA-AES256-SHA384", "PSK-AES128-GCM-SHA256", "RSA-PSK-CHACHA20-POLY1305"])
  attempt(name, () => tls.createSecureContext({ ciphers: name }));
attempt("defaults back", () => { tls.DEFAULT_CIPHERS = tls.DEFAULT_CIPHERS; });
attempt("clientCertEngine", () => tls.createSecureContext({ clientCertEngine: 0 }));
attempt("privateKeyEngine", () => tls.createSecureContext({ privateKeyEngine: "e", privateKeyIdentifier: "k" }));
// A key that does not match its certificate is refused where the server is made, not as a busy port.
attempt("mismatched key", () => tls.createServer({ key: cnKey, cert }));
function once(serverOptions, clientOptions) {
  return new Promise((resolve) => {
    const server = tls.createServer({ key, cert, ...serverOptions }, (c) => c.end());
    server.on("error", (e) => { console.log("server error", e.message, e.code); resolve(); });
    server.listen(0, "127.0.0.1", () => {
      const c = tls.connect({ port: server.address().port, host: "127.0.0.1", ...clientOptions }, () => {
        console.log("secure", c.authorized, c.getProtocol());
        c.end();
      });
      c.on("error", (e) => console.log("client error", e.code, e.reason ?? ""));
      c.on("close", () => { server.close(); resolve(c); });
    });
  });
}
(async () => {
  // A TLS 1.3 suite alone leaves TLS 1.2 clients without one.
  await once({ ciphers: "TLS_AES_128_GCM_SHA256" }, { rejectUnauthorized: false });
  await once({ ciphers: "TLS_AES_128_GCM_SHA256" }, { rejectUnauthorized: false, maxVersion: "TLSv1.2" });
  await once({}, { rejectUnauthorized: false, ciphers: "AES128-SHA256" });
  await once({ key: cnKey, cert: cnCert }, { ca: cnCert, servername: "nodejs.org" });
  await once({ key: cnKey, cert: cnCert }, { ca: cnCert, servername: "nodejs.org", checkServerIdentity: () => undefined });
  await new Promise((resolve) => {
    const server = tls.createServer({ key, cert }, (s) => s.end());
    server.listen(0, "127.0.0.1", () => {
      const c = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false }, () => {
        console.log("renegotiate", c.renegotiate({}, (e) => {
          console.log("TLS 1.3 refused", e instanceof Error, e.code);
          c.disableRenegotiation();
          console.log("disabled", c.renegotiate({}, (e2) => { console.log("callback", e2.code); c.end(); }));
        }));
      });
      c.on("close", () => { server.close(); resolve(); });
    });
  });
})();
JS
check_kiv checks 0 "ALL@SECLEVEL=0 ok
PSK+HIGH ok
FOO ERR_SSL_NO_CIPHER_MATCH
AES128-SHA256 ok
ECDHE-ECDSA-AES256-SHA384 ok
PSK-AES128-GCM-SHA256 ok
RSA-PSK-CHACHA20-POLY1305 ok
defaults back ok
clientCertEngine ERR_INVALID_ARG_TYPE
privateKeyEngine ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED
mismatched key ERR_OSSL_X509_KEY_VALUES_MISMATCH
secure false TLSv1.3
client error ERR_SSL_TLSV1_ALERT_PROTOCOL_VERSION tlsv1 alert protocol version
secure false TLSv1.3
client error ERR_TLS_CERT_ALTNAME_INVALID Host: nodejs.org. is not cert's CN: agent1
secure true TLSv1.3
renegotiate false
TLS 1.3 refused true ERR_SSL_WRONG_SSL_VERSION
disabled false
callback ERR_TLS_RENEGOTIATION_DISABLED" "" checks.cjs

cat > psk.cjs <<'JS'
const tls = require("tls");
const key = Buffer.from("d731ef57be09e5204f0b205b60627028", "hex");
const mode = process.argv[2];
if (mode === "client") {
  const c = tls.connect({ port: Number(process.argv[3]), host: "127.0.0.1", ciphers: "PSK", checkServerIdentity: () => {},
    pskCallback(hint) { console.log("hint", hint); return { psk: key, identity: "TestUser" }; } }, () => {
    console.log("client secure", c.getProtocol());
    c.end();
  });
  c.resume();
  c.on("error", (e) => console.log("client error", e.code));
} else {
  const server = tls.createServer({ ciphers: "PSK", pskIdentityHint: "hint-a",
    pskCallback(socket, identity) { console.log("identity", identity, socket instanceof tls.TLSSocket); return identity === "TestUser" ? key : null; } }, (s) => {
    console.log("server secure", s.getProtocol());
    s.end("bye\n");
  });
  server.on("tlsClientError", (e) => console.log("refused", e.code));
  server.listen(0, "127.0.0.1", () => {
    if (mode === "server")
      return console.log(server.address().port);
    const ask = (identity, psk = key) => new Promise((resolve) => {
      const c = tls.connect({ port: server.address().port, host: "127.0.0.1", ciphers: "PSK", checkServerIdentity: () => {},
        pskCallback: (hint) => ({ psk, identity }) }, () => console.log("secure", c.getProtocol(), c.authorized));
      c.on("data", (d) => process.stdout.write("got " + d));
      c.on("error", (e) => console.log("client error", e.code));
      c.on("close", resolve);
    });
    ask("TestUser").then(() => ask("Other")).then(() => ask("TestUser", "not bytes")).then(() => server.close());
  });
}
JS
check_kiv psk-kiv 0 "identity TestUser true
server secure TLSv1.2
secure TLSv1.2 true
got bye
identity Other true
refused ERR_SSL_PSK_IDENTITY_NOT_FOUND
client error ERR_SSL_TLSV1_ALERT_UNKNOWN_PSK_IDENTITY
client error ERR_INVALID_ARG_TYPE
refused ERR_SSL_SSLV3_ALERT_HANDSHAKE_FAILURE" "" psk.cjs both
port=$(free_port)
echo "from s_server" | timeout 10 openssl s_server -accept "$port" -nocert -psk d731ef57be09e5204f0b205b60627028 -psk_identity TestUser \
  -psk_hint srvhint -cipher PSK -naccept 1 -quiet >/dev/null 2>&1 &
server=$!
wait_port "$port" || echo "s_server did not start"
check_kiv psk-s_server 0 'hint srvhint
client secure TLSv1.2' "" psk.cjs client "$port"
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
"$KIV" psk.cjs server > psk-server.out 2>psk-server.err &
kiv=$!
wait_for_lines psk-server.out 1 || echo "kiv server did not start: $(cat psk-server.err)"
answer=$(echo | timeout 10 openssl s_client -connect "127.0.0.1:$(head -1 psk-server.out)" -psk d731ef57be09e5204f0b205b60627028 \
  -psk_identity TestUser -cipher PSK -tls1_2 2>&1 | grep -E "^New, " | head -1)
wait_for_lines psk-server.out 3
kill "$kiv" 2>/dev/null; wait "$kiv" 2>/dev/null
# The server's order picks the suite, as node's servers honor their own by default.
if [ "$answer" != "New, TLSv1.2, Cipher is PSK-AES128-CBC-SHA" ] && [ "$answer" != "New, SSLv3, Cipher is PSK-AES128-CBC-SHA" ]; then
  echo "s_client -psk: $answer"; failures=$((failures + 1))
fi
got=$(tail -n +2 psk-server.out)
if [ "$got" != $'identity TestUser true\nserver secure TLSv1.2' ]; then
  printf 's_client -psk, kiv server said:\n%s\n' "$got"; failures=$((failures + 1))
fi

# A handshake that fails says why in node's words.
cat > junk.cjs <<'JS'
const net = require("net");
const tls = require("tls");
const server = net.createServer((c) => c.once("data", () => c.end("HTTP/1.1 400 Bad Request\r\n\r\n"))).listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1" });
  c.on("error", (e) => { console.log(e.code, /SSL routines:[^:]*:wrong version number/.test(e.message), e.reason); server.close(); });
});
JS
check_kiv junk 0 'ERR_SSL_WRONG_VERSION_NUMBER true wrong version number' "" junk.cjs

exit $((failures > 0))
