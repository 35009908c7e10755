# The closing period of Kiv.serve's QUIC connections: a connection the server closed answers late
# packets with its CONNECTION_CLOSE again, byte for byte and ever more sparingly, for three PTOs,
# rather than with a stateless reset or a new connection; then its IDs are retired and the same
# packet is a stranger's again. The peer is quic-go's client offering a protocol the server does
# not speak (so the server closes during the handshake), behind a relay that records the first
# datagram each way and replays the client's one afterwards.
source "$KIV_TEST_DIR/quic_lib.sh" || exit 1
quic_go=$("$KIV_TEST_DIR/../../scripts/build-quic-go" | tail -n 1)
[ -x "$quic_go/h3client" ] || { echo "quic-go's client is missing: run scripts/setup"; exit 1; }

cat > server.js <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0, http1: false, http3: true,
  tls: { cert: Kiv.file("cert.pem"), key: Kiv.file("key.pem") },
  fetch: () => new Response("ok"),
});
console.log(server.port);
JS
start_server port.txt "$KIV" server.js
port=$(head -1 port.txt)

timeout 60 python3 - "$port" "$quic_go/h3client" > relay.out 2>&1 <<'PY' || { cat relay.out; failures=1; }
import select, socket, subprocess, sys, time

server = ("127.0.0.1", int(sys.argv[1]))
relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
relay.bind(("127.0.0.1", 0))
client = subprocess.Popen([sys.argv[2], "-mode", "dial", "-alpn", "not-h3", "-timeout", "20s",
                           "https://127.0.0.1:%d/" % relay.getsockname()[1]], stdout=subprocess.PIPE, text=True)
client_address = first_in = first_out = None
while client.poll() is None:
    if not select.select([relay], [], [], 0.05)[0]:
        continue
    data, sender = relay.recvfrom(65536)
    if sender == server:
        first_out = first_out or data
        relay.sendto(data, client_address)
    else:
        client_address = sender
        first_in = first_in or data
        relay.sendto(data, server)
said = client.stdout.read().strip()
assert said.startswith("refused"), "the client got in: " + said
assert first_in and first_out, "nothing went through the relay"

def replay(times, wait=0.5):
    for _ in range(times):
        relay.sendto(first_in, server)
    answers, end = [], time.monotonic() + wait
    while (left := end - time.monotonic()) > 0:
        if select.select([relay], [], [], left)[0]:
            answers.append(relay.recvfrom(65536)[0])
    return answers

# In the closing period: the same close again, not to every packet.
answers = replay(8)
assert answers, "no answer in the closing period"
assert all(a == first_out for a in answers), "an answer in the closing period is not the close: %d of %d differ" % (
    sum(a != first_out for a in answers), len(answers))
assert len(answers) <= 4, "%d answers to 8 packets" % len(answers)
# Three PTOs of a connection without an RTT sample are about three seconds.
time.sleep(4)
answers = replay(1)
assert answers and all(a != first_out for a in answers), "the IDs were not retired after the closing period"
print("ok")
PY
[ "$(cat relay.out)" = ok ] || { echo "relay: $(cat relay.out)"; failures=1; }
exit $((failures > 0))
