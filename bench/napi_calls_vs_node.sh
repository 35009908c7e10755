#!/usr/bin/env bash
# Calls into a Node-API addon, kiv against node in one run: 10,000,000 calls of a function adding two
# numbers and of one returning a string, 1,000,000 objects made through napi_create_object and
# 1,000,000 instances of a class wrapping native state. Nanoseconds per operation, best of ROUNDS.
# Usage: bench/napi_calls_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3). Needs cc and the Node-API headers (/usr/include/node).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node cc
bench_kiv "${1:-}"
bench_work

cat > "$work/bench_addon.c" <<'C'
#include <node_api.h>
#include <stdlib.h>
static napi_value add(napi_env env, napi_callback_info info) {
  size_t argc = 2; napi_value argv[2], result; double a, b;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  napi_get_value_double(env, argv[0], &a);
  napi_get_value_double(env, argv[1], &b);
  napi_create_double(env, a + b, &result);
  return result;
}
static napi_value text(napi_env env, napi_callback_info info) {
  napi_value result;
  napi_create_string_utf8(env, "a short string", NAPI_AUTO_LENGTH, &result);
  return result;
}
static napi_value object(napi_env env, napi_callback_info info) {
  napi_value result, value;
  napi_create_object(env, &result);
  napi_create_int32(env, 1, &value);
  napi_set_named_property(env, result, "x", value);
  return result;
}
static void release(napi_env env, void* data, void* hint) { free(data); }
static napi_value point(napi_env env, napi_callback_info info) {
  napi_value self;
  napi_get_cb_info(env, info, NULL, NULL, &self, NULL);
  napi_wrap(env, self, malloc(16), release, NULL, NULL);
  return NULL;
}
NAPI_MODULE_INIT() {
  napi_property_descriptor members[] = {
    { "add", NULL, add, NULL, NULL, NULL, napi_default, NULL },
    { "text", NULL, text, NULL, NULL, NULL, napi_default, NULL },
    { "object", NULL, object, NULL, NULL, NULL, napi_default, NULL },
  };
  napi_define_properties(env, exports, 3, members);
  napi_value klass;
  napi_define_class(env, "Point", NAPI_AUTO_LENGTH, point, NULL, 0, NULL, &klass);
  napi_set_named_property(env, exports, "Point", klass);
  return exports;
}
C
cc -shared -fPIC -O2 -I/usr/include/node -o "$work/bench_addon.node" "$work/bench_addon.c"

bench_addon_calls_script "$work/napi.cjs" napi_create_object
bench_rows_vs_node "$work/napi.cjs" "Node-API calls" ns 1
