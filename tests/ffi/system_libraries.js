// The system's own libraries through kiv:ffi: libc, libm, libz and libsqlite3, pointers both ways,
// a struct through a buffer, C strings both ways, a script comparator called by qsort.
import { dlopen, JSCallback, CString, ptr, read, FFIType, suffix } from "kiv:ffi";

const libc = dlopen("libc.so.6", {
  strlen: { args: ["ptr"], returns: "usize" },
  abs: { args: ["i32"], returns: "i32" },
  labs: { args: ["i64"], returns: "i64" },
  getenv: { args: ["cstring"], returns: "cstring" },
  qsort: { args: ["ptr", "usize", "usize", "function"], returns: "void" },
  gmtime_r: { args: ["ptr", "ptr"], returns: "ptr" },
  snprintf: { args: ["ptr", "usize", "cstring", "i32"], returns: "i32" },
  getpid: { returns: "i32" },
});
const c = libc.symbols;
console.log("strlen", c.strlen(Buffer.from("hello\0")), "abs", c.abs(-42), c.abs(7), "labs", c.labs(-(2n ** 40n)));
console.log("getpid", c.getpid() === process.pid, c.getpid.native === c.getpid, typeof c.strlen.ptr, c.strlen.name);
const path = c.getenv(Buffer.from("FFI_TEST_VALUE\0"));
console.log("getenv", path instanceof CString, `${path}`, path.length, typeof path.ptr, `[${c.getenv(Buffer.from("FFI_TEST_UNSET\0"))}]`);

// qsort with a script comparator reading the two int32 elements through their addresses.
const numbers = new Int32Array([42, -7, 19, 0, 3, -100, 8]);
const compare = new JSCallback((a, b) => read.i32(a) - read.i32(b), { args: ["ptr", "ptr"], returns: "i32" });
c.qsort(numbers, numbers.length, 4, compare);
console.log("qsort", numbers.join(" "), compare.threadsafe, compare.ptr > 0);
compare.close();
console.log("closed", compare.ptr, 1 + compare);

// A struct tm filled by gmtime_r in a buffer: year, month day and hour read at their offsets.
const seconds = new BigInt64Array([86400n * 365n + 3600n * 5n]);
const tm = new Uint8Array(64);
const tmAddress = ptr(tm);
const returned = c.gmtime_r(seconds, tm);
const view = new DataView(tm.buffer);
console.log("gmtime_r", returned === tmAddress, view.getInt32(20, true) + 1900, view.getInt32(12, true), view.getInt32(8, true));

// A C string written by C into script memory.
const out = new Uint8Array(32);
const written = c.snprintf(out, out.length, Buffer.from("n=%d\0"), 1234);
console.log("snprintf", written, new CString(ptr(out)) + "", Buffer.from(out.subarray(0, written)).toString());

const libm = dlopen("libm.so.6", { cos: { args: ["f64"], returns: "f64" }, pow: { args: ["double", "double"], returns: "double" }, sqrtf: { args: ["f32"], returns: "f32" } });
console.log("libm", libm.symbols.cos(0), libm.symbols.cos(Math.PI), libm.symbols.pow(2, 10), libm.symbols.pow(2.5, 2), libm.symbols.sqrtf(2));
libm.close();
libm.close();

const libz = dlopen("libz.so.1", {
  crc32: { args: ["u64", "ptr", "u32"], returns: "u64_fast" },
  compressBound: { args: ["u64"], returns: "u64" },
  zlibVersion: { returns: "cstring" },
});
const text = Buffer.from("hello world");
console.log("libz", libz.symbols.crc32(0, text, text.length), libz.symbols.compressBound(1000), /^\d+\.\d+/.test(libz.symbols.zlibVersion()));

// SQLite through pointers: the database handle comes back through an out-parameter, rows through a
// callback that reads C string arrays.
const sqlite = dlopen("libsqlite3.so.0", {
  sqlite3_libversion: { returns: "cstring" },
  sqlite3_open: { args: ["cstring", "ptr"], returns: "i32" },
  sqlite3_exec: { args: ["ptr", "cstring", "function", "ptr", "ptr"], returns: "i32" },
  sqlite3_close: { args: ["ptr"], returns: "i32" },
  sqlite3_errmsg: { args: ["ptr"], returns: "cstring" },
});
const s = sqlite.symbols;
console.log("sqlite version", /^3\.\d+\.\d+$/.test(s.sqlite3_libversion().toString()));
const handle = new BigUint64Array(1);
console.log("open", s.sqlite3_open(Buffer.from(":memory:\0"), handle), handle[0] > 0n);
const db = Number(handle[0]);
const sql = (text) => Buffer.from(text + "\0");
const rows = [];
const onRow = new JSCallback((_, count, values, names) => {
  const row = {};
  for (let i = 0; i < count; i++) row[new CString(read.ptr(names, i * 8))] = new CString(read.ptr(values, i * 8)).toString();
  rows.push(row);
  return 0;
}, { args: ["ptr", "i32", "ptr", "ptr"], returns: "i32" });
console.log("exec", s.sqlite3_exec(db, sql("create table t(a integer, b text); insert into t values (1, 'one'), (2, 'two');"), 0, null, null));
console.log("select", s.sqlite3_exec(db, sql("select a, b from t order by a desc"), onRow, null, null), JSON.stringify(rows));
console.log("bad sql", s.sqlite3_exec(db, sql("select nope from nowhere"), 0, null, null), `${s.sqlite3_errmsg(db)}`);
console.log("close", s.sqlite3_close(db));
onRow.close();
const viaUrl = dlopen(new URL("file:///lib/x86_64-linux-gnu/libc.so.6"), { abs: { args: ["i32"], returns: "i32" } });
const viaText = dlopen("file:///lib/x86_64-linux-gnu/libc.so.6", { abs: { args: ["i32"], returns: "i32" } });
console.log("file URLs", viaUrl.symbols.abs(-3), viaText.symbols.abs.name);
console.log("types", FFIType.i8, FFIType["char*"], FFIType[17], FFIType[20], FFIType.buffer, FFIType.usize, suffix);
