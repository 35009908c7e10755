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
await exchange(server.port, { caFile: "root.pem", serverName: "localhost", lowMemoryMode: true }, "caFile");
await exchange(server.port, { ca: Kiv.file("root.pem"), serverName: "localhost" }, "blob ca");
await exchange(server.port, { ca: [Kiv.file("root.pem")], serverName: "elsewhere.example", rejectUnauthorized: false }, "wrong name");
await exchange(server.port, { serverName: "localhost", rejectUnauthorized: false }, "unknown issuer");
await exchange(plain.port, undefined, "plain");
await exchange(server.port, { ca: Kiv.file("root.pem"), servername: "elsewhere.example", rejectUnauthorized: false }, "servername");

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
servername servername false HOSTNAME_MISMATCH: Hostname mismatch
blob key blob key true null
missing keyFile Error - Unable to access keyFile path
missing caFile Error - Unable to access caFile path
number certFile TypeError ERR_INVALID_ARG_TYPE TLSOptions.certFile must be a string
memory Blob Error - TLSOptions.key is not a valid KivFile (non-KivFile `Blob`s are not supported)
empty file Error - TLSOptions.key is an empty file
unreadable file Error ENOENT open ENOENT '"'"'nothing.pem'"'"'' "" tls.mjs
# TLS options of a wrong type fail with the member's name, in the members' order, before any
# connection is made; null is absent for the strings, rejectUnauthorized and the material.
cat > types.mjs <<'JS'
const socket = { data() {} };
const cases = [
  [{ passphrase: 5, ca: 5 }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.passphrase must be a string"],
  [{ servername: 5 }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.serverName must be a string"],
  [{ serverName: null, servername: 5 }, "accepted"],
  [{ lowMemoryMode: 1 }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.lowMemoryMode must be a boolean"],
  [{ rejectUnauthorized: null, requestCert: null }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.requestCert must be a boolean"],
  [{ rejectUnauthorized: "no" }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.rejectUnauthorized must be a boolean"],
  [{ ca: ["x", 5] }, "TypeError ERR_INVALID_ARG_TYPE element of TLSOptions.ca must be of type string, ArrayBuffer, or Blob"],
  [{ cert: new (class extends Array {})() }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.cert must be of type string, ArrayBuffer, Blob, array of <string, ArrayBuffer, or Blob>, or null"],
  [{ key: new Uint8Array(new SharedArrayBuffer(4)) }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.key must be of type string, ArrayBuffer, Blob, array of <string, ArrayBuffer, or Blob>, or null"],
  [{ secureOptions: 1.5 }, "RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be an integer (received 1.5)"],
  [{ secureOptions: -1 }, "RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be in the range [0, 4294967295] (received -1)"],
  [{ secureOptions: 1e10 }, "RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be in the range [0, 4294967295] (received 10000000000)"],
  [{ secureOptions: "4" }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.secureOptions must be a number"],
  [{ secureOptions: 2n ** 40n }, "RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be in the range [0, 4294967295] (received 1099511627776)"],
  [{ secureOptions: -1n }, "RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be in the range [0, 4294967295]"],
  [{ secureOptions: 2n ** 64n }, "RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be in the range [0, 4294967295]"],
  [{ clientRenegotiationLimit: null }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.clientRenegotiationLimit must be a number"],
  [{ clientRenegotiationWindow: NaN }, "RangeError ERR_OUT_OF_RANGE TLSOptions.clientRenegotiationWindow must be an integer (received NaN)"],
  [{ keyFile: null, ALPNProtocols: ["h2"] }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.ALPNProtocols must be of type string, ArrayBuffer, or null"],
  [{ ciphers: 1 }, "TypeError ERR_INVALID_ARG_TYPE TLSOptions.ciphers must be a string"],
  ["yes", "TypeError ERR_INVALID_ARG_TYPE TLSOptions must be an object"],
];
const said = (f) => { try { f(); return "accepted"; } catch (e) { return `${e.name} ${e.code} ${e.message}`; } };
let bad = 0;
for (const [tls, want] of cases) {
  for (const [how, f] of [
    ["connect", () => Kiv.connect({ hostname: "127.0.0.1", port: 1, tls, socket }).catch(() => {})],
    ["listen", () => Kiv.listen({ hostname: "127.0.0.1", port: 0, tls: typeof tls === "object" ? { keyFile: "server.key", certFile: "server.pem", ...tls } : tls, socket }).stop(true)],
  ]) {
    const got = said(f);
    if (got !== want) { bad++; console.log(how, JSON.stringify(tls, (k, v) => typeof v === "bigint" ? `${v}n` : v), "->", got); }
  }
}
// A getter that throws stops the reading there.
const reads = [];
const traced = new Proxy({}, { get(t, key) { reads.push(String(key)); if (key === "ca") throw new Error("from ca"); } });
console.log(bad, said(() => Kiv.connect({ hostname: "127.0.0.1", port: 1, tls: traced, socket })), reads.join(","));
JS
check_run types 0 '0 Error undefined from ca passphrase,dhParamsFile,serverName,servername,lowMemoryMode,rejectUnauthorized,requestCert,ca' "" types.mjs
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
      if (s.readyState === 1 && String(d) === "GO\n" && !s.upgraded) {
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
{"text":"secure hello","authorized":true,"why":null,"old":-1,"data":["old","new"],"same":true} raw bytes seen true
server side Server-side upgradeTLS is not supported. Use upgradeDuplexToTLS with isServer: true instead.' "" upgrade.mjs
# upgradeTLS with a tls.createSecureContext() result, given as secureContext or inside tls: its
# CA list and client certificate are the ones used (a CA in tls beside it is not), tls adds the
# server name; anything else as secureContext is refused.
cat > upgrade_context.mjs <<'JS'
import net from "node:net";
import tls from "node:tls";
import fs from "node:fs";
const key = fs.readFileSync("server.key"), cert = fs.readFileSync("server.pem"), root = fs.readFileSync("root.pem");
const server = net.createServer((plain) => {
  plain.once("data", () => {
    const secure = new tls.TLSSocket(plain, { isServer: true, key, cert, ca: root, requestCert: true, rejectUnauthorized: false });
    secure.on("data", (d) => secure.end(`${d} from ${secure.getPeerCertificate().subject?.CN ?? "nobody"}`));
    secure.on("error", () => {});
    plain.write("GO\n");
  });
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const upgrade = (options) => new Promise((resolve) => {
  let upgraded = false;  // the raw twin gets this handler's later calls
  Kiv.connect({ hostname: "127.0.0.1", port: server.address().port, socket: {
    open(s) { s.write("STARTTLS\n"); },
    data(s, d) {
      if (upgraded) return;
      upgraded = true;
      try {
        s.upgradeTLS({ ...options, socket: {
          // With a handshake callback, open comes before the handshake: write once it is done.
          handshake(t, ok, error) {
            if (!error) return t.write("hello");
            resolve(`refused ${error.code}`);
            t.end();
          },
          data(t, d) { resolve(`${d} authorized ${t.authorized}`); t.end(); },
          error(t, e) { resolve(`error ${e.code}`); },
        }});
      } catch (e) {
        resolve(`throws ${e.code} ${e.message}`);
        s.end();
      }
    },
  }});
});
const trusting = tls.createSecureContext({ ca: root });
const withIdentity = tls.createSecureContext({ ca: root, key, cert });
const empty = tls.createSecureContext({});
for (const [label, options] of [
  ["secureContext", { secureContext: trusting, tls: { serverName: "localhost" } }],
  ["inside tls", { tls: { secureContext: trusting, serverName: "localhost" } }],
  ["tls true", { secureContext: trusting, tls: true }],
  ["client certificate", { secureContext: withIdentity, tls: { serverName: "localhost" } }],
  ["ca beside it", { secureContext: empty, tls: { ca: root, serverName: "localhost", rejectUnauthorized: false } }],
  ["not a context", { secureContext: { ca: root }, tls: true }],
])
  console.log(label, await upgrade(options));
server.close();
// Kiv.connect takes one as tls.secureContext.
const direct = tls.createServer({ key, cert, ca: root, requestCert: true, rejectUnauthorized: false }, (secure) => {
  secure.on("data", (d) => secure.end(`${d} from ${secure.getPeerCertificate().subject?.CN ?? "nobody"}`));
});
await new Promise((resolve) => direct.listen(0, "127.0.0.1", resolve));
const connect = (tlsOptions) => new Promise((resolve) => {
  try {
    Kiv.connect({ hostname: "127.0.0.1", port: direct.address().port, tls: tlsOptions, socket: {
      open(t) { t.write("hello"); },
      data(t, d) { resolve(`${d} authorized ${t.authorized}`); t.end(); },
      error(t, e) { resolve(`error ${e.code}`); },
    }}).catch(() => {});
  } catch (e) {
    resolve(`throws ${e.code}`);
  }
});
for (const [label, tlsOptions] of [
  ["connect", { secureContext: trusting, serverName: "localhost" }],
  ["connect with identity", { secureContext: withIdentity, serverName: "localhost" }],
  ["connect not a context", { secureContext: "ctx" }],
])
  console.log(label, await connect(tlsOptions));
direct.close();
JS
check_run upgrade_context 0 'secureContext hello from nobody authorized true
inside tls hello from nobody authorized true
tls true hello from nobody authorized true
client certificate hello from localhost authorized true
ca beside it refused SELF_SIGNED_CERT_IN_CHAIN
not a context throws ERR_INVALID_ARG_TYPE The "secureContext" argument must be of type SecureContext. Received an instance of Object
connect hello from nobody authorized true
connect with identity hello from localhost authorized true
connect not a context throws ERR_INVALID_ARG_TYPE' "" upgrade_context.mjs
exit $((failures > 0))
