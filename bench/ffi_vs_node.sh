#!/usr/bin/env bash
# 10,000,000 calls of a C function adding two integers: through kiv:ffi under kiv, through a
# Node-API addon under node (compiled here with g++ against node's headers) and through koffi
# under node (scripts/setup installs it with the npm tools). Nanoseconds per call, the best of
# ROUNDS rounds (default 3), and the ratios.
# Usage: bench/ffi_vs_node.sh [path to kiv]   (default: build/kiv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node g++ cc
bench_kiv "${1:-}"
bench_work
calls=${CALLS:-10000000}
rounds=${ROUNDS:-3}

headers=""
for dir in /usr/include/node "$HOME"/.cache/node-gyp/*/include/node; do
  [ -f "$dir/node_api.h" ] && { headers=$dir; break; }
done
[ -n "$headers" ] || { echo "node's headers (node_api.h) are missing" >&2; exit 1; }
tools=$(sed -n 's/^KIV_NPM_TOOLS_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt" 2>/dev/null || true)
koffi_dir=""
[ -n "$tools" ] && [ -d "$tools/node_modules/koffi" ] && koffi_dir=$tools/node_modules

cat > "$work/add.c" <<'C'
int add(int a, int b) { return a + b; }
C
cc -shared -fPIC -O2 -o "$work/libadd.so" "$work/add.c"

cat > "$work/addon.cc" <<'CC'
#include <node_api.h>
static int add(int a, int b) { return a + b; }
static napi_value Add(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  int32_t a = 0, b = 0;
  napi_get_value_int32(env, argv[0], &a);
  napi_get_value_int32(env, argv[1], &b);
  napi_value result;
  napi_create_int32(env, add(a, b), &result);
  return result;
}
NAPI_MODULE_INIT() {
  napi_value fn;
  napi_create_function(env, "add", NAPI_AUTO_LENGTH, Add, nullptr, &fn);
  napi_set_named_property(env, exports, "add", fn);
  return exports;
}
CC
g++ -shared -fPIC -O2 -I"$headers" -o "$work/addon.node" "$work/addon.cc"

# Each script times the loop itself (after a warm-up) and prints nanoseconds per call.
loop='
let sum = 0;
for (let i = 0; i < 200000; i++) sum += add(i, 1);
const start = process.hrtime.bigint();
for (let i = 0; i < CALLS; i++) sum += add(i, 1);
const ns = Number(process.hrtime.bigint() - start) / CALLS;
if (sum === 0) console.log("unreachable");
console.log(ns.toFixed(2));'
{
  echo 'import { dlopen } from "kiv:ffi";'
  echo "const { symbols: { add } } = dlopen(\"$work/libadd.so\", { add: { args: [\"i32\", \"i32\"], returns: \"i32\" } });"
  echo "const CALLS = $calls;$loop"
} > "$work/kiv_ffi.mjs"
{
  echo 'import { createRequire } from "node:module";'
  echo "const { add } = createRequire(import.meta.url)(\"$work/addon.node\");"
  echo "const CALLS = $calls;$loop"
} > "$work/node_napi.mjs"
if [ -n "$koffi_dir" ]; then
  {
    echo 'import { createRequire } from "node:module";'
    echo "const koffi = createRequire(import.meta.url)(\"$koffi_dir/koffi\");"
    echo "const add = koffi.load(\"$work/libadd.so\").func(\"int add(int a, int b)\");"
    echo "const CALLS = $calls;$loop"
  } > "$work/node_koffi.mjs"
fi

best() { # <command...>: the smallest of $rounds runs
  local result="" value _
  for _ in $(seq "$rounds"); do
    value=$("$@")
    if [ -z "$result" ] || python3 -c "import sys; sys.exit(0 if float('$value') < float('$result') else 1)"; then
      result=$value
    fi
  done
  echo "$result"
}
kiv_ns=$(best "$kiv" "$work/kiv_ffi.mjs")
napi_ns=$(best node "$work/node_napi.mjs")
koffi_ns=""
[ -f "$work/node_koffi.mjs" ] && koffi_ns=$(best node "$work/node_koffi.mjs")

printf '%s calls of add(i32, i32), ns per call (best of %s), load %s\n' "$calls" "$rounds" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  %-26s %8s\n' "kiv (kiv:ffi)" "$kiv_ns" "node (Node-API addon)" "$napi_ns"
if [ -n "$koffi_ns" ]; then
  printf '  %-26s %8s\n' "node (koffi)" "$koffi_ns"
else
  echo "  node (koffi): koffi is not installed (scripts/setup installs it)"
fi
bench_row "add(i32, i32): kiv:ffi against a Node-API addon" "$kiv_ns" "$napi_ns" ns "node, Node-API"
if [ -n "$koffi_ns" ]; then bench_row "add(i32, i32): kiv:ffi against koffi" "$kiv_ns" "$koffi_ns" ns "node, koffi"; fi
python3 - "$kiv_ns" "$napi_ns" "${koffi_ns:-0}" <<'PY'
import sys
kiv, napi, koffi = (float(v) for v in sys.argv[1:])
print(f"  Node-API addon / kiv:ffi: {napi / kiv:.2f}x")
if koffi:
    print(f"  koffi / kiv:ffi:          {koffi / kiv:.2f}x")
PY
