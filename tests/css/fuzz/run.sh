#!/usr/bin/env bash
# Builds the libFuzzer target of the style-sheet core (css_fuzz.cpp) with clang (address and
# undefined-behaviour sanitizers, leak checks), seeds it from the css-parsing-tests and
# css-tokenizer-tests inputs of ../shared/fixtures, and runs it for SECONDS (default 20) in two
# forked workers. Ten CPU-minutes, as run before each release of the readers:
#   KIV_FUZZ_CXX=clang++-19 KIV_FUZZ_DIR=/tmp/css-fuzz tests/css/fuzz/run.sh 300
# which runs
#   css_fuzz -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time=300
#            -timeout=2 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus seeds
# (the timeout of 2 s per input catches super-linear readers; findings land in $KIV_FUZZ_DIR as
# crash-*, timeout-* and oom-* files). Replay one: $KIV_FUZZ_DIR/css_fuzz <file>.
# libstdc++ 12's <expected> needs the concepts of clang 16 or later (Debian 12: clang-19 and
# libclang-rt-19-dev). The arena is malloc_arena.cpp's, so the address checks see each block.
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

out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-css-fuzz-XXXXXX)}
[ -n "${KIV_FUZZ_DIR:-}" ] || trap 'rm -rf "$out"' EXIT
mkdir -p "$out/obj"
# The core and what it calls of base (the UTF-8 encoder and its text kernels); the Markdown fuzz
# target's stand-in puts mimalloc over malloc.
sources=("$here/css_fuzz.cpp" "$here/malloc_arena.cpp" "$root/tests/markdown/fuzz/mimalloc_over_malloc.cpp")
for name in panic cpu_features fmt format_sink byte_list strings base64 simdutf simd_kernels simd_strings identifier identifier_tables identifier_unicode text_helpers text_encoding text_convert; do sources+=("$root/src/base/$name.cpp"); done
sources+=($(find "$root/src/css" -name '*.cpp' -not -path '*/script/*'))
for source in "${sources[@]}"; do
  "$cxx" "${flags[@]}" -c "$source" -o "$out/obj/$(echo "${source#$root/}" | tr / _).o" &
  while [ "$(jobs -pr | wc -l)" -ge 3 ]; do wait -n; done
done
wait_all() { local failed=0 job; for job in $(jobs -p); do wait "$job" || failed=1; done; return $failed; }
wait_all || { echo "building the style-sheet fuzz target failed" >&2; exit 1; }
"$cxx" -fsanitize=fuzzer,address,undefined "$out"/obj/*.o -o "$out/css_fuzz"

# Seeds: every input string of the parsing tables, every tokenizer source and every row of our rule tables.
mkdir -p "$out/seeds" "$out/corpus"
python3 - "$fixtures" "$out/seeds" "$root/tests/css" <<'PY'
import json, os, pathlib, sys
fixtures, seeds = pathlib.Path(sys.argv[1]), sys.argv[2]
n = 0
def seed(data):
    global n
    with open(os.path.join(seeds, str(n)), "wb") as f:
        f.write(data)
    n += 1
for table in sorted((fixtures / "css-parsing-tests").glob("*.json")):
    rows = json.loads(table.read_text())
    for row in rows[0::2]:
        if isinstance(row, str):
            seed(row.encode("utf-8", "surrogatepass"))
        elif isinstance(row, dict) and "css_bytes" in row:
            seed(row["css_bytes"].encode("latin-1", "replace"))
for source in sorted((fixtures / "css-tokenizer-tests" / "tests").rglob("source.css")):
    seed(source.read_bytes())
# The rule tables name the properties each handler takes, which random bytes seldom spell.
for table in sorted(pathlib.Path(sys.argv[3]).glob("*_cases.txt")):
    for line in table.read_bytes().splitlines():
        if line and not line.startswith(b"#"):
            seed(line)
PY

status=0
if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 ./css_fuzz -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus seeds > css_fuzz.log 2>&1); then
  status=1
fi
findings=$(ls "$out" | grep -cE '^(crash|timeout|oom|leak)-' || true)
tail -5 "$out/css_fuzz.log"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "css_fuzz: $findings findings in $out (log: $out/css_fuzz.log)" >&2
  trap - EXIT
  exit 1
fi
echo "css_fuzz ($cxx): ${seconds}s in two workers, no finding"
