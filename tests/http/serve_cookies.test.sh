# Kiv.serve and cookies, with curl: a request's `cookies` reads the Cookie header (decoded,
# first duplicate wins), its changes come back as Set-Cookie headers after the response's own
# (plain, streamed, file, error and WebSocket 101 answers), a clone has its own copy, and a
# request whose cookies were only read, or never read, gets no Set-Cookie.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'file body' > served.txt
cat > server.js <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  development: false,
  websocket: { open(ws) { ws.close(); }, message() {} },
  routes: {
    "/read/:id": req => {
      const c = req.cookies;
      return Response.json({ same: req.cookies === c, a: c.get("a"), b: c.get("b"), size: c.size, id: req.params.id });
    },
    "/set": req => {
      req.cookies.set("s", "x y", { httpOnly: true, maxAge: 60 });
      req.cookies.delete("a");
      return new Response("set", { headers: { "Set-Cookie": "own=1" } });
    },
    "/clone/:id": req => {
      const copy = req.clone();
      copy.cookies.set("only", "clone");
      copy.params.id = "changed";
      return Response.json({ original: req.cookies.get("only"), copy: copy.cookies.get("only"), id: req.params.id, kept: copy.cookies.get("a") });
    },
    "/clone-after": req => {
      req.cookies.set("before", "1");
      const copy = req.clone();
      req.cookies.set("after", "1");
      return Response.json({ before: copy.cookies.get("before"), after: copy.cookies.get("after") });
    },
  },
  fetch(req, srv) {
    const path = new URL(req.url).pathname;
    if (path === "/untouched") return new Response("plain");
    if (path === "/stream") {
      req.cookies.set("st", "1");
      return new Response(new ReadableStream({ pull(c) { c.enqueue("chunk"); c.close(); } }));
    }
    if (path === "/file") {
      req.cookies.set("f", "1");
      return new Response(Kiv.file("served.txt"));
    }
    if (path === "/throw") {
      req.cookies.set("e", "1");
      throw new Error("handler failed");
    }
    if (path === "/ws") {
      req.cookies.set("ws", "1");
      return srv.upgrade(req) ? undefined : new Response("no upgrade", { status: 400 });
    }
    return new Response("?");
  },
  error() { return new Response("handled", { status: 500 }); },
});
console.log(server.port);
JS
start_server port.txt timeout 60 "$KIV" server.js || exit 1
url="http://127.0.0.1:$(head -1 port.txt)"
epoch="Thu, 1 Jan 1970 00:00:00 -0000"

# The status line, the Set-Cookie lines and the body of one request.
fetch() {
  local path=$1; shift
  curl -s -i --max-time 5 "$@" "$url$path" | tr -d '\r' | awk 'body { print; next } /^$/ { body = 1; next } /^HTTP\// || tolower($0) ~ /^set-cookie:/'
}
expect() {
  local label=$1 want=$2 got=$3
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$label" "$got" "$want"; failures=$((failures + 1))
  fi
}

expect "read" 'HTTP/1.1 200 OK
{"same":true,"a":"1","b":"é","size":3,"id":"7"}' "$(fetch /read/7 -H 'Cookie: a=1; b=%C3%A9; a=2')"
expect "no header" 'HTTP/1.1 200 OK
{"same":true,"a":null,"b":null,"size":0,"id":"x"}' "$(fetch /read/x)"
expect "set and delete" "HTTP/1.1 200 OK
set-cookie: own=1
set-cookie: s=x%20y; Path=/; Max-Age=60; HttpOnly; SameSite=Lax
set-cookie: a=; Path=/; Expires=$epoch; SameSite=Lax
set" "$(fetch /set -H 'Cookie: a=1')"
expect "untouched" 'HTTP/1.1 200 OK
plain' "$(fetch /untouched -H 'Cookie: a=1')"
expect "clone" 'HTTP/1.1 200 OK
{"original":null,"copy":"clone","id":"5","kept":"1"}' "$(fetch /clone/5 -H 'Cookie: a=1')"
expect "clone copies the changes so far" 'HTTP/1.1 200 OK
set-cookie: before=1; Path=/; SameSite=Lax
set-cookie: after=1; Path=/; SameSite=Lax
{"before":"1","after":null}' "$(fetch /clone-after)"
expect "stream" 'HTTP/1.1 200 OK
set-cookie: st=1; Path=/; SameSite=Lax
chunk' "$(fetch /stream)"
expect "file" 'HTTP/1.1 200 OK
set-cookie: f=1; Path=/; SameSite=Lax
file body' "$(fetch /file)"
expect "error handler" 'HTTP/1.1 500 Internal Server Error
set-cookie: e=1; Path=/; SameSite=Lax
handled' "$(fetch /throw)"
expect "upgrade" 'HTTP/1.1 101 Switching Protocols
set-cookie: ws=1; Path=/; SameSite=Lax' "$(fetch /ws --max-time 2 -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
  -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' | grep -E '^(HTTP/|set-cookie:)')"
exit $((failures > 0))
