#!/usr/bin/env bash
# HTTP/3 over the QUIC core, checked by a client we did not write: ngtcp2's example client (built
# by scripts/build-quic from the same source package) fetches from http3_test_server on loopback.
# Usage: http3_example_client.test.sh SERVER CLIENT
set -euo pipefail
server=$1
client=$2
[ -x "$client" ] || { echo "the example client is missing: run scripts/setup" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkfifo "$work/stdin"
# Idle connections go after 3 seconds.
"$server" "$work/cert.pem" "$work/key.pem" 3 <"$work/stdin" >"$work/port" 2>"$work/server.log" &
server_pid=$!
# The server runs until this descriptor closes.
exec 3>"$work/stdin"
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
port=$(head -n 1 "$work/port")
[ -n "$port" ] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

cases=0
failed_cases=0
case_failed=0
begin_case() { cases=$((cases + 1)); case_failed=0; }
fail() {
  echo "FAIL: $*" >&2
  if [ "$case_failed" -eq 0 ]; then failed_cases=$((failed_cases + 1)); case_failed=1; fi
}

# Bodies of GET /bytes/N: the bytes 0..250 over and over.
pattern_sha() { python3 -c "import hashlib, sys; n = int(sys.argv[1]); print(hashlib.sha256((bytes(range(251)) * (n // 251 + 1))[:n]).hexdigest())" "$1"; }

fetch() { # folder, client options and URIs...
  local folder=$1
  shift
  mkdir -p "$folder"
  timeout 60 "$client" --exit-on-all-streams-close --no-quic-dump --no-http-dump --download="$folder" \
    --timeout=10s 127.0.0.1 "$port" "$@" >"$folder.out" 2>&1
}

# One request per connection: an empty body, a small one, and one far beyond every window.
for size in 0 1024 52428800; do
  begin_case
  if ! fetch "$work/get-$size" "https://127.0.0.1:$port/bytes/$size"; then
    fail "GET /bytes/$size: the client failed"; tail -n 5 "$work/get-$size.out" >&2; continue
  fi
  got=$(sha256sum <"$work/get-$size/$size" | cut -d' ' -f1)
  [ "$got" = "$(pattern_sha "$size")" ] || fail "GET /bytes/$size: the body differs"
  grep -q ":status: 200\]" "$work/get-$size.out" || fail "GET /bytes/$size: no status 200"
  grep -q "content-length: $size\]" "$work/get-$size.out" || fail "GET /bytes/$size: no content-length"
  grep -q "x-body-length: $size\]" "$work/get-$size.out" || fail "GET /bytes/$size: no trailer"
done

# A POST whose body the server streams back as it arrives.
begin_case
head -c 3000000 /dev/urandom >"$work/upload"
if fetch "$work/post" -m POST -d "$work/upload" "https://127.0.0.1:$port/echo"; then
  cmp -s "$work/upload" "$work/post/echo" || fail "POST /echo: the echoed body differs"
else
  fail "POST /echo: the client failed"; tail -n 5 "$work/post.out" >&2
fi

# Several streams at once on one connection.
begin_case
sizes=(1 100 4096 65536 100000 250000 1000000 3000000)
uris=()
for size in "${sizes[@]}"; do uris+=("https://127.0.0.1:$port/bytes/$size"); done
if fetch "$work/many" "${uris[@]}"; then
  for size in "${sizes[@]}"; do
    got=$(sha256sum <"$work/many/$size" 2>/dev/null | cut -d' ' -f1)
    [ "$got" = "$(pattern_sha "$size")" ] || fail "concurrent GET /bytes/$size: the body differs"
  done
else
  fail "concurrent GETs: the client failed"; tail -n 5 "$work/many.out" >&2
fi

# An unknown path.
begin_case
fetch "$work/missing" "https://127.0.0.1:$port/missing" || fail "GET /missing: the client failed"
grep -q ":status: 404\]" "$work/missing.out" || fail "GET /missing: no status 404"

# Response heads: names lower-cased, connection fields left out, a line break in a value refused.
begin_case
fetch "$work/headers" "https://127.0.0.1:$port/headers" || fail "GET /headers: the client failed"
grep -q ":status: 204\]" "$work/headers.out" || fail "GET /headers: no status 204"
grep -q "\[x-mixed-case: kept\]" "$work/headers.out" || fail "GET /headers: the name was not lower-cased"
if grep -qi "\[connection:\|\[transfer-encoding:" "$work/headers.out"; then fail "GET /headers: a connection field went out"; fi
fetch "$work/bad" "https://127.0.0.1:$port/bad-header" || fail "GET /bad-header: the client failed"
grep -q ":status: 500\]" "$work/bad.out" || fail "GET /bad-header: the head was not refused"
if grep -q "x-injected" "$work/bad.out"; then fail "GET /bad-header: a header was injected"; fi

connections() { # prints the server's open connections, this query's own included
  fetch "$work/count" "https://127.0.0.1:$port/connections" && cat "$work/count/connections"
}

# Every client above closed its connection; one killed before it could stays until the idle
# timeout drops it.
begin_case
# The last client's CONNECTION_CLOSE may still be on its way.
for _ in $(seq 20); do
  open=$(connections)
  [ "$open" = 1 ] && break
  sleep 0.05
done
[ "$open" = 1 ] || fail "closed connections are still open ($open)"
"$client" --no-quic-dump --no-http-dump --timeout=60s 127.0.0.1 "$port" "https://127.0.0.1:$port/bytes/1" >"$work/idle.out" 2>&1 &
idle_pid=$!
for _ in $(seq 100); do
  grep -q "stream 0x0 closed\|:status: 200" "$work/idle.out" 2>/dev/null && break
  sleep 0.05
done
kill -KILL "$idle_pid"
wait "$idle_pid" 2>/dev/null || true
[ "$(connections)" = 2 ] || fail "the killed client's connection did not count"
sleep 3.5
[ "$(connections)" = 1 ] || fail "the idle connection was not dropped"

# Short packets for a connection the server does not know get a stateless reset: a short header,
# smaller than the packet, the same token for the same connection ID and another for another; a
# packet too small to hide a reset gets none.
begin_case
reset=$(python3 - "$port" <<'PY'
import os, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1)
def ask(cid, size):
    s.sendto(bytes([0x40 | (os.urandom(1)[0] & 0x3f)]) + cid + os.urandom(size - 1 - len(cid)), ("127.0.0.1", int(sys.argv[1])))
    try:
        return s.recvfrom(2048)[0]
    except socket.timeout:
        return None
one, other = os.urandom(18), os.urandom(18)
first, second, third = ask(one, 100), ask(one, 60), ask(other, 100)
tiny = ask(os.urandom(18), 21)
ok = first and second and third and tiny is None
ok = ok and all(r[0] & 0xc0 == 0x40 for r in (first, second, third))
ok = ok and len(first) < 100 and len(second) < 60
ok = ok and first[-16:] == second[-16:] and first[-16:] != third[-16:]
print("reset ok" if ok else "reset wrong: %r %r %r %r" % (first, second, third, tiny))
PY
)
[ "$reset" = "reset ok" ] || fail "stateless reset: $reset"

# With address validation, the client's first Initial is answered by a Retry, and the request goes
# on once the client brings the token back.
begin_case
mkfifo "$work/stdin-retry"
"$server" "$work/cert.pem" "$work/key.pem" 3 retry <"$work/stdin-retry" >"$work/port-retry" 2>"$work/server-retry.log" &
retry_pid=$!
exec 4>"$work/stdin-retry"
for _ in $(seq 100); do
  [ -s "$work/port-retry" ] && break
  sleep 0.05
done
retry_port=$(head -n 1 "$work/port-retry")
mkdir -p "$work/retry"
timeout 60 "$client" --exit-on-all-streams-close --no-http-dump --download="$work/retry" --timeout=10s 127.0.0.1 "$retry_port" \
  "https://127.0.0.1:$retry_port/bytes/1024" >"$work/retry.out" 2>&1 || fail "retry: the client failed"
grep -q "type=Retry" "$work/retry.out" || fail "retry: no Retry came"
[ "$(sha256sum <"$work/retry/1024" | cut -d' ' -f1)" = "$(pattern_sha 1024)" ] || fail "retry: the body differs"
exec 4>&-
wait "$retry_pid" 2>/dev/null || true

echo "$((cases - failed_cases)) passed, $failed_cases failed"
[ "$failed_cases" -eq 0 ]
