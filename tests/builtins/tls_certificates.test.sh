# node:tls certificates of both ends: getPeerCertificate (with the chain the peer sent, a
# self-signed end pointing to itself), getCertificate, getPeerX509Certificate and
# getX509Certificate, on a client and on a server that asks for the client's certificate, and
# null once the socket is closed. Both ends send their whole chains, root included. With node installed, the whole objects are compared with node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
make_cert() { # name subject issuer [extensions]
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null &&
  printf '%s\n' "${4:-basicConstraints=CA:FALSE}" > "$1.ext" &&
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 2 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
{
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 -subj "/CN=Test Root/O=Kiv" \
    -addext "basicConstraints=critical,CA:TRUE" 2>/dev/null &&
  make_cert inter "/CN=Test Intermediate/O=Kiv" root "basicConstraints=critical,CA:TRUE" &&
  make_cert server "/CN=localhost/O=Kiv/OU=One/OU=Two" inter "subjectAltName=DNS:localhost,IP:127.0.0.1" &&
  openssl ecparam -name prime256v1 -genkey -noout -out client.key 2>/dev/null &&
  openssl req -new -key client.key -out client.csr -subj "/CN=client" 2>/dev/null &&
  openssl x509 -req -in client.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -out client.pem 2>/dev/null
} || { echo "openssl failed"; exit 1; }
cat server.pem inter.pem root.pem > server-chain.pem
cat client.pem root.pem > client-chain.pem

cat > certs.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const read = (name) => fs.readFileSync(name);
// Buffers as their hex, an issuer link as the depth it points to.
function dump(cert) {
  const seen = [];
  const walk = (c) => {
    if (!c || !Object.keys(c).length) return c;
    const at = seen.indexOf(c);
    if (at >= 0) return `[issuer at depth ${at}]`;
    seen.push(c);
    const out = {};
    for (const [k, v] of Object.entries(c))
      out[k] = k === "issuerCertificate" ? walk(v) : Buffer.isBuffer(v) ? v.toString("hex") : v;
    return out;
  };
  return JSON.stringify(walk(cert), null, 1);
}
function chain(cert) {
  const names = [];
  for (let c = cert, i = 0; c && i < 6; c = c.issuerCertificate === c ? null : c.issuerCertificate, i++)
    names.push(c.subject.CN + (c.issuerCertificate === c ? " (self)" : ""));
  return names.join(" > ");
}
const full = process.argv[2] === "full";
// Both ends report; the lines print in one order at the end, whichever end ran first.
const lines = {};
const log = (label, ...values) => (lines[label] = [label, ...values]);
function finish() {
  for (const label of ["client sees", "client own", "same leaf", "server sees", "server own", "closed", "self-signed", "no client cert"])
    console.log(...lines[label]);
  if (full) for (const label of ["client dump", "server dump"]) console.log(lines[label].slice(1).join("\n"));
}
const server = tls.createServer({ key: read("server.key"), cert: read("server-chain.pem"), ca: read("root.pem"), requestCert: true }, (s) => {
  const peer = s.getPeerCertificate(true);
  log("server sees", chain(peer), s.getPeerX509Certificate().subject, s.getX509Certificate().subject.replace(/\n/g, "/"));
  log("server own", s.getCertificate().subject.CN, "issuerCertificate" in s.getCertificate());
  log("server dump", dump(peer), dump(s.getCertificate()));
  s.end("bye");
});
server.listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "localhost", ca: read("root.pem"), key: read("client.key"), cert: read("client-chain.pem") }, () => {
    const plain = c.getPeerCertificate();
    const detailed = c.getPeerCertificate(true);
    log("client sees", chain(detailed), "issuerCertificate" in plain, JSON.stringify(plain.subject.OU), plain.subjectaltname);
    const peerX509 = c.getPeerX509Certificate();
    log("client own", c.getCertificate().subject.CN, c.getX509Certificate().issuer, peerX509.ca);
    log("same leaf", plain.fingerprint256 === detailed.fingerprint256, plain.raw.equals(peerX509.raw));
    log("client dump", dump(detailed), dump(plain), dump(c.getCertificate()));
  });
  c.resume();
  c.on("close", () => {
    log("closed", c.getPeerCertificate(), c.getCertificate(), c.getPeerX509Certificate(), c.getX509Certificate());
    server.close();
    // A server with no certificate request: the client has none to show.
    const selfSigned = tls.createServer({ key: read("root.key"), cert: read("root.pem") }, (s) => {
      log("no client cert", JSON.stringify(s.getPeerCertificate(true)), s.getPeerX509Certificate(), s.getCertificate().subject.CN);
      s.end();
    });
    selfSigned.listen(0, "127.0.0.1", () => {
      const d = tls.connect({ port: selfSigned.address().port, host: "localhost", rejectUnauthorized: false }, () => {
        log("self-signed", chain(d.getPeerCertificate(true)), JSON.stringify(d.getCertificate()), d.getX509Certificate());
      });
      d.resume();
      d.on("close", () => selfSigned.close(finish));
    });
  });
});
JS
check_run certificates 0 "client sees localhost > Test Intermediate > Test Root (self) false [\"One\",\"Two\"] DNS:localhost, IP Address:127.0.0.1
client own client CN=Test Root
O=Kiv false
same leaf true true
server sees client > Test Root (self) CN=client CN=localhost/O=Kiv/OU=One/OU=Two
server own localhost false
closed null null undefined undefined
self-signed Test Root (self) {} undefined
no client cert {} undefined Test Root" "" certs.cjs

if command -v node >/dev/null; then
  expected=$(timeout 20 node certs.cjs full 2>&1)
  got=$(timeout 20 "$KIV" certs.cjs full 2>&1)
  if [ "$got" != "$expected" ]; then
    echo "the certificate objects differ from node's:"
    diff <(echo "$expected") <(echo "$got") | head -40
    failures=$((failures + 1))
  fi
fi
exit $((failures > 0))
