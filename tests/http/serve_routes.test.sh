# Kiv.serve's routes table against curl: static Responses answered without script code, parameters,
# wildcards, per-method objects and their precedence over fetch, excluded paths; reload() swapping
# handlers on the same port; TLS with a certificate made here; the serve options' errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
command -v curl >/dev/null || { echo "curl is needed"; exit 1; }

# body <name> <wanted "status body"> <curl arguments...>
body() {
  local name=$1 want=$2
  shift 2
  local got
  got=$(curl -s --max-time 10 -w ' %{http_code}' "$@")
  if [ "$got" != "$want" ]; then
    printf '%s: got [%s] wanted [%s]\n' "$name" "$got" "$want"
    failures=$((failures + 1))
  fi
}

start_server() {
  : > "$work/out.txt"
  "$KIV" "$1" > "$work/out.txt" 2> "$work/server.err" &
  server_pid=$!
  wait_for_lines "$work/out.txt" 1 || { echo "server did not start"; cat "$work/server.err"; exit 1; }
  port=$(head -1 "$work/out.txt")
  base="http://127.0.0.1:$port"
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
}

cat > routes.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  routes: {
    "/static": new Response("static body", { headers: { "x-kind": "static" } }),
    "/static-blob": new Response(new Blob(["blob route"])),
    "/users/:id": (req) => new Response("user " + req.params.id),
    "/users/:id/posts/:post": (req) => Response.json(req.params),
    "/users/me": () => new Response("me"),
    "/files/*": (req) => new Response("file " + new URL(req.url).pathname),
    "/api": {
      GET: () => new Response("api get"),
      POST: async (req) => new Response("api post " + (await req.text())),
      DELETE: new Response("api delete static"),
    },
    "/skip": false,
    "/post-only": { POST: new Response("posted") },
    "/reload": () => {
      server.reload({
        fetch: () => new Response("fetch after reload"),
        routes: {
          "/new": () => new Response("new route"),
          "/stop": () => { setTimeout(() => server.stop(true), 10); return new Response("bye"); },
        },
      });
      return new Response("reloaded");
    },
    "/stop": () => { setTimeout(() => server.stop(true), 10); return new Response("bye"); },
  },
  fetch(req) {
    return new Response("fallback " + req.method + " " + new URL(req.url).pathname, { status: 404 });
  },
});
console.log(server.port);
JS
start_server routes.mjs
body static "static body 200" "$base/static"
[ "$(curl -s -D - -o /dev/null "$base/static" | tr -d '\r' | grep -i '^x-kind')" = "x-kind: static" ] || { echo "static headers"; failures=$((failures + 1)); }
body static-head " 200" -I "$base/static" -o /dev/null
# A static answer's whole head as written (Date aside): the route's headers in order, then the length.
for request in "GET:" "HEAD:-I"; do
  got=$(curl -s -i ${request#*:} "$base/static" | tr -d '\r' | grep -v '^Date: ')
  length=$([ "${request%%:*}" = HEAD ] && echo 'content-length: 11' || printf 'Content-Length: 11\n\nstatic body')
  [ "$got" = "$(printf 'HTTP/1.1 200 OK\nx-kind: static\ncontent-type: text/plain;charset=utf-8\netag: "98247ca7908baec6"\n%s' "$length")" ] ||
    { printf 'static %s head:\n%s\n' "${request%%:*}" "$got"; failures=$((failures + 1)); }
done
body static-blob "blob route 200" "$base/static-blob"
body static-blob-again "blob route 200" "$base/static-blob"
body param "user 42 200" "$base/users/42"
body literal-before-param "me 200" "$base/users/me"
body two-params '{"id":"7","post":"x9"} 200' "$base/users/7/posts/x9"
body wildcard "file /files/a/b/c.txt 200" "$base/files/a/b/c.txt"
body method-get "api get 200" "$base/api"
body method-post "api post data 200" -d data "$base/api"
body method-static "api delete static 200" -X DELETE "$base/api"
body method-other-falls-back "fallback PUT /api 404" -X PUT "$base/api"
body excluded "fallback GET /skip 404" "$base/skip"
body static-post "posted 200" -X POST "$base/post-only"
body static-post-get "fallback GET /post-only 404" "$base/post-only"
[ "$(curl -s -I "$base/post-only" | tr -d '\r' | grep -i '^content-length')" = "content-length: 6" ] || { echo "HEAD of a POST-only static route"; failures=$((failures + 1)); }
body no-route "fallback GET /nothing 404" "$base/nothing"
# Dot segments (also %2e) and backslashes in the target route as the URL reads them: a handler
# reading new URL(req.url).pathname and the route that took the request agree on the path.
body dots-to-route "me 200" --path-as-is "$base/files/../users/me"
body dots-encoded-to-route "user 42 200" --path-as-is "$base/files/%2e%2E/users/42"
body dot-in-wildcard "file /files/a/c.txt 200" --path-as-is "$base/files/a/./b/../c.txt"
body backslash-to-route "me 200" --path-as-is "$base/files\\..\\users\\me"
body dots-to-fallback "fallback GET /nothing 404" --path-as-is "$base/users/../nothing"
body reload "reloaded 200" "$base/reload"
body after-reload-fetch "fetch after reload 200" "$base/static-blob-gone"
body after-reload-route "new route 200" "$base/new"
body after-reload-old-route "fetch after reload 200" "$base/users/1"
body stop "bye 200" "$base/stop"
for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server_pid" 2>/dev/null && { echo "stop(true) left the process running"; failures=$((failures + 1)); stop_server; }
wait "$server_pid" 2>/dev/null

# Without fetch, what no route takes is 404 with an empty body.
cat > only_routes.mjs <<'JS'
const server = Kiv.serve({ hostname: "127.0.0.1", port: 0, routes: { "/a": new Response("a") } });
console.log(server.port);
JS
start_server only_routes.mjs
body only-routes "a 200" "$base/a"
body only-routes-missing " 404" "$base/b"
stop_server

# A catch-all "/*" of the server's own, as a function or a static Response, takes every path that
# no narrower route takes, fetch or not (the fallback used to replace it in the router); a "/*"
# of one method leaves the others to fetch.
cat > catch_all.mjs <<'JS'
const fetch = () => new Response("fetch");
const servers = [
  Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch, routes: { "/*": () => new Response("star"), "/api/*": () => new Response("api") } }),
  Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch, routes: { "/*": new Response("static star") } }),
  Kiv.serve({ hostname: "127.0.0.1", port: 0, routes: { "/*": () => new Response("star alone") } }),
  Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch, routes: { "/*": { GET: () => new Response("get star") } } }),
];
console.log(servers.map((s) => s.port).join(" "));
JS
start_server catch_all.mjs
read -r p1 p2 p3 p4 < "$work/out.txt"
body catch-all-root "star 200" "http://127.0.0.1:$p1/"
body catch-all-deep "star 200" "http://127.0.0.1:$p1/a/b"
body catch-all-narrower "api 200" "http://127.0.0.1:$p1/api/x"
body catch-all-static "static star 200" "http://127.0.0.1:$p2/a"
body catch-all-alone "star alone 200" "http://127.0.0.1:$p3/a"
body catch-all-get "get star 200" "http://127.0.0.1:$p4/a"
body catch-all-post-to-fetch "fetch 200" -X POST "http://127.0.0.1:$p4/a"
stop_server

# A Unix-domain socket instead of a port.
cat > unix.mjs <<'JS'
const path = process.cwd() + "/serve.sock";
const server = Kiv.serve({
  unix: path,
  fetch(req) {
    if (req.url.endsWith("/stop")) {
      server.stop();
      return new Response("socket removed " + !require("fs").existsSync(path));
    }
    return new Response("unix " + new URL(req.url).pathname);
  },
});
console.log(String(server.port), server.hostname, server.address === path);
JS
start_server unix.mjs
[ "$(head -1 "$work/out.txt")" = "undefined undefined true" ] || { echo "unix server: $(head -1 "$work/out.txt")"; failures=$((failures + 1)); }
body unix "unix /over-unix 200" --unix-socket "$work/serve.sock" "http://localhost/over-unix"
body unix-stop "socket removed true 200" --unix-socket "$work/serve.sock" "http://localhost/stop"
stop_server

# An abstract socket's name (a NUL byte first) is a name of its own: it was cut to an empty path,
# and the server listened on a TCP port instead.
cat > abstract.mjs <<'JS'
const server = Kiv.serve({ unix: "\0kiv-serve-" + process.pid, fetch: (req) => new Response("abstract " + new URL(req.url).pathname) });
console.log(String(server.port), server.url.href === "abstract://kiv-serve-" + process.pid + "/");
JS
start_server abstract.mjs
[ "$(head -1 "$work/out.txt")" = "undefined true" ] || { echo "abstract server: $(head -1 "$work/out.txt")"; failures=$((failures + 1)); }
# Reached as node 20 names it (node:net's client; curl's abstract names are another length).
cat > abstract_client.cjs <<'JS'
const socket = require("net").connect("\0kiv-serve-" + process.argv[2], () => socket.end("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
let text = "";
socket.setEncoding("latin1").on("data", (chunk) => { text += chunk; }).on("close", () => console.log(text.split("\r\n")[0], text.slice(text.indexOf("\r\n\r\n") + 4)));
JS
got=$(timeout 10 "$KIV" abstract_client.cjs "$server_pid" 2>&1)
[ "$got" = "HTTP/1.1 200 OK abstract /a" ] || { echo "abstract client: $got"; failures=$((failures + 1)); }
stop_server

# File bodies (Kiv.file): sendfile of a large file, byte ranges and 416, slices, HEAD, a file route
# with Last-Modified and If-Modified-Since, a missing file and a directory through the error path.
head -c 3000000 /dev/urandom > big.bin
printf 'hello range world' > small.txt
cat > files.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  development: false,
  routes: { "/route-file": Kiv.file("small.txt") },
  fetch(req) {
    switch (new URL(req.url).pathname) {
    case "/big": return new Response(Kiv.file("big.bin"));
    case "/small": return new Response(Kiv.file("small.txt"), { headers: { "x-file": "1" } });
    case "/slice": return new Response(Kiv.file("small.txt").slice(6, 11));
    case "/missing": return new Response(Kiv.file("nope.txt"));
    case "/dir": return new Response(Kiv.file("."));
    }
    if (req.url.includes("/size/")) return new Response(Kiv.file("size" + req.url.split("/size/")[1] + ".bin"));
  },
  error(error) { return new Response(error.code || error.message, { status: 500 }); },
});
console.log(server.port);
JS
start_server files.mjs
curl -s -o got.bin "$base/big"
cmp -s got.bin big.bin || { echo "big file differs"; failures=$((failures + 1)); }
# Both ways a body leaves, read through the cork and sendfile from 1 MiB on, around their edges;
# all on one connection, so a body one byte off breaks the next answer.
sizes=(0 1 16383 16384 65537 1048575 1048576 1048577)
urls=()
for size in "${sizes[@]}"; do
  head -c "$size" big.bin > "size$size.bin"
  urls+=(-o "got$size.bin" "$base/size/$size")
done
connects=$(curl -s --max-time 20 "${urls[@]}" -w '%{num_connects}')
[ "$connects" = "1$(printf '0%.0s' $(seq 2 ${#sizes[@]}))" ] || { echo "file sizes: connections $connects"; failures=$((failures + 1)); }
for size in "${sizes[@]}"; do
  cmp -s "got$size.bin" "size$size.bin" || { echo "file of $size bytes differs"; failures=$((failures + 1)); }
done
# Ranges one byte either side of the sendfile threshold.
for last in 1048575 1048576; do
  curl -s --max-time 20 -H "Range: bytes=1-$last" -o got.bin "$base/big"
  head -c "$((last + 1))" big.bin | tail -c "$last" | cmp -s - got.bin || { echo "range 1-$last differs"; failures=$((failures + 1)); }
done
body file-whole "hello range world 200" "$base/small"
body range-closed "range 206" -H 'Range: bytes=6-10' "$base/small"
body range-open "world 206" -H 'Range: bytes=12-' "$base/small"
body range-suffix "rld 206" -H 'Range: bytes=-3' "$base/small"
body range-past-end " 416" -H 'Range: bytes=17-' "$base/small"
body range-several-ignored "hello range world 200" -H 'Range: bytes=0-1,3-4' "$base/small"
body range-backwards-ignored "hello range world 200" -H 'Range: bytes=5-2' "$base/small"
body slice "range 200" "$base/slice"
body file-missing "ENOENT 500" "$base/missing"
body file-directory "Cannot stream a directory as a response body 500" "$base/dir"
body file-route "hello range world 200" "$base/route-file"
head_got=$(curl -s -I -H 'Range: bytes=6-10' "$base/small" | tr -d '\r' | grep -v '^Date: ')
[ "$head_got" = $'HTTP/1.1 206 Partial Content\nx-file: 1\ncontent-type: text/plain;charset=utf-8\ncontent-length: 5\ncontent-range: bytes 6-10/17\naccept-ranges: bytes' ] || { printf 'range head:\n%s\n' "$head_got"; failures=$((failures + 1)); }
unsatisfiable=$(curl -s -D - -o /dev/null -H 'Range: bytes=-0' "$base/small" | tr -d '\r' | grep '^content-range')
[ "$unsatisfiable" = "content-range: bytes */17" ] || { echo "416 content-range: $unsatisfiable"; failures=$((failures + 1)); }
modified=$(curl -s -D - -o /dev/null "$base/route-file" | tr -d '\r' | sed -n 's/^last-modified: //p')
body not-modified " 304" -H "If-Modified-Since: $modified" "$base/route-file"
body modified-since-older "hello range world 200" -H "If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT" "$base/route-file"
# A file changed under its route: the new bytes and the new time, also against the old time.
printf 'changed' > small.txt
touch -d '2030-01-02 03:04:05 UTC' small.txt
changed=$(curl -s --max-time 10 -D - "$base/route-file" | tr -d '\r' | grep -e '^last-modified' -e '^changed')
[ "$changed" = $'last-modified: Wed, 02 Jan 2030 03:04:05 GMT\nchanged' ] || { printf 'changed file route:\n%s\n' "$changed"; failures=$((failures + 1)); }
body modified-since-changed "changed 200" -H "If-Modified-Since: $modified" "$base/route-file"
stop_server

# TLS with a certificate made here.
if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
  cat > tls.mjs <<'JS'
const fs = require("fs");
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  tls: { key: fs.readFileSync("key.pem", "utf8"), cert: fs.readFileSync("cert.pem") },
  fetch(req) { return req.url.endsWith("/file") ? new Response(Kiv.file("tls.txt")) : new Response("secure " + req.url); },
});
console.log(server.port);
console.log(server.protocol, String(server), server.url.protocol);
JS
  start_server tls.mjs
  body tls "secure https://127.0.0.1:$port/x 200" --cacert cert.pem "https://127.0.0.1:$port/x"
  body tls-untrusted " 000" "https://127.0.0.1:$port/x"
  printf 'tls file body' > tls.txt
  body tls-file "tls file body 200" --cacert cert.pem "https://127.0.0.1:$port/file"
  [ "$(sed -n 2p "$work/out.txt")" = "https [object DebugHTTPSServer] https:" ] || { echo "tls server: $(sed -n 2p "$work/out.txt")"; failures=$((failures + 1)); }
  stop_server
  # A second certificate chosen by the client's server name (SNI).
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key2.pem -out cert2.pem -days 1 -subj "/CN=other.test" \
    -addext "subjectAltName=DNS:other.test" 2>/dev/null
  cat > sni.mjs <<'JS'
const fs = require("fs");
const read = (name) => fs.readFileSync(name, "utf8");
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  tls: [{ key: read("key.pem"), cert: read("cert.pem") }, { key: read("key2.pem"), cert: read("cert2.pem"), serverName: "other.test" }],
  fetch(req) { return new Response("host " + new URL(req.url).hostname); },
});
console.log(server.port);
JS
  start_server sni.mjs
  body sni-default "host 127.0.0.1 200" --cacert cert.pem "https://127.0.0.1:$port/"
  body sni-named "host other.test 200" --cacert cert2.pem --resolve "other.test:$port:127.0.0.1" "https://other.test:$port/"
  body sni-wrong-ca " 000" --cacert cert.pem --resolve "other.test:$port:127.0.0.1" "https://other.test:$port/"
  stop_server
  # A named configuration whose key and certificate do not load fails serve() with the name.
  cat > sni_bad.mjs <<'JS'
const fs = require("fs");
const read = (name) => fs.readFileSync(name, "utf8");
try {
  Kiv.serve({ port: 0, fetch: () => new Response(""), tls: [{ key: read("key.pem"), cert: read("cert.pem") }, { key: "no key", cert: "no cert", serverName: "bad.test" }] });
} catch (e) {
  console.log(e.name, e.message);
}
JS
  check_run sni_bad 0 "Error Failed to add serverName: bad.test" "" sni_bad.mjs
  # The TLS options forms: Kiv.file Blobs, key and certificate files (also at the top level of the
  # options), lowMemoryMode, Blobs in a named configuration; options that set nothing serve plain
  # HTTP. Wrong member types fail with the member's name, in the members' order.
  cat > tls_forms.mjs <<'JS'
const fetchOf = (req) => new Response("host " + new URL(req.url).hostname);
const ca = await Kiv.file("cert.pem").text();
const ask = async (server, host = "localhost") => {
  try {
    const response = await fetch(`${server.url.protocol}//${host}:${server.port}/`, { tls: { ca } });
    return `${server.url.protocol} ${await response.text()}`;
  } catch (e) { return `${server.url.protocol} ${e.code}`; } finally { if (host === "localhost") server.stop(true); }
};
const forms = [
  ["blobs", { tls: { key: Kiv.file("key.pem"), cert: Kiv.file("cert.pem") } }],
  ["files", { tls: { keyFile: "key.pem", certFile: "cert.pem", lowMemoryMode: true } }],
  ["top level", { keyFile: "key.pem", certFile: "cert.pem" }],
  ["nothing set", { tls: { requestCert: false, ca: [], secureOptions: 0 } }],
];
for (const [label, options] of forms)
  console.log(label, await ask(Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch: fetchOf, ...options })));
const named = Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch: fetchOf,
  tls: [{ keyFile: "key.pem", certFile: "cert.pem" }, { key: Kiv.file("key2.pem"), cert: [Kiv.file("cert2.pem")], servername: "other.test" }] });
const other = await Kiv.connect({ hostname: "127.0.0.1", port: named.port, tls: { serverName: "other.test", ca: Kiv.file("cert2.pem") },
  socket: { handshake(socket, ok, error) { console.log("named", ok, error); socket.end(); }, data() {} } });
await new Promise((resolve) => setTimeout(resolve, 200));
named.stop(true);
const cert = Kiv.file("cert.pem");
const said = (tls) => { try { Kiv.serve({ port: 0, fetch: fetchOf, tls }).stop(true); return "accepted"; } catch (e) { return `${e.name} ${e.code} ${e.message}`; } };
for (const tls of [{ passphrase: 5, key: 5 }, { key: 5, cert }, { key: Kiv.file("key.pem"), cert, lowMemoryMode: 1 }, { requestCert: null, cert },
                   { secureOptions: 1.5, cert }, { cert, keyFile: "nothing.pem" }, { key: new Blob(["x"]), cert }, [{ cert }, { cert, ciphers: 1 }]])
  console.log(said(tls));
JS
  check_run tls_forms 0 'blobs https: host localhost
files https: host localhost
top level https: host localhost
nothing set http: host localhost
named true null
TypeError ERR_INVALID_ARG_TYPE TLSOptions.passphrase must be a string
TypeError ERR_INVALID_ARG_TYPE TLSOptions.key must be of type string, ArrayBuffer, Blob, array of <string, ArrayBuffer, or Blob>, or null
TypeError ERR_INVALID_ARG_TYPE TLSOptions.lowMemoryMode must be a boolean
TypeError ERR_INVALID_ARG_TYPE TLSOptions.requestCert must be a boolean
RangeError ERR_OUT_OF_RANGE TLSOptions.secureOptions must be an integer (received 1.5)
Error undefined Unable to access keyFile path
Error undefined TLSOptions.key is not a valid KivFile (non-KivFile `Blob`s are not supported)
TypeError ERR_INVALID_ARG_TYPE TLSOptions.ciphers must be a string' "" tls_forms.mjs
fi

# Option errors, thrown synchronously with their texts.
# Static bodies carry an entity tag (XXH3-64 of the body) unless the script gave one; a GET or HEAD
# whose If-None-Match names it gets 304 Not Modified without a body. Other statuses get no tag.
cat > etag.mjs <<'JS'
const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  routes: {
    "/text": new Response("hello"),
    "/own": new Response("x", { headers: { etag: '"mine"', "cache-control": "max-age=60" } }),
    "/missing": new Response("no", { status: 404 }),
    "/empty": new Response(null),
  },
  fetch: () => new Response("dynamic"),
});
console.log(server.port);
JS
start_server etag.mjs
tag='"9555e8555c62dcfd"'
[ "$(curl -s -D - -o /dev/null "$base/text" | tr -d '\r' | grep -i '^etag')" = "etag: $tag" ] || { echo "static etag"; failures=$((failures + 1)); }
[ "$(curl -s -D - -o /dev/null "$base/empty" | tr -d '\r' | grep -i '^etag')" = 'etag: "2d06800538d394c2"' ] || { echo "empty body etag"; failures=$((failures + 1)); }
while IFS='|' read -r name want args; do
  eval "body $name \"$want\" $args"
done <<'ROWS'
match| 304|-H "If-None-Match: $tag" "$base/text"
weak| 304|-H "If-None-Match: W/$tag" "$base/text"
list| 304|-H "If-None-Match: \"other\", $tag" "$base/text"
star| 304|-H "If-None-Match: *" "$base/text"
head| 304|-I -o /dev/null -H "If-None-Match: $tag" "$base/text"
other_tag|hello 200|-H "If-None-Match: \"other\"" "$base/text"
upper_case|hello 200|-H "If-None-Match: \"9555E8555C62DCFD\"" "$base/text"
post|hello 200|-X POST -H "If-None-Match: *" "$base/text"
own_tag| 304|-H "If-None-Match: \"mine\"" "$base/own"
own_body|x 200|-H "If-None-Match: $tag" "$base/own"
not_found|no 404|-H "If-None-Match: *" "$base/missing"
dynamic|dynamic 200|-H "If-None-Match: *" "$base/else"
ROWS
[ "$(curl -s -D - -o /dev/null "$base/missing" | tr -d '\r' | grep -ic '^etag')" = 0 ] || { echo "404 has an etag"; failures=$((failures + 1)); }
head304=$(curl -s -D - -o /dev/null -H 'If-None-Match: "mine"' "$base/own" | tr -d '\r' | grep -v '^Date: ')
[ "$head304" = $'HTTP/1.1 304 Not Modified\netag: "mine"\ncache-control: max-age=60\ncontent-type: text/plain;charset=utf-8' ] || { printf '304 head:\n%s\n' "$head304"; failures=$((failures + 1)); }
stop_server

# The content type an answer gets when its headers name none: bytes are application/octet-stream;
# an untyped Blob in memory takes the image type its first bytes announce, else text when it is
# all ASCII, else application/octet-stream; static routes and fetch answers alike.
cat > types.mjs <<'JS'
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2]);
const gif87 = new TextEncoder().encode("GIF87a....");
const answers = {
  "/bytes": () => new Response(new Uint8Array([1, 2, 3])),
  "/buffer": () => new Response(new ArrayBuffer(2)),
  "/png": () => new Response(new Blob([png])),
  "/png-window": () => new Response(new Blob([new Uint8Array([0]), png]).slice(1)),
  "/jpeg": () => new Response(new Blob([new Uint8Array([0xff, 0xd8, 0xff, 0xe0])])),
  "/bmp": () => new Response(new Blob(["BM"])),
  "/gif87": () => new Response(new Blob([gif87])),
  "/ascii": () => new Response(new Blob(["hi"])),
  "/binary": () => new Response(new Blob([new Uint8Array([0xff])])),
  "/typed": () => new Response(new Blob(["x"], { type: "a/b" })),
  "/own": () => new Response(new Uint8Array([1]), { headers: { "content-type": "x/y" } }),
  "/text": () => new Response("s"),
};
const routes = {};
for (const [path, make] of Object.entries(answers)) routes["/static" + path] = make();
const server = Kiv.serve({ hostname: "127.0.0.1", port: 0, routes, fetch: (req) => answers[new URL(req.url).pathname]() });
for (const path of Object.keys(answers)) {
  const got = [];
  for (const prefix of ["/static", ""]) got.push((await fetch(`http://127.0.0.1:${server.port}${prefix}${path}`)).headers.get("content-type"));
  console.log(path, got[0] === got[1] ? got[0] : got.join(" vs "));
}
server.stop(true);
JS
check_run types 0 "/bytes application/octet-stream
/buffer application/octet-stream
/png image/png
/png-window image/png
/jpeg image/jpeg
/bmp image/bmp
/gif87 text/plain;charset=utf-8
/ascii text/plain;charset=utf-8
/binary application/octet-stream
/typed a/b
/own x/y
/text text/plain;charset=utf-8" "" types.mjs

cat > options.mjs <<'JS'
const cases = [
  [undefined, "Kiv.serve expects an object"],
  [{}, "Kiv.serve() needs either:"],
  [{ fetch: 1 }, "Expected fetch() to be a function"],
  [{ fetch() {}, error: "x" }, "Expected error to be a function"],
  [{ fetch() {}, idleTimeout: 1.5 }, "Kiv.serve expects idleTimeout to be an integer"],
  [{ fetch() {}, idleTimeout: 256 }, "Kiv.serve expects idleTimeout to be 255 or less"],
  [{ fetch() {}, hostname: "127.0.0.1", unix: "/tmp/x.sock" }, "Cannot specify both hostname and unix"],
  [{ routes: [] }, "Kiv.serve() expects 'routes' to be an object"],
  [{ routes: { "a": () => {} } }, "Invalid route \"a\". Path must start with '/'"],
  [{ routes: { "/\u00e9": () => {} } }, "Please encode all non-ASCII characters in the path."],
  [{ routes: { "/x/:1id": () => {} } }, "Route parameter names cannot start with a number."],
  [{ routes: { "/x/:a/:a": () => {} } }, "Support for duplicate route parameter names is not yet implemented."],
  [{ routes: { "/x": 42 } }, "'routes' expects a Record<string, Response"],
  [{ fetch() {}, websocket: 1 }, "Expected websocket to be an object"],
  [{ fetch() {}, http1: false }, "Cannot disable http1 without enabling http3"],
  [{ fetch() {}, http3: true }, "HTTP/3 requires 'tls' to be set"],
];
for (const [options, text] of cases) {
  try {
    Kiv.serve(options);
    console.log("no error for", text);
  } catch (error) {
    console.log(String(error.message).includes(text) ? "ok" : "wrong: " + error.message, error.name);
  }
}
const busy = Kiv.serve({ hostname: "127.0.0.1", port: 0, fetch() {} });
try {
  Kiv.serve({ hostname: "127.0.0.1", port: busy.port, fetch() {} });
} catch (error) {
  console.log(error.message === `Failed to start server. Is port ${busy.port} in use?`, error.code);
}
busy.stop();
JS
check_run options 0 "$(printf 'ok Error\n%.0s' $(seq 10))
ok TODOError
ok TODOError
$(printf 'ok Error\n%.0s' $(seq 4))
true EADDRINUSE" "" options.mjs

exit $((failures > 0))
