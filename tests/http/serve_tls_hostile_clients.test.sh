# Kiv.serve and Kiv.listen over TLS with hostile or broken clients: ones that refuse the certificate
# (fetch, openssl s_client, curl), bytes that are no TLS, a reset or an end before or after the
# ClientHello. After each, both still answer a good client.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v openssl >/dev/null || ! command -v curl >/dev/null; then
  echo "skip: openssl or curl is not installed"
  exit 0
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.pem -days 2 -subj "/CN=localhost" 2>/dev/null ||
  { echo "openssl failed"; exit 1; }

cat > serve.mjs <<'JS'
import net from "node:net";
import tls from "node:tls";
import { execFile } from "node:child_process";
const tlsOptions = { key: Kiv.file("server.key"), cert: Kiv.file("server.pem") };
const served = Kiv.serve({ hostname: "127.0.0.1", port: 0, tls: tlsOptions, fetch: () => new Response("ok") });
const listened = Kiv.listen({ hostname: "127.0.0.1", port: 0, tls: tlsOptions, socket: { data(s, d) { s.write(d); } } });

function raw(port, bytes, how) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => {
      if (bytes) socket.write(bytes);
      if (how === "end") socket.end();
      else setTimeout(() => socket.resetAndDestroy(), 20);
    });
    socket.on("data", () => {});
    socket.on("error", () => {});
    socket.on("close", resolve);
  });
}
function clientHello() {
  return new Promise((resolve) => {
    const catcher = net.createServer((s) => s.once("data", (d) => { resolve(d); s.destroy(); catcher.close(); }));
    catcher.listen(0, "127.0.0.1", () => tls.connect({ port: catcher.address().port, host: "127.0.0.1", rejectUnauthorized: false }).on("error", () => {}));
  });
}
const run = (command, args) => new Promise((resolve) => execFile(command, args, (error) => resolve(error ? error.code : 0)));
const hello = await clientHello();
const cases = [
  ["fetch refuses", async (port) => { try { await fetch(`https://127.0.0.1:${port}/`); } catch {} }],
  ["s_client refuses", (port) => run("sh", ["-c", `openssl s_client -connect 127.0.0.1:${port} -verify_return_error </dev/null >/dev/null 2>&1`])],
  ["curl refuses", (port) => run("curl", ["-s", "-o", "/dev/null", `https://127.0.0.1:${port}/`])],
  ["http request", (port) => raw(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "end")],
  ["connect, reset", (port) => raw(port, null, "reset")],
  ["hello, end", (port) => raw(port, hello, "end")],
  ["hello, reset", (port) => raw(port, hello, "reset")],
  ["half a hello, reset", (port) => raw(port, hello.subarray(0, 40), "reset")],
];
for (const [name, client] of cases) {
  await client(served.port);
  const answer = await fetch(`https://127.0.0.1:${served.port}/`, { tls: { rejectUnauthorized: false } });
  console.log("serve", name, await answer.text());
  await client(listened.port);
  const echoed = await new Promise((resolve, reject) => Kiv.connect({ hostname: "127.0.0.1", port: listened.port, tls: { rejectUnauthorized: false }, socket: {
    open(s) { s.write("ok"); }, data(s, d) { s.end(); resolve(String(d)); }, error(s, e) { reject(e); }, connectError(s, e) { reject(e); } } }));
  console.log("listen", name, echoed);
}
served.stop(true);
listened.stop(true);
JS

want=""
for name in "fetch refuses" "s_client refuses" "curl refuses" "http request" "connect, reset" "hello, end" "hello, reset" "half a hello, reset"; do
  want+="serve $name ok"$'\n'"listen $name ok"$'\n'
done
check_timeout=60
check_run serve 0 "${want%$'\n'}" "" serve.mjs
exit $((failures > 0))
