# node:tls certificate material, checked against node's own output: a leaf given alone sent with
# the chain its `ca` completes (and getPeerCertificate(true) going on to the root the client
# trusts), pfx bundles on both ends (the options' and an entry's own passphrase), authority texts
# labelled TRUSTED CERTIFICATE and X509 CERTIFICATE, a server requiring a certificate from a
# client that sends none (TLS 1.2 and 1.3: the library's errors) or one it does not trust (a
# reset), SecureContext's context.addCACert and setOptions (a method called on another object is
# an illegal invocation), a connection's secureContext used alone, and
# tls.createSecurePair carried over a plain connection.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
(
  set -e
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root-key.pem -out root.pem -days 2 -subj "/CN=Test Root" -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout inter-key.pem -out inter.csr -subj "/CN=Test Intermediate" 2>/dev/null
  printf "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n" > ca.ext
  openssl x509 -req -in inter.csr -CA root.pem -CAkey root-key.pem -CAcreateserial -out inter.pem -days 2 -extfile ca.ext 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout leaf-key.pem -out leaf.csr -subj "/CN=localhost" 2>/dev/null
  printf "subjectAltName=DNS:localhost,IP:127.0.0.1\n" > leaf.ext
  openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter-key.pem -CAcreateserial -out leaf.pem -days 2 -extfile leaf.ext 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout client-key.pem -out client.csr -subj "/CN=Test Client" 2>/dev/null
  openssl x509 -req -in client.csr -CA root.pem -CAkey root-key.pem -CAcreateserial -out client.pem -days 2 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger-key.pem -out stranger.pem -days 2 -subj "/CN=Stranger" 2>/dev/null
  openssl pkcs12 -export -inkey leaf-key.pem -in leaf.pem -certfile inter.pem -passout pass:sample -out leaf.pfx 2>/dev/null
  openssl pkcs12 -export -inkey client-key.pem -in client.pem -certfile root.pem -passout pass:other -out client.pfx 2>/dev/null
) || { echo "openssl failed"; exit 1; }

cat > material.cjs <<'JS'
// Each case prints its lines; they run one after another.
const tls = require("tls");
const fs = require("fs");
const read = (name) => fs.readFileSync(name);
const root = read("root.pem"), inter = read("inter.pem"), leaf = read("leaf.pem"), leafKey = read("leaf-key.pem");
const client = read("client.pem"), clientKey = read("client-key.pem");
const stranger = read("stranger.pem"), strangerKey = read("stranger-key.pem");
const log = (...args) => console.log(...args);
const names = (certificate) => {
  const out = [];
  for (let c = certificate; c && c.subject; c = c.issuerCertificate === c ? null : c.issuerCertificate)
    out.push(c.subject.CN);
  return out.join(" < ");
};

// One connection: the server's options, the client's; prints what each side saw.
// A client that refuses the server leaves as soon as it can, so whether the server saw its
// handshake end is timing (`serverSide` false leaves the server's view out).
function pair(label, serverOptions, clientOptions, done, serverSide = true) {
  let finished = 0;
  const finish = () => { if (++finished === 2) server.close(done); };
  const server = tls.createServer(serverOptions, (socket) => {
    if (serverSide)
      log(label, "server secure", socket.authorized, socket.authorizationError, socket.getPeerCertificate().subject?.CN);
    socket.on("error", () => {});
    socket.on("close", finish);
    socket.end("bye");
  });
  server.on("tlsClientError", (error) => {
    if (serverSide)
      log(label, "server error", error.code);
    finish();
  });
  server.listen(0, "127.0.0.1", () => {
    const socket = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "localhost", ...clientOptions }, () => {
      log(label, "client secure", socket.authorized, names(socket.getPeerCertificate(true)));
    });
    socket.on("data", () => {});
    socket.on("error", (error) => { log(label, "client error", error.code); });
    socket.on("close", finish);
  });
}

const cases = {
  // A leaf given alone is sent with the chain its authorities complete.
  chainFromCa(done) {
    pair("chain", { key: leafKey, cert: leaf, ca: inter }, { ca: root }, done);
  },
  // Without the intermediate the client cannot verify.
  chainMissing(done) {
    pair("missing", { key: leafKey, cert: leaf }, { ca: root }, done, false);
  },
  // A bundle carries the leaf, its key and its chain; the client's bundle its certificate.
  pfx(done) {
    pair("pfx", { pfx: read("leaf.pfx"), passphrase: "sample", requestCert: true, ca: root },
      { pfx: [{ buf: read("client.pfx"), passphrase: "other" }], passphrase: "sample", ca: root }, done);
  },
  // Authority texts under their older labels.
  trustedLabel(done) {
    pair("trusted", { key: leafKey, cert: Buffer.concat([leaf, inter]) }, { ca: root.toString().replace(/CERTIFICATE/g, "TRUSTED CERTIFICATE") }, done);
  },
  x509Label(done) {
    pair("x509", { key: leafKey, cert: Buffer.concat([leaf, inter]), requestCert: true, ca: root.toString().replace(/CERTIFICATE/g, "X509 CERTIFICATE") },
      { key: clientKey, cert: client, ca: root }, done);
  },
  // A server requiring a certificate: none sent (TLS 1.2 and 1.3), one it does not trust.
  noCertificate12(done) {
    pair("none 1.2", { key: leafKey, cert: Buffer.concat([leaf, inter]), requestCert: true, ca: root }, { ca: root, maxVersion: "TLSv1.2" }, done);
  },
  noCertificate13(done) {
    pair("none 1.3", { key: leafKey, cert: Buffer.concat([leaf, inter]), requestCert: true, ca: root }, { ca: root }, done);
  },
  untrustedCertificate(done) {
    pair("untrusted", { key: leafKey, cert: Buffer.concat([leaf, inter]), requestCert: true, ca: root }, { key: strangerKey, cert: stranger, ca: root }, done);
  },
  // addCACert extends one context only, and a connection's secureContext is used alone.
  addCACert(done) {
    const without = tls.createSecureContext({});
    const withRoot = tls.createSecureContext({});
    withRoot.context.addCACert(root);
    let brand;
    try { ({ __proto__: withRoot.context })._external; brand = "no error"; } catch (error) { brand = error.name; }
    log("foreign _external", brand);
    pair("without", { key: leafKey, cert: Buffer.concat([leaf, inter]) }, { secureContext: without, ca: root }, () =>
      pair("with", { key: leafKey, cert: Buffer.concat([leaf, inter]) }, { secureContext: withRoot }, done), false);
  },
  // Options set on a context after it was made hold for the connections made from it.
  setOptions(done) {
    const context = tls.createSecureContext({ key: leafKey, cert: Buffer.concat([leaf, inter]) });
    const setOptions = context.context.setOptions;
    const errors = [() => ({ setOptions }).setOptions(4), () => setOptions.call(context.context, "4")].map((f) => {
      try { f(); return "no error"; } catch (error) { return error.code || error.message; }
    });
    log("setOptions errors", errors.join(", "));
    context.context.setOptions(require("crypto").constants.SSL_OP_NO_TLSv1_3);
    const server = tls.createServer({ secureContext: context }, (socket) => { socket.on("error", () => {}); socket.end("bye"); });
    server.listen(0, "127.0.0.1", () => {
      const c = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "localhost", ca: root }, () => {
        log("setOptions protocol", c.getProtocol());
        c.on("close", () => server.close(done));
        c.resume();
        c.end();
      });
      c.on("error", (error) => { log("setOptions error", error.code); server.close(done); });
    });
  },
  // A secure pair's ciphertext end carried over a plain connection, a TLS client at the other end.
  securePair(done) {
    const net = require("net");
    const server = net.createServer((socket) => {
      const pair = tls.createSecurePair(tls.createSecureContext({ key: leafKey, cert: Buffer.concat([leaf, inter]) }), true, false, false);
      socket.pipe(pair.encrypted).pipe(socket);
      pair.on("secure", () => log("pair secure"));
      pair.cleartext.on("data", (data) => { log("pair got", String(data)); pair.cleartext.end("pong"); });
      socket.on("close", () => server.close(done));
    });
    server.listen(0, "127.0.0.1", () => {
      const client = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "localhost", ca: root }, () => {
        log("client secure", client.authorized);
        client.write("ping");
      });
      client.on("data", (data) => { log("client got", String(data)); client.end(); });
    });
  },
};

const order = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(cases);
(function next() {
  const name = order.shift();
  if (name) cases[name](next);
})();
JS
check_kiv material 0 "chain client secure true localhost < Test Intermediate < Test Root
chain server secure false null undefined
missing client error UNABLE_TO_VERIFY_LEAF_SIGNATURE
pfx client secure true localhost < Test Intermediate < Test Root
pfx server secure true null Test Client
trusted client secure true localhost < Test Intermediate < Test Root
trusted server secure false null undefined
x509 client secure true localhost < Test Intermediate < Test Root
x509 server secure true null Test Client
none 1.2 server error ERR_SSL_PEER_DID_NOT_RETURN_A_CERTIFICATE
none 1.2 client error ERR_SSL_SSLV3_ALERT_HANDSHAKE_FAILURE
none 1.3 client secure true localhost < Test Intermediate < Test Root
none 1.3 server error ERR_SSL_PEER_DID_NOT_RETURN_A_CERTIFICATE
none 1.3 client error ERR_SSL_TLSV13_ALERT_CERTIFICATE_REQUIRED
untrusted client secure true localhost < Test Intermediate < Test Root
untrusted server error ECONNRESET
foreign _external TypeError
without client error UNABLE_TO_GET_ISSUER_CERT_LOCALLY
with client secure true localhost < Test Intermediate < Test Root
with server secure false null undefined
setOptions errors Illegal invocation, ERR_INVALID_ARG_TYPE
setOptions protocol TLSv1.2
client secure true
pair secure
pair got ping
client got pong" "DEP0064" material.cjs

# A pfx that cannot be read fails with OpenSSL's texts, as node gives them: the wrong passphrase,
# and data that ends inside its first header or before the length that header declares.
cat > pfx_errors.cjs <<'JS'
const tls = require("tls");
const bundle = require("fs").readFileSync("leaf.pfx");
const cases = [[bundle, "wrong"], [bundle, undefined], ["sample", "test"], [Buffer.from([0x30, 0x82, 0x01]), "x"],
  [Buffer.from([0x30]), "x"], [Buffer.from([0x30, 0x05, 1, 2, 3]), "x"], [bundle.subarray(0, 100), "sample"]];
for (const [pfx, passphrase] of cases) {
  try { tls.createSecureContext({ pfx, passphrase }); console.log("made"); } catch (e) { console.log(String(e), "opensslErrorStack" in e); }
}
JS
check_kiv pfx_errors 0 "Error: mac verify failure false
Error: mac verify failure false
Error: not enough data false
Error: header too long false
Error: header too long false
Error: not enough data false
Error: not enough data false" "" pfx_errors.cjs

exit $((failures > 0))
