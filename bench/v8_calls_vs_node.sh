#!/usr/bin/env bash
# Calls into an addon built against Node's V8 headers, kiv against node in one run: 10,000,000
# calls of a function adding two numbers and of one returning a string, 1,000,000 objects made
# through v8::Object::New and 1,000,000 instances of an ObjectWrap class. Nanoseconds per
# operation, best of ROUNDS.
# Usage: bench/v8_calls_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3). Needs g++ and the V8 headers (/usr/include/node).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node g++
bench_kiv "${1:-}"
bench_work

cat > "$work/bench_addon.cc" <<'C'
#include <node.h>
#include <node_object_wrap.h>
using namespace v8;
static void Add(const FunctionCallbackInfo<Value>& args) {
  Local<Context> context = args.GetIsolate()->GetCurrentContext();
  args.GetReturnValue().Set(args[0]->NumberValue(context).FromJust() + args[1]->NumberValue(context).FromJust());
}
static void Text(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(String::NewFromUtf8(args.GetIsolate(), "a short string").ToLocalChecked());
}
static void MakeObject(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Object> result = Object::New(isolate);
  result->Set(isolate->GetCurrentContext(), String::NewFromUtf8Literal(isolate, "x"), Integer::New(isolate, 1)).Check();
  args.GetReturnValue().Set(result);
}
class Point : public node::ObjectWrap {
 public:
  static void New(const FunctionCallbackInfo<Value>& args) {
    (new Point())->Wrap(args.This());
  }
};
static void Init(Local<Object> exports, Local<Value>, Local<Context> context, void*) {
  Isolate* isolate = context->GetIsolate();
  NODE_SET_METHOD(exports, "add", Add);
  NODE_SET_METHOD(exports, "text", Text);
  NODE_SET_METHOD(exports, "object", MakeObject);
  Local<FunctionTemplate> point = FunctionTemplate::New(isolate, Point::New);
  point->InstanceTemplate()->SetInternalFieldCount(1);
  exports->Set(context, String::NewFromUtf8Literal(isolate, "Point"), point->GetFunction(context).ToLocalChecked()).Check();
}
NODE_MODULE_CONTEXT_AWARE(bench_addon, Init)
C
g++ -shared -fPIC -O2 -std=c++17 -I/usr/include/node -o "$work/bench_addon.node" "$work/bench_addon.cc"

bench_addon_calls_script "$work/v8.cjs" Object::New
bench_rows_vs_node "$work/v8.cjs" "V8-interface calls" ns 1
