# Kiv.connect and Kiv.listen over TLS with certificates made here: key, certificate and authority
# given as files (keyFile/certFile/caFile and Kiv.file Blobs), getAuthorizationError for a good
# chain, an unknown issuer and a wrong host name, and the errors of bad file options.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
{
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 -subj "/CN=Test Root" \
    -addext "basicConstraints=critical,CA:TRUE" 2>/dev/null &&
  openssl req -new -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null &&
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext &&
  openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile server.ext -out server.pem 2>/dev/null
} || { echo "openssl failed"; exit 1; }
: > empty.pem

cat > tls.mjs <<'JS'
const echo = { data(s, d) { s.write(d); } };
const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, tls: { keyFile: "server.key", certFile: "server.pem" }, socket: echo });
const plain = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: echo });

function exchange(port, tls, label) {
  return new Promise((resolve, reject) => {
    Kiv.connect({ hostname: "127.0.0.1", port, tls, socket: {
      open(s) { s.write(label); },
      data(s, d) {
        const why = s.getAuthorizationError();
        console.log(label, String(d), s.authorized, why === null ? null : `${why.code}: ${why.message}`);
        s.end();
      },
      close: resolve,
      error(s, e) { reject(e); },
      connectError(s, e) { reject(e); },
    }});
  });
}
await exchange(server.port, { caFile: "root.pem", serverName: "localhost" }, "caFile");
await exchange(server.port, { ca: Kiv.file("root.pem"), serverName: "localhost" }, "blob ca");
await exchange(server.port, { ca: [Kiv.file("root.pem")], serverName: "elsewhere.example", rejectUnauthorized: false }, "wrong name");
await exchange(server.port, { serverName: "localhost", rejectUnauthorized: false }, "unknown issuer");
await exchange(plain.port, undefined, "plain");

// A Blob key and certificate serve as the files do.
const blobServer = Kiv.listen({ hostname: "127.0.0.1", port: 0, tls: { key: Kiv.file("server.key"), cert: [Kiv.file("server.pem")] }, socket: echo });
await exchange(blobServer.port, { caFile: "root.pem", serverName: "localhost" }, "blob key");
for (const listener of [server, plain, blobServer]) listener.stop(true);

for (const [label, tls] of [
  ["missing keyFile", { keyFile: "nothing.key", certFile: "server.pem" }],
  ["missing caFile", { caFile: "nothing.pem" }],
  ["number certFile", { certFile: 5 }],
  ["memory Blob", { key: new Blob(["x"]), cert: "x" }],
  ["empty file", { key: Kiv.file("empty.pem"), cert: "x" }],
  ["unreadable file", { cert: Kiv.file("nothing.pem") }],
]) {
  try {
    Kiv.listen({ hostname: "127.0.0.1", port: 0, tls, socket: echo }).stop(true);
    console.log(label, "accepted");
  } catch (e) {
    console.log(label, e.name, e.code ?? "-", e.message);
  }
}
JS
check_run tls 0 'caFile caFile true null
blob ca blob ca true null
wrong name wrong name false HOSTNAME_MISMATCH: Hostname mismatch
unknown issuer unknown issuer false UNABLE_TO_VERIFY_LEAF_SIGNATURE: unable to verify the first certificate
plain plain false null
blob key blob key true null
missing keyFile Error - Unable to access keyFile path
missing caFile Error - Unable to access caFile path
number certFile TypeError ERR_INVALID_ARG_TYPE TLSOptions.certFile must be a string
memory Blob Error - TLSOptions.key is not a valid KivFile (non-KivFile `Blob`s are not supported)
empty file Error - TLSOptions.key is an empty file
unreadable file Error ENOENT open ENOENT '"'"'nothing.pem'"'"'' "" tls.mjs
# upgradeTLS: a plain connection that starts TLS midway (as STARTTLS does) against a node:tls
# server over the same connection; the raw twin keeps the old callbacks and sees the encrypted
# bytes, the old object is left closed; then its argument errors.
cat > upgrade.mjs <<'JS'
import net from "node:net";
import tls from "node:tls";
import fs from "node:fs";
const key = fs.readFileSync("server.key"), cert = fs.readFileSync("server.pem");
let accepted;
const server = net.createServer((plain) => {
  accepted = plain;
  plain.once("data", (line) => {
    if (String(line) !== "STARTTLS\n") return plain.destroy();
    const secure = new tls.TLSSocket(plain, { isServer: true, key, cert });
    secure.on("data", (d) => secure.end("secure " + d));
    plain.write("GO\n");
  });
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
let rawBytes = 0;
const outcome = await new Promise((resolve, reject) => {
  Kiv.connect({ hostname: "127.0.0.1", port: server.address().port, data: "old", socket: {
    open(s) { s.write("STARTTLS\n"); },
    data(s, d) {
      if (s.readyState !== "closed" && String(d) === "GO\n" && !s.upgraded) {
        s.upgraded = true;
        for (const [label, call] of [
          ["no argument", () => s.upgradeTLS()],
          ["not an object", () => s.upgradeTLS(5)],
          ["no socket", () => s.upgradeTLS({ tls: true })],
          ["no tls", () => s.upgradeTLS({ socket: { data() {} } })],
          ["tls false", () => s.upgradeTLS({ socket: { data() {} }, tls: false })],
        ]) {
          try { call(); console.log(label, "accepted"); } catch (e) { console.log(label, e.message); }
        }
        const [raw, secure] = s.upgradeTLS({ data: "new", tls: { ca: fs.readFileSync("root.pem"), serverName: "localhost" }, socket: {
          open(t) { t.write("hello"); },
          data(t, d) { resolve({ text: String(d), authorized: t.authorized, why: t.getAuthorizationError(), old: s.readyState, data: [raw.data, secure.data], same: t === secure }); },
          error(t, e) { reject(e); },
        }});
        return;
      }
      rawBytes += d.length;
    },
    error(s, e) { reject(e); },
  }});
});
console.log(JSON.stringify(outcome), "raw bytes seen", rawBytes > 0);
// A socket a listener accepted cannot start TLS as a client.
const listener = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: {
  open(s) { try { s.upgradeTLS({ socket: { data() {} }, tls: true }); } catch (e) { console.log("server side", e.message); } s.end(); },
  data() {},
}});
await new Promise((resolve) => Kiv.connect({ hostname: "127.0.0.1", port: listener.port, socket: { data() {}, close: resolve } }));
listener.stop(true);
server.close();
JS
check_run upgrade 0 'no argument Expected 1 arguments
not an object Expected options object
no socket Expected "socket" option
no tls Expected "tls" option
tls false Expected "tls" option
{"text":"secure hello","authorized":true,"why":null,"old":"closed","data":["old","new"],"same":true} raw bytes seen true
server side Server-side upgradeTLS is not supported. Use upgradeDuplexToTLS with isServer: true instead.' "" upgrade.mjs
exit $((failures > 0))
