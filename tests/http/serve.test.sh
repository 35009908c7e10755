# Kiv.serve against curl and node's fetch on loopback: the fetch handler's request (method, URL,
# headers, streamed body), response bodies and headers, the error handler and the default answers,
# routes, request signals that abort when the client goes away, and stop().
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
command -v curl >/dev/null || { echo "curl is needed"; exit 1; }

# expect <name> <wanted output> <curl arguments...>: status line, headers without Date, body.
expect() {
  local name=$1 want=$2
  shift 2
  local got
  got=$(curl -s -i --max-time 10 "$@" | tr -d '\r' | grep -v '^Date: ')
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$got" "$want"
    failures=$((failures + 1))
  fi
}

start_server() {
  local script=$1
  : > "$work/port.txt"
  "$KIV" "$script" > "$work/port.txt" 2> "$work/server.err" &
  server_pid=$!
  wait_for_lines "$work/port.txt" 1 || { echo "server did not start"; cat "$work/server.err"; exit 1; }
  port=$(head -1 "$work/port.txt")
  base="http://127.0.0.1:$port"
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
}

cat > fetch.mjs <<'JS'
const server = Kiv.serve({
  development: false,
  hostname: "127.0.0.1",
  port: 0,
  async fetch(req, srv) {
    const url = new URL(req.url);
    switch (url.pathname) {
    case "/text": return new Response("Hello " + url.search, { headers: { "x-method": req.method } });
    case "/echo": return new Response(await req.text(), { status: 201, headers: { "x-length": req.headers.get("content-length") } });
    case "/json": return Response.json({ url: req.url, agent: req.headers.get("user-agent"), same: srv === server });
    case "/bytes": return new Response(new Uint8Array([104, 105, 10]));
    case "/blob": return new Response(new Blob(["<b>x</b>"], { type: "text/html" }));
    case "/empty": return new Response(null, { status: 200 });
    case "/cookies": return new Response("c", { headers: [["set-cookie", "a=1"], ["set-cookie", "b=2"], ["content-length", "99"]] });
    case "/stream": return new Response(new ReadableStream({
      async pull(c) { c.enqueue("chunk" + (this.n = (this.n || 0) + 1) + "\n"); if (this.n === 3) c.close(); await Kiv.sleep(5); },
    }));
    case "/throw": throw new Error("thrown on purpose");
    case "/reject": return Promise.reject(new Error("rejected on purpose"));
    case "/undefined": return undefined;
    case "/teapot": return new Response("t", { status: 418 });
    case "/unknown-status": return new Response("u", { status: 599 });
    case "/ip": return Response.json(srv.requestIP(req));
    case "/big": return new Response("x".repeat(3 << 20));
    }
    return new Response("not found", { status: 404 });
  },
});
console.log(server.port);
JS
start_server fetch.mjs
expect text $'HTTP/1.1 200 OK\nx-method: GET\ncontent-type: text/plain;charset=utf-8\nContent-Length: 12\n\nHello ?a=1&b' "$base/text?a=1&b"
expect head $'HTTP/1.1 200 OK\nx-method: HEAD\ncontent-type: text/plain;charset=utf-8\ncontent-length: 6' -I "$base/text"
expect echo $'HTTP/1.1 201 Created\nx-length: 11\ncontent-type: text/plain;charset=utf-8\nContent-Length: 11\n\nposted body' -d 'posted body' "$base/echo"
expect chunked-upload $'HTTP/1.1 201 Created\nx-length: null\ncontent-type: text/plain;charset=utf-8\nContent-Length: 5\n\nabcde' -H 'Transfer-Encoding: chunked' --data-binary 'abcde' "$base/echo"
expect json $'HTTP/1.1 200 OK\ncontent-type: application/json;charset=utf-8\nContent-Length: '"$((58 + ${#port}))"$'\n\n{"url":"http://127.0.0.1:'"$port"$'/json","agent":"t/1","same":true}' -A t/1 "$base/json"
expect bytes $'HTTP/1.1 200 OK\ncontent-type: application/octet-stream\nContent-Length: 3\n\nhi' "$base/bytes"
expect blob $'HTTP/1.1 200 OK\ncontent-type: text/html\nContent-Length: 8\n\n<b>x</b>' "$base/blob"
expect empty $'HTTP/1.1 200 OK\nContent-Length: 0' "$base/empty"
expect cookies $'HTTP/1.1 200 OK\nset-cookie: a=1\nset-cookie: b=2\ncontent-type: text/plain;charset=utf-8\nContent-Length: 1\n\nc' "$base/cookies"
expect stream $'HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\nchunk1\nchunk2\nchunk3' "$base/stream"
expect throw $'HTTP/1.1 500 Internal Server Error\ncontent-type: text/plain\nContent-Length: 21\n\nSomething went wrong!' "$base/throw"
expect reject $'HTTP/1.1 500 Internal Server Error\ncontent-type: text/plain\nContent-Length: 21\n\nSomething went wrong!' "$base/reject"
expect undefined $'HTTP/1.1 204 No Content' "$base/undefined"
expect teapot $'HTTP/1.1 418 I\'m a Teapot\ncontent-type: text/plain;charset=utf-8\nContent-Length: 1\n\nt' "$base/teapot"
expect unknown-status $'HTTP/1.1 599 HM\ncontent-type: text/plain;charset=utf-8\nContent-Length: 1\n\nu' "$base/unknown-status"

# The client port differs per connection: compare everything but it.
got=$(curl -s "$base/ip" | sed 's/"port":[0-9]*/"port":N/')
[ "$got" = '{"address":"127.0.0.1","family":"IPv4","port":N}' ] || { echo "requestIP: $got"; failures=$((failures + 1)); }
big=$(curl -s "$base/big" | wc -c)
[ "$big" = $((3 << 20)) ] || { echo "big body: $big bytes"; failures=$((failures + 1)); }
# Keep-alive: several requests on one connection.
keep=$(curl -s "$base/text?1" "$base/text?2" "$base/text?3" -w '%{num_connects}\n')
[ "$keep" = $'Hello ?1'1$'\nHello ?2'0$'\nHello ?3'0 ] || { echo "keep-alive: $keep"; failures=$((failures + 1)); }
grep -q "thrown on purpose" "$work/server.err" || { echo "thrown error not printed"; failures=$((failures + 1)); }
grep -q "Expected a Response object" "$work/server.err" || { echo "missing-response diagnostic not printed"; failures=$((failures + 1)); }
stop_server

# Requests in a row on one connection: each sees its own URL and header lines, whether the Host,
# the target or a header value changed or stayed the same, and whatever the handler before did to
# its request's headers.
cat > lines.mjs <<'JS'
const server = Kiv.serve({
  development: false,
  hostname: "127.0.0.1",
  port: 0,
  fetch(req) {
    const seen = [...req.headers].filter(([name]) => name === "host" || name.startsWith("x-")).map((pair) => pair.join("=")).join(" ");
    req.headers.set("x-tag", "changed");
    req.headers.delete("host");
    return new Response(req.url + " " + seen + "\n");
  },
});
console.log(server.port);
JS
start_server lines.mjs
got=$(curl -s --max-time 10 -H 'Host: one:1' "$base/a" --next -s -H 'Host: one:1' "$base/a" --next -s -H 'Host: two:2' "$base/a" \
  --next -s -H 'Host: two:2' -H 'X-Tag: one' "$base/a" --next -s -H 'Host: two:2' -H 'X-Tag: two' "$base/a" \
  --next -s -H 'Host: two:2' -H 'X-Tag: two' "$base/a" --next -s -H 'Host: two:2' -H 'X-Tag: two' "$base/b?q" \
  --next -s --request-target 'http://abs.example/x?y' "$base/" --next -s --request-target 'https://abs.example/s' "$base/" \
  --next -s --request-target '/é' "$base/" \
  --next -s -H 'Host: two:2' "$base/a" --next -s -H 'Host:' --http1.0 "$base/p")
want="http://one:1/a host=one:1
http://one:1/a host=one:1
http://two:2/a host=two:2
http://two:2/a host=two:2 x-tag=one
http://two:2/a host=two:2 x-tag=two
http://two:2/a host=two:2 x-tag=two
http://two:2/b?q host=two:2 x-tag=two
http://abs.example/x?y host=127.0.0.1:$port
https://abs.example/s host=127.0.0.1:$port
http://127.0.0.1:$port/é host=127.0.0.1:$port
http://two:2/a host=two:2
http://127.0.0.1:$port/p "
[ "$got" = "$want" ] || { printf 'requests in a row:\n--- got:\n%s\n--- wanted:\n%s\n' "$got" "$want"; failures=$((failures + 1)); }
stop_server

# The error handler answers for a throwing handler (once; its own failure gives the default answer).
cat > errors.mjs <<'JS'
const server = Kiv.serve({
  development: false,
  hostname: "127.0.0.1",
  port: 0,
  fetch(req) {
    if (req.url.endsWith("/async")) return (async () => { throw new Error("async") })();
    if (req.url.endsWith("/bad-handler")) throw new TypeError("bad");
    throw new Error("sync");
  },
  error(error) {
    if (error instanceof TypeError) throw error;
    return new Response("handled: " + error.message, { status: 503 });
  },
});
console.log(server.port);
JS
start_server errors.mjs
expect error-sync $'HTTP/1.1 503 Service Unavailable\ncontent-type: text/plain;charset=utf-8\nContent-Length: 13\n\nhandled: sync' "$base/"
expect error-async $'HTTP/1.1 503 Service Unavailable\ncontent-type: text/plain;charset=utf-8\nContent-Length: 14\n\nhandled: async' "$base/async"
expect error-handler-throws $'HTTP/1.1 500 Internal Server Error\ncontent-type: text/plain\nContent-Length: 21\n\nSomething went wrong!' "$base/bad-handler"
stop_server

# node's fetch as the client; stop() waits for the request in progress, then the process ends.
cat > stop.mjs <<'JS'
let release;
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  async fetch(req) {
    if (req.url.endsWith("/slow")) {
      const stopped = server.stop();
      console.log("pending", server.pendingRequests, stopped === server.stop());
      stopped.then(() => console.log("all closed"));
      await Kiv.sleep(50);
      return new Response("slow done");
    }
    return new Response("fast");
  },
});
console.log(server.port);
JS
start_server stop.mjs
got=$(node -e 'fetch(process.argv[1] + "/slow").then(r => r.text()).then(t => console.log(t))' "$base")
[ "$got" = "slow done" ] || { echo "slow request: $got"; failures=$((failures + 1)); }
for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$server_pid" 2>/dev/null; then
  echo "the stopped server kept the process running"; failures=$((failures + 1)); stop_server
fi
wait "$server_pid" 2>/dev/null
[ "$(tail -n +2 "$work/port.txt")" = $'pending 1 true\nall closed' ] || { echo "stop output:"; cat "$work/port.txt"; failures=$((failures + 1)); }
refused=$(curl -s -o /dev/null -w '%{http_code}' "$base/" 2>/dev/null)
[ "$refused" = "000" ] || { echo "stopped server still answers: $refused"; failures=$((failures + 1)); }

# The server object in process: server.fetch without a socket, its getters, unref letting the
# process end, and `using` closing the server.
cat > object.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  development: false,
  fetch(req) {
    if (req.url.endsWith("/empty")) return undefined;
    if (req.url.endsWith("/throws")) throw new Error("in process");
    return new Response(req.method + " " + req.url);
  },
});
const base = `http://127.0.0.1:${server.port}`;
console.log(await (await server.fetch("/path")).text() === "GET " + base + "/path");
console.log(await (await server.fetch(new Request("http://example.com/x", { method: "POST", body: "b" }))).text());
for (const args of [[], [""], [42], [{}], ["/empty"], ["/throws"]])
  await server.fetch(...args).then((r) => console.log("resolved", r.status), (e) => console.log(e.name, e.message));
console.log(server.hostname, server.protocol, server.development, server.url.href === base + "/", typeof server.port, server.address.family);
console.log(String(server), server.pendingRequests, server.pendingWebSockets, server.subscriberCount("t"));
try { server.upgrade(new Request("http://a/")); } catch (e) { console.log(e.code, e.message); }
try { server.reload(); } catch (e) { console.log(e.code, e.message); }
try { server.requestIP(); } catch (e) { console.log(e.code, e.message); }
try { server.timeout(new Request("http://a/"), "5"); } catch (e) { console.log(e.message); }
server.unref();
{
  using scoped = Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch: () => new Response("x") });
  console.log("scoped", (await fetch(`http://127.0.0.1:${scoped.port}/`)).status);
}
console.log("end");
JS
check_run object 0 "true
POST http://example.com/x
Error fetch() expects a string but received no arguments.
Error fetch() URL must not be a blank string.
TypeError fetch() expects a string, but received Number
TypeError fetch() expects a string, but received Object
Error fetch() returned an empty value
Error in process
127.0.0.1 http false true number IPv4
[object HTTPServer] 0 0 0
ERR_INVALID_ARG_TYPE To enable websocket support, set the \"websocket\" object in Kiv.serve({})
ERR_MISSING_ARGS Not enough arguments to 'reload'. Expected 1, got 0.
ERR_INVALID_ARG_TYPE Missing Request object
timeout() requires a number
scoped 200
end" "" object.mjs

exit $((failures > 0))
