#!/usr/bin/env bash
# Builds the libFuzzer target of the Markdown parser and renderers (markdown_fuzz.cpp) with clang
# (address and undefined-behaviour sanitizers, leak checks), seeds it with the CommonMark examples
# of ../shared/fixtures under several switch prefixes, and runs it for SECONDS (default 20) in two
# forked workers. Ten CPU-minutes, as run before each release of the parser:
#   KIV_FUZZ_CXX=clang++-19 KIV_FUZZ_DIR=/tmp/markdown-fuzz tests/markdown/fuzz/run.sh 300
# which runs
#   markdown_fuzz -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time=300
#                 -timeout=2 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus seeds
# (the timeout of 2 s per input catches super-linear passes; findings land in $KIV_FUZZ_DIR as
# crash-*, timeout-* and oom-* files). Replay one: $KIV_FUZZ_DIR/markdown_fuzz <file>.
# libstdc++ 12's <expected> needs the concepts of clang 16 or later (Debian 12: clang-19 and
# libclang-rt-19-dev). mimalloc_over_malloc.cpp stands in for mimalloc, so the address checks see
# each block of the output lists; the real mimalloc.h of scripts/setup's cache declares it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
fixtures=${KIV_FIXTURES_DIR:-$(cd "$root/../.." && pwd)/shared/fixtures}
seconds=${1:-20}
cxx=${KIV_FUZZ_CXX:-clang++-19}
command -v "$cxx" >/dev/null || { echo "$cxx is needed (apt-get install clang-19 libclang-rt-19-dev)" >&2; exit 1; }
mimalloc_include=$(ls -d "${XDG_CACHE_HOME:-$HOME/.cache}"/kiv/mimalloc/*/include 2>/dev/null | head -1)
[ -n "$mimalloc_include" ] || { echo "mimalloc.h not found: run scripts/setup" >&2; exit 1; }
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -iquote "$root/src" -isystem "$mimalloc_include")

out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-markdown-fuzz-XXXXXX)}
[ -n "${KIV_FUZZ_DIR:-}" ] || trap 'rm -rf "$out"' EXIT
mkdir -p "$out/obj"
# The parser, the renderers and what they call of the code highlighter and the text kernels.
base=(panic fmt byte_list strings simdutf simd_kernels simd_strings identifier identifier_tables identifier_unicode
      text_helpers text_encoding text_convert terminal_width terminal_width_tables)
sources=("$here/markdown_fuzz.cpp" "$here/mimalloc_over_malloc.cpp" "$root"/src/markdown/*.cpp
         "$root/src/toolchain/highlighter.cpp" "$root/src/toolchain/secret_redaction.cpp" "$root"/src/base/terminal_text_*.cpp
         "$root/src/base/base64.cpp" "$root/src/sys/path.cpp" "$root/src/sys/path_buffer.cpp" "$root/src/sys/huge_pages.cpp")
for name in "${base[@]}"; do sources+=("$root/src/base/$name.cpp"); done
for source in "${sources[@]}"; do
  "$cxx" "${flags[@]}" -c "$source" -o "$out/obj/$(echo "${source#$root/}" | tr / _).o" &
  while [ "$(jobs -pr | wc -l)" -ge 4 ]; do wait -n; done
done
wait_all() { local failed=0 job; for job in $(jobs -p); do wait "$job" || failed=1; done; return $failed; }
wait_all || { echo "building the Markdown fuzz target failed" >&2; exit 1; }
"$cxx" -fsanitize=fuzzer,address,undefined "$out"/obj/*.o -o "$out/markdown_fuzz"

# Seeds: each example under four switch prefixes (none; every extension; the parser switches
# that turn blocks off; everything with a narrow coloured terminal).
mkdir -p "$out/seeds" "$out/corpus"
python3 - "$fixtures/commonmark/spec.json" "$out/seeds" <<'PY'
import json, os, sys
examples, seeds = json.load(open(sys.argv[1])), sys.argv[2]
prefixes = [b"\0\0\0\x50", b"\xff\x07\x00\x50", b"\x00\xe8\x00\x00", b"\xff\xff\x3f\x14"]
for example in examples:
    for k, prefix in enumerate(prefixes):
        with open(os.path.join(seeds, f"{example['example']}-{k}"), "wb") as f:
            f.write(prefix + example["markdown"].encode())
PY

status=0
if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 ./markdown_fuzz -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus seeds > markdown_fuzz.log 2>&1); then
  status=1
fi
findings=$(ls "$out" | grep -cE '^(crash|timeout|oom|leak)-' || true)
tail -5 "$out/markdown_fuzz.log"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "markdown_fuzz: $findings findings in $out (log: $out/markdown_fuzz.log)" >&2
  trap - EXIT
  exit 1
fi
echo "markdown_fuzz ($cxx): ${seconds}s in two workers, no finding"
