#!/usr/bin/env bash
# Builds the libFuzzer targets of the request parser and the WebSocket frame reader with clang
# (address and undefined-behaviour sanitizers, leak checks) and runs each for SECONDS (default 20).
# Long runs: tests/net/fuzz/run.sh 600   (10 CPU-minutes per target)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-20}
out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-fuzz-XXXXXX)}
command -v clang++ >/dev/null || { echo "clang++ is needed (scripts/setup installs clang)" >&2; exit 1; }
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -iquote "$root/src")
clang++ "${flags[@]}" "$here/http_parser_fuzz.cpp" "$root/src/net/http_parser.cpp" "$root/src/net/http_request_target.cpp" -o "$out/http_parser_fuzz"
clang++ "${flags[@]}" "$here/websocket_frames_fuzz.cpp" -o "$out/websocket_frames_fuzz"
status=0
for target in http_parser_fuzz websocket_frames_fuzz; do
  mkdir -p "$out/$target.corpus"
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
        "$target.corpus" > "$target.log" 2>&1); then
    echo "$target: failed, see $out/$target.log" >&2
    tail -30 "$out/$target.log" >&2
    status=1
  else
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$target.log" | grep -o '[0-9]*$') runs in ${seconds}s, no finding"
  fi
done
[ -n "${KIV_FUZZ_DIR:-}" ] || rm -rf "$out"
exit $status
