// cc compiles fixtures/helpers.c in memory; its functions check the conversions of every type,
// a struct written by C and read by script, callbacks on this thread and from another thread.
import { cc, JSCallback, CString, ptr, read, linkSymbols, CFunction, toArrayBuffer } from "kiv:ffi";

const lib = cc({
  source: import.meta.dir + "/fixtures/helpers.c",
  library: ["pthread"],
  define: { SCALE: "3" },
  symbols: {
    add: { args: ["i32", "i32"], returns: "i32" },
    echo_i16: { args: ["i16"], returns: "i32" },
    echo_u8: { args: ["u8"], returns: "i32" },
    echo_u32: { args: ["u32"], returns: "u32" },
    echo_u16: { args: ["u16"], returns: "u16" },
    sum_u16: { args: ["uint16_t", "u16"], returns: "u16" },
    echo_isize: { args: ["isize"], returns: "isize" },
    apply_isize: { args: ["function", "isize"], returns: "isize" },
    echo_i64: { args: ["i64"], returns: "i64" },
    echo_u64: { args: ["u64"], returns: "u64" },
    echo_i64_fast: { args: ["i64_fast"], returns: "i64_fast" },
    echo_u64_fast: { args: ["u64_fast"], returns: "u64_fast" },
    half: { args: ["f64"], returns: "f64" },
    third: { args: ["f32"], returns: "f32" },
    negate: { args: ["bool"], returns: "bool" },
    next_char: { args: ["char"], returns: "char" },
    scaled: { returns: "i64" },
    fill_point: { args: ["ptr", "i32", "i32"] },
    manhattan: { args: ["buffer"], returns: "i32" },
    greeting: { returns: "cstring" },
    byte_count: { args: ["cstring"], returns: "usize" },
    apply_twice: { args: ["function", "i32"], returns: "i32" },
    apply_mixed: { args: ["callback", "i32"], returns: "f64" },
    shout: { args: ["cstring"] },
    notify_from_thread: { args: ["fn"], returns: "i32" },
    sum10: { args: ["i32", "i32", "i32", "i32", "i32", "i32", "i32", "i32", "i32", "i8"], returns: "i32" },
  },
});
const f = lib.symbols;
const show = (...values) => values.map((v) => (typeof v === "bigint" ? `${v}n` : Object.is(v, -0) ? "-0" : String(v))).join(" ");
console.log("int", show(f.add(2, 3), f.add(2147483647, 1), f.add(1.9, "4")), "lengths", show(f.add.length, f.sum10.length, f.sum10(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)));
console.log("i16", show(f.echo_i16(40000), f.echo_i16(-40000), f.echo_i16(-5)), "u8", show(f.echo_u8(300), f.echo_u8(-3), f.echo_u8(200)));
console.log("u32", show(f.echo_u32(2 ** 32), f.echo_u32(2147483648), f.echo_u32(-1), f.echo_u32(7)));
console.log("u16", show(f.echo_u16(65535), f.echo_u16(65536), f.echo_u16(-1), f.echo_u16(513), f.echo_u16(7n), f.sum_u16(65535, 1), f.sum_u16(40000, 30000)));
const widen = new JSCallback((v, w) => v * 2n + BigInt(w), { args: ["isize", "u16"], returns: "isize" });
console.log("isize", show(f.echo_isize(-5), f.echo_isize(2n ** 62n), f.echo_isize(-(2n ** 63n)), f.echo_isize(2n ** 63n), f.apply_isize(widen, -40n)));
console.log("i64", show(f.echo_i64(-5), f.echo_i64(2n ** 62n), f.echo_i64(-(2n ** 63n)), f.echo_i64("12")));
console.log("u64", show(f.echo_u64(-5), f.echo_u64(2n ** 64n - 1n), f.echo_u64(2 ** 40)));
console.log("i64_fast", show(f.echo_i64_fast(2 ** 53 - 1), f.echo_i64_fast(2n ** 60n), f.echo_i64_fast(-3), f.echo_i64_fast(5n)));
console.log("u64_fast", show(f.echo_u64_fast(2 ** 53 - 1), f.echo_u64_fast(2 ** 53 - 2), f.echo_u64_fast(2147483648), f.echo_u64_fast(-9)));
console.log("float", show(f.half(3), f.half(-0.5), f.half(NaN), f.third(1), f.third(3n ? 3 : 0)));
console.log("bool", show(f.negate(true), f.negate(""), f.negate(1)), "char", show(f.next_char(64)), "scaled", show(f.scaled()));

// A struct written by C into script memory, read back field by field, and handed back to C.
const point = new Uint8Array(24);
f.fill_point(point, -3, 4);
const at = ptr(point);
console.log("struct", read.i32(at), read.i32(at, 4), read.f64(at, 8), `${new CString(read.ptr(at, 16))}`, f.manhattan(point));
console.log("cstring", `${f.greeting()}`, f.greeting().length, f.byte_count(Buffer.from("four\0")));
f.shout(Buffer.from("printed and flushed\0"));

const square = new JSCallback((x) => x * x, { args: ["i32"], returns: "i32" });
const mixed = new JSCallback((a, b, c) => a + b + Number(c) / 2 ** 40, { args: ["i32", "f64", "i64"], returns: "f64" });
console.log("callbacks", f.apply_twice(square, 3), f.apply_twice(square.ptr, 2), f.apply_mixed(mixed, 4));
const thrower = new JSCallback(() => { throw new Error("from the callback"); }, { args: ["i32"], returns: "i32" });
try {
  f.apply_twice(thrower, 1);
  console.log("no throw");
} catch (e) {
  console.log("callback threw:", e.message);
}

// linkSymbols and CFunction over addresses the compilation gave.
const linked = linkSymbols({ sum: { ptr: f.add.ptr, args: ["i32", "i32"], returns: "i32" } });
const cf = CFunction({ ptr: f.add.ptr, args: ["i32", "i32"], returns: "i32" });
console.log("linked", linked.symbols.sum(40, 2), cf(1, 2), cf.name);
cf.close();
cf.close();

// A thread-safe callback called from another thread: C returns before the script runs; the calls
// arrive on this thread, in order.
const seen = [];
let notify;
const done = new Promise((resolve) => {
  notify = new JSCallback((i, d) => {
    seen.push(`${i}:${d}`);
    if (seen.length === 3) resolve();
  }, { args: ["i32", "f64"], threadsafe: true });
});
console.log("thread started", f.notify_from_thread(notify), notify.threadsafe, seen.length);
await done;
console.log("thread calls", seen.join(" "));
notify.close();
lib.close();

const napi = cc({ source: import.meta.dir + "/fixtures/napi_values.c", symbols: {
  type_of: { args: ["napi_env", "napi_value"], returns: "napi_value" },
  plus_one: { args: ["napi_env", "napi_value"], returns: "f64" },
} });
console.log("napi", napi.symbols.type_of(null, "text"), napi.symbols.type_of(null, {}), napi.symbols.type_of(null, 5), napi.symbols.plus_one(null, 41.5));
