#!/usr/bin/env bash
# Builds the libFuzzer targets of the HTTP/1 parser (both modes), the request path of a Kiv.serve
# connection (request_path_fuzz.cpp), the WebSocket frame reader and the HTTP/2 session with clang
# (address and undefined-behaviour sanitizers, leak checks) and runs each for SECONDS (default 20).
# Long runs: tests/net/fuzz/run.sh 600   (10 CPU-minutes per target); KIV_FUZZ_TARGETS names the
# targets to run (all by default), KIV_FUZZ_DIR keeps the binaries, corpora and logs there.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-20}
out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-fuzz-XXXXXX)}
command -v clang++ >/dev/null || { echo "clang++ is needed (scripts/setup installs clang)" >&2; exit 1; }
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -iquote "$root/src")
parser=("$root/src/proto/http1/request_parser.cpp" "$root/src/proto/http1/lenient_reader.cpp" "$root/src/proto/http1/parser.cpp"
  "$root/src/proto/server/http_request_target.cpp")
clang++ "${flags[@]}" "$here/http_parser_fuzz.cpp" "${parser[@]}" -o "$out/http_parser_fuzz"
clang++ "${flags[@]}" "$here/request_path_fuzz.cpp" "${parser[@]}" -o "$out/request_path_fuzz"
clang++ "${flags[@]}" "$here/websocket_frames_fuzz.cpp" -o "$out/websocket_frames_fuzz"
h2=("$root/src/proto/h2/h2_frame_parser.cpp" "$root/src/proto/h2/hpack_codec.cpp" "$root/src/proto/h2/hpack.cpp" "$root/src/base/panic.cpp")
clang++ "${flags[@]}" "$here/h2_frames_fuzz.cpp" "${h2[@]}" -o "$out/h2_frames_fuzz"
# Seeds of request_path_fuzz: the first five bytes are its options and read cuts.
seeds="$out/request_path_fuzz.corpus"
mkdir -p "$seeds"
options=('\x00' '\x04' '\x08' '\x86')
seed=0
for request in 'GET /public HTTP/1.1\r\nHost: a/admin?\r\n\r\nGET /p HTTP/1.1\r\nHost: a:1\r\n\r\n' \
    'POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\nGET / HTTP/1.0\r\n\r\n' \
    'POST / HTTP/1.1\r\nHost: [::1]:80\r\nContent-Length: 5\r\n\r\nhelloOPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n' \
    'GET http://t/admin?x HTTP/1.1\r\nHost: a\r\n\r\nCONNECT e.example:443 HTTP/1.1\r\nHost: e.example:443\r\n\r\ntunnel'; do
  printf "${options[seed]}"'\x03\x11\x29\x40%b' "$request" > "$seeds/seed$seed"
  seed=$((seed + 1))
done
status=0
for target in ${KIV_FUZZ_TARGETS:-http_parser_fuzz request_path_fuzz websocket_frames_fuzz h2_frames_fuzz}; do
  mkdir -p "$out/$target.corpus"
  dict=()
  [ -f "$here/${target%_fuzz}.dict" ] && dict=(-dict="$here/${target%_fuzz}.dict")
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
        "${dict[@]}" "$target.corpus" > "$target.log" 2>&1); then
    echo "$target: failed, see $out/$target.log" >&2
    tail -30 "$out/$target.log" >&2
    status=1
  else
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$target.log" | grep -o '[0-9]*$') runs in ${seconds}s, no finding"
  fi
done
[ -n "${KIV_FUZZ_DIR:-}" ] || rm -rf "$out"
exit $status
