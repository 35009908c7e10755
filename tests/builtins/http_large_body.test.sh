# Large node:http bodies, on the runtime's own HTTP server (KIV_NODE_HTTP_NATIVE=1) and on node:net: res.end(buffer)
# with a Content-Length, chunked writes, a drain-paced loop and a large string reach slow and
# pausing readers whole and in order; write() says false and 'drain' follows as in node; end()'s
# callback, 'finish' and 'close' come as in node, also when the client leaves mid-body; the
# connection serves its next request afterwards, also one pipelined behind a large answer; the
# server keeps no copy of the unsent rest.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export KIV_NODE_HTTP_NATIVE=1
check_timeout=60

cat > server.cjs <<'JS'
const http = require("http");
const fs = require("fs");
const size = 48 << 20;
// Each 4 KiB block starts with its index, so a lost, doubled or moved block shows.
const body = Buffer.alloc(size);
for (let at = 0; at < size; at += 4096) {
  body.fill((at >> 12) * 31 & 255, at, at + 4096);
  body.writeUInt32BE(at >> 12, at);
}
fs.writeFileSync("expected.bin", body);
const text = "ab\u00e9\u4e2d".repeat(1 << 20);
fs.writeFileSync("expected.txt", text);
const peak = () => Number(/VmHWM:\s*(\d+)/.exec(fs.readFileSync("/proc/self/status", "utf8"))[1]);
let start = peak();
const events = [];
const routes = {
  length(req, res) {
    res.setHeader("content-length", size);
    res.end(body, () => events.push("end callback"));
  },
  chunked(req, res) {
    const half = (size >> 1) + 5;
    events.push("write " + res.write(body.subarray(0, half)));
    res.on("drain", () => events.push("drain"));
    res.end(body.subarray(half));
  },
  // As a piped stream writes: on when write() says true, else after 'drain'.
  paced(req, res) {
    const piece = (1 << 20) + 3;
    let at = 0, falses = 0, drains = 0;
    res.on("drain", () => drains++);
    const more = () => {
      while (at < size) {
        const chunk = body.subarray(at, at + piece);
        at += chunk.length;
        if (!res.write(chunk)) { falses++; res.once("drain", more); return; }
      }
      res.end(() => events.push("paced false " + (falses > 0) + ", a drain each " + (drains === falses)));
    };
    more();
  },
  text(req, res) {
    res.setHeader("content-type", "text/plain; charset=utf-8");
    res.end(text);
  },
  small(req, res) { res.end("small"); },
  later(req, res) { setTimeout(() => res.end("small"), 50); },
  events(req, res) { res.end(events.splice(0).join("\n")); },
  rss(req, res) { res.end(String(peak() - start)); },
  // The peak starts again from now (clear_refs 5 resets it).
  reset(req, res) {
    if (typeof Kiv === "object") Kiv.gc(true);
    fs.writeFileSync("/proc/self/clear_refs", "5");
    start = peak();
    res.end("ok");
  },
  // Answered late, so that a request pipelined behind it waits while the server closes.
  stop(req, res) {
    server.close(() => console.log("closed"));
    setTimeout(() => res.end("bye"), 50);
  },
};
const server = http.createServer((req, res) => {
  const name = req.url.slice(1);
  if (name === "length" || name === "chunked")
    res.on("finish", () => events.push("finish " + name)).on("close", () => events.push("close " + name));
  routes[name](req, res);
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS

# Reads the answer to GET /name on a connection of its own: `pause` reads a little, stops reading
# for a while (the server meets back-pressure) and goes on; `leave` reads 1 MiB and closes.
cat > client.py <<'PY'
import socket, sys, time, hashlib
port, name, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 16)
s.sendall(("GET /%s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % name).encode())
data = bytearray()
while True:
    if mode == "leave" and len(data) >= 1 << 20:
        s.close()
        print("left")
        sys.exit(0)
    if mode == "pause" and len(data) >= 1 << 20 and len(data) < 2 << 20:
        time.sleep(0.5)
        mode = "read"
    chunk = s.recv(1 << 16)
    if not chunk:
        break
    data += chunk
head, _, rest = bytes(data).partition(b"\r\n\r\n")
if b"transfer-encoding: chunked" in head.lower():
    body, at = bytearray(), 0
    while True:
        line_end = rest.index(b"\r\n", at)
        n = int(rest[at:line_end], 16)
        body += rest[line_end + 2:line_end + 2 + n]
        at = line_end + 4 + n
        if n == 0:
            break
    rest = bytes(body)
want = open("expected.bin", "rb").read()
print(name, hashlib.sha256(rest).digest() == hashlib.sha256(want).digest(), len(rest))
PY

# Sends the requests named in one write (a pipeline; the last asks to close) and reads every answer
# in order: a request that comes while the answer before it is still going out must wait for it.
cat > pipeline.py <<'PY'
import socket, sys
port, names = int(sys.argv[1]), sys.argv[2].split(",")
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 16)
s.sendall(b"".join(("GET /%s HTTP/1.1\r\nHost: x\r\n%s\r\n" % (name, "Connection: close\r\n" if i == len(names) - 1 else "")).encode()
                   for i, name in enumerate(names)))
data = bytearray()
while True:
    chunk = s.recv(1 << 16)
    if not chunk:
        break
    data += chunk
data = bytes(data)
large = open("expected.bin", "rb").read()
got, at = [], 0
for name in names:
    end = data.find(b"\r\n\r\n", at)
    if end < 0:
        got.append(name + " missing")
        break
    head, at = data[at:end].lower(), end + 4
    if b"transfer-encoding: chunked" in head:
        body = bytearray()
        while at < len(data):
            line_end = data.find(b"\r\n", at)
            n = int(data[at:line_end], 16) if line_end > at else 0
            body += data[line_end + 2:line_end + 2 + n]
            at = line_end + 4 + n if line_end > at else len(data)
            if n == 0:
                break
    else:
        n = int(head.split(b"content-length: ")[1].split(b"\r\n")[0])
        body, at = data[at:at + n], at + n
    got.append("%s %s" % (name, body == (b"small" if name in ("small", "later") else b"bye" if name == "stop" else large)))
print(", ".join(got) + (", %d bytes more" % (len(data) - at) if len(data) > at else ""))
PY

run_case() {
  local runtime=$1 port failures_before=$failures
  "$runtime" server.cjs > "server.$2.txt" 2> "server.$2.err" &
  servers+=($!)
  wait_for_lines "server.$2.txt" 1 || { echo "$2 server did not start"; cat "server.$2.err"; failures=$((failures + 1)); return; }
  port=$(head -1 "server.$2.txt")
  local url="http://127.0.0.1:$port"
  for name in length chunked paced; do
    curl -s --limit-rate 200M -o "$name.bin" "$url/$name"
    cmp -s "$name.bin" expected.bin || { echo "$2 $name: $(wc -c < "$name.bin") bytes, not the body sent"; failures=$((failures + 1)); }
    rm -f "$name.bin"
  done
  curl -s -o text.out "$url/text"
  cmp -s text.out expected.txt || { echo "$2 text: $(wc -c < text.out) bytes, not the text sent"; failures=$((failures + 1)); }
  # One connection: a large body, then a small answer, then a large chunked one.
  got=$(curl -s -w '%{num_connects} %{size_download}\n' -o /dev/null "$url/length" -o /dev/null "$url/small" \
    -o /dev/null "$url/chunked" | tr '\n' ' ')
  [ "$got" = "1 50331648 0 5 0 50331648 " ] || { echo "$2 keep-alive: $got"; failures=$((failures + 1)); }
  got=$(curl -s -I "$url/length" | tr -d '\r' | grep -ci '^content-length: 50331648$')
  [ "$got" = 1 ] || { echo "$2 HEAD: $(curl -s -I "$url/length")"; failures=$((failures + 1)); }
  for name in length chunked; do
    for mode in pause leave; do
      out=$(python3 client.py "$port" "$name" "$mode" 2>&1)
      [ "$out" = "$([ $mode = leave ] && echo left || echo "$name True 50331648")" ] || { echo "$2 $name $mode: $out"; failures=$((failures + 1)); }
    done
  done
  sleep 0.3
  curl -s "$url/events" > "events.$2"; echo >> "events.$2"
  for names in length,small later,length,small chunked,later,length small,later,small; do
    out=$(python3 pipeline.py "$port" "$names" 2>&1)
    [ "$out" = "$(echo "$names" | sed 's/,/ True, /g; s/$/ True/')" ] || { echo "$2 pipeline $names: $out"; failures=$((failures + 1)); }
  done
  if [ -n "${3:-}" ]; then
    # 48 MiB to a slow reader: the server's peak must not grow by a copy of the unsent rest (it
    # grew by about 44 MB when the rest waited in the socket's buffer, and on node:net by about
    # 90 MB when the body was joined with its head first).
    for name in length chunked; do
      curl -s "$url/reset" > /dev/null
      curl -s --limit-rate 100M -o /dev/null "$url/$name"
      grown=$(curl -s "$url/rss")
      [ "$grown" -lt "$3" ] || { echo "$2 $name: server peak grew by $grown KB"; failures=$((failures + 1)); }
    done
    curl -s "$url/events" > /dev/null
  fi
  # The server closes while a request waits behind the answer to "stop": it is still served.
  out=$(python3 pipeline.py "$port" stop,later 2>&1)
  [ "$out" = "stop True, later True" ] || { echo "$2 pipeline stop,later: $out"; failures=$((failures + 1)); }
  wait_for_lines "server.$2.txt" 2 || { echo "$2 server did not close: a request stayed open"; failures=$((failures + 1)); }
}

run_case "$KIV" kiv 24000
KIV_NODE_HTTP_NATIVE=0 run_case "$KIV" kiv-net 24000
want_events='finish length
end callback
close length
write false
finish chunked
close chunked
paced false true, a drain each true
finish length
end callback
close length
write false
finish chunked
close chunked
finish length
end callback
close length
finish length
end callback
close length
finish length
end callback
close length
write false
finish chunked
close chunked
write false
finish chunked
close chunked'
[ "$(cat events.kiv)" = "$want_events" ] || { printf 'kiv events:\n%s\n' "$(cat events.kiv)"; failures=$((failures + 1)); }
[ "$(cat events.kiv-net)" = "$want_events" ] || { printf 'kiv node:net events:\n%s\n' "$(cat events.kiv-net)"; failures=$((failures + 1)); }
if command -v node >/dev/null; then
  run_case node node
  [ "$(cat events.node)" = "$want_events" ] || { printf 'node events:\n%s\n' "$(cat events.node)"; failures=$((failures + 1)); }
fi
exit $((failures > 0))
