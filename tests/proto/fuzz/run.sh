#!/usr/bin/env bash
# Builds a libFuzzer target of the HTTP/3 glue over nghttp3 (frames, QPACK, our callbacks) with
# clang (address and undefined-behaviour sanitizers, leak checks) and runs it for SECONDS (default
# 20) on WORKERS processes (default 1): TARGET http3_frames_fuzz (the default) is the server side,
# http3_client_fuzz the client side. nghttp3 is compiled here from the source that
# scripts/build-quic fetched, with the same instrumentation, so its decoders guide the fuzzer too;
# the QUIC core is replaced by quic_stand_ins.cpp.
# Long runs: KIV_FUZZ_DIR=/tmp/h3-fuzz tests/proto/fuzz/run.sh 300 2   (10 CPU-minutes)
# Usage: [KIV_FUZZ_DIR=dir] tests/proto/fuzz/run.sh [seconds] [workers] [target]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-20}
workers=${2:-1}
target=${3:-http3_frames_fuzz}
case $target in
  http3_frames_fuzz) regressions=$here/regressions ;;
  http3_client_fuzz) regressions=$here/regressions_client ;;
  *) echo "no fuzz target $target (http3_frames_fuzz, http3_client_fuzz)" >&2; exit 2 ;;
esac
cxx=${KIV_FUZZ_CXX:-clang++-19}
cc=${cxx/clang++/clang}
command -v "$cxx" >/dev/null || { echo "$cxx is needed (scripts/setup installs clang)" >&2; exit 1; }
cache=${KIV_CACHE_DIR:-$HOME/.cache/kiv}
source_archive=$(ls "$cache"/src/nghttp3_*.orig.tar.xz 2>/dev/null | tail -n 1)
quic_dir=$(ls -d "$cache"/quic/ngtcp2-*-nghttp3-* 2>/dev/null | tail -n 1)
[ -n "$source_archive" ] && [ -f "$quic_dir/complete" ] || { echo "nghttp3's source and build are needed: run scripts/setup" >&2; exit 1; }

sanitize=(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-h3-fuzz-XXXXXX)}
[ -n "${KIV_FUZZ_DIR:-}" ] || trap 'rm -rf "$out"' EXIT
rm -rf "$out/obj"
mkdir -p "$out/obj" "$out/src"
tar -xf "$source_archive" -C "$out/src"
library=$(ls -d "$out"/src/nghttp3-*/lib | head -n 1)
# At most three compilers at once, as on a shared machine.
failed=0
throttle() { while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n || failed=1; done; }
wait_all() { local job; for job in $(jobs -p); do wait "$job" || failed=1; done; return $failed; }
for source in "$library"/*.c; do
  "$cc" -O1 -g "${sanitize[@]}" -DHAVE_UNISTD_H -DHAVE_ARPA_INET_H -DHAVE_NETINET_IN_H -I"$quic_dir/include" -I"$library" \
    -c "$source" -o "$out/obj/$(basename "$source" .c).o" &
  throttle
done
for source in "$here/$target.cpp" "$here/quic_stand_ins.cpp" "$root/src/proto/http3/http3_server.cpp" \
  "$root/src/proto/http3/http3_client.cpp"; do
  "$cxx" -std=c++2b -O1 -g "${sanitize[@]}" -iquote "$root/src" -I"$quic_dir/include" \
    -c "$source" -o "$out/obj/$(basename "$source" .cpp).o" &
  throttle
done
wait_all || { echo "building the HTTP/3 fuzz target failed" >&2; exit 1; }
"$cxx" -fsanitize=fuzzer,address,undefined "$out"/obj/*.o -o "$out/$target"

# Seeds: an options byte, then records (action, length, bytes) of the peer's streams.
corpus=$out/$target.corpus
mkdir -p "$corpus"
seed() { printf "$2" > "$corpus/$1"; }
control='\x00\x03\x00\x04\x00'                      # control stream: type 0, empty SETTINGS
qpack='\x01\x0c\x02\x3f\xe1\x1f\x43abc\x03xyz'       # encoder stream: capacity 4096, insert abc: xyz
if [ "$target" = http3_frames_fuzz ]; then
  headers='\x01\x08\x00\x00\xd1\xc1\xd7\x50\x01a'    # HEADERS: GET / https, authority a
  seed get "\x01$control\x0b\x0a$headers"
  seed post "\x05$control\x03\x0a\x01\x08\x00\x00\xd1\xc1\xd7\x50\x01a\x03\x07\x00\x05hello\x0b\x0a\x01\x08\x00\x00\xd1\xc1\xd7\x50\x01a"
  seed trailers "\x9f$control\x03\x0a$headers\x03\x07\x00\x05hello\x0b\x05\x01\x03\x00\x00\xc1"
  seed dynamic "\x41$control\x01\x0e$qpack\x0b\x08\x01\x06\x02\x00\x80\xd1\xc1\xd7"
  seed blocked "\x41$control\x0b\x08\x01\x06\x02\x00\x80\xd1\xc1\xd7\x01\x0e$qpack"
  seed reset "\x21$control\x03\x0a$headers\xa3\x08\x03\x07\x00\x05hello\xb3\x00"
  seed two_streams "\x03$control\x04\x0a$headers\x0b\x0a$headers\x0c\x00\xbc\x00"
else
  status='\x01\x03\x00\x00\xd9'                      # HEADERS: :status 200
  hello='\x00\x05hello'                                # DATA: hello
  seed get "\x10$control\x0b\x0c$status$hello"
  seed informational "\x10$control\x0b\x12\x01\x04\x00\x00\xff\x00$status$hello"  # a 100 head first
  seed trailers "\x10$control\x03\x0c$status$hello\x0b\x05\x01\x03\x00\x00\xf5"
  seed streamed "\x10$control\x80\x03\x99\x04\x04\x05$status\x0c\x07$hello"
  seed dynamic "\x10$control$qpack\x0b\x08\x01\x04\x02\x00\xd9\x80\x00\x00"
  seed blocked "\x10$control\x0b\x08\x01\x04\x02\x00\xd9\x80\x00\x00$qpack"
  seed reset "\x04$control\x03\x05$status\xa3\x00\x80\x00\x0c\x0c$status$hello"
  seed goaway "\x20$control\x80\x00\x00\x03\x07\x01\x00\x0b\x0c$status$hello"
  seed cancel "\x12$control\x80\x01\xe1\x00\x03\x05$status\x0b\x07$hello"
fi

# Inputs that once failed, run first.
if compgen -G "$regressions/*" >/dev/null && ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$target" "$regressions"/* > regressions.log 2>&1); then
  echo "$target: a regression input fails, see $out/regressions.log" >&2
  grep -A30 'ERROR\|runtime error' "$out/regressions.log" | head -40 >&2
  trap - EXIT
  exit 1
fi

status=0
jobs_flag=()
[ "$workers" -gt 1 ] && jobs_flag=(-jobs="$workers" -workers="$workers")
if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
      -print_final_stats=1 "${jobs_flag[@]}" "$target.corpus" > "$target.log" 2>&1); then
  echo "$target: failed, see $out/$target.log" >&2
  tail -40 "$out/$target.log" >&2
  cat "$out"/fuzz-*.log 2>/dev/null | grep -A30 'ERROR\|runtime error' | head -60 >&2 || true
  trap - EXIT
  status=1
else
  # With several workers, the main log repeats each worker's (fuzz-N.log) closing figures.
  logs=("$out/$target.log")
  [ "$workers" -gt 1 ] && logs=("$out"/fuzz-*.log)
  runs=$(cat "${logs[@]}" 2>/dev/null | grep -o 'stat::number_of_executed_units: *[0-9]*' | awk '{ sum += $NF } END { print sum + 0 }' || true)
  echo "$target ($cxx): ${runs:-0} runs in ${seconds}s on $workers worker(s), no finding"
fi
exit $status
