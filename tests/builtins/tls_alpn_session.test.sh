# node:tls against openssl's s_server and s_client with certificates made here: ALPN chosen both
# ways (a kiv client offering to s_server, s_client offering to a kiv server), a server without a
# list going on without ALPN, a list without overlap failing the handshake, and the TLS socket
# methods (cipher, version, key, keying material) with their argument errors; session resumption
# both ways; the certificate chosen by the name a client sends (addContext with a wildcard, and an
# SNICallback), seen by s_client.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Without connecting: s_server takes one connection only.
wait_port() { for _ in $(seq 100); do ss -ltn 2>/dev/null | grep -q ":$1 " && return 0; sleep 0.1; done; return 1; }

# A kiv client offers its list to s_server, which picks from its own.
port=$(free_port)
openssl s_server -accept "$port" -cert cert.pem -key key.pem -alpn h2,http/1.1 -naccept 1 -quiet >/dev/null 2>&1 &
server=$!
wait_port "$port" || echo "s_server did not start"
cat > client.cjs <<'JS'
const tls = require("tls");
const c = tls.connect({ port: Number(process.argv[2]), host: "localhost", ca: require("fs").readFileSync("cert.pem"),
  ALPNProtocols: ["spdy/3", "http/1.1"] }, () => {
  console.log("client", c.alpnProtocol, c.authorized);
  c.end();
});
c.on("error", (e) => console.log("error", e.message));
JS
check_kiv client 0 'client http/1.1 true' "" client.cjs "$port"
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null

# s_client offers to a kiv server; the server's order decides.
cat > server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const protocols = process.argv[2] ? process.argv[2].split(",") : undefined;
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem"), ALPNProtocols: protocols }, (s) => {
  console.log("server", s.alpnProtocol);
  s.end("bye\n");
  server.close();
});
server.on("tlsClientError", (e) => { console.log("client error", e.code || e.message); server.close(); });
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
alpn_with_s_client() {
  local protocols=$1 offer=$2
  "$KIV" server.cjs "$protocols" > server.out 2>server.err &
  local kiv=$!
  wait_for_lines server.out 1 || echo "kiv server did not start: $(cat server.err)"
  local port=$(head -1 server.out)
  local answer=$(echo | timeout 10 openssl s_client -connect "127.0.0.1:$port" -alpn "$offer" 2>&1 | grep -E "^ALPN protocol|No ALPN" | head -1)
  wait_for_lines server.out 2
  sleep 0.2
  kill "$kiv" 2>/dev/null; wait "$kiv" 2>/dev/null
  echo "$answer / $(sed -n 2p server.out)"
}
got=$(alpn_with_s_client h2,http/1.1 http/1.1,h2)
[ "$got" = "ALPN protocol: h2 / server h2" ] || { echo "s_client h2: $got"; failures=$((failures + 1)); }
got=$(alpn_with_s_client "" h2)
[ "$got" = "No ALPN negotiated / server false" ] || { echo "s_client without server list: $got"; failures=$((failures + 1)); }

# No overlap: the server refuses the handshake; kiv on both ends.
cat > mismatch.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem"), ALPNProtocols: ["h2"] },
  () => console.log("unexpected secureConnection"));
server.listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "localhost", ca: fs.readFileSync("cert.pem"), ALPNProtocols: ["spdy/3"] },
    () => console.log("unexpected secureConnect"));
  c.on("error", (e) => { console.log("refused", e.code !== undefined || e.message.length > 0); server.close(); });
});
JS
check_run mismatch 0 'refused true' "" mismatch.cjs

# Session resumption: a kiv client against s_server (the second connection resumes the session of the
# first's 'session' event), and s_client resuming a session of a kiv server.
port=$(free_port)
openssl s_server -accept "$port" -cert cert.pem -key key.pem -naccept 2 -quiet >/dev/null 2>&1 &
server=$!
wait_port "$port" || echo "s_server did not start"
cat > resume.cjs <<'JS'
const tls = require("tls");
const port = Number(process.argv[2]), ca = require("fs").readFileSync("cert.pem");
let saved, sessions = 0;
const a = tls.connect({ port, host: "localhost", ca }, () => {
  console.log("first", a.isSessionReused());
  setTimeout(() => a.end(), 200);
});
a.on("session", (s) => { saved = s; sessions++; });
a.on("close", () => {
  console.log("sessions", sessions > 0, Buffer.isBuffer(saved));
  const b = tls.connect({ port, host: "localhost", ca, session: saved }, () => {
    console.log("second", b.isSessionReused(), b.authorized);
    b.end();
  });
});
JS
check_kiv resume 0 'first false
sessions true true
second true true' "" resume.cjs "$port"
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null

cat > resume_server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
let count = 0;
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (s) => {
  console.log("connection", s.isSessionReused());
  s.end("bye\n");
  if (++count === 2) server.close();
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
"$KIV" resume_server.cjs > rserver.out 2>rserver.err &
kiv=$!
wait_for_lines rserver.out 1 || echo "kiv server did not start: $(cat rserver.err)"
port=$(head -1 rserver.out)
# -ign_eof: s_client waits for the server's end, and so for the tickets sent after the handshake.
echo | timeout 10 openssl s_client -ign_eof -connect "127.0.0.1:$port" -sess_out sess.pem >/dev/null 2>&1
reused=$(echo | timeout 10 openssl s_client -ign_eof -connect "127.0.0.1:$port" -sess_in sess.pem 2>/dev/null | grep -oE "^(Reused|New), TLSv1.3" | head -1)
kill "$kiv" 2>/dev/null; wait "$kiv" 2>/dev/null
got="$(sed -n '2,3p' rserver.out | tr '\n' ' ')/ $reused"
[ "$got" = "connection false connection true / Reused, TLSv1.3" ] || { echo "s_client resumption: $got"; failures=$((failures + 1)); }

# Server names: s_client sends a name and reads the subject of the certificate it gets.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-key.pem -out other-cert.pem -days 2 -subj "/CN=shop.example" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout cb-key.pem -out cb-cert.pem -days 2 -subj "/CN=callback.example" 2>/dev/null
cat > sni_server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const own = { key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") };
const viaCallback = tls.createSecureContext({ key: fs.readFileSync("cb-key.pem"), cert: fs.readFileSync("cb-cert.pem") });
const names = [];
const server = tls.createServer({
  ...own,
  SNICallback: process.argv[2] === "callback" ? (name, cb) => cb(null, name === "cb.example" ? viaCallback : null) : undefined,
}, (s) => { names.push(s.servername); s.end(); if (names.length === 2) { console.log(names.join(" ")); server.close(); } });
server.addContext("*.example", { key: fs.readFileSync("other-key.pem"), cert: fs.readFileSync("other-cert.pem") });
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
subject_for() {
  echo | timeout 10 openssl s_client -connect "127.0.0.1:$1" -servername "$2" 2>/dev/null | openssl x509 -noout -subject 2>/dev/null | sed 's/.*CN *= *//'
}
for mode in contexts callback; do
  "$KIV" sni_server.cjs "$mode" > sni.out 2>sni.err &
  kiv=$!
  wait_for_lines sni.out 1 || echo "kiv server did not start: $(cat sni.err)"
  port=$(head -1 sni.out)
  if [ "$mode" = contexts ]; then
    got="$(subject_for "$port" shop.example) $(subject_for "$port" localhost)"
    want="shop.example localhost"
  else
    got="$(subject_for "$port" cb.example) $(subject_for "$port" shop.example)"
    want="callback.example localhost"
  fi
  wait_for_lines sni.out 2
  kill "$kiv" 2>/dev/null; wait "$kiv" 2>/dev/null
  got="$got / $(sed -n 2p sni.out)"
  [ "$mode" = contexts ] && want="$want / shop.example localhost" || want="$want / cb.example shop.example"
  [ "$got" = "$want" ] || { echo "server names ($mode): $got (want $want)"; failures=$((failures + 1)); }
done

# TLS socket methods on a connected pair, and their argument errors.
cat > methods.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const out = {};
tls.convertALPNProtocols(["h2", "http/1.1"], out);
console.log("wire", out.ALPNProtocols.toString("hex"));
try { tls.convertALPNProtocols(["x".repeat(256)], {}); } catch (e) { console.log(e.code, e.message); }
const errorOf = (f) => { try { f(); return "no error"; } catch (e) { return e.message; } };
let serverSide;
const server = tls.createServer({ key, cert }, (s) => {
  serverSide = `server key ${s.getEphemeralKeyInfo()} ${typeof s.getCipher().name}`;
  s.end();
});
server.listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "localhost", ca: cert }, () => {
    const h = c._handle;
    const key = c.getEphemeralKeyInfo();
    console.log("version", c.getProtocol(), "key", key.type, key.name, typeof key.size);
    console.log("cipher", Object.keys(c.getCipher()).join(","), c.getCipher().name === c.getCipher().standardName);
    console.log("ekm", c.exportKeyingMaterial(32, "label").length, c.exportKeyingMaterial(16, "label", Buffer.from("ctx")).length,
      h.exportKeyingMaterial(0, "x").length);
    console.log("fragment", c.setMaxSendFragment(16384), errorOf(() => h.setMaxSendFragment(16385)),
      errorOf(() => h.setMaxSendFragment(0)), errorOf(() => h.setMaxSendFragment("512")), errorOf(() => c.setMaxSendFragment("512")).length > 0);
    console.log("ekm errors", errorOf(() => h.exportKeyingMaterial(-1, "x")), "/", errorOf(() => h.exportKeyingMaterial(32, "x", 5)),
      "/", errorOf(() => h.exportKeyingMaterial(1)));
    console.log("session", Buffer.isBuffer(c.getSession()), h.setSession(Buffer.from("not a session")), errorOf(() => h.setSession()));
    console.log("sni", errorOf(() => h.setServername("example.com")), h.getServername(), h.getSharedSigalgs().length);
    console.log("verify", errorOf(() => h.setVerifyMode(true)), "/", errorOf(() => h.setVerifyMode(1, 0)));
    c.end();
    c.on("close", () => console.log(serverSide));
    server.close();
  });
});
JS
check_run methods 0 'wire 02683208687474702f312e31
ERR_OUT_OF_RANGE The byte length of the protocol at index 0 exceeds the maximum length. It must be <= 255. Received 256
version TLSv1.3 key ECDH X25519 number
cipher name,standardName,version true
ekm 32 16 0
fragment true Expected size to be less than 16385 Expected size to be greater than 1 Expected size to be a number true
ekm errors Expected length to be a positive number / Expected context to be a string, Buffer or TypedArray / Expected length and label to be provided
session true undefined Expected session to be a string, Buffer or TypedArray
sni Already started. localhost 0
verify Expected requestCert and rejectUnauthorized arguments / Expected requestCert and rejectUnauthorized arguments to be boolean
server key null string' "" methods.cjs
# Protocol versions: maxVersion and secureProtocol bound the handshake; bad names and conflicts throw.
port=$(free_port)
openssl s_server -accept "$port" -cert cert.pem -key key.pem -naccept 2 -quiet >/dev/null 2>&1 &
server=$!
wait_port "$port" || echo "s_server did not start"
cat > versions.cjs <<'JS'
const tls = require("tls");
const port = Number(process.argv[2]), ca = require("fs").readFileSync("cert.pem");
for (const o of [{ minVersion: "TLSv0" }, { secureProtocol: "TLSv1_2_method", minVersion: "TLSv1.2" }, { secureProtocol: "SSLv3_method" }]) {
  try { tls.createSecureContext(o); } catch (e) { console.log(e.code); }
}
const c = tls.connect({ port, host: "localhost", ca, maxVersion: "TLSv1.2" }, () => {
  console.log(c.getProtocol());
  c.destroy();
  const d = tls.connect({ port, host: "localhost", ca, secureProtocol: "TLSv1_3_method".replace("3", "2") }, () => {
    console.log(d.getProtocol());
    d.destroy();
  });
});
JS
check_kiv versions 0 'ERR_TLS_INVALID_PROTOCOL_VERSION
ERR_TLS_PROTOCOL_VERSION_CONFLICT
ERR_TLS_INVALID_PROTOCOL_METHOD
TLSv1.2
TLSv1.2' "" versions.cjs "$port"
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null

# Keys, certificates and authorities of a wrong type fail with node's messages (node checks them
# before the native context sees them); a falsy one is none, a key entry's pem is what is checked.
cat > material_types.cjs <<'JS'
const tls = require("tls");
const said = (f) => { try { f(); return "accepted"; } catch (e) { return `${e.code} ${e.message}`; } };
for (const options of [{ key: 5 }, { cert: [{}] }, { ca: true }, { key: [{ pem: 7 }] }, { key: "", ca: 0, cert: null }])
  console.log(said(() => tls.createSecureContext(options)));
console.log(said(() => tls.connect({ port: 1, ca: 5 }).on("error", () => {})));
JS
check_run material_types 0 'ERR_INVALID_ARG_TYPE The "options.key" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5)
ERR_INVALID_ARG_TYPE The "options.cert" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received an instance of Object
ERR_INVALID_ARG_TYPE The "options.ca" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type boolean (true)
ERR_INVALID_ARG_TYPE The "options.key" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (7)
accepted
ERR_INVALID_ARG_TYPE The "options.ca" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5)' "" material_types.cjs

# Certificate lists and the default cipher list.
cat > lists.cjs <<'JS'
const tls = require("tls");
const roots = tls.rootCertificates;
console.log("roots", roots.length > 0, Object.isFrozen(roots), roots === tls.rootCertificates, roots[0].startsWith("-----BEGIN CERTIFICATE-----\n"));
console.log("extra", tls.getCACertificates("extra").length, Object.isFrozen(tls.getCACertificates("extra")));
try { tls.getCACertificates("nope"); } catch (e) { console.log(e.code); }
const errorCode = (f) => { try { f(); return "none"; } catch (e) { return e.code; } };
console.log("ciphers", errorCode(() => tls.createSecureContext({ ciphers: "FOO" })), errorCode(() => tls.createSecureContext({ ciphers: "HIGH:!aNULL" })),
  errorCode(() => tls.createSecureContext({ ciphers: 5 })));
console.log(tls.DEFAULT_CIPHERS.startsWith("TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:"));
tls.DEFAULT_CIPHERS = "TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256";
console.log(tls.DEFAULT_CIPHERS);
JS
NODE_EXTRA_CA_CERTS=cert.pem check_run lists 0 'roots true true true true
extra 1 true
ERR_INVALID_ARG_VALUE
ciphers ERR_SSL_NO_CIPHER_MATCH none ERR_INVALID_ARG_TYPE
true
TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256' "" lists.cjs
# Session tickets whose keys a server's ticket key callback chooses (node's
# _sharedCreds.context.onticketkeycallback): the ticket made with its name opens again, and a key
# the callback does not know means a full handshake; both versions. Under TLS 1.2 a renewal (2)
# and a full handshake make a new ticket after the old one is opened. The Finished
# messages of both ends agree on either version (TLS 1.3 keeps none in the library).
cat > tickets.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const hmac = Buffer.alloc(16, "H"), aes = Buffer.alloc(16, "S");
const cases = [["TLSv1.2", 1], ["TLSv1.3", 1], ["TLSv1.2", 2], ["TLSv1.3", 2], ["TLSv1.2", 0], ["TLSv1.3", 0]];
function run([maxVersion, answer]) {
  return new Promise((done) => {
    const calls = [];
    let serverFinished;
    const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem"), maxVersion }, (s) => {
      serverFinished = [s.getFinished(), s.getPeerFinished()];
      s.end("x");
    });
    const context = server._sharedCreds.context;
    context.enableTicketKeyCallback();
    context.onticketkeycallback = (name, iv, encrypting) => {
      calls.push(encrypting ? "make" : "open " + name.toString());
      return encrypting ? [1, hmac, aes, Buffer.alloc(16, "A"), Buffer.alloc(16, "I")] : [answer, hmac, aes];
    };
    server.listen(0, "127.0.0.1", () => {
      const options = { port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false, maxVersion };
      let session;
      let clientFinished;
      const first = tls.connect(options, () => { clientFinished = [first.getFinished(), first.getPeerFinished()]; });
      first.on("session", (s) => { session = session || s; });
      first.resume();
      first.on("close", () => {
        const [own, peer] = clientFinished;
        first.agrees = own.length >= 12 && own.equals(serverFinished[1]) && peer.equals(serverFinished[0]);
        const second = tls.connect({ ...options, session }, () => { second.reused = second.isSessionReused(); });
        second.resume();
        second.on("close", () => {
          const opened = calls.indexOf("open AAAAAAAAAAAAAAAA");
          const renewed = maxVersion === "TLSv1.2" ? calls.lastIndexOf("make") > opened : "-";
          console.log(maxVersion, answer, second.reused, renewed, first.agrees, opened > 0);
          server.close(done);
        });
      });
    });
  });
}
(async () => { for (const c of cases) await run(c); })();
JS
check_kiv tickets 0 'TLSv1.2 1 true false true true
TLSv1.3 1 true - true true
TLSv1.2 2 true true true true
TLSv1.3 2 true - true true
TLSv1.2 0 false true true true
TLSv1.3 0 false - true true' "" tickets.cjs

# A client's servername once secure: the name it sent, or false when it sent none (reaching an
# address), as in node; it was left null. The server sees the same.
cat > client_names.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (s) => s.end(String(s.servername)));
server.listen(0, "127.0.0.1", async () => {
  for (const servername of [undefined, "localhost"]) {
    await new Promise((resolve) => {
      const c = tls.connect({ port: server.address().port, host: "127.0.0.1", servername, rejectUnauthorized: false });
      c.on("data", (d) => console.log(servername, c.servername, "server:", String(d)));
      c.on("close", resolve);
    });
  }
  server.close();
});
JS
check_kiv client_names 0 'undefined false server: false
localhost localhost server: localhost' "" client_names.cjs
# tls.DEFAULT_CIPHERS counts when a context is made (tls.connect, createSecureContext), as in node,
# not when the connection's native context is made later: a default put back right after
# tls.connect still gives the set list to that connection. Output as node's.
cat > default_ciphers.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem"), maxVersion: "TLSv1.2",
  ciphers: "AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384", honorCipherOrder: true }, (s) => s.end());
const saved = tls.DEFAULT_CIPHERS;
const connectWith = (name, options) => new Promise((done) => {
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false, ...options }, () => {
    console.log(name, c.getCipher().name);
    c.end();
    done();
  });
});
server.listen(0, "127.0.0.1", async () => {
  tls.DEFAULT_CIPHERS = "ECDHE-RSA-AES256-GCM-SHA384";
  const during = connectWith("set during connect", {});
  const context = tls.createSecureContext({});
  tls.DEFAULT_CIPHERS = saved;
  await during;
  await connectWith("after the default came back", {});
  await connectWith("context made while set", { secureContext: context });
  await connectWith("own list", { ciphers: "ECDHE-RSA-AES128-GCM-SHA256" });
  server.close();
});
JS
check_kiv default_ciphers 0 'set during connect ECDHE-RSA-AES256-GCM-SHA384
after the default came back AES128-GCM-SHA256
context made while set ECDHE-RSA-AES256-GCM-SHA384
own list ECDHE-RSA-AES128-GCM-SHA256' "" default_ciphers.cjs
exit $((failures > 0))
