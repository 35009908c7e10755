#!/usr/bin/env bash
# Builds the libFuzzer target of the image core (image_fuzz.cpp) with clang (address and
# undefined-behaviour sanitizers on our code; the codec libraries are Debian's static archives),
# seeds it with one small file per format and variant (fuzz_seeds.cpp), and runs it for SECONDS
# (default 20) in two forked workers:
#   KIV_FUZZ_DIR=/tmp/image-fuzz tests/image/fuzz/run.sh 300
# With KIV_FUZZ_DECODER=jpeg|png|webp|bmp|gif every input goes to that decoder alone.
# Findings land in $KIV_FUZZ_DIR as crash-*, timeout-* and oom-* files; replay one with
# $KIV_FUZZ_DIR/image_fuzz <file>.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-20}
cxx=${KIV_FUZZ_CXX:-clang++-19}
command -v "$cxx" >/dev/null || { echo "$cxx is needed (apt-get install clang-19 libclang-rt-19-dev)" >&2; exit 1; }
hwy_flags=$(pkg-config --cflags libhwy 2>/dev/null || true)
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -iquote "$root/src" $hwy_flags)
out=${KIV_FUZZ_DIR:-$(mktemp -d /tmp/kiv-image-fuzz-XXXXXX)}
[ -n "${KIV_FUZZ_DIR:-}" ] || trap 'rm -rf "$out"' EXIT
mkdir -p "$out/obj"
sources=("$here/image_fuzz.cpp" "$here/sys_stand_ins.cpp" "$root/src/base/simd_kernels.cpp" "$root/src/base/cpu_features.cpp")
sources+=($(find "$root/src/image" -maxdepth 1 -name '*.cpp'))
for source in "${sources[@]}"; do
  "$cxx" "${flags[@]}" -c "$source" -o "$out/obj/$(echo "${source#$root/}" | tr / _).o" &
  while [ "$(jobs -pr | wc -l)" -ge 4 ]; do wait -n; done
done
wait_all() { local failed=0 job; for job in $(jobs -p); do wait "$job" || failed=1; done; return $failed; }
wait_all || { echo "building the image fuzz target failed" >&2; exit 1; }
libs=(/usr/lib/x86_64-linux-gnu/{libwebpmux,libwebpdemux,libwebp,libpng16,libjpeg}.a -lz -lm -lpthread)
objects=$(ls "$out"/obj/*.o | grep -v fuzz_seeds)
"$cxx" -fsanitize=fuzzer,address,undefined $objects "${libs[@]}" -o "$out/image_fuzz"
# The seed writer links the codecs without the fuzzer's main.
"$cxx" "${flags[@]}" -c "$here/fuzz_seeds.cpp" -o "$out/fuzz_seeds.o"
"$cxx" "${flags[@]}" -c "$root/tests/image/image_test_support.cpp" -o "$out/test_support.o"
"$cxx" -fsanitize=address,undefined "$out/fuzz_seeds.o" "$out/test_support.o" $(echo "$objects" | grep -v image_fuzz.cpp.o) \
  "${libs[@]}" -o "$out/fuzz_seeds"
corpus=corpus${KIV_FUZZ_DECODER:+-$KIV_FUZZ_DECODER}
mkdir -p "$out/seeds" "$out/$corpus"
"$out/fuzz_seeds" "$out/seeds"
cd "$out"
./image_fuzz -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
  -timeout=5 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "$corpus" seeds
shopt -s nullglob
findings=(crash-* timeout-* oom-*)
echo "image fuzz: ${#findings[@]} findings in $out"
[ "${#findings[@]}" -eq 0 ]
