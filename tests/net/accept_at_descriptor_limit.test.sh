# Servers out of descriptors (ulimit -n 64, 100 connections held): the loop rests instead of
# turning on the readable listener (its CPU time over three seconds stays under 5%), the
# connections it cannot take are closed, not left hanging, and once the held connections close the
# server answers again. For Kiv.serve on TCP and on a Unix-domain path, node:http and Kiv.listen.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat > server.mjs <<'JS'
import http from "node:http";
const [kind, where] = process.argv.slice(2);
const answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
let port;
if (kind === "serve") {
  port = Kiv.serve({ hostname: "127.0.0.1", port: 0, idleTimeout: 60, fetch: () => new Response("ok") }).port;
} else if (kind === "unix") {
  Kiv.serve({ unix: where, idleTimeout: 60, fetch: () => new Response("ok") });
  port = 0;
} else if (kind === "node") {
  const server = http.createServer((req, res) => res.end("ok"));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = server.address().port;
} else {
  port = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: {
    data(socket, data) { if (String(data).includes("\r\n\r\n")) socket.end(answer); },
  } }).port;
}
console.log(port);
JS

# Holds 100 connections, says how many the server closed, lets them go, then asks for an answer.
cat > client.py <<'PY'
import select, socket, sys, time
kind, target, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
def connect():
    if kind == "unix":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(target)
    else:
        s = socket.create_connection(("127.0.0.1", int(target)))
    return s
def cpu_ticks():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
held = [connect() for _ in range(100)]
time.sleep(1)
before, start = cpu_ticks(), time.monotonic()
time.sleep(3)
used = (cpu_ticks() - before) / 100 / (time.monotonic() - start)
closed = 0
for s in held:
    if select.select([s], [], [], 0)[0]:
        try:
            closed += s.recv(1) == b""
        except ConnectionResetError:
            closed += 1
print("cpu under 5%" if used < 0.05 else f"cpu {used:.0%}")
print("some closed" if 0 < closed < 100 else f"{closed} of 100 closed")
for s in held:
    s.close()
time.sleep(0.5)
s = connect()
s.settimeout(10)
s.sendall(b"GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
reply = b""
while True:
    piece = s.recv(4096)
    if not piece:
        break
    reply += piece
print(reply.split(b"\r\n")[0].decode(), reply.endswith(b"ok"))
PY

want="cpu under 5%
some closed
HTTP/1.1 200 OK True"
for kind in serve unix node listen; do
  : > server.txt
  ( ulimit -n 64 && exec "$KIV" server.mjs "$kind" "$work/$kind.sock" ) > server.txt 2> "$kind.err" &
  pid=$!
  servers+=("$pid")
  wait_for_lines server.txt 1 || { echo "$kind: server did not start"; cat "$kind.err"; failures=$((failures + 1)); continue; }
  target=$(head -1 server.txt)
  [ "$kind" = unix ] && target="$work/$kind.sock"
  got=$(timeout "$check_timeout" python3 client.py "$kind" "$target" "$pid" 2>&1)
  [ "$got" = "$want" ] || { printf '%s:\n%s\n--- server:\n%s\n' "$kind" "$got" "$(cat "$kind.err")"; failures=$((failures + 1)); }
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
exit $((failures > 0))
