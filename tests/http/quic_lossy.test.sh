# HTTP/3 over a bad path: a relay that drops 5% of the datagrams each way and delays the rest by
# 0 to 20 ms (so that they overtake each other) sits between quic-go's client and Kiv.serve, and
# between kiv's fetch and quic-go's server. Every body, both ways, arrives whole by SHA-256.
# (Bodies of 1 MB: quic-go's sender makes about 140 KB/s of such a path, ours about 750 KB/s.)
source "$KIV_TEST_DIR/quic_lib.sh" || exit 1
quic_go=$("$KIV_TEST_DIR/../../scripts/build-quic-go" | tail -n 1)
client=$quic_go/h3client
[ -x "$client" ] && [ -x "$quic_go/h3server" ] || { echo "quic-go's client and server are missing: run scripts/setup"; exit 1; }

head -c 1000 /dev/urandom > file.bin
field() { sed -n "s/^$2 //p" "$1.out" | head -n 1; }
relay() { # port file, target port
  start_server "$1" python3 "$KIV_TEST_DIR/lossy_relay/relay.py" "$2" 0.05 0.02
}

# ---- quic-go's client, Kiv.serve's server, through the relay ----
start_server port.txt "$KIV" "$KIV_TEST_DIR/serve_http3/server.js" "$work/cert.pem" "$work/key.pem" "$work/file.bin"
relay relay.txt "$(head -1 port.txt)"
origin="https://127.0.0.1:$(head -1 relay.txt)"
for size in 1000 1000000; do
  want=$(pattern_sha "$size")
  timeout 120 "$client" -timeout 100s "$origin/stream?size=$size" > "get-$size.out" 2>&1
  [ "$(field "get-$size" status)" = 200 ] && [ "$(field "get-$size" sha256)" = "$want" ] \
    || fail "quic-go GET of $size bytes: $(tr '\n' ' ' < "get-$size.out") ($(cat relay.txt.err))"
  timeout 120 "$client" -timeout 100s -X POST -body "$size" "$origin/echo" > "post-$size.out" 2>&1
  [ "$(field "post-$size" sha256)" = "$want" ] || fail "quic-go POST of $size bytes: $(tr '\n' ' ' < "post-$size.out") ($(cat relay.txt.err))"
done
timeout 120 "$client" -timeout 100s -mode load -c 20 -n 200 -check "$origin/stream?size=20000" > many.out 2>&1
[ "$(field many failed)" = 0 ] && [ "$(field many distinct)" = 1 ] || fail "quic-go, 20 at once: $(tr '\n' ' ' < many.out)"

# ---- kiv's fetch, quic-go's server, through another relay ----
start_server go-port.txt "$quic_go/h3server" -cert cert.pem -key key.pem -dir "$work"
relay go-relay.txt "$(head -1 go-port.txt)"
cat > fetch.mjs <<JS
const base = "https://127.0.0.1:$(head -1 go-relay.txt)";
const options = { protocol: "http3", tls: { ca: await Kiv.file("cert.pem").text() } };
const hex = bytes => new Kiv.CryptoHasher("sha256").update(bytes).digest("hex");
const pattern = size => Uint8Array.from({ length: size }, (_, i) => i % 251);
for (const size of [1000, 1000000]) {
  const got = new Uint8Array(await fetch(base + "/stream?size=" + size, options).then(r => r.arrayBuffer()));
  console.log("get", size, hex(got) === hex(pattern(size)));
  const posted = await fetch(base + "/sha", { ...options, method: "POST", body: pattern(size) }).then(r => r.text());
  console.log("post", size, posted === size + " " + hex(pattern(size)));
  const streamed = await fetch(base + "/sha", { ...options, method: "POST", body: new Blob([pattern(size)]).stream() }).then(r => r.text());
  console.log("streamed post", size, streamed === size + " " + hex(pattern(size)));
}
const many = await Promise.all(Array.from({ length: 20 }, () => fetch(base + "/stream?size=20000", options).then(r => r.arrayBuffer())));
console.log("many", new Set(many.map(b => hex(new Uint8Array(b)))).size, hex(new Uint8Array(many[0])) === hex(pattern(20000)));
JS
check_run fetch 0 "get 1000 true
post 1000 true
streamed post 1000 true
get 1000000 true
post 1000000 true
streamed post 1000000 true
many 1 true" "" fetch.mjs
[ "$failures" = 0 ] || echo "relays: $(cat relay.txt.err go-relay.txt.err | tr '\n' ' ')"

exit $((failures > 0))
