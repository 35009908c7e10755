# --experimental-http3-fetch (or KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP3_CLIENT=1): fetch follows an
# https origin's Alt-Svc announcement of HTTP/3. Kiv.serve with http3 announces it on its HTTP/1
# answers; the next requests go over HTTP/3 (they carry no Connection header). Without the flag
# every request stays on TCP. An announcement that does not hold (a UDP port that never answers
# QUIC) costs one short handshake, then the request goes over TCP and the origin is not tried
# again; "clear" and another host's alternative are not followed.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout key.pem -out cert.pem 2>/dev/null

cat > own.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0, http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  fetch(req) { return new Response(req.headers.get("connection") === null ? "h3" : "h1"); },
});
const options = { tls: { ca: await Kiv.file("cert.pem").text() } };
const seen = [];
for (let i = 0; i < 3; i++) {
  const response = await fetch(server.url + "n" + i, options);
  seen.push((await response.text()) + (response.headers.has("alt-svc") ? "+alt-svc" : ""));
}
// Asked for HTTP/1.1: no alternative taken.
seen.push(await (await fetch(server.url + "one", { ...options, protocol: "http1.1" })).text());
console.log(seen.join(" "));
server.stop(true);
JS
check_run plain 0 "h1+alt-svc h1+alt-svc h1+alt-svc h1" "" own.mjs
check_kiv flag 0 "h1+alt-svc h3 h3 h1" "" run --experimental-http3-fetch own.mjs
KIV_FEATURE_FLAG_EXPERIMENTAL_HTTP3_CLIENT=1 check_run variable 0 "h1+alt-svc h3 h3 h1" "" own.mjs

# A node:https server announcing HTTP/3 on a UDP port where the script listens and counts the
# QUIC packets that arrive, never answering them.
cat > fallback.mjs <<'JS'
import https from "node:https";
import dgram from "node:dgram";
import fs from "node:fs";
const udp = dgram.createSocket("udp4");
let packets = 0;
udp.on("message", () => packets++);
await new Promise(resolve => udp.bind(0, "127.0.0.1", resolve));
const server = https.createServer({ cert: fs.readFileSync("cert.pem"), key: fs.readFileSync("key.pem") }, (req, res) => {
  res.setHeader("alt-svc", `h3=":${udp.address().port}"; ma=60`);
  res.end(req.url);
});
await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
const base = `https://127.0.0.1:${server.address().port}`;
const options = { tls: { ca: fs.readFileSync("cert.pem", "utf8") } };
const get = async path => (await fetch(base + path, options)).text();
const lines = [];
const started = performance.now();
lines.push(await get("/a"), packets === 0 ? "no quic" : "quic?");
lines.push(await get("/b"), packets > 0 ? "tried quic" : "no quic");
const tried = packets;
// Announced again on /b's TCP answer: not followed while the origin counts as broken.
lines.push(await get("/c"), packets === tried ? "not again" : "again");
// One short handshake, not QUIC's default ten seconds.
lines.push(performance.now() - started < 8000 ? "in time" : "slow");
console.log(lines.join(" "));
server.close();
udp.close();
JS
check_kiv fallback 0 "/a no quic /b tried quic /c not again in time" "" run --experimental-http3-fetch fallback.mjs

exit $((failures > 0))
