#!/usr/bin/env bash
# Builds the libFuzzer target of the HTTP/2 frame reader and HPACK (server and client sessions) with
# clang (address and undefined-behaviour sanitizers, leak checks) and runs it for SECONDS (default 20).
# Long runs: tests/http/fuzz/run.sh 600   (10 CPU-minutes)
# Only the panic routines of the system layer are linked: its other sources use std::expected,
# which libstdc++ 12 offers to no clang of Debian 12 (they claim C++20 concepts as 201907).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-20}
cxx=${KIV_FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "$cxx is needed (scripts/setup installs clang)" >&2; exit 1; }
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -iquote "$root/src")

out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-h2-fuzz-XXXXXX)}
[ -n "${KIV_FUZZ_DIR:-}" ] || trap 'rm -rf "$out"' EXIT
mkdir -p "$out/obj"
for source in "$here/h2_frame_parser_fuzz.cpp" "$root/src/proto/h2/h2_frame_parser.cpp" "$root/src/proto/h2/hpack.cpp" \
              "$root/src/proto/h2/hpack_codec.cpp" "$root/src/base/panic.cpp"; do
  "$cxx" "${flags[@]}" -c "$source" -o "$out/obj/$(basename "$source" .cpp).o" &
done
wait_all() { local failed=0 job; for job in $(jobs -p); do wait "$job" || failed=1; done; return $failed; }
wait_all || { echo "building the HTTP/2 fuzz target failed" >&2; exit 1; }
"$cxx" -fsanitize=fuzzer,address,undefined "$out"/obj/*.o -o "$out/h2_frame_parser_fuzz"

# Seeds: a padding byte, a count of handler action bytes and those bytes, then a run of frames
# (length, type, flags, stream) a peer could send after the preface.
corpus=$out/h2_frame_parser_fuzz.corpus
mkdir -p "$corpus"
seed() { printf "\\0\\0$2" > "$corpus/$1"; }
acted() { printf "\\0$2" > "$corpus/$1"; }
settings='\0\0\x0c\x04\0\0\0\0\0\0\x01\0\0\x10\0\0\x04\0\0\xff\xff'
request_headers='\0\0\x0e\x01\x05\0\0\0\x01\x82\x84\x86\x41\x09localhost'
seed settings "$settings\0\0\0\x04\x01\0\0\0\0"
seed request "$settings$request_headers"
seed request_body "$settings\0\0\x03\x01\x04\0\0\0\x01\x83\x84\x86\0\0\x05\0\x01\0\0\0\x01hello\0\0\x02\x01\x05\0\0\0\x01\x40\0"
seed padded_priority "\0\0\x0a\x01\x2d\0\0\0\x03\x02\0\0\0\x01\x10\x82\x84\x86\0\0"
seed continuation "\0\0\x02\x01\x01\0\0\0\x01\x82\x84\0\0\x01\x09\x04\0\0\0\x01\x86"
seed response "$settings\0\0\x01\x01\x04\0\0\0\x01\x88\0\0\x02\0\x01\0\0\0\x01ok"
seed control "\0\0\x08\x06\0\0\0\0\0abcdefgh\0\0\x04\x08\0\0\0\0\0\0\0\xff\xff\0\0\x04\x03\0\0\0\0\x01\0\0\0\x08\0\0\x05\x02\0\0\0\0\x03\0\0\0\x01\x10"
seed goaway "$request_headers\0\0\x08\x07\0\0\0\0\0\0\0\0\x01\0\0\0\x02"
seed dynamic_table "\0\0\x14\x01\x05\0\0\0\x01\x82\x84\x86\x40\x03abc\x03xyz\x3f\xe1\x1f\xbe\0\0\x02\x01\x05\0\0\0\x03\x82\xbe"
# answered with headers, body, trailers; reset; pushed; settings, ping and teardown mid-read
acted answer_trailers "\x06\x01\x08\x02\x40\x17\x01$settings$request_headers"
acted reset_queued "\x05\x03\x10\x04\x08\x06$settings\0\0\x03\x01\x04\0\0\0\x01\x83\x84\x86\0\0\x05\0\x01\0\0\0\x01hello"
acted push_abort "\x04\x18\x05\x0b\x0d$settings$request_headers"
acted settings_teardown "\x08\x09\x02\x00\x05\x02\x0e\x1e\x0f$settings$request_headers"

status=0
if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 ./h2_frame_parser_fuzz -max_total_time="$seconds" -timeout=10 -max_len=8192 \
      -print_final_stats=1 h2_frame_parser_fuzz.corpus > h2_frame_parser_fuzz.log 2>&1); then
  echo "h2_frame_parser_fuzz: failed, see $out/h2_frame_parser_fuzz.log" >&2
  tail -40 "$out/h2_frame_parser_fuzz.log" >&2
  trap - EXIT
  status=1
else
  echo "h2_frame_parser_fuzz ($cxx): $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/h2_frame_parser_fuzz.log" | grep -o '[0-9]*$') runs in ${seconds}s, no finding"
fi
exit $status
