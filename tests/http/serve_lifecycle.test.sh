# Servers from the entry's default export (ES module, TypeScript, CommonJS, after a top-level await;
# configurations that are not served; a configuration serve refuses), the stop promise of a server
# with an open WebSocket, and stopped servers freed: thousands started and stopped keep RSS flat.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Runs an entry that serves from its default export; asks /stop of the printed URL, which stops the
# server from its handler, and checks the answer and the whole output.
serve_entry() {
  local name=$1 file=$2 want=$3
  "$KIV" "$file" > "$name.out" 2> "$name.err" &
  local pid=$!
  if ! wait_for_lines "$name.out" 1; then
    echo "$name: no start line"; cat "$name.err"; kill "$pid" 2>/dev/null; failures=$((failures + 1)); return
  fi
  local url
  url=$(head -1 "$name.out" | sed 's/.*server: //')
  local got
  got=$(curl -s "$url/stop")
  wait "$pid"
  local status=$?
  local line
  line=$(head -1 "$name.out" | sed 's/:[0-9]*$/:PORT/')
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ] || [ "$line" != "${4:-Started server: http://127.0.0.1:PORT}" ]; then
    printf '%s: exit %s, answer %q (want %q), line %q\n%s\n' "$name" "$status" "$got" "$want" "$line" "$(cat "$name.err")"
    failures=$((failures + 1))
  fi
}

cat > esm.mjs <<'JS'
export default {
  port: 0,
  hostname: "127.0.0.1",
  development: false,
  fetch(req, server) {
    server.stop();
    return new Response("esm " + new URL(req.url).pathname);
  },
};
JS
serve_entry esm esm.mjs "esm /stop"

cat > typed.ts <<'JS'
interface Answer { text: string }
const answer: Answer = { text: "typed" };
export default {
  port: 0,
  hostname: "127.0.0.1",
  fetch(req: Request, server: { stop(): void }): Response {
    server.stop();
    return new Response(answer.text);
  },
};
JS
serve_entry typed typed.ts "typed" "Started development server: http://127.0.0.1:PORT"

cat > common.cjs <<'JS'
module.exports = {
  port: 0,
  hostname: "127.0.0.1",
  development: false,
  fetch(req, server) {
    server.stop();
    return new Response("commonjs");
  },
};
JS
serve_entry commonjs common.cjs "commonjs"

cat > awaited.mjs <<'JS'
await new Promise((resolve) => setTimeout(resolve, 20));
export default {
  port: 0,
  hostname: "127.0.0.1",
  development: false,
  routes: { "/stop": (req, server) => { server.stop(); return new Response("route after await"); } },
  fetch() { return new Response("fallback"); },
};
JS
serve_entry awaited awaited.mjs "route after await"

# Hot mode: an edit reloads the running server in place (same port, the new handler) instead of
# starting a second one.
cat > hot.mjs <<'JS'
export default { port: 0, hostname: "127.0.0.1", development: false, fetch() { return new Response("first"); } };
JS
"$KIV" --hot hot.mjs > hot.out 2> hot.err &
hot_pid=$!
if wait_for_lines hot.out 1; then
  hot_url=$(head -1 hot.out | sed 's/.*server: //')
  first=$(curl -s "$hot_url/")
  sleep 0.3
  sed -i 's/"first"/"second"/' hot.mjs
  wait_for_lines hot.out 2
  answers=$(for _ in 1 2 3 4; do curl -s "$hot_url/"; echo -n " "; done)
  lines=$(sed 's/:[0-9]*$/:PORT/' hot.out)
  if [ "$first" != "first" ] || [ "$answers" != "second second second second " ] \
    || [ "$lines" != "$(printf 'Started server: http://127.0.0.1:PORT\nReloaded server: http://127.0.0.1:PORT')" ]; then
    printf 'hot: first %q, after the edit %q, output:\n%s\n%s\n' "$first" "$answers" "$lines" "$(cat hot.err)"
    failures=$((failures + 1))
  fi
else
  echo "hot: no start line"; cat hot.err; failures=$((failures + 1))
fi
kill "$hot_pid" 2>/dev/null
wait "$hot_pid" 2>/dev/null

# Hot mode, Kiv.serve called by the entry itself: each server of the reloaded entry takes over the
# one of the same id (its own, or one made of where it listens) in place, on the same port.
cat > hot_serve.mjs <<'JS'
const version = "first";
const tcp = Kiv.serve({ port: 0, hostname: "127.0.0.1", fetch: () => new Response(version + " tcp") });
const unix = Kiv.serve({ unix: process.env.HOT_SOCKET, fetch: () => new Response(version + " unix") });
const named = Kiv.serve({ id: "named", port: 0, hostname: "127.0.0.1", fetch: () => new Response(version + " named") });
console.log(version, tcp.id, tcp.port, unix.id.replace(process.env.HOT_SOCKET, "SOCKET"), named.id, named.port);
JS
HOT_SOCKET="$PWD/hot.sock" "$KIV" --hot hot_serve.mjs > hot_serve.out 2> hot_serve.err &
hot_pid=$!
if wait_for_lines hot_serve.out 1; then
  read -r _ _ tcp_port _ _ named_port < hot_serve.out
  sleep 0.3
  sed -i 's/"first"/"second"/' hot_serve.mjs
  wait_for_lines hot_serve.out 2
  answers="$(curl -s "http://127.0.0.1:$tcp_port/") | $(curl -s --unix-socket "$PWD/hot.sock" http://localhost/) | $(curl -s "http://127.0.0.1:$named_port/")"
  want=$(printf 'first [http]-tcp:127.0.0.1:0 %s [http]-unix:SOCKET named %s\nsecond [http]-tcp:127.0.0.1:0 %s [http]-unix:SOCKET named %s' "$tcp_port" "$named_port" "$tcp_port" "$named_port")
  if [ "$answers" != "second tcp | second unix | second named" ] || [ "$(cat hot_serve.out)" != "$want" ]; then
    printf 'hot serve: after the edit %q, output:\n%s\n%s\n' "$answers" "$(cat hot_serve.out)" "$(cat hot_serve.err)"
    failures=$((failures + 1))
  fi
else
  echo "hot serve: no start line"; cat hot_serve.err; failures=$((failures + 1))
fi
kill "$hot_pid" 2>/dev/null
wait "$hot_pid" 2>/dev/null

# Not server configurations: nothing listens and the run ends at once.
cat > with_stop.mjs <<'JS'
export default { fetch() {}, stop() {} };
console.log("not served");
JS
check_run with_stop 0 "not served" "" with_stop.mjs
cat > no_fetch.mjs <<'JS'
export default { port: 0 };
console.log("not served");
JS
check_run no_fetch 0 "not served" "" no_fetch.mjs
cat > running.mjs <<'JS'
const server = Kiv.serve({ port: 0, fetch() { return new Response("x"); } });
server.stop();
export default server;
console.log("a server is no configuration");
JS
check_run running 0 "a server is no configuration" "" running.mjs
# A configuration that serve refuses fails the run with serve's own error.
cat > refused.mjs <<'JS'
export default { app: {}, port: 0 };
JS
check_run refused 1 "" "fetch" refused.mjs

# stop() without closing: the promise waits for the open WebSocket and settles once it closed.
cat > websocket.mjs <<'JS'
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  development: false,
  fetch(req, srv) { return srv.upgrade(req) ? undefined : new Response("plain"); },
  websocket: { open(ws) { ws.send("hello"); }, message() {}, close(ws, code) { console.log("server saw close", code); } },
});
const ws = new WebSocket(`ws://127.0.0.1:${server.port}/`);
await new Promise((resolve) => ws.addEventListener("message", resolve, { once: true }));
let settled = false;
const closed = server.stop().then(() => { settled = true; });
await Kiv.sleep(100);
console.log("settled while open:", settled, server.pendingWebSockets);
ws.close(1000);
await closed;
console.log("settled after close:", settled, server.pendingWebSockets);
JS
check_run websocket 0 "settled while open: false 1
server saw close 1000
settled after close: true 0" "" websocket.mjs

# Stopped servers are freed once idle: 2,000 more (a request to every 50th, so kept-alive client
# connections are closed by the server's end) grow RSS far less than their records would (about
# 15 KiB each when they stayed).
cat > many.mjs <<'JS'
async function round(count) {
  for (let i = 0; i < count; i++) {
    const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", development: false, fetch() { return new Response("ok"); } });
    if (i % 50 === 0) await (await fetch(server.url)).text();
    await server.stop();
  }
}
await round(1000);
gc();
const before = process.memoryUsage.rss();
await round(2000);
gc();
const grown = (process.memoryUsage.rss() - before) / 1048576;
console.log(grown < 16 ? "flat" : "grew " + grown.toFixed(1) + " MiB");
JS
check_kiv many 0 "flat" "" --expose-gc many.mjs

exit $((failures > 0))
