// Functions of a closed library, compiled state or linked address throw instead of entering freed
// code, however they were kept (the script wrapper, `native`, a function without arguments).
import { dlopen, cc, linkSymbols, CFunction } from "kiv:ffi";

function attempt(label, call) {
  try {
    console.log(label, "->", call());
  } catch (error) {
    console.log(label, "throws", error.constructor.name, error.message);
  }
}

const libc = dlopen("libc.so.6", {
  abs: { args: ["i32"], returns: "i32" },
  getpid: { returns: "i32" },
});
const { abs, getpid } = libc.symbols;
const absNative = abs.native;
const linked = linkSymbols({ abs: { ptr: abs.ptr, args: ["i32"], returns: "i32" } });
const linkedAbs = linked.symbols.abs;
const cf = CFunction({ ptr: abs.ptr, args: ["i32"], returns: "i32" });
const compiled = cc({
  source: process.argv[2],
  symbols: { twice: { args: ["i32"], returns: "i32" }, seven: { returns: "i32" } },
});
const { twice, seven } = compiled.symbols;
attempt("open", () => [abs(-3), absNative(-4), getpid() === process.pid, linkedAbs(-5), cf(-6), twice(21), seven()].join(" "));

// Hot call sites, linked to the functions by the optimising tiers before the close.
function hot(f, n) {
  let sum = 0;
  for (let i = 0; i < n; i++) sum += f(-1);
  return sum;
}
attempt("hot", () => [hot(abs, 200000), hot(absNative, 200000), hot(twice, 200000)].join(" "));

libc.close();
libc.close();
linked.close();
cf.close();
compiled.close();
const cases = [
  ["dlopen wrapper", () => abs(-3)],
  ["dlopen native", () => absNative(-3)],
  ["dlopen no arguments", () => getpid()],
  ["linkSymbols", () => linkedAbs(-3)],
  ["CFunction", () => cf(-3)],
  ["cc wrapper", () => twice(2)],
  ["cc no arguments", () => seven()],
  ["hot wrapper", () => hot(abs, 10)],
  ["hot native", () => hot(absNative, 10)],
  ["hot cc", () => hot(twice, 10)],
];
for (const [label, call] of cases) attempt(label, call);

// Collections after closing: the functions still held keep throwing; the dropped ones free their
// code, and fresh libraries opened meanwhile work.
let sum = 0;
for (let i = 0; i < 200; i++) {
  const again = dlopen("libc.so.6", { abs: { args: ["i32"], returns: "i32" } });
  sum += again.symbols.abs(-i);
  again.close();
  if (i % 50 === 0) gc();
}
gc();
attempt("reopened", () => sum);
attempt("after collections", () => twice(2));
attempt("still closed", () => getpid());
