# node:tls revocation lists (the crl option): a server that asks for client certificates and a
# client that checks the server both see a listed certificate as CERT_REVOKED (a rejecting server
# ends the handshake); a list on one context reaches no other; texts that are no list and values
# of other types throw as node's. With node installed, the output is compared with node's too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
make_cert() { # name subject
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null &&
  printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n' > "$1.ext" &&
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
{
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 -subj "/CN=Test Root/O=Kiv" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null &&
  make_cert good "/CN=localhost/OU=good" && make_cert revoked "/CN=localhost/OU=revoked" &&
  : > index.txt && echo 01 > crlnumber &&
  printf '[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\ncrlnumber=crlnumber\ndefault_md=sha256\ndefault_crl_days=2\n' > ca.cnf &&
  openssl ca -config ca.cnf -keyfile root.key -cert root.pem -revoke revoked.pem 2>/dev/null &&
  openssl ca -config ca.cnf -keyfile root.key -cert root.pem -gencrl -out root.crl 2>/dev/null
} || { echo "openssl failed"; exit 1; }

cat > crl.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const read = (name) => fs.readFileSync(name);
const crl = read("root.crl");
// One connection: what each end saw. A server that refuses the client ends the handshake.
function attempt(label, serverOptions, clientOptions, serverCert = "good") {
  return new Promise((resolve) => {
    let seen = "no connection", clientSaw = "";
    const server = tls.createServer({ key: read(serverCert + ".key"), cert: read(serverCert + ".pem"), ...serverOptions }, (s) => {
      seen = `server: ${s.authorized} ${s.authorizationError}`;
      s.end("bye");
    });
    server.on("tlsClientError", () => (seen = "server refused the client"));
    server.listen(0, "127.0.0.1", () => {
      const c = tls.connect({ port: server.address().port, host: "127.0.0.1", servername: "localhost", rejectUnauthorized: false, ...clientOptions }, () => {
        clientSaw = ` / client: ${c.authorized} ${c.authorizationError}`;
      });
      c.on("error", (e) => (clientSaw = ` / client error ${e.code}`));
      c.resume();
      c.on("close", () => server.close(() => resolve(`${label}: ${seen}${clientSaw}`)));
    });
  });
}
const client = (name) => ({ key: read(name + ".key"), cert: read(name + ".pem") });
const asking = { ca: read("root.pem"), requestCert: true };
(async () => {
  for (const [label, serverOptions, clientOptions, serverCert] of [
    ["server lists, good client", { ...asking, crl, rejectUnauthorized: false }, client("good")],
    ["server lists, revoked client", { ...asking, crl, rejectUnauthorized: false }, client("revoked")],
    ["server lists and rejects, revoked client", { ...asking, crl: [crl], rejectUnauthorized: true }, client("revoked")],
    ["server lists as text, revoked client", { ...asking, crl: crl.toString(), rejectUnauthorized: false }, client("revoked")],
    ["server without list, revoked client", { ...asking, rejectUnauthorized: false }, client("revoked")],
    ["client lists, good server", {}, { ca: read("root.pem"), crl }],
    ["client lists, revoked server", {}, { ca: read("root.pem"), crl }, "revoked"],
    ["client lists without authorities, revoked server", {}, { crl }, "revoked"],
    ["client without list, revoked server", {}, { ca: read("root.pem") }, "revoked"],
    ["context lists, revoked server", {}, { secureContext: tls.createSecureContext({ ca: read("root.pem"), crl }) }, "revoked"],
  ])
    console.log(await attempt(label, serverOptions, clientOptions, serverCert));
  for (const value of ["", 0, false, "not a CRL", Buffer.from("x"), [crl, "y"], read("root.pem"), 5, [5]]) {
    try {
      tls.createSecureContext({ crl: value });
      console.log("accepted");
    } catch (e) {
      console.log(String(e), e.code, "opensslErrorStack" in e);
    }
  }
  // No list: undefined or null.
  for (const value of [undefined, null]) tls.createSecureContext({ crl: value });
  console.log("no lists");
})();
JS
expected='server lists, good client: server: true null / client: false SELF_SIGNED_CERT_IN_CHAIN
server lists, revoked client: server: false CERT_REVOKED / client: false SELF_SIGNED_CERT_IN_CHAIN
server lists and rejects, revoked client: server refused the client / client: false SELF_SIGNED_CERT_IN_CHAIN
server lists as text, revoked client: server: false CERT_REVOKED / client: false SELF_SIGNED_CERT_IN_CHAIN
server without list, revoked client: server: true null / client: false SELF_SIGNED_CERT_IN_CHAIN
client lists, good server: server: false null / client: true null
client lists, revoked server: server: false null / client: false CERT_REVOKED
client lists without authorities, revoked server: server: false null / client: false UNABLE_TO_VERIFY_LEAF_SIGNATURE
client without list, revoked server: server: false null / client: true null
context lists, revoked server: server: false null / client: false CERT_REVOKED
Error: Failed to parse CRL ERR_CRYPTO_OPERATION_FAILED false
TypeError [ERR_INVALID_ARG_TYPE]: The "options.crl" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (0) ERR_INVALID_ARG_TYPE false
TypeError [ERR_INVALID_ARG_TYPE]: The "options.crl" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type boolean (false) ERR_INVALID_ARG_TYPE false
Error: Failed to parse CRL ERR_CRYPTO_OPERATION_FAILED false
Error: Failed to parse CRL ERR_CRYPTO_OPERATION_FAILED false
Error: Failed to parse CRL ERR_CRYPTO_OPERATION_FAILED false
Error: Failed to parse CRL ERR_CRYPTO_OPERATION_FAILED false
TypeError [ERR_INVALID_ARG_TYPE]: The "options.crl" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5) ERR_INVALID_ARG_TYPE false
TypeError [ERR_INVALID_ARG_TYPE]: The "options.crl" property must be of type string or an instance of Buffer, TypedArray, or DataView. Received type number (5) ERR_INVALID_ARG_TYPE false
no lists'
check_run crl 0 "$expected" "" crl.cjs
if command -v node >/dev/null; then
  got=$(timeout 30 node crl.cjs 2>&1)
  if [ "$got" != "$expected" ]; then
    echo "node's output differs from the expected text:"
    diff <(echo "$expected") <(echo "$got") | head -20
    failures=$((failures + 1))
  fi
fi
exit $((failures > 0))
