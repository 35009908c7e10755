// Functions made and dropped in a loop give their memory back when collected: CFunction (its
// wrapper code and its library record), and the functions of libraries that are never closed.
import { CFunction, dlopen, linkSymbols } from "kiv:ffi";

const count = Number(process.argv[2]);
const { symbols: libc } = dlopen("libc.so.6", { abs: { args: ["i32"], returns: "i32" } });
const address = libc.abs.ptr;

function grownMB(label, count, make) {
  let before = 0;
  let sum = 0;
  for (let i = 0; i < count; i++) {
    sum += make()(-1);
    if (i === count / 10) {
      gc();
      before = process.memoryUsage.rss();
    }
  }
  gc();
  const grown = (process.memoryUsage.rss() - before) / 1048576;
  console.log(label, sum === count, grown < 40 ? "flat" : `grew ${grown.toFixed(0)} MB`);
}

grownMB("CFunction", count, () => CFunction({ ptr: address, args: ["i32"], returns: "i32" }));
grownMB("linkSymbols never closed", count / 5, () => linkSymbols({ abs: { ptr: address, args: ["i32"], returns: "i32" } }).symbols.abs);
grownMB("dlopen never closed", count / 5, () => dlopen("libc.so.6", { abs: { args: ["i32"], returns: "i32" } }).symbols.abs);
// A function kept after its CFunction siblings went still works.
const kept = CFunction({ ptr: address, args: ["i32"], returns: "i32" });
gc();
console.log("kept", kept(-7));
