// A render that runs out of memory throws the engine's out-of-memory error and the process goes on
// serving. The address space is capped just above what the process holds once the document is
// made, with room for the document's join buffer and a first reservation, not for its HTML
// (each quote becomes six bytes).
const fs = require("fs");
const { dlopen, FFIType, ptr } = require("kiv:ffi");
const libc = dlopen("libc.so.6", { setrlimit: { args: [FFIType.i32, FFIType.ptr], returns: FFIType.i32 } });
const RLIMIT_AS = 9;

const document = Buffer.alloc(32 << 20, '"');
const held = Number(fs.readFileSync("/proc/self/status", "utf8").match(/VmSize:\s+(\d+)/)[1]) * 1024;
const cap = BigInt(held + (128 << 20));
console.log("capped:", libc.symbols.setrlimit(RLIMIT_AS, ptr(new BigUint64Array([cap, cap]))) === 0);

for (let round = 0; round < 2; round++) {
  try {
    Kiv.markdown.html(document);
    console.log("rendered");
  } catch (error) {
    console.log(error.name + ": " + error.message);
  }
  console.log(Kiv.markdown.html("# still *serving*").trim());
  console.log(JSON.stringify(Kiv.markdown.ansi("**bold**", { colors: false }).trim()));
  console.log(Kiv.markdown.render("- a\n- b", { listItem: (children) => `[${children}]` }));
}
