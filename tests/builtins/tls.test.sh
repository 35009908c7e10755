# node:tls on loopback with a certificate made here by openssl: echo with a trusted CA, half-close
# (the client ends, then reads the answer), an untrusted certificate and a wrong host name refused
# with node's codes, rejectUnauthorized: false, checkServerIdentity, and a kiv server with a node
# client and the reverse.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null; then
  echo "skip: openssl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null || { echo "openssl failed"; exit 1; }

cat > echo.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const key = fs.readFileSync("key.pem"), cert = fs.readFileSync("cert.pem");
const server = tls.createServer({ key, cert }, (s) => {
  s.on("data", (d) => s.write("echo " + d));
  s.on("end", () => s.end());
});
server.listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  const c = tls.connect({ port, host: "localhost", ca: cert }, () => {
    console.log("secureConnect", c.authorized, c.authorizationError, c.encrypted);
    c.end("hello");
  });
  let got = "";
  c.on("data", (d) => (got += d));
  c.on("close", () => {
    console.log("got", got);
    const untrusted = tls.connect({ port, host: "127.0.0.1" });
    untrusted.on("error", (e) => {
      console.log("untrusted", e.code);
      const wrong = tls.connect({ port, host: "127.0.0.1", ca: cert, servername: "other.example" });
      wrong.on("error", (e) => {
        console.log("wrong name", e.code);
        const lax = tls.connect({ port, host: "127.0.0.1", rejectUnauthorized: false }, () => {
          console.log("lax", lax.authorized, lax.authorizationError);
          lax.end();
          server.close();
        });
      });
    });
  });
});
const sample = { subject: { CN: "a.example" }, subjectaltname: "DNS:*.example.com, IP Address:10.0.0.1" };
console.log(tls.checkServerIdentity("x.example.com", sample), tls.checkServerIdentity("10.0.0.1", sample),
  tls.checkServerIdentity("other.org", sample).code, typeof tls.createSecureContext({}).context);
JS
check_run echo 0 'undefined undefined ERR_TLS_CERT_ALTNAME_INVALID object
secureConnect true null true
got echo hello
untrusted DEPTH_ZERO_SELF_SIGNED_CERT
wrong name ERR_TLS_CERT_ALTNAME_INVALID
lax false DEPTH_ZERO_SELF_SIGNED_CERT' "" echo.cjs

if command -v node >/dev/null; then
  cat > server.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (c) => {
  let n = 0;
  c.on("data", (d) => { n += d.length; });
  c.on("end", () => { c.end(`got ${n}`); server.close(); });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
  cat > client.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
const c = tls.connect({ port: Number(process.argv[2]), host: "localhost", ca: fs.readFileSync("cert.pem") }, () => c.end(Buffer.alloc(3 * 1024 * 1024, 7)));
let got = "";
c.on("data", (d) => (got += d));
c.on("close", () => console.log(got));
JS
  for pair in "$KIV node" "node $KIV"; do
    set -- $pair
    "$1" server.cjs > port.txt 2>server.err &
    server=$!
    wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
    out=$(timeout 20 "$2" client.cjs "$(head -1 port.txt)" 2>&1)
    wait "$server"
    if [ "$out" != "got 3145728" ]; then
      echo "$1 server, $2 client: $out"
      failures=$((failures + 1))
    fi
  done
fi
# A destroyed TLS socket does not hold the process, as in node: the server side's close, which
# waits for the peer to answer its close_notify, does not keep the program alive while a client
# of the same program stays half-open (it never answers). The program ran until it was killed.
cat > destroyed_exit.cjs <<'JS'
const tls = require("tls"), fs = require("fs");
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (s) => { s.destroy(); server.close(); });
server.listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1", allowHalfOpen: true, rejectUnauthorized: false });
  c.on("data", () => {}).on("end", () => console.log("client end", c.writable));
});
process.on("exit", () => console.log("exit"));
JS
check_run destroyed_exit 0 "client end true
exit" "" destroyed_exit.cjs
if command -v node > /dev/null; then
  got=$(timeout 10 node destroyed_exit.cjs 2>&1)
  [ "$got" = "client end true
exit" ] || { printf 'destroyed_exit under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
# The --tls-min-v1.x / --tls-max-v1.x switches set the default bounds (the lowest minimum and the
# highest maximum given win; a --no- form takes one back; NODE_OPTIONS counts too), and a
# connection without bounds of its own takes them: a client that stops at TLS 1.1 is refused by a
# server at the default minimum, and taken by one under --tls-min-v1.1.
cat > version_switches.cjs <<'JS'
const tls = require("tls");
const fs = require("fs");
console.log(tls.DEFAULT_MIN_VERSION, tls.DEFAULT_MAX_VERSION);
const server = tls.createServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem"), ciphers: "DEFAULT:@SECLEVEL=0" }, (s) => s.end());
server.on("tlsClientError", () => {});
server.listen(0, "127.0.0.1", () => {
  const c = tls.connect({ port: server.address().port, host: "127.0.0.1", rejectUnauthorized: false, minVersion: "TLSv1", maxVersion: "TLSv1.1", ciphers: "DEFAULT:@SECLEVEL=0" }, () => {
    console.log("connected", c.getProtocol());
    c.end();
    server.close();
  });
  c.on("error", (e) => { console.log("refused", e.code); server.close(); });
});
JS
check_kiv switches_none 0 "TLSv1.2 TLSv1.3
refused ERR_SSL_TLSV1_ALERT_PROTOCOL_VERSION" "" version_switches.cjs
check_kiv switches_min 0 "TLSv1.1 TLSv1.3
connected TLSv1.1" "" --tls-min-v1.2 --tls-min-v1.1 version_switches.cjs
check_kiv switches_min_off 0 "TLSv1.2 TLSv1.3
refused ERR_SSL_TLSV1_ALERT_PROTOCOL_VERSION" "" --tls-min-v1.1 --no-tls-min-v1.1 version_switches.cjs
got=$(NODE_OPTIONS="--tls-max-v1.2" timeout 10 "$KIV" version_switches.cjs 2>&1 | head -1)
[ "$got" = "TLSv1.2 TLSv1.2" ] || { printf 'switches in NODE_OPTIONS: %s\n' "$got"; failures=$((failures + 1)); }
# A minimum of 1.3 with a maximum of 1.2 is refused before anything runs, from NODE_OPTIONS too;
# the --no- form takes a switch back, and words after the script are the script's own.
check_kiv switches_conflict 9 "" "either --tls-min-v1.3 or --tls-max-v1.2 can be used, not both" --tls-min-v1.3 --tls-max-v1.2 -e 'console.log(1)'
check_kiv switches_taken_back 0 "1" "" --tls-min-v1.3 --tls-max-v1.2 --no-tls-max-v1.2 -e 'console.log(1)'
echo 'console.log(process.argv.length)' > argv_count.cjs
check_kiv switches_of_the_script 0 "4" "" argv_count.cjs --tls-min-v1.3 --tls-max-v1.2
NODE_OPTIONS="--tls-min-v1.3" timeout 10 "$KIV" --tls-max-v1.2 -e 'console.log(1)' >/dev/null 2>&1
[ $? -eq 9 ] || { echo "switches_conflict through NODE_OPTIONS ran"; failures=$((failures + 1)); }
if command -v node > /dev/null; then
  got=$(timeout 10 node --tls-min-v1.2 --tls-min-v1.1 version_switches.cjs 2>&1)
  [ "$got" = "TLSv1.1 TLSv1.3
connected TLSv1.1" ] || { printf 'version_switches under node:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
