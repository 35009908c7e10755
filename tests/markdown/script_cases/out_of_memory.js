// A render that runs out of memory throws the engine's out-of-memory error and the process goes on
// serving. The address space is capped just above what the process holds once the inputs are
// made, with room for a document's join buffer and a first reservation, not for its output: the
// HTML of 32 MB of quotes (each becomes six bytes), or 64 paragraphs that a callback turns into
// 8 MB each.
const fs = require("fs");
const { dlopen, FFIType, ptr } = require("kiv:ffi");
const libc = dlopen("libc.so.6", { setrlimit: { args: [FFIType.i32, FFIType.ptr], returns: FFIType.i32 } });
const RLIMIT_AS = 9;

const quotes = Buffer.alloc(32 << 20, '"');
const chunk = Buffer.alloc(8 << 20, "x").toString("latin1");
const paragraphs = "a\n\n".repeat(64);
const held = Number(fs.readFileSync("/proc/self/status", "utf8").match(/VmSize:\s+(\d+)/)[1]) * 1024;
const cap = BigInt(held + (128 << 20));
console.log("capped:", libc.symbols.setrlimit(RLIMIT_AS, ptr(new BigUint64Array([cap, cap]))) === 0);

const attempts = {
  html: () => Kiv.markdown.html(quotes),
  render: () => Kiv.markdown.render(paragraphs, { paragraph: () => chunk }),
};
for (let round = 0; round < 2; round++) {
  for (const [name, attempt] of Object.entries(attempts)) {
    try {
      attempt();
      console.log(name + ": rendered");
    } catch (error) {
      console.log(name + ": " + error.name + ": " + error.message);
    }
  }
  console.log(Kiv.markdown.html("# still *serving*").trim());
  console.log(JSON.stringify(Kiv.markdown.ansi("**bold**", { colors: false }).trim()));
  console.log(Kiv.markdown.render("- a\n- b", { listItem: (children) => `[${children}]` }));
}
