// Wrong declarations, wrong arguments and bad library paths: the errors each gives (thrown by the
// module, or returned by the natives the module passes through), never a crash.
import { dlopen, cc, JSCallback, linkSymbols, ptr, read, toArrayBuffer, toBuffer, CString, viewSource, native } from "kiv:ffi";

const describe = (e) => (e instanceof Error ? `${e.name}${e.code ? ` ${e.code}` : ""}: ${e.message.replaceAll(process.cwd(), "<cwd>")}` : `value ${typeof e}`);
const attempt = (label, f) => {
  try {
    const r = f();
    console.log(label, "->", r instanceof Error ? "returned " + describe(r) : r);
  } catch (e) {
    console.log(label, "!!", describe(e));
  }
};

attempt("missing library", () => dlopen("/nonexistent/libnothing.so", { a: {} }));
attempt("relative library", () => dlopen("nothing-here.so", { a: {} }).symbols);
attempt("missing symbol", () => dlopen("libc.so.6", { no_such_symbol_anywhere: {} }));
attempt("no symbols", () => dlopen("libc.so.6", {}));
attempt("empty path", () => dlopen("", { abs: {} }));
attempt("no argument", () => dlopen());
attempt("null path", () => dlopen(null, {}));
attempt("path only", () => dlopen("libc.so.6"));
attempt("symbols not object", () => dlopen("libc.so.6", 5));
attempt("declaration not object", () => dlopen("libc.so.6", { abs: 5 }));
attempt("unknown type", () => dlopen("libc.so.6", { abs: { args: ["Int"] } }));
attempt("unknown return", () => dlopen("libc.so.6", { abs: { returns: "integer" } }));
attempt("type 20", () => dlopen("libc.so.6", { abs: { args: [20] } }));
attempt("type -1", () => dlopen("libc.so.6", { abs: { returns: -1 } }));
attempt("args null", () => dlopen("libc.so.6", { abs: { args: null } }));
attempt("args hole", () => dlopen("libc.so.6", { abs: { args: [, "i32"] } }));
attempt("buffer return", () => dlopen("libc.so.6", { abs: { returns: "buffer" } }));
attempt("napi_env return", () => dlopen("libc.so.6", { abs: { returns: 18 } }));
attempt("number 19 arg", () => dlopen("libc.so.6", { abs: { args: [19], returns: "i32" } }));
attempt("buffer wrapper", () => typeof dlopen("libc.so.6", { strlen: { args: ["buffer"], returns: "usize" } }).symbols.strlen);
attempt("throwing getter", () => dlopen("libc.so.6", { abs: { get args() { throw new Error("getter"); } } }));

const libc = dlopen("libc.so.6", { strlen: { args: ["ptr"], returns: "usize" }, abs: { args: ["i32"], returns: "i32" }, memcmp: { args: ["buffer", "buffer", "usize"], returns: "i32" } });
attempt("string as pointer", () => libc.symbols.strlen("abc"));
attempt("object as pointer", () => libc.symbols.strlen({}));
attempt("array buffer as pointer", () => libc.symbols.strlen(new TextEncoder().encode("abcd\0").buffer));
attempt("number not a TypedArray", () => libc.symbols.memcmp(1, 2, 3));
attempt("memcmp", () => libc.symbols.memcmp(Buffer.from("ab"), Buffer.from("ab"), 2));

attempt("linkSymbols without ptr", () => linkSymbols({ f: { args: ["i32"] } }));
attempt("linkSymbols empty", () => linkSymbols({}));
attempt("threadsafe with result", () => new JSCallback(() => 1, { returns: "i32", threadsafe: true }));
attempt("callback not a function", () => new JSCallback(42, { args: [] }));
attempt("deprecated callback", () => native.callback());

const dir = process.env.TMPDIR_FOR_TEST;
await Kiv.write(dir + "/broken.c", "int broken(void) { return 1 +; }\n");
await Kiv.write(dir + "/fine.c", "int fine(void) { return 7; }\n");
attempt("cc syntax error", () => cc({ source: dir + "/broken.c", symbols: { broken: { returns: "i32" } } }));
attempt("cc missing symbol", () => cc({ source: dir + "/fine.c", symbols: { absent: { returns: "i32" } } }));
attempt("cc no source", () => cc({ symbols: { fine: {} } }));
attempt("cc not object", () => cc("x"));
attempt("cc symbols not object", () => cc({ source: dir + "/fine.c", symbols: 4 }));
attempt("cc fine", () => cc({ source: dir + "/fine.c", symbols: { fine: { returns: "i32" } } }).symbols.fine());

const bytes = new Uint8Array([97, 98, 99, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0]);
const at = ptr(bytes);
attempt("ptr end", () => ptr(bytes, 16) - at);
attempt("ptr beyond", () => ptr(bytes, 17));
attempt("ptr before", () => at - ptr(bytes, -4));
attempt("ptr empty", () => ptr(new Uint8Array(0)));
attempt("ptr object", () => ptr({}));
attempt("ptr none", () => ptr());
attempt("ptr bad offset", () => ptr(bytes, "1"));
attempt("read", () => [read.u8(at), read.u8(at, 0), read.u8(at, undefined), read.u32(at, 4), read.i32(at, 4), read.i64(at, 4), read.u16(at, 1)].join(" "));
attempt("read not a pointer", () => read.u8("8"));
attempt("CString", () => [new CString(at), new CString(at, 1), new CString(at, 0, 2), new CString(at, undefined, 2), new CString(0).length].join("|"));
attempt("CString zero length", () => String(new CString(at, 0, 0)));
attempt("native CString", () => toBuffer.length + " " + read.f64.length);
attempt("toArrayBuffer", () => new Uint8Array(toArrayBuffer(at, 1, 2)).join(","));
attempt("toArrayBuffer bad callback", () => toArrayBuffer(at, 0, 2, 0));
attempt("toArrayBuffer null callback", () => toArrayBuffer(at, 0, 2, null).byteLength);
attempt("toArrayBuffer no ptr", () => toArrayBuffer(0));
attempt("toBuffer", () => toBuffer(at, 0, 3).toString());
attempt("toBuffer missing", () => toBuffer());
attempt("viewSource", () => viewSource({ a: { args: ["f32"] }, b: {} }).length);
attempt("viewSource empty", () => viewSource({}).length);
attempt("viewSource callback", () => viewSource({ args: ["i32"], returns: "i32" }, true).split("\n")[0]);
