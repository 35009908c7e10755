// A JSCallback closed while C still holds its pointer: C calling it later gets zero and the script
// that called into that C an error, instead of entering freed code; close() twice does nothing; a
// closed callback's slot serves the next callback of the same declaration, so making and closing
// callbacks in a loop keeps memory flat.
import { cc, JSCallback } from "kiv:ffi";

function attempt(label, call) {
  try {
    console.log(label, "->", call());
  } catch (error) {
    console.log(label, "throws", error.constructor.name, error.message);
  }
}

const { symbols: c } = cc({
  source: process.argv[2],
  symbols: {
    keep: { args: ["function"] },
    call_kept: { args: ["i32"], returns: "i32" },
    keep_notify: { args: ["function"] },
    notify_kept_from_thread: { args: ["i32"], returns: "i32" },
  },
});

const twice = new JSCallback((x) => 2 * x, { args: ["i32"], returns: "i32" });
c.keep(twice);
attempt("open", () => c.call_kept(21));
const address = twice.ptr;
twice.close();
attempt("closed ptr", () => twice.ptr);
attempt("called after close", () => c.call_kept(1));
attempt("called again", () => c.call_kept(2));
attempt("close twice", () => (twice.close(), "no-op"));
gc();
attempt("after a collection", () => c.call_kept(3));

// The next callback of the same declaration takes the closed slot: the pointer C kept now names it.
const thrice = new JSCallback((x) => 3 * x, { args: ["i32"], returns: "i32" });
attempt("slot reused", () => thrice.ptr === address);
attempt("kept pointer", () => c.call_kept(5));
thrice.close();

// A thread-safe callback closed before its call from another thread arrives: the call is dropped,
// also when the slot is taken again before the call is delivered.
const heard = [];
const notify = new JSCallback((v) => heard.push(`first:${v}`), { args: ["i32"], threadsafe: true });
c.keep_notify(notify);
attempt("notify", () => c.notify_kept_from_thread(1));
notify.close();
const later = new JSCallback((v) => heard.push(`later:${v}`), { args: ["i32"], threadsafe: true });
attempt("notify after reuse", () => c.notify_kept_from_thread(2));
await new Promise((resolve) => setTimeout(resolve, 50));
attempt("heard", () => heard.join(" ") || "nothing");
later.close();
later.close();

// Made and closed in a loop: resident memory stays flat, the slots are reused.
const pointers = new Set();
let before = 0;
for (let i = 0; i < 40000; i++) {
  const cb = new JSCallback((x) => x + i, { args: ["i32"], returns: "i32" });
  pointers.add(cb.ptr);
  c.keep(cb);
  if (c.call_kept(1) !== 1 + i) throw new Error("wrong result at " + i);
  cb.close();
  if (i === 2000) {
    gc();
    before = process.memoryUsage.rss();
  }
}
gc();
const grown = (process.memoryUsage.rss() - before) / 1048576;
attempt("loop", () => `${pointers.size} pointer(s), grown under 16 MB: ${grown < 16}`);
