# A 100 MB body that Kiv.serve answers again and again (a route's Response, a Blob, a new Response
# of the same buffer on every request) is shared by the answers: 10 clients that never read add
# less than 250 MB to the server (each connection kept a copy of the unsent rest, 1 GB in all; each
# new Response a copy of the buffer until the next full collection), and the memory is back once
# they close. The bytes sent are the ones the route was made with, though the script changed its
# buffer since; a new Response sends the buffer as it is when the Response is made.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat > server.mjs <<'JS'
import fs from "node:fs";
const size = 100 << 20;
const big = new Uint8Array(size);
for (let at = 0; at < size; at += 4096) big.fill((at >> 12) * 31 & 255, at, at + 4096);
fs.writeFileSync("expected.bin", big);
const blob = new Blob([big]);
const slice = blob.slice(5, size - 7);
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0, idleTimeout: 60,
  routes: { "/route": new Response(big), "/get": { GET: new Response(big) } },
  fetch(req) {
    const path = new URL(req.url).pathname;
    if (path === "/fresh") return new Response(big);
    return new Response(path === "/slice" ? slice : blob);
  },
});
// Changed after the routes were made: they keep what they were given.
big.fill(1);
console.log(server.port);
JS
: > server.txt
"$KIV" server.mjs > server.txt 2> server.err &
pid=$!
servers+=("$pid")
wait_for_lines server.txt 1 || { echo "server did not start"; cat server.err; exit 1; }
port=$(head -1 server.txt)

head -c $((100 << 20)) /dev/zero | tr '\0' '\1' > ones.bin
for path in route get blob slice fresh; do
  curl -s -o "$path.bin" "http://127.0.0.1:$port/$path"
  if [ "$path" = fresh ]; then
    cmp -s "$path.bin" ones.bin || { echo "$path: not the buffer as it is now"; failures=$((failures + 1)); }
  elif [ "$path" = slice ]; then
    cmp -s "$path.bin" <(head -c $(((100 << 20) - 7)) expected.bin | tail -c +6) || { echo "$path: not the bytes of the slice"; failures=$((failures + 1)); }
  else
    cmp -s "$path.bin" expected.bin || { echo "$path: $(wc -c < "$path.bin") bytes, not the body"; failures=$((failures + 1)); }
  fi
  rm -f "$path.bin"
done
head=$(curl -s -I "http://127.0.0.1:$port/get" | tr -d '\r' | grep -i '^content-length')
[ "$head" = "content-length: 104857600" ] || { echo "HEAD /get: $head"; failures=$((failures + 1)); }

# Ten requests nobody reads, then the connections close; the server's resident size each time.
cat > readers.py <<'PY'
import socket, sys, time
port, path, pid, back = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) // 1024
start = rss()
held = []
for _ in range(10):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /{path} HTTP/1.1\r\nHost: a\r\n\r\n".encode())
    held.append(s)
time.sleep(2)
grown = rss() - start
for s in held:
    s.close()
time.sleep(2)
left = rss() - start
print("held under 250 MB" if grown < 250 else f"held {grown} MB", "back" if left < back else f"{left} MB left")
PY
# /fresh was asked for above: its one shared copy of the buffer may be part of the start or not.
for path in route get blob fresh; do
  got=$(timeout "$check_timeout" python3 readers.py "$port" "$path" "$pid" "$([ "$path" = fresh ] && echo 150 || echo 50)" 2>&1)
  [ "$got" = "held under 250 MB back" ] || { echo "$path: $got"; failures=$((failures + 1)); }
done
exit $((failures > 0))
