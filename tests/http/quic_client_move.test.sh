# kiv's fetch moving its HTTP/3 connection to a new local address by itself, in a network
# namespace of the test's own where the host's route to the servers (on 127.0.0.5) changes
# mid-download: its source becomes 127.0.0.2 and sending from 127.0.0.1 fails ("host
# unreachable"). Against Kiv.serve the download goes on over the same connection, every byte
# intact by SHA-256, and the server then sees the client at 127.0.0.2. quic-go's server asks
# clients not to move (disable_active_migration): there the download fails at once rather than
# at the idle timeout, and the next request goes out on a new connection from the new address.
if [ -z "${KIV_IN_NAMESPACE:-}" ]; then
  unshare -n true 2>/dev/null || { echo "SKIP: no network namespace can be made here (unshare -n)"; exit 77; }
  KIV_IN_NAMESPACE=1 exec unshare -n bash "$0" "$@"
fi
source "$KIV_TEST_DIR/quic_lib.sh" || exit 1
quic_go=$("$KIV_TEST_DIR/../../scripts/build-quic-go" | tail -n 1)
[ -x "$quic_go/h3server" ] || { echo "quic-go's server is missing: run scripts/setup"; exit 1; }

# A second address, and the local table's rule moved behind the one the move adds.
ip link set lo up && ip addr add 127.0.0.2/8 dev lo && ip rule add pref 100 lookup local && ip rule del pref 0 \
  || { echo "the namespace's addresses could not be set up"; exit 1; }
restore() {
  ip rule del pref 10 2>/dev/null
  ip route replace local 127.0.0.0/8 dev lo src 127.0.0.1 table local
}

cat > server.mjs <<'JS'
const pattern = size => Uint8Array.from({ length: size }, (_, i) => i % 251);
const server = Kiv.serve({
  hostname: "127.0.0.5", port: 0, http1: false, http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  fetch(req, srv) {
    const url = new URL(req.url);
    if (url.pathname === "/ip") {
      const { address, port } = srv.requestIP(req);
      return new Response(address + ":" + port);
    }
    // In pieces with pauses, so that the move falls mid-body.
    const body = pattern(Number(url.searchParams.get("size")));
    let at = 0;
    return new Response(new ReadableStream({
      async pull(controller) {
        if (at >= body.length) return controller.close();
        controller.enqueue(body.subarray(at, at += 65536));
        await Kiv.sleep(2);
      },
    }));
  },
});
console.log(server.port);
JS
start_server kiv.port "$KIV" server.mjs
start_server go.port "$quic_go/h3server" -cert cert.pem -key key.pem -dir "$work" -host 127.0.0.5 -idle 30

# client.mjs, with ORIGIN set: the client's address before, the download's outcome, the address after.
cat > client.mjs <<'JS'
import { execSync } from "node:child_process";
const origin = process.env.ORIGIN;
const options = { protocol: "http3", tls: { rejectUnauthorized: false } };
const ip = async () => (await fetch(origin + "/ip", options).then(r => r.text())).split(":")[0];
const before = await ip();
const size = 4000000;
const hasher = new Kiv.CryptoHasher("sha256");
let outcome;
try {
  const reader = (await fetch(origin + "/stream?size=" + size, options)).body.getReader();
  let got = 0, moved = false;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    hasher.update(value);
    got += value.length;
    if (!moved && got > 500000) {
      moved = true;
      execSync("ip route replace local 127.0.0.0/8 dev lo src 127.0.0.2 table local");
      execSync("ip rule add pref 10 from 127.0.0.1 to 127.0.0.5 unreachable");
      var movedAt = performance.now();
    }
  }
  outcome = got === size ? hasher.digest("hex") : "short " + got;
} catch (error) {
  outcome = error.code + (performance.now() - movedAt < 5000 ? " in time" : " late");
}
console.log(before, outcome, await ip());
JS
sha=$(pattern_sha 4000000)
restore
ORIGIN="https://127.0.0.5:$(head -1 kiv.port)" check_run kiv 0 "127.0.0.1 $sha 127.0.0.2" "" client.mjs
restore
ORIGIN="https://127.0.0.5:$(head -1 go.port)" check_run quic-go 0 "127.0.0.1 ECONNRESET in time 127.0.0.2" "" client.mjs
exit $((failures > 0))
